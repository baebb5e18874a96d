/*
 * Holds one address in memory and serves it through COM: setters fill groups of fields, getters
 * hand out copies, and a cursor walks the phone list. Setters first pass their texts to
 * RefuseUnwritableText and store only when none is refused, converting each with TextArgument.
 * CopyFromRecord fills the same fields straight from a stored record instead. Method bodies run
 * inside a ComMethodFrame, mostly through RunFramed, which turns the body's outcome into the
 * HRESULT and the status flag. The phone walk is state of the object itself, so GetFirstPhone has
 * to come before GetNextPhone to start a walk over again.
 */
#include "model/CAddress.h"

#include <type_traits>

#include "common/AbortInfo.h"
#include "common/ComMethodFrame.h"
#include "common/SEH_Exception.h"
#include "model/TextArgument.h"

namespace {

// One function-local static, built on first use, supplies the empty text for every field that
// Reset clears.
const CBstrEx& EmptyText() {
  static const CBstrEx empty(std::u16string_view(u""));
  return empty;
}

// The getters hand out copies; a null out-parameter is the caller's fault,
// answered before anything is written.
bool AllOut(std::initializer_list<const void*> outs) {
  // Callers list only their output pointers here. pbStatus is not among them, and since E_POINTER
  // is returned before a frame exists, pbStatus is not written in that case.
  for (const void* p : outs)
    if (p == nullptr) return false;
  return true;
}

}  // namespace

// Reset runs here although the header gives some members defaults, so a getter called before any
// setter already copies from the shared empty text.
CAddress::CAddress() {
  InstallSeTranslator(0, 0);
  Reset();
}

// Only IAddress itself is answered with S_OK; asking for IDispatch or any other interface gives
// S_FALSE.
HRESULT CAddress::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_IAddress) ? S_OK : S_FALSE;
}

HRESULT CAddress::ReportError(HRESULT code) {
  return ReportAbortError(code, IID_IAddress, CLSID_Address);
}

// Brings the object back to an undefined address. m_pLog is left alone, so after Initialize the
// object still refuses texts through the same log object. A new text member must be added to the
// list below, or its old value survives both Initialize and CopyFromRecord.
LONG CAddress::Reset() {
  m_eAddressType = enAddressUndefined;
  for (CBstrEx* text :
       {&m_bstrFamilyname, &m_bstrGivenname, &m_bstrSalutation, &m_bstrTitle, &m_bstrCompanyname,
        &m_bstrDepartment, &m_bstrStreet, &m_bstrPoBox, &m_bstrZip, &m_bstrCity, &m_bstrStateCode,
        &m_bstrCountryCode, &m_fax.bstrNumber, &m_fax.bstrLocalCode, &m_fax.bstrInternationalCode,
        &m_fax.bstrExt, &m_bstrEMail, &m_bstrUrl})
    *text = EmptyText();
  while (!m_phones.empty()) m_phones.pop_back();
  // The list is empty now, so an index kept from an earlier walk would point at nothing; -1 makes
  // the next GetNextPhone start at element 0.
  m_lPhoneIndex = -1;
  return 0;
}

// There is no frame in this method, so an exception while copying goes to the caller, with the
// object possibly half filled. The values are taken without the refusal check of the setters.
void CAddress::CopyFromRecord(const AddressRecord& record) {
  // The assignments below replace the type, the texts and the phones anyway; what they do not
  // touch is the phone cursor, which this call puts back before the first phone.
  Reset();
  m_eAddressType = record.eAddressType;
  m_bstrSalutation = record.bstrSalutation;
  m_bstrTitle = record.bstrTitle;
  m_bstrFamilyname = record.bstrFamilyname;
  m_bstrGivenname = record.bstrGivenname;
  m_bstrCompanyname = record.bstrCompanyname;
  m_bstrDepartment = record.bstrDepartment;
  m_bstrStreet = record.bstrStreet;
  m_bstrPoBox = record.bstrPoBox;
  m_bstrZip = record.bstrZip;
  m_bstrCity = record.bstrCity;
  m_bstrStateCode = record.bstrStateCode;
  m_bstrCountryCode = record.bstrCountryCode;
  m_phones = record.phones;
  m_fax = record.fax;
  m_bstrEMail = record.bstrEMail;
  m_bstrUrl = record.bstrUrl;
}

// ---- IAddress -------------------------------------------------------------------
//
// No method of this object writes a trace entry. The setters and the phone
// iteration run the full frame; the plain getters run it too, so that an
// out-of-memory while copying a text never leaves through the interface.

namespace {

// A body that answers a code (a setter refusing its texts) sets the result
// with it; any other succeeds when it runs to its end.
template <class Body, class Report>
HRESULT RunFramed(VARIANT_BOOL* pbStatus, Body&& body, Report&& report) {
  // The body's return type picks the branch at compile time: a lambda returning nothing gets S_OK,
  // a LONG is used as the HRESULT itself. A setter's closing 0 is therefore S_OK, and a nonzero
  // refusal reaches the caller unchanged.
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    if constexpr (std::is_void_v<decltype(body())>) {
      // S_OK is set after the body, not before, so a body left early by an exception has not
      // already claimed success.
      body();
      hr = S_OK;
    } else {
      hr = body();
    }
  });
  return frame.Finish(pbStatus, report);
}

}  // namespace

// The lambda captures this, so the macro works only inside member functions; it is undefined again
// at the end of the file.
#define CADDRESS_REPORT [this](HRESULT c) { return ReportError(c); }

HRESULT CAddress::Initialize(VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus, [&] { Reset(); }, CADDRESS_REPORT);
}

HRESULT CAddress::SetPerson(BSTR bstrFamilyname, BSTR bstrGivenname, BSTR bstrSalutation,
                            BSTR bstrTitle, VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus,
      [&]() -> LONG {
        // All four texts are judged before the first assignment, so one refused text leaves the
        // type and the earlier person unchanged.
        if (const LONG refused = RefuseUnwritableText(m_pLog.get(), "SetPerson",
                                                      {{"familyname", bstrFamilyname},
                                                       {"givenname", bstrGivenname},
                                                       {"salutation", bstrSalutation},
                                                       {"title", bstrTitle}}))
          return refused;
        // Only the type changes sides here; company name and department keep their values. After
        // SetPerson and then SetCompany, get_Type answers company while GetPerson still returns
        // the earlier names.
        m_eAddressType = enAddressPerson;
        m_bstrFamilyname = TextArgument(bstrFamilyname);
        m_bstrGivenname = TextArgument(bstrGivenname);
        m_bstrSalutation = TextArgument(bstrSalutation);
        m_bstrTitle = TextArgument(bstrTitle);
        return 0;
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::GetPerson(BSTR* pbstrFamilyname, BSTR* pbstrGivenname, BSTR* pbstrSalutation,
                            BSTR* pbstrTitle, VARIANT_BOOL* pbStatus) {
  // Does not look at the address type: for a company it returns whatever the person fields hold,
  // which is empty text if no person was ever set.
  if (!AllOut({pbstrFamilyname, pbstrGivenname, pbstrSalutation, pbstrTitle})) return E_POINTER;
  return RunFramed(
      pbStatus,
      [&] {
        *pbstrFamilyname = CopyOut(m_bstrFamilyname);
        *pbstrGivenname = CopyOut(m_bstrGivenname);
        *pbstrSalutation = CopyOut(m_bstrSalutation);
        *pbstrTitle = CopyOut(m_bstrTitle);
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::SetCompany(BSTR bstrCompanyName, BSTR bstrDepartment, VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(
                nullptr, "SetCompany",
                {{"companyname", bstrCompanyName}, {"department", bstrDepartment}}))
          return refused;
        // The counterpart of SetPerson: the type becomes company and the person fields stay as
        // they were.
        m_eAddressType = enAddressCompany;
        m_bstrCompanyname = TextArgument(bstrCompanyName);
        m_bstrDepartment = TextArgument(bstrDepartment);
        return 0;
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::GetCompany(BSTR* pbstrCompanyName, BSTR* pbstrDepartment,
                             VARIANT_BOOL* pbStatus) {
  if (!AllOut({pbstrCompanyName, pbstrDepartment})) return E_POINTER;
  return RunFramed(
      pbStatus,
      [&] {
        *pbstrCompanyName = CopyOut(m_bstrCompanyname);
        *pbstrDepartment = CopyOut(m_bstrDepartment);
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::SetPostal(BSTR bstrStreet, BSTR bstrPoBox, BSTR bstrZip, BSTR bstrCity,
                            BSTR bstrStateCode, BSTR bstrCountryCode, VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus,
      [&]() -> LONG {
        // The postal lines belong to persons and companies alike, so this setter leaves the type
        // as it is. An object given only postal lines still reports enAddressUndefined.
        if (const LONG refused = RefuseUnwritableText(m_pLog.get(), "SetPostal",
                                                      {{"street", bstrStreet},
                                                       {"pobox", bstrPoBox},
                                                       {"zip", bstrZip},
                                                       {"city", bstrCity},
                                                       {"statecode", bstrStateCode},
                                                       {"countrycode", bstrCountryCode}}))
          return refused;
        // Replaces all six lines together; a caller changing just the city has to pass the other
        // five again.
        m_bstrStreet = TextArgument(bstrStreet);
        m_bstrPoBox = TextArgument(bstrPoBox);
        m_bstrZip = TextArgument(bstrZip);
        m_bstrCity = TextArgument(bstrCity);
        m_bstrStateCode = TextArgument(bstrStateCode);
        m_bstrCountryCode = TextArgument(bstrCountryCode);
        return 0;
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::GetPostal(BSTR* pbstrStreet, BSTR* pbstrPoBox, BSTR* pbstrZip, BSTR* pbstrCity,
                            BSTR* pbstrStateCode, BSTR* pbstrCountryCode, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pbstrStreet, pbstrPoBox, pbstrZip, pbstrCity, pbstrStateCode, pbstrCountryCode}))
    return E_POINTER;
  return RunFramed(
      pbStatus,
      [&] {
        *pbstrStreet = CopyOut(m_bstrStreet);
        *pbstrPoBox = CopyOut(m_bstrPoBox);
        *pbstrZip = CopyOut(m_bstrZip);
        *pbstrCity = CopyOut(m_bstrCity);
        *pbstrStateCode = CopyOut(m_bstrStateCode);
        *pbstrCountryCode = CopyOut(m_bstrCountryCode);
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::SetFax(BSTR bstrNumber, BSTR bstrLocalCode, BSTR bstrInternationalCode,
                         BSTR bstrExt, VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus,
      [&]() -> LONG {
        // There is one fax per address, so a second accepted call overwrites the first, unlike
        // AddPhone, which appends.
        if (const LONG refused =
                RefuseUnwritableText(m_pLog.get(), "SetFax",
                                     {{"number", bstrNumber},
                                      {"local_code", bstrLocalCode},
                                      {"international_code", bstrInternationalCode},
                                      {"ext", bstrExt}}))
          return refused;
        m_fax.bstrNumber = TextArgument(bstrNumber);
        m_fax.bstrLocalCode = TextArgument(bstrLocalCode);
        m_fax.bstrInternationalCode = TextArgument(bstrInternationalCode);
        m_fax.bstrExt = TextArgument(bstrExt);
        return 0;
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::GetFax(BSTR* pbstrNumber, BSTR* pbstrLocalCode, BSTR* pbstrInternationalCode,
                         BSTR* pbstrExt, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pbstrNumber, pbstrLocalCode, pbstrInternationalCode, pbstrExt})) return E_POINTER;
  return RunFramed(
      pbStatus,
      [&] {
        *pbstrNumber = CopyOut(m_fax.bstrNumber);
        *pbstrLocalCode = CopyOut(m_fax.bstrLocalCode);
        *pbstrInternationalCode = CopyOut(m_fax.bstrInternationalCode);
        *pbstrExt = CopyOut(m_fax.bstrExt);
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::AddPhone(BSTR bstrNumber, BSTR bstrLocalCode, BSTR bstrInternationalCode,
                           BSTR bstrExt, VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus,
      [&]() -> LONG {
        if (const LONG refused =
                RefuseUnwritableText(m_pLog.get(), "AddPhone",
                                     {{"number", bstrNumber},
                                      {"local_code", bstrLocalCode},
                                      {"international_code", bstrInternationalCode},
                                      {"ext", bstrExt}}))
          return refused;
        // The phone is completed in a local record and appended last, so a failure while
        // converting a text cannot leave a half-filled entry in the list. Equal numbers are not
        // compared, so duplicates are kept, in the order of the calls.
        PhoneRecord phone;
        phone.bstrNumber = TextArgument(bstrNumber);
        phone.bstrLocalCode = TextArgument(bstrLocalCode);
        phone.bstrInternationalCode = TextArgument(bstrInternationalCode);
        phone.bstrExt = TextArgument(bstrExt);
        m_phones.push_back(std::move(phone));
        return 0;
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::GetFirstPhone(BSTR* pbstrNumber, BSTR* pbstrLocalCode,
                                BSTR* pbstrInternationalCode, BSTR* pbstrExt,
                                VARIANT_BOOL* pbStatus) {
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    // Rewinding first lets GetNextPhone do the rest: its increment moves -1 to 0. The rewind holds
    // even when an output pointer is null and the inner call answers E_POINTER.
    m_lPhoneIndex = -1;
    VARIANT_BOOL status = VARIANT_FALSE;
    // The inner call gets a local status, so the caller's pbStatus is written once, by the outer
    // Finish. Its HRESULT is taken over as it is, including S_FALSE for an empty list.
    hr = static_cast<IAddress*>(this)->GetNextPhone(pbstrNumber, pbstrLocalCode,
                                                    pbstrInternationalCode, pbstrExt, &status);
  });
  return frame.Finish(pbStatus, CADDRESS_REPORT);
}

HRESULT CAddress::GetNextPhone(BSTR* pbstrNumber, BSTR* pbstrLocalCode,
                               BSTR* pbstrInternationalCode, BSTR* pbstrExt,
                               VARIANT_BOOL* pbStatus) {
  if (!AllOut({pbstrNumber, pbstrLocalCode, pbstrInternationalCode, pbstrExt})) return E_POINTER;
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    // With two phones the cursor runs -1, 0, 1, 2: the first two calls find a phone, the third
    // stops at 2 and finds none, and further calls stay there.
    const LONG count = static_cast<LONG>(m_phones.size());
    // The cursor stops one past the last phone instead of running on, so
    // that it cannot overflow; the phones it reports stay the same.
    if (m_lPhoneIndex < count) ++m_lPhoneIndex;
    // The check is needed after the increment because the resting position equals count, which is
    // not a valid index.
    const bool found = m_lPhoneIndex >= 0 && m_lPhoneIndex < count;
    // Past the end an empty record stands in, so the four outputs are still assigned. Since one
    // branch is a temporary, the expression yields a copy of the record, and the const reference
    // keeps it alive until the lambda ends.
    const PhoneRecord& phone = found ? m_phones[static_cast<size_t>(m_lPhoneIndex)] : PhoneRecord{};
    *pbstrNumber = CopyOut(phone.bstrNumber);
    *pbstrLocalCode = CopyOut(phone.bstrLocalCode);
    *pbstrInternationalCode = CopyOut(phone.bstrInternationalCode);
    *pbstrExt = CopyOut(phone.bstrExt);
    // S_FALSE is how a caller's loop learns that the walk is over; it is a success code, so a test
    // with FAILED would not stop the loop.
    hr = found ? S_OK : S_FALSE;
  });
  return frame.Finish(pbStatus, CADDRESS_REPORT);
}

HRESULT CAddress::SetOnline(BSTR bstrEMail, BSTR bstrUrl, VARIANT_BOOL* pbStatus) {
  return RunFramed(
      pbStatus,
      [&]() -> LONG {
        // E-mail and web address are judged together, so a refusal of one also keeps the other
        // from being stored.
        if (const LONG refused = RefuseUnwritableText(m_pLog.get(), "SetOnline",
                                                      {{"email", bstrEMail}, {"url", bstrUrl}}))
          return refused;
        m_bstrEMail = TextArgument(bstrEMail);
        m_bstrUrl = TextArgument(bstrUrl);
        return 0;
      },
      CADDRESS_REPORT);
}

HRESULT CAddress::GetOnline(BSTR* pbstrEMail, BSTR* pbstrUrl, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pbstrEMail, pbstrUrl})) return E_POINTER;
  return RunFramed(
      pbStatus,
      [&] {
        *pbstrEMail = CopyOut(m_bstrEMail);
        *pbstrUrl = CopyOut(m_bstrUrl);
      },
      CADDRESS_REPORT);
}

// The output pointer is not tested here as in the text getters; it goes on to GetAbortInfoFramed
// as received.
HRESULT CAddress::GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) {
  return GetAbortInfoFramed(pbstrAbort, pbStatus, CADDRESS_REPORT);
}

// A plain getter: it must leave the abort info of an earlier call in place.
HRESULT CAddress::get_Type(AddressType* pVal) {
  // Copying an enumeration value allocates nothing and cannot throw, so this getter does without
  // the frame and only has to answer a null pointer.
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_eAddressType;
  return S_OK;
}

#undef CADDRESS_REPORT
