// Finalisation of a request filled record by record: the totals, the VAT
// table, rounding, the coding line, the sums, the validators' final checks
// and the manager's coding line with the caller's transaction code. The
// expected values are worked out by hand from the records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Validators.h"
#include "common/AbortInfo.h"
#include "model/CCorvanta.h"
#include "request_test_support.h"

// Stubs of every validator interface: each method answers E_NOTIMPL, so a
// fake overrides only what finalisation calls.
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_METHOD
#undef COMRT_END_INTERFACE
#undef IN
#undef OUT
#define COMRT_STUB_NAME_(iface) iface##Stub
// The extra step makes the preprocessor expand COMRT_IFACE before the paste. Pasting directly
// would give one struct named COMRT_IFACEStub instead of names such as IOlvaneSessionStub.
#define COMRT_STUB_NAME(iface) COMRT_STUB_NAME_(iface)
// Turns an interface description into a struct that derives from that interface. Base, GUID and
// help text are dropped, since a stub needs none of them.
#define COMRT_INTERFACE(base, guid, help) struct COMRT_STUB_NAME(COMRT_IFACE) : COMRT_IFACE {
// The variadic part becomes the parameter list. Because of override, a description that no longer
// matches the declared interface fails to compile.
#define COMRT_METHOD(dispid, name, help, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
#define COMRT_END_INTERFACE \
  }                         \
  ;
// Keeps the type and drops the name, so the stub bodies have unnamed parameters and give no
// unused-parameter warnings.
#define IN(type, name) type
#define OUT(type, name) type
// clang-format off
#include "Validators.desc.inc"
#include "comrt/detail/describe_reset.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"
// clang-format on
#undef COMRT_STUB_NAME
#undef COMRT_STUB_NAME_
#undef IN
#undef OUT
#undef RETVAL

namespace {

using request_test::RequestFixture;

// What a fake session answers to its final check.
struct FinalCheckScript {
  // Returned unchanged by Answer as the HRESULT of FinalCheck, so 5 is a positive refusal and -3 a
  // failing one. Zero means the check passed.
  LONG result = 0;
  // Reaches the caller through the Tarmed check alone, because the lab check has no parameter for
  // it.
  LONG checkResult = 0;
  std::u16string abortText;
  // Lets a test prove that a check ran once or was skipped.
  int calls = 0;
};

// Shared base of both fake validators. CComObjectRootEx brings the reference count, Stub the
// E_NOTIMPL methods. A derived class adds its COM map and its own FinalCheck, which ends in
// Answer, so the script decides the outcome.
template <class Stub>
class FakeSession : public CComObjectRootEx<CComSingleThreadModel>, public Stub {
 public:
  // The four IDispatch methods need bodies here, otherwise the class stays abstract and CComObject
  // cannot instantiate it.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  // Hands out a freshly allocated BSTR that the caller must free. The status is VARIANT_TRUE
  // whatever the script's result, so the text can be fetched after a refusal too.
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    *pbstrAbort = SysAllocString(script.abortText.c_str());
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
  // Common end of both FinalCheck overrides: counts the call, passes on the check result and
  // derives the status from the result. Both 5 and -3 give VARIANT_FALSE; the sign is visible in
  // the return value alone.
  HRESULT Answer(LONG* plCheckResult, VARIANT_BOOL* pbStatus) {
    ++script.calls;
    // The lab session passes nullptr here, as its interface has no such output.
    if (plCheckResult) *plCheckResult = script.checkResult;
    *pbStatus = script.result == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return script.result;
  }
  // Set by the test before the run and read afterwards for the call count. Reading it requires
  // that the request still holds the session.
  FinalCheckScript script;
};

// Stands in for the Tarmed validator. It writes 999.0 into the three sums, a figure that none of
// the tests expect, so a total taken from the validator instead of the records would fail the
// comparison.
class FakeOlvaneSession : public FakeSession<IOlvaneSessionStub> {
 public:
  BEGIN_COM_MAP(FakeOlvaneSession)
  COM_INTERFACE_ENTRY(IOlvaneSession)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE FinalCheck(DOUBLE* pdSumMT, DOUBLE* pdSumTT, DOUBLE* pdSum,
                                       LONG* plCheckResult, VARIANT_BOOL* pbStatus) override {
    *pdSumMT = *pdSumTT = *pdSum = 999.0;
    return Answer(plCheckResult, pbStatus);
  }
};

// Stands in for the lab validator. Without a check result parameter, a refusal shows up in the
// caller's check result as the return code itself: a lab result of 7 is expected as check result
// 7.
class FakeQuimbelSession : public FakeSession<IQuimbelSessionStub> {
 public:
  BEGIN_COM_MAP(FakeQuimbelSession)
  COM_INTERFACE_ENTRY(IQuimbelSession)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE FinalCheck(DOUBLE* pdSum, VARIANT_BOOL* pbStatus) override {
    *pdSum = 999.0;
    return Answer(nullptr, pbStatus);
  }
};

// 27 digits, which fits slip type en9to16or27. A slip of the en5to15 types needs a shorter
// reference, see the coding line refusals below.
constexpr const char* kReference = "210000000003139471430009017";
constexpr const char* kParticipant = "01-162-8";
// The coding line of slip type 0 with the default transaction code 01 for
// the given amount digits and check digit.
std::string Line(const std::string& amountAndCheckDigit) {
  // The argument holds ten digits of Rappen and one check digit: 20.00 CHF is 0000002000 followed
  // by 9. The check digit also covers the transaction code in front, so 0.00 ends in 5 after code
  // 01 but in 7 after code 04.
  return "01" + amountAndCheckDigit + ">" + kReference + "+ " + kParticipant + ">";
}

// The amount is that of the whole record and is not multiplied by the quantity; the quantity
// weighs the tax points. eIgnoreValidate starts as enNo so that a mark set by finalisation can be
// seen.
TarmedRecord Tarmed(double amount, double vatRate, double quantity = 1.0,
                    ObligationType obligation = enObligationYes) {
  TarmedRecord r;
  r.dQuantity = quantity;
  r.dAmount = amount;
  r.dVatRate = vatRate;
  r.eIsObligatory = obligation;
  r.eIgnoreValidate = enNo;
  return r;
}

// Same defaults as Tarmed, for the six other service families, which share one record type.
ServiceRecord Service(double amount, double vatRate, double quantity = 1.0,
                      ObligationType obligation = enObligationYes) {
  ServiceRecord r;
  r.dQuantity = quantity;
  r.dAmount = amount;
  r.dVatRate = vatRate;
  r.eIsObligatory = obligation;
  r.eIgnoreValidate = enNo;
  return r;
}

// The abort codes of a coding line that cannot be made: the amount due
// too large for it, a transaction code it cannot carry, an amount beyond
// rounding.
constexpr LONG kAbortAmountDue = 172 + 0x201;
// Works out as 171 + 513 = 684. The manager's own coding line reports 619 for a code it cannot
// carry, so the two paths can be told apart.
constexpr LONG kAbortTransactionCode = 171 + 0x201;
// Works out as 173 + 513 = 686.
constexpr LONG kAbortNotRoundable = 173 + 0x201;

// Gives the tests a request whose coding line can be made, so that a test changes just the part it
// is about.
class Finalize : public RequestFixture {
 protected:
  void SetUp() override {
    // The base SetUp has to come first, because request_ is dereferenced right after it.
    RequestFixture::SetUp();
    CMDInvoiceRequest& r = *request_;
    Fields(r).m_esrBlock.m_esr.eEsrType = en9to16or27;
    Fields(r).m_esrBlock.m_esr.bstrReferenceNumber = CBstrEx(kReference);
    Fields(r).m_esrBlock.m_esr.bstrParticipantNumber = CBstrEx(kParticipant);
    // Without a VAT number the VAT table collapses into a single line of rate 0, and the tests of
    // separate rates would fail.
    Fields(r).m_invoice.m_bstrVatNumber = CBstrEx("CHE-123.456.789");
  }
  // Finalises the request and returns the code. The check result is preset to -12345, so a value
  // left from an earlier run, or one that was not written, cannot pass for an expected result.
  LONG Run(YesNoType force = enNo) {
    checkResult_ = -12345;
    return request_->FinalizeInvoice(&force, &checkResult_);
  }
  std::string CodingLine() const { return request_->Esr().m_esr.bstrCodingLine.ToUtf8(); }
  // CreateInstance returns the object with a reference count of zero; the assignment to the
  // request's smart pointer takes the first reference. The request thus owns the fake, and the
  // returned raw pointer is valid until that member is released or replaced.
  FakeOlvaneSession* AttachOlvane() {
    CComObject<FakeOlvaneSession>* session = nullptr;
    EXPECT_EQ(S_OK, CComObject<FakeOlvaneSession>::CreateInstance(&session));
    request_->m_spOlvaneSession = session;
    return session;
  }
  // Same ownership as AttachOlvane: the returned pointer must not be used after m_spQuimbelSession
  // is released.
  FakeQuimbelSession* AttachQuimbel() {
    CComObject<FakeQuimbelSession>* session = nullptr;
    EXPECT_EQ(S_OK, CComObject<FakeQuimbelSession>::CreateInstance(&session));
    request_->m_spQuimbelSession = session;
    return session;
  }
  // The state that a stopped finalisation must leave: zero totals, an empty VAT table and zero
  // sums. The coding line is left to the tests, because its expected content differs by case.
  void ExpectTotalsReset() const {
    const auto& t = request_->Totals();
    EXPECT_EQ(0.0, t.m_dAmount);
    EXPECT_EQ(0.0, t.m_dAmountObligatory);
    EXPECT_EQ(0.0, t.m_dAmountPrepaid);
    EXPECT_EQ(0.0, t.m_dAmountDue);
    EXPECT_EQ(0.0, t.m_dAmountVat);
    EXPECT_TRUE(request_->Vat().entries.empty());
    for (double sum : request_->Sums()) EXPECT_EQ(0.0, sum);
  }

  LONG checkResult_ = 0;
};

// ---- Invoices worked out by hand -------------------------------------------------

struct Invoice {
  const char* what;
  std::vector<TarmedRecord> tarmed;
  std::vector<ServiceRecord> cantonal, lab, drug, migel, physio, unclassified;
  // False leaves the VAT number empty, which selects the collapsed VAT table.
  bool vatNumber;
  // Given unrounded, such as 80.03; the expected amountPrepaid holds the rounded 80.05.
  double prepaid;
  // Expected.
  double amount, obligatory, amountPrepaid, due, vat;
  // Entries are rate, VAT, amount, in ascending order of rate.
  std::vector<VatEntry> vatTable;
  std::string line;
};

TEST_F(Finalize, InvoicesWorkedOutByHand) {
  const Invoice invoices[] = {
      {"no services: zeros, no VAT lines, the line for 0.00",
       {},
       {},
       {},
       {},
       {},
       {},
       {},
       true,
       0.0,
       0.0,
       0.0,
       0.0,
       0.0,
       0.0,
       {},
       Line("00000000005")},
      // 10 x (1 - 1/1.076) = 0.7063 gives 0.71 per service.
      {"7.6 and 0.076 are one rate, each share rounded on its own",
       {Tarmed(10.0, 7.6)},
       {Service(10.0, 0.076)},
       {},
       {},
       {},
       {},
       {},
       true,
       0.0,
       20.0,
       20.0,
       0.0,
       20.0,
       1.42,
       {{0.076, 1.42, 20.0}},
       Line("00000020009")},
      // lab 50 @ 7.6 %: 3.5316 -> 3.53; drug 30 @ 7.61 %: 2.1216 -> 2.12 (merged
      // into the 7.6 % entry made first); unclassified 20 @ 2.4 %: 0.46875 -> 0.47;
      // physio 10 @ 0 %: 0. Sorted by rate whatever the order of the families.
      {"merge within the tolerance and sort by rate",
       {},
       {},
       {Service(50.0, 0.076)},
       {Service(30.0, 0.0761)},
       {},
       {Service(10.0, 0.0)},
       {Service(20.0, 0.024, 1.0, enObligationNo)},
       true,
       0.0,
       110.0,
       90.0,
       0.0,
       110.0,
       6.12,
       {{0.0, 0.0, 10.0}, {0.024, 0.47, 20.0}, {0.076, 5.65, 80.0}},
       Line("00000110002")},
      // 120 @ 7.6 %: 8.4758 -> 8.48; the storno -40: -2.8253 -> -2.83;
      // MiGeL 25.50 @ 2.4 %: 0.5977 -> 0.60. Without a VAT number one line of
      // rate 0 holds 105.50; the VAT total stays 6.25.
      {"storno and the collapse without a VAT number",
       {Tarmed(120.0, 0.076), Tarmed(-40.0, 0.076, -1.0)},
       {},
       {},
       {},
       {Service(25.5, 0.024)},
       {},
       {},
       false,
       0.0,
       105.5,
       105.5,
       0.0,
       105.5,
       6.25,
       {{0.0, 0.0, 105.5}},
       Line("00000105504")},
      // Prepaid 80.03 rounds to 80.05; the due -30.05 puts 0.00 on the line.
      {"prepaid above the total",
       {},
       {Service(50.0, 0.0, 1.0, enObligationNo)},
       {},
       {},
       {},
       {},
       {},
       true,
       80.03,
       50.0,
       0.0,
       80.05,
       -30.05,
       0.0,
       {{0.0, 0.0, 50.0}},
       Line("00000000005")},
  };
  // One request serves the whole table. A row sets the seven families, the VAT number and the
  // prepaid amount, so nothing of the previous invoice goes into the next and finalisation has to
  // replace its earlier results.
  for (const Invoice& c : invoices) {
    SCOPED_TRACE(c.what);
    CMDInvoiceRequest& r = *request_;
    Fields(r).m_tarmedServices = c.tarmed;
    Fields(r).m_cantonalServices = c.cantonal;
    Fields(r).m_labServices = c.lab;
    Fields(r).m_drugServices = c.drug;
    Fields(r).m_migelServices = c.migel;
    Fields(r).m_physioServices = c.physio;
    Fields(r).m_unclassifiedServices = c.unclassified;
    Fields(r).m_invoice.m_bstrVatNumber = CBstrEx(c.vatNumber ? "CHE-123.456.789" : "");
    Fields(r).m_invoice.m_dPrepaidAmount = c.prepaid;

    EXPECT_EQ(0, Run());
    // Finalisation without validators must still write the check result, replacing Run's -12345.
    EXPECT_EQ(0, checkResult_);
    // The rounded figures are the decimal amounts exactly.
    EXPECT_EQ(c.amount, r.Totals().m_dAmount);
    // Services marked enObligationNo are left out: in the merge case 110.00 less the unclassified
    // 20.00 gives 90.00.
    EXPECT_EQ(c.obligatory, r.Totals().m_dAmountObligatory);
    EXPECT_EQ(c.amountPrepaid, r.Totals().m_dAmountPrepaid);
    EXPECT_EQ(c.due, r.Totals().m_dAmountDue);
    EXPECT_EQ(c.vat, r.Totals().m_dAmountVat);
    // Fatal on purpose, since the loop below indexes both tables with the same range.
    ASSERT_EQ(c.vatTable.size(), r.Vat().entries.size());
    for (size_t i = 0; i < c.vatTable.size(); ++i) {
      SCOPED_TRACE(i);
      // A tolerance is needed because a rate given as 7.6 has to be scaled to 0.076. It is still
      // tight enough to show that the merged entry keeps the first rate and not 0.0761.
      EXPECT_NEAR(c.vatTable[i].dRate, r.Vat().entries[i].dRate, 1e-12);
      EXPECT_EQ(c.vatTable[i].dVat, r.Vat().entries[i].dVat);
      // Compared with a tolerance, unlike the VAT beside it, which must be the exact decimal
      // amount.
      EXPECT_NEAR(c.vatTable[i].dAmount, r.Vat().entries[i].dAmount, 1e-9);
    }
    EXPECT_EQ(c.line, CodingLine());
  }
}

// Two steps in numbers: 100.024 becomes 100.02, that is 10002 Rappen or 2000.4 steps of five, and
// so 100.00. 100.08 is 2001.6 steps and goes up to 100.10. Negative amounts mirror this, so a
// storno cancels its original.
TEST_F(Finalize, TotalsRoundToFiveRappenInTwoSteps) {
  struct Case {
    double amount;
    double total;
  };
  // To the Rappen first, then to 5 Rappen: 100.025 is 100.03 and so 100.05.
  const Case cases[] = {{100.02, 100.00},   {100.03, 100.05},  {100.07, 100.05},
                        {100.08, 100.10},   {100.024, 100.00}, {100.025, 100.05},
                        {-100.08, -100.10}, {-100.02, -100.00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    // A single cantonal service makes its amount the whole total; index 6 of the sums is the first
    // of the six family amounts.
    Fields(*request_).m_cantonalServices = {Service(c.amount, 0.0)};
    EXPECT_EQ(0, Run());
    EXPECT_NEAR(c.total, request_->Totals().m_dAmount, 1e-9);
    EXPECT_NEAR(c.total, request_->Totals().m_dAmountObligatory, 1e-9);
    // The sums keep the amount as given.
    EXPECT_EQ(c.amount, request_->Sums()[6]);
  }
  Fields(*request_).m_cantonalServices = {Service(100.03, 0.0)};
  EXPECT_EQ(0, Run());
  // The line carries the rounded 100.05 as 0000010005 with check digit 6, not the 100.03 of the
  // record.
  EXPECT_EQ(Line("00000100056"), CodingLine());
}

// Sums of binary fractions carry remainders (0.1 + 0.2 is 0.30000000000000004,
// 0.3 - 0.1 is 0.19999999999999998); the totals, the amount due and the VAT
// sums are the decimal amounts exactly.
TEST_F(Finalize, RoundedFiguresAreTheDecimalAmountsExactly) {
  struct Case {
    const char* what;
    std::vector<ServiceRecord> services;
    double prepaid;
    double amount, due, vat;
  };
  // 1.42 and 2.84 at 7.6 %: shares 0.1003 -> 0.10 and 0.2005 -> 0.20.
  const Case cases[] = {
      {"due after prepaid", {Service(0.1, 0.0), Service(0.2, 0.0)}, 0.1, 0.3, 0.2, 0.0},
      {"VAT shares", {Service(1.42, 0.076), Service(2.84, 0.076)}, 0.0, 4.25, 4.25, 0.3},
      {"14070 Rappen", {Service(100.0, 0.0), Service(40.7, 0.0)}, 5.0, 140.7, 135.7, 0.0},
      {"1135 Rappen", {Service(11.35, 0.0)}, 0.0, 11.35, 11.35, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fields(*request_).m_cantonalServices = c.services;
    Fields(*request_).m_invoice.m_dPrepaidAmount = c.prepaid;
    EXPECT_EQ(0, Run());
    // Exact comparison is the point of this test: a tolerance would hide the binary remainder that
    // a plain sum leaves.
    EXPECT_EQ(c.amount, request_->Totals().m_dAmount);
    EXPECT_EQ(c.due, request_->Totals().m_dAmountDue);
    EXPECT_EQ(c.vat, request_->Totals().m_dAmountVat);
    // The services of a row share one rate, so the first entry must hold the entire VAT.
    EXPECT_EQ(c.vat, request_->Vat().entries.front().dVat);
  }
}

// The scale changes strictly above 1: 8.0 is read as 8 %, while 1.0 stays a rate of 100 % and
// takes half of the gross amount, 100 x (1 - 1/2).
TEST_F(Finalize, VatRateAboveOneIsAPercentageAndOneIsAHundredPercent) {
  // 100 @ 8 %: 100 x (1 - 1/1.08) = 7.4074 -> 7.41; 100 @ 100 %: 50.00.
  Fields(*request_).m_cantonalServices = {Service(100.0, 8.0), Service(100.0, 1.0)};
  EXPECT_EQ(0, Run());
  const auto& e = request_->Vat().entries;
  // Two entries also show that the rates 0.08 and 1.0 were not merged, and guard the indexing
  // below.
  ASSERT_EQ(2u, e.size());
  EXPECT_NEAR(0.08, e[0].dRate, 1e-12);
  EXPECT_NEAR(7.41, e[0].dVat, 1e-9);
  EXPECT_EQ(1.0, e[1].dRate);
  EXPECT_NEAR(50.0, e[1].dVat, 1e-9);
  EXPECT_NEAR(57.41, request_->Totals().m_dAmountVat, 1e-9);
}

// InsertSorted takes an entry and a number of copies and returns the index of the first copy.
// After 0.05, 0.08 and 0.01 the table is 0.01, 0.05, 0.08, so two copies of 0.06 go to index 2 and
// 0.09 lands behind five entries, at index 5.
TEST(VatTable, InsertSortedPlacesByTheCompareFunction) {
  VatTable table;
  // Has to be set before the first insertion, otherwise entries are appended in the order they
  // arrive.
  table.pfnCompare = &CMDInvoiceRequest::CompareVatRate;
  EXPECT_EQ(0u, table.InsertSorted({0.05, 0, 0}, 1));
  EXPECT_EQ(1u, table.InsertSorted({0.08, 0, 0}, 1));
  EXPECT_EQ(0u, table.InsertSorted({0.01, 0, 0}, 1));
  EXPECT_EQ(2u, table.InsertSorted({0.06, 0, 0}, 2));
  EXPECT_EQ(5u, table.InsertSorted({0.09, 0, 0}, 1));
  std::vector<double> rates;
  for (const VatEntry& e : table.entries) rates.push_back(e.dRate);
  EXPECT_EQ((std::vector<double>{0.01, 0.05, 0.06, 0.06, 0.08, 0.09}), rates);
  // An equal rate goes where the search met it.
  const size_t at = table.InsertSorted({0.06, 1, 1}, 1);
  // Read through the returned index, because the place among equal rates is not fixed. The VAT of
  // 1 tells the new entry from the two older ones, which hold 0.
  EXPECT_EQ(0.06, table.entries[at].dRate);
  EXPECT_EQ(1.0, table.entries[at].dVat);
  // Without a compare function there is no order to keep: appended.
  VatTable unordered;
  // Filled directly. The smaller rate 0.1 then goes behind 0.5, which shows that no sorting took
  // place.
  unordered.entries = {{0.5, 0, 0}};
  EXPECT_EQ(1u, unordered.InsertSorted({0.1, 0, 0}, 1));
}

// ---- The sums ----------------------------------------------------------------------

TEST_F(Finalize, SumsFollowTheIndexMap) {
  // Index map checked here: 0 to 2 Tarmed amounts TT, MT and both, 3 to 5 their obligatory part, 6
  // to 11 family amounts, 12 to 17 their obligatory part, 18 and 19 Tarmed points, 20 and 21 their
  // obligatory part, 22 to 27 family points, 28 to 35 largest factors. Moving an index breaks this
  // order.
  CMDInvoiceRequest& r = *request_;
  TarmedRecord t1 = Tarmed(30.0, 0.0, 2.0, enObligationYes);
  t1.dAmountTT = 10.0;
  t1.dAmountMT = 20.0;
  t1.dUnitTT = 3.0;
  t1.dUnitInternalScalingFactorTT = 0.5;
  t1.dUnitMT = 4.0;
  t1.dUnitInternalScalingFactorMT = 2.0;
  t1.dUnitFactorTT = 0.9;
  t1.dUnitFactorMT = 0.8;
  TarmedRecord t2 = Tarmed(7.0, 0.0, 1.0, enObligationNo);
  t2.dAmountTT = 3.0;
  t2.dAmountMT = 4.0;
  t2.dUnitTT = 1.0;
  t2.dUnitInternalScalingFactorTT = 1.0;
  t2.dUnitMT = 5.0;
  t2.dUnitInternalScalingFactorMT = 1.0;
  // Larger than t1's TT factor, while t1 has the larger MT factor. The two maxima must therefore
  // come from different records, and a record that is not obligatory counts too.
  t2.dUnitFactorTT = 0.95;
  t2.dUnitFactorMT = 0.7;
  TarmedRecord t3 = Tarmed(0.0, 0.0, 1.0, enObligationAutomatic);  // counts as obligatory
  t3.dUnitTT = 2.0;
  t3.dUnitInternalScalingFactorTT = 1.0;
  Fields(r).m_tarmedServices = {t1, t2, t3};
  // Per family a given amount (f+1) obligatory and 100 x (f+1) not, with
  // quantities 2 and 1 and the tax points and factors telling them apart.
  std::vector<ServiceRecord>* families[] = {
      &Fields(r).m_cantonalServices, &Fields(r).m_labServices,
      &Fields(r).m_drugServices,     &Fields(r).m_migelServices,
      &Fields(r).m_physioServices,   &Fields(r).m_unclassifiedServices};
  // The values grow with the family number so that a swapped index shows. For the third family, n
  // = 3: amounts 3 + 300 = 303, obligatory 3, points 2 x 30 + 1 = 61, largest factor 3.5 against
  // 3.25.
  for (size_t f = 0; f < 6; ++f) {
    const double n = static_cast<double>(f + 1);
    ServiceRecord a = Service(n, 0.0, 2.0, enObligationYes);
    a.dUnit = 10.0 * n;
    a.dUnitFactor = 0.5 + n;
    ServiceRecord b = Service(100.0 * n, 0.0, 1.0, enObligationNo);
    b.dUnit = 1.0;
    b.dUnitFactor = 0.25 + n;
    *families[f] = {a, b};
  }

  EXPECT_EQ(0, Run());
  // The braces set the array to zero, so an index that is not assigned below is expected to be
  // zero.
  std::array<double, CMDInvoiceRequest::kSumCount> expected{};
  expected[0] = 13.0;  // TT amounts 10 + 3
  expected[1] = 24.0;  // MT amounts 20 + 4
  expected[2] = 37.0;
  expected[3] = 10.0;  // obligatory: t1 and t3
  expected[4] = 20.0;
  expected[5] = 30.0;
  for (size_t f = 0; f < 6; ++f) {
    const double n = static_cast<double>(f + 1);
    expected[6 + f] = 101.0 * n;
    expected[12 + f] = n;
    expected[22 + f] = 2.0 * 10.0 * n + 1.0;
    expected[30 + f] = 0.5 + n;
  }
  expected[18] = 2.0 * 3.0 * 0.5 + 1.0 + 2.0;  // TT points 3 + 1 + 2
  expected[19] = 2.0 * 4.0 * 2.0 + 5.0;        // MT points 16 + 5
  // Obligatory TT points: 3 of t1 and 2 of t3, which counts although its obligation is automatic.
  // The 1 point of t2 is left out.
  expected[20] = 3.0 + 2.0;
  expected[21] = 16.0;
  expected[28] = 0.95;
  expected[29] = 0.8;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(expected[i], r.Sums()[i]) << i;
  // The factors 1 to 6 add up to 21, so the families contribute 101 x 21 = 2121 and the total is
  // 2158.00.
  EXPECT_NEAR(37.0 + 101.0 * 21.0, r.Totals().m_dAmount, 1e-9);
  EXPECT_NEAR(30.0 + 21.0, r.Totals().m_dAmountObligatory, 1e-9);
}

// The search for the largest factor starts from zero, so a family with a single factor of -2
// reports 0 and not -2.
TEST_F(Finalize, LargestFactorStaysZeroForNegativeFactors) {
  ServiceRecord s = Service(1.0, 0.0);
  s.dUnitFactor = -2.0;
  Fields(*request_).m_drugServices = {s};
  EXPECT_EQ(0, Run());
  EXPECT_EQ(0.0, request_->Sums()[30 + 2]);
}

// For enMVG and enIVG finalisation overwrites the insured ID in the request itself with the
// patient's SSN; under the two other laws tested the given ID stays.
TEST_F(Finalize, MilitaryAndDisabilityLawsTakeTheSsnAsInsuredId) {
  struct Case {
    LawType law;
    std::string insured;
  };
  const Case cases[] = {
      {enMVG, "756.1234.5678.97"}, {enIVG, "756.1234.5678.97"}, {enKVG, "K-1"}, {enUVG, "K-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.law);
    Fields(*request_).m_law.m_eLaw = c.law;
    // Set again in every pass, because the passes before may have replaced it with the SSN.
    Fields(*request_).m_law.m_bstrInsuredID = CBstrEx("K-1");
    Fields(*request_).m_patient.bstrSsnNumber = CBstrEx("756.1234.5678.97");
    EXPECT_EQ(0, Run());
    EXPECT_EQ(c.insured, request_->Law().m_bstrInsuredID.ToUtf8());
  }
}

// ---- The validators' final checks -------------------------------------------------

TEST_F(Finalize, FinalChecksWithAndWithoutForceOutput) {
  struct Case {
    const char* what;
    YesNoType force;
    LONG tarmedResult;
    LONG labResult;
    LONG expected;
    // The fake Tarmed check writes 4; a lab code other than zero then replaces it, also when the
    // kept Tarmed code remains the return value.
    LONG checkResult;
    bool tarmedMarked, labMarked, finalised;
    const char* abortText;
  };
  const Case cases[] = {
      {"both pass", enYes, 0, 0, 0, 4, false, false, true, ""},
      {"forced positive Tarmed code goes through", enYes, 5, 0, 5, 4, true, false, true, "Regel T"},
      {"negative Tarmed code stops even when forced", enYes, -3, 0, -3, 4, false, false, false,
       "Regel T"},
      {"positive Tarmed code stops without force", enNo, 5, 0, 5, 4, false, false, false,
       "Regel T"},
      {"forced positive lab code goes through", enYes, 0, 7, 7, 7, false, true, true, "Regel L"},
      {"positive lab code stops without force", enNo, 0, 6, 6, 6, false, false, false, "Regel L"},
      {"negative lab code stops", enYes, 0, -2, -2, -2, false, false, false, "Regel L"},
      {"a kept Tarmed code: the lab code only marks", enYes, 5, -2, 5, -2, true, true, true,
       "Regel T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The abort information is static and outlives a pass; without clearing, the code of the
    // previous case would still stand when both checks pass.
    ClearAbortInfo();
    CMDInvoiceRequest& r = *request_;
    // Fresh records in each pass, so that the marks of a forced case do not carry over.
    Fields(r).m_tarmedServices = {Tarmed(20.0, 0.0), Tarmed(10.0, 0.0)};
    Fields(r).m_labServices = {Service(5.0, 0.0)};
    // A marker that shows whether the line was rewritten. Finalisation stopped by a validator must
    // leave it as it is.
    Fields(r).m_esrBlock.m_esr.bstrCodingLine = CBstrEx("old");
    FakeOlvaneSession* tarmed = AttachOlvane();
    // The order is result, check result, text, call count.
    tarmed->script = {c.tarmedResult, 4, u"Regel T", 0};
    FakeQuimbelSession* lab = AttachQuimbel();
    lab->script = {c.labResult, 0, u"Regel L", 0};

    EXPECT_EQ(c.expected, Run(c.force));
    EXPECT_EQ(c.checkResult, checkResult_);
    EXPECT_EQ(1, tarmed->script.calls);
    // The lab check is expected to be missed just when the Tarmed code stopped finalisation; a
    // kept code still lets it run.
    EXPECT_EQ(c.tarmedResult != 0 && !c.finalised ? 0 : 1, lab->script.calls);
    for (const TarmedRecord& t : r.TarmedServices())
      EXPECT_EQ(c.tarmedMarked ? enYes : enNo, t.eIgnoreValidate);
    EXPECT_EQ(c.labMarked ? enYes : enNo, r.LabServices()[0].eIgnoreValidate);
    EXPECT_EQ(c.expected, AbortInfo::lastCode);
    // For the passing case the text is empty, and an empty text is found in anything, so this line
    // checks nothing there.
    EXPECT_NE(std::string::npos, AbortText().find(c.abortText));
    if (c.finalised) {
      EXPECT_NEAR(35.0, r.Totals().m_dAmount, 1e-9);
      EXPECT_EQ(Line("00000035000"), CodingLine());
    } else {
      ExpectTotalsReset();
      EXPECT_EQ("old", CodingLine());
    }
    // Drops the request's reference, which ends the fake's life. The scripts have to be read
    // before this point.
    r.m_spOlvaneSession.Release();
    r.m_spQuimbelSession.Release();
  }
}

// With two Tarmed records the check needs an ignored count of 0 and an extended count of either 0
// or 2. A mixture skips it, marks the records as not validated and still finalises with result 0.
TEST_F(Finalize, TarmedCheckIsSkippedWhenNotAllServicesCanBeChecked) {
  struct Case {
    const char* what;
    LONG ignored, ex;
    bool checked;
  };
  const Case cases[] = {
      {"all validated by one path", 0, 0, true},
      {"all through the extended path", 0, 2, true},
      {"one added without validation", 1, 0, false},
      {"only some through the extended path", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMDInvoiceRequest& r = *request_;
    Fields(r).m_tarmedServices = {Tarmed(20.0, 0.0), Tarmed(10.0, 0.0)};
    Fields(r).m_lIgnoredServiceCount = c.ignored;
    Fields(r).m_lExServiceCount = c.ex;
    FakeOlvaneSession* tarmed = AttachOlvane();
    EXPECT_EQ(0, Run());
    EXPECT_EQ(c.checked ? 1 : 0, tarmed->script.calls);
    for (const TarmedRecord& t : r.TarmedServices())
      EXPECT_EQ(c.checked ? enNo : enYes, t.eIgnoreValidate);
    r.m_spOlvaneSession.Release();
  }
}

// Two halves: first sessions without records of their family, then records without sessions.
// Neither may call a check or fail.
TEST_F(Finalize, NoCheckWithoutSessionOrWithoutRecords) {
  FakeOlvaneSession* tarmed = AttachOlvane();
  FakeQuimbelSession* lab = AttachQuimbel();
  Fields(*request_).m_cantonalServices = {Service(1.0, 0.0)};
  EXPECT_EQ(0, Run());
  EXPECT_EQ(0, tarmed->script.calls);
  EXPECT_EQ(0, lab->script.calls);
  request_->m_spOlvaneSession.Release();
  request_->m_spQuimbelSession.Release();
  Fields(*request_).m_tarmedServices = {Tarmed(1.0, 0.0)};
  Fields(*request_).m_labServices = {Service(1.0, 0.0)};
  EXPECT_EQ(0, Run());
  // The cantonal service of the first half is still in the request, hence 1 + 1 + 1.
  EXPECT_NEAR(3.0, request_->Totals().m_dAmount, 1e-9);
}

// ---- Amounts beyond rounding --------------------------------------------------------

TEST_F(Finalize, AmountsBeyondTheRappenRangeAbortAndLeaveTheTotalsReset) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    ServiceRecord service;
    double prepaid;
  };
  const Case cases[] = {
      {"a total one Rappen above the range", Service(21474826.48, 0.0), 0.0},
      {"a negative total below the range", Service(-21474846.48, 0.0), 0.0},
      {"an amount that is no number", Service(nan, 0.0), 0.0},
      {"an infinite prepaid amount", Service(1.0, 0.0), inf},
      {"a prepaid amount that is no number", Service(1.0, 0.0), nan},
      {"a VAT rate of -100 % gives no share", Service(10.0, -1.0), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMDInvoiceRequest& r = *request_;
    // A good finalisation first: the failing one must not leave its state.
    Fields(r).m_cantonalServices = {Service(10.0, 0.076)};
    // Needed because the previous case may have left an infinite or NaN prepaid amount, which
    // would fail the good run too.
    Fields(r).m_invoice.m_dPrepaidAmount = 0.0;
    ASSERT_EQ(0, Run());
    const std::string line = CodingLine();

    Fields(r).m_cantonalServices = {c.service, Service(10.0, 0.076)};
    Fields(r).m_invoice.m_dPrepaidAmount = c.prepaid;
    // Even a forced output does not go out without its coding line.
    EXPECT_EQ(kAbortNotRoundable, Run(enYes));
    EXPECT_EQ(kAbortNotRoundable, AbortInfo::lastCode);
    EXPECT_NE(std::string::npos, AbortText().find("21474836.47 CHF"));
    EXPECT_NE(std::string::npos, AbortText().find("ESR Kodierzeile"));
    // The second argument is the force flag. Output stays refused with it, unlike for a positive
    // validator code.
    EXPECT_FALSE(r.FinalizedForOutput(kAbortNotRoundable, true));
    ExpectTotalsReset();
    // This abort leaves the coding line of the earlier good run in place, although the totals are
    // reset; callers must go by the result and not by the line.
    EXPECT_EQ(line, CodingLine());
  }
  // The edge of the range still rounds (to 5 Rappen below it), on a slip
  // whose line carries no amount.
  Fields(*request_).m_esrBlock.m_esr.eEsrType = en9to16or27plus;
  Fields(*request_).m_cantonalServices = {Service(21474836.47, 0.0)};
  Fields(*request_).m_invoice.m_dPrepaidAmount = -21474836.47;
  EXPECT_EQ(0, Run());
  // 2147483647 Rappen are 429496729.4 steps of five, so the total goes down to 21474836.45 and
  // stays within the range.
  EXPECT_NEAR(21474836.45, request_->Totals().m_dAmount, 1e-6);
  EXPECT_NEAR(-21474836.45, request_->Totals().m_dAmountPrepaid, 1e-6);
}

// ---- Coding lines that cannot be made ----------------------------------------------

// An amount due that the slip's amount field cannot hold, or a transaction
// code of the caller's that the line cannot carry: finalisation refuses,
// with a text that says why, also when a validator code was kept under
// force output, and the invoice may not go out.
TEST_F(Finalize, ACodingLineThatCannotBeMadeIsRefusedWhateverTheForce) {
  struct Case {
    const char* what;
    EsrType esrType;
    double amount;
    const char* tcToken;
    LONG expected;
    const char* text;  // a part of the abort text
  };
  const Case cases[] = {
      {"type 0 at its largest amount", en9to16or27, 9999999.95, "", 0, ""},
      {"type 0 one Rappen step above", en9to16or27, 10000000.00, "", kAbortAmountDue,
       "10000000.00 CHF"},
      {"type 2 at its largest amount", en5to15, 999999.95, "", 0, ""},
      {"type 2 above", en5to15, 1000000.00, "", kAbortAmountDue, "höchstens 999999.99 CHF"},
      {"type 1 carries no amount", en9to16or27plus, 20000000.00, "", 0, ""},
      {"a code of digits", en9to16or27, 10.0, "123", 0, ""},
      {"a code with a blank", en9to16or27, 10.0, " 1", kAbortTransactionCode, "' 1'"},
      {"a code of letters", en5to15, 10.0, "AB", kAbortTransactionCode, "'AB'"},
      {"type 3 carries no code", en5to15plus, 10.0, "AB", 0, ""},
  };
  for (const Case& c : cases) {
    for (const YesNoType force : {enNo, enYes}) {
      SCOPED_TRACE(std::string(c.what) + (force == enYes ? ", forced" : ""));
      ClearAbortInfo();
      CMDInvoiceRequest& r = *request_;
      EsrRecord& esr = Fields(r).m_esrBlock.m_esr;
      esr.eEsrType = c.esrType;
      esr.bstrTCToken = CBstrEx(c.tcToken);
      // The caller's transaction code is taken into account for this payment mode; it is set again
      // because the end of the loop may have switched it to enPaymentPayant.
      Fields(r).m_header.m_ePaymentMode = enPaymentGarant;
      // Relies on the order of the enum: the two en5to15 types must come after the en9to16or27
      // types. They take a reference of 15 digits and a participant number of 5.
      esr.bstrReferenceNumber = CBstrEx(c.esrType >= en5to15 ? "000000000000000" : kReference);
      esr.bstrParticipantNumber = CBstrEx(c.esrType >= en5to15 ? "01000" : kParticipant);
      // The amount is split so that a Tarmed record exists, without which the validator would not
      // be called; the 5.00 of the next line completes it.
      Fields(r).m_tarmedServices = {Tarmed(c.amount - 5.0, 0.0)};
      Fields(r).m_cantonalServices = {Service(5.0, 0.0)};
      // A positive refusal of the Tarmed check, kept under force output.
      FakeOlvaneSession* tarmed = AttachOlvane();
      tarmed->script = {5, 0, u"Regel T", 0};
      constexpr LONG kept = 5;
      const LONG result = Run(force);
      if (force == enNo) {
        EXPECT_EQ(kept, result) << "the validator's refusal comes first";
        EXPECT_FALSE(r.FinalizedForOutput(result, false));
      } else if (c.expected == 0) {
        EXPECT_EQ(kept, result);
        EXPECT_TRUE(r.FinalizedForOutput(result, true));
        EXPECT_FALSE(CodingLine().empty());
      } else {
        EXPECT_EQ(c.expected, result);
        EXPECT_EQ(c.expected, AbortInfo::lastCode);
        EXPECT_NE(std::string::npos, AbortText().find(c.text)) << AbortText();
        EXPECT_FALSE(r.FinalizedForOutput(result, true));
      }
      // The second run must go without the session, so that the coding line's result is seen on
      // its own.
      r.m_spOlvaneSession.Release();
      // Without the validator's refusal.
      ClearAbortInfo();
      const LONG alone = Run(force);
      EXPECT_EQ(c.expected, alone) << AbortText();
      // Without a validator code, output is allowed exactly when the result is zero, whether
      // forced or not.
      EXPECT_EQ(c.expected == 0, r.FinalizedForOutput(alone, force == enYes));
      // An amount due that is too large empties the line. The case before it made a line on the
      // same request, so an old one would show here.
      if (c.expected != 0 && c.expected != kAbortTransactionCode) {
        EXPECT_EQ("", CodingLine());
      }
      // A tiers payant invoice carries no line of the caller's own.
      if (c.expected == kAbortTransactionCode) {
        Fields(r).m_header.m_ePaymentMode = enPaymentPayant;
        EXPECT_EQ(0, Run(force));
        EXPECT_TRUE(r.FinalizedForOutput(0, force == enYes));
      }
    }
  }
}

// ---- The manager's coding line ---------------------------------------------------

TEST_F(Finalize, ManagerCodingLineWithTheCallersTransactionCode) {
  CComObject<CCorvanta>* manager = nullptr;
  ASSERT_EQ(S_OK, CComObject<CCorvanta>::CreateInstance(&manager));
  // CreateInstance leaves the count at zero. This reference keeps the manager, and with it the
  // request that r and esr refer to, alive until the Release at the end.
  manager->AddRef();
  CMDInvoiceRequest& r = *ManagerTestAccess::Request(manager);
  EsrRecord& esr = Fields(r).m_esrBlock.m_esr;
  esr.eEsrType = en9to16or27;
  esr.bstrReferenceNumber = CBstrEx(kReference);
  esr.bstrParticipantNumber = CBstrEx(kParticipant);
  Fields(r).m_totals.m_dAmountDue = 80.10;

  // An empty code and the default 01 both give no line; the manager makes one for a different code
  // such as 04.
  esr.bstrTCToken = CBstrEx("");
  EXPECT_EQ("", ManagerTestAccess::Context(manager).GetEsrCodingLine().ToUtf8());
  esr.bstrTCToken = CBstrEx("01");
  EXPECT_EQ("", ManagerTestAccess::Context(manager).GetEsrCodingLine().ToUtf8());
  esr.bstrTCToken = CBstrEx("04");
  // 80.10 CHF is 0000008010 in Rappen, and 4 is the check digit over the code 04 and the amount.
  EXPECT_EQ(std::string("0400000080104>") + kReference + "+ " + kParticipant + ">",
            ManagerTestAccess::Context(manager).GetEsrCodingLine().ToUtf8());
  // A negative due is slipped as 0.00; the finalised line is not touched.
  Fields(r).m_totals.m_dAmountDue = -5.0;
  esr.bstrCodingLine = CBstrEx("kept");
  // Position 0 means that the line starts with this text, so the amount digits are zero instead of
  // a negative figure.
  EXPECT_EQ(0u,
            ManagerTestAccess::Context(manager).GetEsrCodingLine().ToUtf8().find("0400000000007>"));
  EXPECT_EQ("kept", esr.bstrCodingLine.ToUtf8());
  // A code the line cannot carry.
  ClearAbortInfo();
  esr.bstrTCToken = CBstrEx("0A");
  // On a refusal the returned string is the abort code in digits, not an empty line, so a caller
  // has to tell the two apart.
  EXPECT_EQ("619", ManagerTestAccess::Context(manager).GetEsrCodingLine().ToUtf8());
  EXPECT_EQ(619, AbortInfo::lastCode);
  manager->Release();
}

}  // namespace
