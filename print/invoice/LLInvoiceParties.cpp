// The party blocks of the print-variable catalogue: patient, biller,
// guarantor, insurance, receiver (with the sender id), provider and
// referrer. Every block is one list of fields of its address record; a
// block defines every field of its list and fills those its record holds
// for print.
#include <string>
#include <string_view>

#include "common/InvoiceBase.h"
#include "model/CMDInvoiceRequest.h"
#include "print/invoice/JoinedName.h"
#include "print/invoice/LLInvoice.h"
#include "print/invoice/PrintContext.h"

// The header declares this type with its int base but without values, so the blocks can be
// extended here without touching the class. The values index kBlocks and must keep its order.
enum LLInvoice::PartyBlock : int {
  kPatientBlock,
  kBillerBlock,
  kGuarantorBlock,
  kInsuranceBlock,
  kReceiverBlock,
  kProviderBlock,
  kReferrerBlock,
};

namespace {

// The values index kFieldNames, so a new field needs its name at the same position there. It also
// needs a case in FillPartyVariables, or it is filled with an empty text.
enum PartyField {
  kSalutation,
  kTitle,
  kFamilyname,
  kGivenname,
  kLastname,
  kFirstname,
  kCompany,
  kDepartment,
  kPoBox,
  kStreet,
  kZip,
  kCity,
  kStateCode,
  kCountryCode,
  kPhoneDesc,
  kPhone,
  kFax,
  kEmail,
  kUrl,
  kSpecialty,
  kEanParty,
  kZsrNumber,
  kId,
  kBirthdate,
  kNumber,
  kSex,
  kSsn,
  kSenderId,
};

// Must follow PartyField entry for entry. The array takes its size from its contents, so the
// compiler does not notice a missing name; every later field would then get its neighbour's name.
// As it stands, kZip is 10 and entry 10 is "ZIP".
constexpr const char16_t* kFieldNames[] = {
    u"SALUTATION", u"TITLE", u"FAMILYNAME", u"GIVENNAME", u"LASTNAME", u"FIRSTNAME", u"COMPANY",
    u"DEPARTMENT", u"POBOX", u"STREET",     u"ZIP",       u"CITY",     u"STATECODE", u"COUNTRYCODE",
    u"PHONEDESC",  u"PHONE", u"FAX",        u"EMAIL",     u"URL",      u"SPECIALTY", u"EANPARTY",
    u"ZSRNUMBER",  u"ID",    u"BIRTHDATE",  u"NUMBER",    u"SEX",      u"SSN",       u"SENDER_ID",
};

// One variable of a block: its field, and whether the fill sets it (the
// others keep the sample value of the define, or stay unset).
struct BlockField {
  PartyField field;
  bool filled;
};

// The last four fields are read from the patient record, which only the patient block passes on.
// Company, department and EAN are not part of this block.
constexpr BlockField kPatientFields[] = {
    {kSalutation, true}, {kTitle, true},     {kFamilyname, true}, {kGivenname, true},
    {kLastname, true},   {kFirstname, true}, {kPoBox, true},      {kStreet, true},
    {kZip, true},        {kCity, true},      {kStateCode, false}, {kCountryCode, false},
    {kPhone, true},      {kFax, true},       {kEmail, true},      {kUrl, true},
    {kBirthdate, true},  {kNumber, true},    {kSex, true},        {kSsn, true},
};

// Biller, provider and referrer.
constexpr BlockField kPractitionerFields[] = {
    {kSalutation, true}, {kTitle, true},        {kFamilyname, true}, {kGivenname, true},
    {kLastname, true},   {kFirstname, true},    {kCompany, true},    {kDepartment, true},
    {kPoBox, true},      {kStreet, true},       {kZip, true},        {kCity, true},
    {kStateCode, false}, {kCountryCode, false}, {kPhoneDesc, true},  {kPhone, true},
    {kFax, true},        {kEmail, true},        {kUrl, true},        {kSpecialty, true},
    {kEanParty, true},   {kZsrNumber, true},
};

// The one block whose state code is filled. The country code is filled in no block: a foreign
// country shows only as the prefix of the postal code.
constexpr BlockField kGuarantorFields[] = {
    {kSalutation, true}, {kTitle, true},        {kFamilyname, true}, {kGivenname, true},
    {kLastname, true},   {kFirstname, true},    {kCompany, true},    {kDepartment, true},
    {kPoBox, true},      {kStreet, true},       {kZip, true},        {kCity, true},
    {kStateCode, true},  {kCountryCode, false}, {kPhone, true},      {kFax, true},
    {kEmail, true},      {kUrl, true},          {kId, true},
};

// Has the party's EAN but, unlike the guarantor and the receiver, no ID variable.
constexpr BlockField kInsuranceFields[] = {
    {kSalutation, true}, {kTitle, true},        {kFamilyname, true}, {kGivenname, true},
    {kLastname, true},   {kFirstname, true},    {kCompany, true},    {kDepartment, true},
    {kPoBox, true},      {kStreet, true},       {kZip, true},        {kCity, true},
    {kStateCode, false}, {kCountryCode, false}, {kPhone, true},      {kFax, true},
    {kEmail, true},      {kUrl, true},          {kEanParty, true},
};

// The only list with the sender id, which comes from the owner's receiver data and not from the
// address record printed in the rest of the block.
constexpr BlockField kReceiverFields[] = {
    {kSalutation, true}, {kTitle, true},        {kFamilyname, true}, {kGivenname, true},
    {kLastname, true},   {kFirstname, true},    {kCompany, true},    {kDepartment, true},
    {kPoBox, true},      {kStreet, true},       {kZip, true},        {kCity, true},
    {kStateCode, false}, {kCountryCode, false}, {kPhone, true},      {kFax, true},
    {kEmail, true},      {kUrl, true},          {kEanParty, true},   {kId, true},
    {kSpecialty, true},  {kSenderId, true},
};

// Points at a prefix literal and one of the constant lists above and owns neither. Blocks with
// equal fields can share a list, as biller, provider and referrer do.
struct BlockSpec {
  const char16_t* prefix;
  const BlockField* fields;
  std::size_t count;
};

// The count is deduced from the array, so a field added to a list is picked up by define and fill
// without a number to adjust.
template <std::size_t N>
constexpr BlockSpec Block(const char16_t* prefix, const BlockField (&fields)[N]) {
  return BlockSpec{prefix, fields, N};
}

// In the order of LLInvoice::PartyBlock.
constexpr BlockSpec kBlocks[] = {
    Block(u"PAT_", kPatientFields),           Block(u"BILLER_", kPractitionerFields),
    Block(u"GUARANTOR_", kGuarantorFields),   Block(u"INSURANCE_", kInsuranceFields),
    Block(u"RECEIVER_", kReceiverFields),     Block(u"PROVIDER_", kPractitionerFields),
    Block(u"REFERRER_", kPractitionerFields),
};

// A field's variable name, its block's prefix before the field's own name
// (the sender id has none), made where it is used.
JoinedName VariableName(const BlockSpec& block, PartyField field) {
  // JoinedName cannot be copied, because its view may point into its own buffer. It is therefore
  // built directly in the caller's object and must stay an unnamed return value. The receiver's
  // postal code becomes "RECEIVER_ZIP", the sender id plain "SENDER_ID".
  return JoinedName({field == kSenderId ? u"" : block.prefix, kFieldNames[field]});
}

// The sender id with the line the form's sender block closes with.
CBstrEx SenderIdText(const CBstrEx& senderId) {
  // An id of 160 characters still passes. A longer or an empty one gives an empty text, so neither
  // the id nor the line below it is printed.
  if (senderId.IsEmpty() || senderId.Length() > LLInvoice::kMaxSenderIdChars) return CBstrEx(u"");
  return senderId + CBstrEx(u"\n" + std::u16string(76, u'_'));
}

}  // namespace

int LLInvoice::DefinePartyVariables(LONG job, PartyBlock block) {
  // The block is used as an index without a range check, so it must be one of the PartyBlock
  // values.
  const BlockSpec& spec = kBlocks[block];
  for (std::size_t i = 0; i < spec.count; ++i) {
    const JoinedName name = VariableName(spec, spec.fields[i].field);
    // The name serves as its own sample value, so a designer sees which variable stands where.
    // Fields that the fill skips are defined here as well.
    DefineVariable(job, name, name);
  }
  return 0;
}

int LLInvoice::FillPartyVariables(LONG job, PartyBlock block, const AddressRecord& a,
                                  const PartyRecord* party, const PatientRecord* patient) {
  const CMDInvoiceRequest* request = Request();
  // Answers -1 before a variable is set, so a missing request never leaves a block half filled.
  if (!request) return -1;
  const InvoiceBase* log = ManagerLog();
  const CBstrEx empty(u"");
  // Only the first number of the list is printed. The text is made once, because the phone label
  // and the phone field both depend on it. An address without numbers is formatted from an empty
  // record.
  const CBstrEx phone = FormatPhoneText(a.phones.empty() ? PhoneRecord{} : a.phones.front());

  // Gives the print text of one field and is called only for fields marked as filled. The party is
  // null for the patient block and the patient is null for all others, so cases that read them
  // give an empty text when theirs is missing.
  auto value = [&](PartyField field) -> CBstrEx {
    switch (field) {
      case kSalutation:
        return a.bstrSalutation;
      case kTitle:
        return a.bstrTitle;
      case kFamilyname:
        return a.bstrFamilyname;
      case kGivenname:
        return a.bstrGivenname;
      case kLastname:
        return a.bstrLastname;
      case kFirstname:
        return a.bstrFirstname;
      case kCompany:
        return a.bstrCompanyname;
      case kDepartment:
        return a.bstrDepartment;
      case kPoBox:
        return a.bstrPoBox;
      case kStreet:
        return a.bstrStreet;
      case kZip:
        // The country goes in front of a foreign postal code here, since COUNTRYCODE itself is not
        // filled.
        return FormatZipText(a.bstrZip, a.bstrCountryCode);
      case kCity:
        return a.bstrCity;
      case kStateCode:
        return a.bstrStateCode;
      case kCountryCode:
        return a.bstrCountryCode;
      case kPhoneDesc:
        // No label without a number, so the form does not show a lone "Tel.". Request languages
        // not listed below get no label either.
        if (phone.IsEmpty()) return empty;
        switch (request->Language()) {
          case enGerman:
          case enItalian:
            return CBstrEx(u"Tel.");
          case enFrench:
            return CBstrEx(u"T\u00e9l.");
          default:
            return empty;
        }
      case kPhone:
        return phone;
      case kFax:
        return FormatPhoneText(a.fax);
      case kEmail:
        return a.bstrEMail;
      case kUrl:
        return a.bstrUrl;
      case kSpecialty:
        return party ? party->bstrSpecialty : empty;
      case kEanParty:
        return party ? BlankUnknownEan(party->bstrEanParty) : empty;
      case kZsrNumber:
        if (!party) return empty;
        // Under the law enIVG the provider's ZSRNUMBER variable carries the NIF number, and the
        // biller's when the provider has none. Other laws and the biller's and referrer's blocks
        // keep the ZSR number.
        if (block == kProviderBlock && request->Law().m_eLaw == enIVG)
          return party->bstrNIFNumber.IsEmpty() ? request->Biller().bstrNIFNumber
                                                : party->bstrNIFNumber;
        return party->bstrZsrNumber;
      case kId:
        return party ? party->bstrID : empty;
      case kBirthdate:
        return patient ? FormatDateText(patient->dBirthdate) : empty;
      case kNumber:
        // The slash belongs to the value so that it disappears together with a missing number:
        // "4711" prints as "/4711", an empty id as nothing.
        if (!patient || patient->bstrPatientID.IsEmpty()) return empty;
        return CBstrEx(u"/") + patient->bstrPatientID;
      case kSex:
        if (!patient) return empty;
        // The word comes from the language table in the request's language. A value other than 0
        // or 1 prints nothing.
        if (patient->eSex == 0) return Label(4000);
        if (patient->eSex == 1) return Label(4001);
        return empty;
      case kSsn: {
        if (!patient) return empty;
        CBstrEx ssn;
        // The number's own field is tried first, then the patient id, which is taken only if it
        // too can be normalized as such a number. A text that fails is never printed raw, and
        // without a log, which does the normalizing, the field stays empty.
        if (log && log->NormalizeSsn(patient->bstrSsnNumber, ssn, false) && !ssn.IsEmpty())
          return ssn;
        if (log && log->NormalizeSsn(patient->bstrPatientID, ssn, false) && !ssn.IsEmpty())
          return ssn;
        return empty;
      }
      case kSenderId:
        // The owner needs no test here: Request answers null without one, and the fill has then
        // already returned.
        return SenderIdText(m_pOwner->m_receiver.bstrSenderID);
    }
    return empty;
  };

  const BlockSpec& spec = kBlocks[block];
  for (std::size_t i = 0; i < spec.count; ++i) {
    const BlockField& use = spec.fields[i];
    // Skipped rather than set to empty, because an empty text would overwrite the value the
    // variable already has.
    if (!use.filled) continue;
    // The temporary name lives until the call is over, which is as long as its view is needed. In
    // a layout script a refused value throws from here, and the rest of the block is not filled.
    DefineVariable(job, VariableName(spec, use.field), value(use.field));
  }
  return 0;
}

// The define operations need no request, since the names themselves are the values. A form can
// thus be designed before an invoice is loaded.
int LLInvoice::DefinePatientVariables(LONG job) { return DefinePartyVariables(job, kPatientBlock); }
int LLInvoice::DefineBillerVariables(LONG job) { return DefinePartyVariables(job, kBillerBlock); }
int LLInvoice::DefineGuarantorVariables(LONG job) {
  return DefinePartyVariables(job, kGuarantorBlock);
}
int LLInvoice::DefineInsuranceVariables(LONG job) {
  return DefinePartyVariables(job, kInsuranceBlock);
}
int LLInvoice::DefineReceiverVariables(LONG job) {
  return DefinePartyVariables(job, kReceiverBlock);
}
int LLInvoice::DefineProviderVariables(LONG job) {
  return DefinePartyVariables(job, kProviderBlock);
}
int LLInvoice::DefineReferrerVariables(LONG job) {
  return DefinePartyVariables(job, kReferrerBlock);
}

int LLInvoice::FillPatientVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  // Tested here as well as in FillPartyVariables, because the arguments of the call already read
  // from the request. The same holds for the other fill operations.
  if (!request) return -1;
  // The patient is passed twice, as the address for the common fields and as the patient for birth
  // date, number, sex and SSN. There is no party record to pass.
  return FillPartyVariables(job, kPatientBlock, request->Patient(), nullptr, &request->Patient());
}

int LLInvoice::FillBillerVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  return FillPartyVariables(job, kBillerBlock, request->Biller(), &request->Biller(), nullptr);
}

int LLInvoice::FillGuarantorVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  // The record serves as address and as party, the latter giving the block its ID.
  return FillPartyVariables(job, kGuarantorBlock, request->Guarantor(), &request->Guarantor(),
                            nullptr);
}

int LLInvoice::FillInsuranceVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  return FillPartyVariables(job, kInsuranceBlock, request->Insurance(), &request->Insurance(),
                            nullptr);
}

int LLInvoice::FillReceiverVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  // The receiver Print was given; without one the party the invoice goes
  // to by its payment mode, and for any other mode the empty receiver.
  const PartyRecord* receiver = &m_pOwner->m_receiver.party;
  // An undefined address type marks a receiver that was not given. Only the party is replaced
  // below; the sender id still comes from the owner's receiver.
  if (receiver->eAddressType == enAddressUndefined) {
    switch (request->Header().m_ePaymentMode) {
      // Mode 0 sends the invoice to the guarantor, modes 1 and 3 to the insurance.
      case 0:
        receiver = &request->Guarantor();
        break;
      case 1:
      case 3:
        receiver = &request->Insurance();
        break;
      // The pointer stays on the empty receiver, so the address variables are still set, to empty
      // texts, and keep no sample or earlier value.
      default:
        break;
    }
  }
  return FillPartyVariables(job, kReceiverBlock, *receiver, receiver, nullptr);
}

int LLInvoice::FillProviderVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  // The biller replaces a missing provider as a whole, so the block never mixes fields of two
  // records. The one exception is the NIF number, which is looked up separately.
  const PartyRecord& provider = request->Provider().eAddressType == enAddressUndefined
                                    ? request->Biller()
                                    : request->Provider();
  return FillPartyVariables(job, kProviderBlock, provider, &provider, nullptr);
}

int LLInvoice::FillReferrerVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  // No other party steps in for a missing referrer: the record is printed as it is, and its empty
  // fields go out empty.
  return FillPartyVariables(job, kReferrerBlock, request->Referrer(), &request->Referrer(),
                            nullptr);
}
