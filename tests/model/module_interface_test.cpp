// The type library against the published tables: the vtable slot and the
// DISPID of every member of the five interfaces, the enumerations with their
// values, the classes and the library's order. Callers compile against these
// numbers, so any drift breaks them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvanta400_dispatch.hpp"
#include "comrt/comdef.hpp"

namespace {

using comrt::MemberKind;

// The slots of the manager's interface as its table gives them.
static_assert(ICorvanta::vtbl_slot::Print == 7);
// These checks run at compile time, so a moved member stops the build before a test can run. The
// numbering starts at 7 because the three IUnknown and four IDispatch entries take slots 0 to 6 of
// a dual interface.
static_assert(ICorvanta::vtbl_slot::PrintAdjust == 8);
static_assert(ICorvanta::vtbl_slot::PrintSetup == 9);
static_assert(ICorvanta::vtbl_slot::Store == 10);
static_assert(ICorvanta::vtbl_slot::Send == 11);
static_assert(ICorvanta::vtbl_slot::GetXmlContent == 12);
static_assert(ICorvanta::vtbl_slot::GetFirstDocumentInfo == 13);
static_assert(ICorvanta::vtbl_slot::GetNextDocumentInfo == 14);
static_assert(ICorvanta::vtbl_slot::GetAbortInfo == 15);
static_assert(ICorvanta::vtbl_slot::get_CreateMDInvoiceRequest == 16);
// A property that can be read and written takes two neighbouring slots, the getter first. Swapping
// the two accessors in the declaration would break callers although the names stay the same.
static_assert(ICorvanta::vtbl_slot::get_Modus == 17 && ICorvanta::vtbl_slot::put_Modus == 18);
static_assert(ICorvanta::vtbl_slot::get_PrintCopies == 19);
static_assert(ICorvanta::vtbl_slot::put_PrintCopies == 20);
static_assert(ICorvanta::vtbl_slot::get_PrintPreview == 21);
static_assert(ICorvanta::vtbl_slot::put_PrintPreview == 22);
static_assert(ICorvanta::vtbl_slot::get_ModuleLanguage == 23);
static_assert(ICorvanta::vtbl_slot::put_ModuleLanguage == 24);
static_assert(ICorvanta::vtbl_slot::get_ModuleVersion == 25);
static_assert(ICorvanta::vtbl_slot::get_ModuleVersionText == 26);
static_assert(ICorvanta::vtbl_slot::get_EnableLog == 27);
static_assert(ICorvanta::vtbl_slot::put_EnableLog == 28);
static_assert(ICorvanta::vtbl_slot::get_ForceOutput == 29);
static_assert(ICorvanta::vtbl_slot::put_ForceOutput == 30);
// The count is one past the last slot: 7 inherited entries plus the 24 entries of kCorvanta give
// 31, so put_ForceOutput sits in slot 30. A member appended at the end moves no other slot but
// still fails here.
static_assert(ICorvanta::vtbl_slot::count_ == 31);
// The slots the other Parts name.
static_assert(IMDInvoiceResult::vtbl_slot::GetBalance == 7);
static_assert(IMDInvoiceResult::vtbl_slot::GetUnclassifiedAmount == 16);
static_assert(IMDInvoiceResult::vtbl_slot::GetFirstTarmedService == 17);
static_assert(IMDInvoiceResult::vtbl_slot::GetNextUnclassifiedService == 30);
// GetAbortInfo has no common place across the interfaces. It is slot 31 here, 22 in ITarmedInput,
// 15 in ICorvanta and 7 in IMDInvoiceRequest, so a slot number from one interface must not be
// reused for another.
static_assert(IMDInvoiceResult::vtbl_slot::GetAbortInfo == 31);
static_assert(ITarmedInput::vtbl_slot::Initialize == 7);
static_assert(ITarmedInput::vtbl_slot::GetAbortInfo == 22);
static_assert(ITarmedInput::vtbl_slot::put_ExternalFactor_MT == 24);
static_assert(ITarmedInput::vtbl_slot::put_ExternalFactor_TT == 26);
// Written as 7 + 16 to keep the inherited entries apart from the interface's own; the second
// number must equal the length of kAddress, as 32 below must equal that of kRequest.
static_assert(IAddress::vtbl_slot::count_ == 7 + 16);
static_assert(IMDInvoiceRequest::vtbl_slot::count_ == 7 + 32);

// One expected vtable entry. A property with both accessors needs two entries with the same name
// and DISPID, told apart by kind alone.
struct Entry {
  MemberKind kind;
  const char16_t* name;
  DISPID dispid;
};

// One-letter names keep the tables below readable; ExpectMembers and help_of also branch on them.
constexpr MemberKind M = MemberKind::method;
constexpr MemberKind G = MemberKind::propget;
constexpr MemberKind P = MemberKind::propput;

// Entry k of each list sits in slot 7 + k.
const std::vector<Entry> kCorvanta = {
    {M, u"Print", 1},
    {M, u"PrintAdjust", 2},
    {M, u"PrintSetup", 3},
    {M, u"Store", 4},
    {M, u"Send", 5},
    {M, u"GetXmlContent", 6},
    {M, u"GetFirstDocumentInfo", 7},
    {M, u"GetNextDocumentInfo", 8},
    {M, u"GetAbortInfo", 9},
    {G, u"CreateMDInvoiceRequest", 10},
    {G, u"Modus", 11},
    {P, u"Modus", 11},
    {G, u"PrintCopies", 12},
    {P, u"PrintCopies", 12},
    {G, u"PrintPreview", 13},
    {P, u"PrintPreview", 13},
    {G, u"ModuleLanguage", 14},
    {P, u"ModuleLanguage", 14},
    {G, u"ModuleVersion", 15},
    {G, u"ModuleVersionText", 16},
    {G, u"EnableLog", 17},
    {P, u"EnableLog", 17},
    {G, u"ForceOutput", 18},
    {P, u"ForceOutput", 18},
};

// No DISPID repeats here, so each member's slot is its DISPID plus 6: Type is entry 15, which
// gives slot 22 and DISPID 16.
const std::vector<Entry> kAddress = {
    {M, u"Initialize", 1}, {M, u"SetPerson", 2},      {M, u"GetPerson", 3},
    {M, u"SetCompany", 4}, {M, u"GetCompany", 5},     {M, u"SetPostal", 6},
    {M, u"GetPostal", 7},  {M, u"SetFax", 8},         {M, u"GetFax", 9},
    {M, u"AddPhone", 10},  {M, u"GetFirstPhone", 11}, {M, u"GetNextPhone", 12},
    {M, u"SetOnline", 13}, {M, u"GetOnline", 14},     {M, u"GetAbortInfo", 15},
    {G, u"Type", 16},
};

// All 25 entries are methods, so DISPIDs and slots run in step: GetUnclassifiedAmount is entry 9,
// slot 16, DISPID 10.
const std::vector<Entry> kResult = {
    {M, u"GetBalance", 1},
    {M, u"GetFirstVat", 2},
    {M, u"GetNextVat", 3},
    {M, u"GetTarmedAmount", 4},
    {M, u"GetCantonalAmount", 5},
    {M, u"GetLabAmount", 6},
    {M, u"GetDrugAmount", 7},
    {M, u"GetMigelAmount", 8},
    {M, u"GetPhysioAmount", 9},
    {M, u"GetUnclassifiedAmount", 10},
    {M, u"GetFirstTarmedService", 11},
    {M, u"GetNextTarmedService", 12},
    {M, u"GetFirstCantonalService", 13},
    {M, u"GetNextCantonalService", 14},
    {M, u"GetFirstLabService", 15},
    {M, u"GetNextLabService", 16},
    {M, u"GetFirstDrugService", 17},
    {M, u"GetNextDrugService", 18},
    {M, u"GetFirstMigelService", 19},
    {M, u"GetNextMigelService", 20},
    {M, u"GetFirstPhysioService", 21},
    {M, u"GetNextPhysioService", 22},
    {M, u"GetFirstUnclassifiedService", 23},
    {M, u"GetNextUnclassifiedService", 24},
    {M, u"GetAbortInfo", 25},
};

// Here GetAbortInfo comes first and Initialize second, the reverse of what the other interfaces
// might suggest. The order of this list is the vtable order, so it must not be tidied.
const std::vector<Entry> kRequest = {
    {M, u"GetAbortInfo", 1},
    {M, u"Initialize", 2},
    {G, u"CreateTarmedInput", 3},
    {G, u"CreateAddress", 4},
    {M, u"SetHeader", 5},
    {M, u"SetInvoice", 6},
    {M, u"AddCreditInfo", 7},
    {M, u"SetESR", 8},
    {M, u"SetBiller", 9},
    {M, u"SetProvider", 10},
    {M, u"SetInsurance", 11},
    {M, u"SetPatient", 12},
    {M, u"SetGuarantor", 13},
    {M, u"SetReferrer", 14},
    {M, u"SetEmployer", 15},
    {M, u"SetServiceLocation", 16},
    {M, u"SetTreatment", 17},
    {M, u"SetKVG", 18},
    {M, u"SetVVG", 19},
    {M, u"SetUVG", 20},
    {M, u"SetIVG", 21},
    {M, u"SetMVG", 22},
    {M, u"AddDiagnosis", 23},
    {M, u"AddSurgery", 24},
    {M, u"AddTarmedService", 25},
    {M, u"AddTarmedServiceEx", 26},
    {M, u"AddCantonalService", 27},
    {M, u"AddLabService", 28},
    {M, u"AddDrugService", 29},
    {M, u"AddMigelService", 30},
    {M, u"AddPhysioService", 31},
    {M, u"AddUnclassifiedService", 32},
};

// The two factor properties have both accessors, so 20 entries share 18 DISPIDs. After the first
// setter the slot runs ahead of the DISPID: the last entry has index 19, slot 26 and DISPID 18.
const std::vector<Entry> kTarmedInput = {
    {M, u"Initialize", 1},         {M, u"SetPhysician", 2},       {M, u"GetPhysician", 3},
    {M, u"SetPatient", 4},         {M, u"GetPatient", 5},         {M, u"SetTreatment", 6},
    {M, u"GetTreatment", 7},       {M, u"InitDignity", 8},        {M, u"AddDignity", 9},
    {M, u"GetFirstDignity", 10},   {M, u"GetNextDignity", 11},    {M, u"InitSection", 12},
    {M, u"AddSection", 13},        {M, u"GetFirstSection", 14},   {M, u"GetNextSection", 15},
    {M, u"GetAbortInfo", 16},      {G, u"ExternalFactor_MT", 17}, {P, u"ExternalFactor_MT", 17},
    {G, u"ExternalFactor_TT", 18}, {P, u"ExternalFactor_TT", 18},
};

// Copies one char per UTF-16 unit, which is enough for ASCII names. The result goes only into
// trace text, never into a comparison, and a null pointer gives an empty string.
std::string utf8(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// Builds the help text a member must carry, such as "method Print" or "property Modus". Getter and
// setter of one property therefore share the same text.
std::u16string help_of(const Entry& e) {
  return std::u16string(e.kind == M ? u"method " : u"property ") + e.name;
}

// Compares one interface description with its expected list, entry by entry. A failed ASSERT
// leaves only this helper, so the calling test still goes on to the remaining interfaces.
void ExpectMembers(const comrt::InterfaceDesc& iface, const std::vector<Entry>& expected,
                   const IID& iid) {
  // The interface name here and the member name in the loop are added to each failure message,
  // since the same lines run for all five interfaces.
  SCOPED_TRACE(utf8(iface.name));
  EXPECT_TRUE(IsEqualGUID(*iface.iid, iid));
  EXPECT_TRUE(iface.dual);
  EXPECT_TRUE(iface.dispatch);
  // With no described base, the interface's own members start directly after the seven inherited
  // slots, which is what the slot arithmetic below relies on.
  EXPECT_EQ(iface.base, nullptr);
  EXPECT_EQ(std::u16string(iface.help), std::u16string(iface.name) + u" Interface");
  // This has to be an ASSERT: the loop indexes iface.members by the length of the expected list
  // and would read past a shorter table.
  ASSERT_EQ(iface.member_count, expected.size());
  EXPECT_EQ(iface.slot_count, 7 + expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    const comrt::MemberDesc& m = iface.members[k];
    SCOPED_TRACE(utf8(expected[k].name));
    EXPECT_EQ(std::u16string(m.name), expected[k].name);
    EXPECT_EQ(m.kind, expected[k].kind);
    EXPECT_EQ(m.dispid, expected[k].dispid);
    // The expected slot comes from the position in the list alone. An entry inserted in the middle
    // of a list shifts the expectation for each one after it.
    EXPECT_EQ(m.slot, 7 + k);
    EXPECT_EQ(std::u16string(m.help), help_of(expected[k]));
    // With no parameters, param_count - 1 would wrap round and index far outside the array, so the
    // check must stop the helper first.
    ASSERT_GT(m.param_count, 0u);
    const comrt::ParamDesc& last = m.params[m.param_count - 1];
    if (m.kind == M) {
      // Every method ends with its status as the call's value.
      EXPECT_EQ(last.dir, comrt::ParamDir::retval);
      EXPECT_EQ(last.vt, VT_BOOL);
      EXPECT_EQ(std::u16string(last.name), u"pbStatus");
    } else {
      // A getter hands its value back as the call's result, while a setter takes its new value as
      // the last input. Neither has to end in pbStatus, so name and type are not checked for
      // properties.
      EXPECT_EQ(last.dir, m.kind == G ? comrt::ParamDir::retval : comrt::ParamDir::in);
    }
  }
}

// Each description is matched with the IID constant from the header as well as with its list, so a
// description tied to the wrong interface fails too.
TEST(TypeLibraryInterfaces, MembersSitInTheirSlotsWithTheirDispids) {
  ExpectMembers(comrt::described<ICorvanta>::desc, kCorvanta, IID_ICorvanta);
  ExpectMembers(comrt::described<IAddress>::desc, kAddress, IID_IAddress);
  ExpectMembers(comrt::described<IMDInvoiceResult>::desc, kResult, IID_IMDInvoiceResult);
  ExpectMembers(comrt::described<IMDInvoiceRequest>::desc, kRequest, IID_IMDInvoiceRequest);
  ExpectMembers(comrt::described<ITarmedInput>::desc, kTarmedInput, IID_ITarmedInput);
}

// The slot constants against the vtables the compiler lays out.
TEST(TypeLibraryInterfaces, SlotConstantsMatchTheCompiledVtables) {
  // No object is needed: the null pointer only carries the interface type that selects the check.
  // Zero means that the constants and the compiled layout agree.
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<const ICorvanta*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<const IAddress*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<const IMDInvoiceResult*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<const IMDInvoiceRequest*>(nullptr)), 0u);
  EXPECT_EQ(comrt::vtbl_mismatches(static_cast<const ITarmedInput*>(nullptr)), 0u);
  // Agreement alone would not show a drift that moved both sides together, so three compiled slots
  // are also held to literal numbers: the first and last of the manager and the last of
  // ITarmedInput.
  EXPECT_EQ(comrt::vtbl_slot_of(&ICorvanta::Print), 7u);
  EXPECT_EQ(comrt::vtbl_slot_of(&ICorvanta::put_ForceOutput), 30u);
  EXPECT_EQ(comrt::vtbl_slot_of(&ITarmedInput::put_ExternalFactor_TT), 26u);
}

// Parameter lists that the tables spell out and that are easy to get wrong
// by one: position, direction and Automation type.
TEST(TypeLibraryInterfaces, ParameterListsOfTheManager) {
  struct Param {
    const char16_t* name;
    comrt::ParamDir dir;
    VARTYPE vt;
  };
  using D = comrt::ParamDir;
  // The ASSERT inside leaves only the lambda, so one wrong list does not hide the ones after it.
  // The length is checked before the loop because the loop indexes m.params by the expected size.
  const auto expect_params = [](const comrt::MemberDesc& m, const std::vector<Param>& params) {
    SCOPED_TRACE(utf8(m.name));
    ASSERT_EQ(m.param_count, params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      // The streamed index tells which parameter differs, which the member name in the trace
      // cannot show.
      EXPECT_EQ(std::u16string(m.params[i].name), params[i].name) << i;
      EXPECT_EQ(m.params[i].dir, params[i].dir) << i;
      EXPECT_EQ(m.params[i].vt, params[i].vt) << i;
    }
  };
  // Members are indexed by slot minus 7, in the order of kCorvanta: m[0] is Print, m[3] is Store
  // in slot 10, and m[9] is the CreateMDInvoiceRequest getter in slot 16.
  const comrt::MemberDesc* m = comrt::described<ICorvanta>::desc.members;
  // Enumerations and the window handle are described as VT_I4 and interface pointers as
  // VT_DISPATCH. Output parameters carry the plain type of the value, with the direction held in
  // dir and no by-reference flag in vt.
  expect_params(m[0], {{u"bstrPrintTemplate", D::in, VT_BSTR},
                       {u"ePrintSetup", D::in, VT_I4},
                       {u"eSortServices", D::in, VT_I4},
                       {u"bstrSenderID", D::in, VT_BSTR},
                       {u"pIReceiverAddress", D::in, VT_DISPATCH},
                       {u"lHWND", D::in, VT_I4},
                       {u"plTimestamp", D::out, VT_I4},
                       {u"ppIMDInvoiceResult", D::out, VT_DISPATCH},
                       {u"pbStatus", D::retval, VT_BOOL}});
  // Four inputs, then four outputs, then the status. The outputs end with the timestamp and the
  // result object, in the same order as in Print.
  expect_params(m[3], {{u"bstrUsername", D::in, VT_BSTR},
                       {u"bstrPassword", D::in, VT_BSTR},
                       {u"bstrMailboxClsid", D::in, VT_BSTR},
                       {u"eDistribution", D::in, VT_I4},
                       {u"pbstrXml", D::out, VT_BSTR},
                       {u"plValidationError", D::out, VT_I4},
                       {u"plTimestamp", D::out, VT_I4},
                       {u"ppIMDInvoiceResult", D::out, VT_DISPATCH},
                       {u"pbStatus", D::retval, VT_BOOL}});
  // This getter takes four arguments before its result. Being a property, it returns the new
  // request itself as the call's value and has no pbStatus.
  expect_params(m[9], {{u"eLanguage", D::in, VT_I4},
                       {u"bstrSoftwarePackage", D::in, VT_BSTR},
                       {u"lSoftwareVersion", D::in, VT_I4},
                       {u"lSoftwareID", D::in, VT_I4},
                       {u"ppIMDInvoiceRequest", D::retval, VT_DISPATCH}});
  // The same indexing applies to kRequest: AddTarmedService has DISPID 25, so it is r[24] and sits
  // in slot 31.
  const comrt::MemberDesc* r = comrt::described<IMDInvoiceRequest>::desc.members;
  EXPECT_EQ(r[24].param_count, 16u);  // AddTarmedService: 14 values, plStatus, pbStatus
  EXPECT_EQ(r[25].param_count, 24u);  // AddTarmedServiceEx
  EXPECT_EQ(r[31].param_count, 18u);  // AddUnclassifiedService
  // With 16 parameters the last index is 15, which is pbStatus; plStatus stands just before it at
  // 14, after the values at 0 to 13.
  EXPECT_EQ(std::u16string(r[24].params[14].name), u"plStatus");
  EXPECT_EQ(r[24].params[5].vt, VT_DATE);
  EXPECT_EQ(r[24].params[0].vt, VT_DISPATCH);
}

// The values are listed in library order, which need not be ascending: MigelTariffType has 452
// before 450. Sorting a list here would make the test fail.
struct EnumExpectation {
  const comrt::EnumDesc* desc;
  std::vector<std::pair<const char16_t*, LONG>> values;
};

TEST(TypeLibraryEnumerations, ValuesWithTheirGapsAndOrder) {
  const std::vector<EnumExpectation> cases = {
      {&comrt::described<YesNoType>::desc, {{u"enNo", 0}, {u"enYes", 1}}},
      {&comrt::described<MigelTariffType>::desc, {{u"enMigel452", 452}, {u"enMigel450", 450}}},
      {&comrt::described<PaymentModeType>::desc,
       {{u"enPaymentGarant", 0},
        {u"enPaymentPayant", 1},
        {u"enPaymentPayantAllowModification", 3}}},
      {&comrt::described<LanguageType>::desc,
       {{u"enGerman", 1}, {u"enFrench", 2}, {u"enItalian", 3}, {u"enEnglish", 4}}},
      {&comrt::described<LawType>::desc,
       {{u"enKVG", 0}, {u"enUVG", 1}, {u"enMVG", 2}, {u"enIVG", 3}, {u"enVVG", 4}}},
  };
  for (const EnumExpectation& c : cases) {
    SCOPED_TRACE(utf8(c.desc->name));
    // Stops before the loop when the counts differ, since the loop reads c.desc->values by the
    // expected size.
    ASSERT_EQ(c.desc->value_count, c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(std::u16string(c.desc->values[i].name), c.values[i].first);
      EXPECT_EQ(c.desc->values[i].value, c.values[i].second);
    }
  }
  // The points checked lie on both sides of the gap: index 4 holds 3 and index 5 holds 11.
  // Counting on by one from there, index 12 holds 18, the last of the 13 values.
  const comrt::EnumDesc& distribution = comrt::described<DistributionType>::desc;
  ASSERT_EQ(distribution.value_count, 13u);
  EXPECT_EQ(distribution.values[0].value, -1);
  EXPECT_EQ(distribution.values[4].value, 3);
  EXPECT_EQ(distribution.values[5].value, 11);
  EXPECT_EQ(distribution.values[12].value, 18);
  EXPECT_EQ(comrt::described<CantonType>::desc.value_count, 31u);
  EXPECT_EQ(enLiechtenstein, 30);
  EXPECT_EQ(enZH, 26);
  // Four bytes is the size of a VT_I4, the type under which enumeration parameters are described
  // above.
  static_assert(sizeof(YesNoType) == 4 && sizeof(DistributionType) == 4);
}

// The library holds its types in the published order, and all 116 values.
TEST(TypeLibrary, HoldsItsTypesInLibraryOrder) {
  const comrt::TypeLibDesc& lib = comrt::typelibs::CORVANTA400Lib::desc;
  EXPECT_EQ(std::u16string(lib.name), u"CORVANTA400Lib");
  EXPECT_EQ(std::u16string(lib.help), u"Corvanta400 1.0 Type Library");
  EXPECT_EQ(lib.major, 1);
  EXPECT_EQ(lib.minor, 0);
  // The identifier is compared as text, so the expectation does not depend on the header's own
  // constant.
  EXPECT_EQ(comrt::guid_to_string8(*lib.libid), "{9CF655C1-DFF2-4E41-AAF2-B70EF8692AB6}");
  // Interfaces and enumerations are interleaved and the five classes come last. The position is
  // what is tested: 5 interfaces, 24 enumerations and 5 classes make 34 entries.
  const std::vector<std::u16string> order = {u"ICorvanta",
                                             u"YesNoType",
                                             u"IAddress",
                                             u"AddressType",
                                             u"IMDInvoiceResult",
                                             u"DrugTariffType",
                                             u"MigelTariffType",
                                             u"RequestType",
                                             u"LanguageType",
                                             u"DistributionType",
                                             u"IMDInvoiceRequest",
                                             u"PaymentModeType",
                                             u"PurposeType",
                                             u"EsrType",
                                             u"SexType",
                                             u"CantonType",
                                             u"TreatmentType",
                                             u"PlaceType",
                                             u"TreatmentReasonType",
                                             u"DiagnosisType",
                                             u"SurgeryType",
                                             u"ITarmedInput",
                                             u"MedicalRoleType",
                                             u"BillingRoleType",
                                             u"LawType",
                                             u"SettlementType",
                                             u"SideType",
                                             u"ObligationType",
                                             u"ModusType",
                                             u"Corvanta",
                                             u"MDInvoiceRequest",
                                             u"Address",
                                             u"TarmedInput",
                                             u"MDInvoiceResult"};
  ASSERT_EQ(lib.entry_count, order.size());
  size_t enums = 0, values = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const comrt::LibEntry& e = lib.entries[i];
    // An entry is told apart by which pointer is set. One with neither an interface nor an
    // enumeration is taken to be a class, so its coclass pointer must not be null.
    const char16_t* name = e.iface         ? e.iface->name
                           : e.enumeration ? e.enumeration->name
                                           : e.coclass->name;
    EXPECT_EQ(std::u16string(name), order[i]) << i;
    if (e.enumeration) {
      ++enums;
      values += e.enumeration->value_count;
    }
  }
  EXPECT_EQ(enums, 24u);
  // The sum also covers enumerations whose values are not spelled out in the tests above: a value
  // added to one of them changes the total.
  EXPECT_EQ(values, 116u);
}

// Checks identity, help text, default interface and the creatable flag of the five classes. The
// other four are obtained through objects, not through a class object of their own.
TEST(TypeLibrary, OnlyTheManagerIsCreatable) {
  struct Class {
    const comrt::CoClassDesc& desc;
    const char* clsid;
    const IID& iface;
    bool creatable;
  };
  const Class classes[] = {
      {comrt::coclasses::Corvanta::desc, "{2034F536-4F96-494C-97C7-6CF181E397C2}", IID_ICorvanta,
       true},
      {comrt::coclasses::MDInvoiceRequest::desc, "{5C1091F1-2B56-4BCB-9B30-A63CD579A247}",
       IID_IMDInvoiceRequest, false},
      {comrt::coclasses::Address::desc, "{6854E47D-1E32-49AE-9D3E-CA89603169EC}", IID_IAddress,
       false},
      {comrt::coclasses::TarmedInput::desc, "{F4FC45C5-7DBA-463B-827B-CC17ED53760D}",
       IID_ITarmedInput, false},
      {comrt::coclasses::MDInvoiceResult::desc, "{00A8D86F-81E5-4784-9A0C-D9CF54C2ED6C}",
       IID_IMDInvoiceResult, false},
  };
  for (const Class& c : classes) {
    SCOPED_TRACE(utf8(c.desc.name));
    // The class identifiers are held to literal text, while the default interface is compared with
    // the header's IID constant; the literals after the loop then fix those constants.
    EXPECT_EQ(comrt::guid_to_string8(*c.desc.clsid), c.clsid);
    EXPECT_EQ(std::u16string(c.desc.help), std::u16string(c.desc.name) + u" Class");
    EXPECT_EQ(c.desc.creatable, c.creatable);
    EXPECT_TRUE(IsEqualGUID(*c.desc.default_interface->iid, c.iface));
  }
  // ExpectMembers shows only that description and constant agree. These literals catch a change
  // made to both at once.
  EXPECT_EQ(comrt::guid_to_string8(IID_ICorvanta), "{CB5B1AB5-28C2-4F0B-9A23-F248CD71FFDB}");
  EXPECT_EQ(comrt::guid_to_string8(IID_IMDInvoiceRequest),
            "{60DB1D18-2D57-4BC0-A778-06E34D5D638A}");
  EXPECT_EQ(comrt::guid_to_string8(IID_IAddress), "{8333876D-29A6-4E0D-B749-8328643ED291}");
  EXPECT_EQ(comrt::guid_to_string8(IID_IMDInvoiceResult), "{9A84DC20-EF00-4F36-A64E-12805D475386}");
  EXPECT_EQ(comrt::guid_to_string8(IID_ITarmedInput), "{FB6CC0D6-E834-11D3-B06A-006097170BBA}");
}

}  // namespace
