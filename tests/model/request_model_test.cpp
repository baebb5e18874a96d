// The request model: defaults after construction and Reset, what Reset
// keeps, the unique timestamp and the address clear levels.
#include <ctime>
#include <limits>
#include <set>

#include "request_test_support.h"

namespace request_test {
namespace {

using Req = CMDInvoiceRequest;

LONG Now() { return static_cast<LONG>(std::time(nullptr)); }

// Every address of the model, for checks that hold for all of them.
std::vector<const AddressRecord*> Addresses(const Req& r) {
  return {&r.m_esrBlock.m_esr, &r.m_biller,   &r.m_provider, &r.m_insurance,      &r.m_patient,
          &r.m_guarantor,      &r.m_referrer, &r.m_employer, &r.m_serviceLocation};
}

void ExpectNewInvoice(const Req& r) {
  EXPECT_EQ(enPlacePractice, r.m_ePlace);
  EXPECT_EQ(-1, r.m_esrBlock.m_esr.eEsrType);
  EXPECT_EQ(-1, r.m_patient.eSex);
  EXPECT_EQ(0.0, r.m_patient.dBirthdate);
  EXPECT_EQ(-1, r.m_header.m_ePaymentMode);
  EXPECT_EQ(-1, r.m_header.m_ePurpose);
  EXPECT_EQ(-1, r.m_header.m_ePrintOut);
  EXPECT_EQ(-1, r.m_treatment.m_eCanton);
  EXPECT_EQ(-1, r.m_treatment.m_eTreatmentType);
  EXPECT_EQ(-1, r.m_law.m_eLaw);
  EXPECT_EQ(-1, r.m_law.m_eTreatmentReason);
  EXPECT_TRUE(r.m_invoice.m_bstrInvoiceID.IsEmpty());
  EXPECT_EQ(0, r.m_invoice.m_lResendID);
  EXPECT_EQ(0, r.m_invoice.m_bReprint);
  EXPECT_TRUE(r.m_bstrCreditInfoID.IsEmpty());
  for (const AddressRecord* a : Addresses(r)) {
    EXPECT_EQ(enAddressUndefined, a->eAddressType);
    EXPECT_TRUE(a->bstrFamilyname.IsEmpty());
    EXPECT_TRUE(a->phones.empty());
  }
  EXPECT_TRUE(r.m_diagnoses.empty());
  EXPECT_TRUE(r.m_surgeries.empty());
  EXPECT_TRUE(r.m_tarmedServices.empty());
  for (const auto* list : {&r.m_cantonalServices, &r.m_physioServices, &r.m_labServices,
                           &r.m_migelServices, &r.m_drugServices, &r.m_unclassifiedServices})
    EXPECT_EQ(0u, list->capacity());
  EXPECT_EQ(0u, r.m_eanParties.capacity());
  EXPECT_EQ(0.0, r.m_totals.m_dAmountDue);
  EXPECT_TRUE(r.m_vatTable.entries.empty());
  for (double sum : r.m_sums) EXPECT_EQ(0.0, sum);
  EXPECT_EQ(0, r.m_lExServiceCount);
  EXPECT_EQ(0, r.m_lIgnoredServiceCount);
}

TEST(RequestModel, ANewObjectHoldsAnEmptyInvoiceAndNoResetYet) {
  const LONG before = Now();
  CComObject<Req>* raw = nullptr;
  ASSERT_EQ(S_OK, CComObject<Req>::CreateInstance(&raw));
  CComPtr<IMDInvoiceRequest> hold(raw);
  EXPECT_EQ(0, raw->m_lResetCount);
  EXPECT_GE(raw->m_lTimestamp, before);
  EXPECT_LE(raw->m_lTimestamp, Now());
  EXPECT_EQ(nullptr, raw->m_pLog);
  EXPECT_TRUE(raw->m_bstrSoftwarePackage.IsEmpty());
  EXPECT_EQ(0, raw->m_lSoftwareVersion);
  EXPECT_EQ(0, raw->m_bDebug);
  EXPECT_EQ(0, raw->m_bOlvaneOpen);
  EXPECT_EQ(nullptr, raw->m_spOlvane.p);
  ExpectNewInvoice(*raw);
}

TEST_F(RequestFixture, ResetClearsTheInvoiceAndKeepsWhatTheManagerSet) {
  Req& r = *request_;
  r.m_eLanguage = enItalian;
  r.m_bstrSoftwarePackage = "Praxis";
  r.m_lSoftwareVersion = 400;
  r.m_lSoftwareID = 7;
  r.m_bDebug = 1;
  r.m_umbrinTariffs = {325, 590};
  VARIANT_BOOL ok = VARIANT_FALSE;
  r.SetBiller(Text(kEan), Text("A123456"), nullptr, Person("Muster", "Hans"), Text("Chir"), &ok);
  r.SetPatient(Person("Meier", "Eva"), enFemale, 30000.0, Text("7561234567897"), Text("P1"), &ok);
  r.SetESR(en9to16or27, Text("01-12345-6"), nullptr, nullptr, nullptr, Company("Bank", "X"), 30,
           &ok);
  r.SetTreatment(40000, 40010, enZH, enAmbulatory, &ok);
  r.SetKVG(enDisease, Text("123"), 40000, Text("C1"), Text("K1"), &ok);
  r.AddDiagnosis(enDiagnosisICD10, Text("J45"), Text("Asthma"), &ok);
  r.AddSurgery(enSurgeryCHOP, Text("12"), Text("Cut"), &ok);
  r.SetInvoice(Text("R-1"), 40000, 0, Text("CHE-1"), 12.5, Text("F1"), Text("Bem"), &ok);
  r.AddCreditInfo(Text("CI"), 99, &ok);
  r.m_tarmedServices.resize(2);
  r.m_labServices.resize(3);
  r.m_drugServices.resize(1);
  r.m_eanParties.push_back(CBstrEx("7601000000004"));
  r.m_vatTable.entries.push_back({0.076, 1.0, 14.2});
  r.m_totals.m_dAmount = 10;
  r.m_sums[35] = 3;
  r.m_lExServiceCount = 4;
  r.m_invoice.m_bReprint = 1;
  r.m_ePlace = enPlaceHospital;
  const LONG count = r.m_lResetCount;

  EXPECT_EQ(0, r.Reset());

  EXPECT_EQ(count + 1, r.m_lResetCount);
  ExpectNewInvoice(r);
  EXPECT_EQ(log_, r.m_pLog);
  EXPECT_EQ(enItalian, r.m_eLanguage);
  EXPECT_EQ("Praxis", Utf8(r.m_bstrSoftwarePackage));
  EXPECT_EQ(400, r.m_lSoftwareVersion);
  EXPECT_EQ(7, r.m_lSoftwareID);
  EXPECT_EQ(1, r.m_bDebug);
  EXPECT_EQ((std::vector<LONG>{325, 590}), r.m_umbrinTariffs);
}

TEST_F(RequestFixture, InitializeResetsAndTakesTheHeaderValues) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  request_->SetKVG(enDisease, Text("1"), 1, Text("2"), Text("3"), &ok);
  EXPECT_EQ(S_OK, request_->Initialize(enPaymentPayant, enPurposeAnnulment, 1234, &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  EXPECT_EQ(1, request_->m_lResetCount);
  EXPECT_EQ(enPaymentPayant, request_->m_header.m_ePaymentMode);
  EXPECT_EQ(enPurposeAnnulment, request_->m_header.m_ePurpose);
  EXPECT_EQ(1234, request_->m_header.m_lAnnulmentTimestamp);
  EXPECT_EQ(-1, request_->m_law.m_eLaw);
  ASSERT_FALSE(recorder_.traces.empty());
  EXPECT_EQ("0\tIMDInvoiceRequest\tInitialize\t1\t1\t1234", recorder_.traces.back());
  EXPECT_EQ(&request_->m_lResetCount, recorder_.tasks.back());
}

// A given value is taken as it stands; any other value draws a stamp that
// no request of the process has had: the clock once it has passed every
// stamp drawn and the one the request holds, else one more than the larger.
TEST_F(RequestFixture, UniqueTimestamp) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  struct Case {
    LONG held;
    LONG value;
    LONG expected;  // 0: drawn
  };
  const LONG ahead = Now() + 100;
  const Case cases[] = {
      {1000, 1234567, 1234567},  // a given value always wins
      {kMax - 5, 7, 7},          // also below the one held
      {1000, 0, 0},              // drawn, the one held well behind
      {1000, -3, 0},             // negative values draw too
      {ahead, 0, ahead + 1},     // the clock has not reached the one held
      {ahead, -1, ahead + 2},    // ... nor the one drawn just now
      {kMax, 0, 0},              // no overflow past the largest value
  };
  LONG lastDrawn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " " << c.value);
    request_->m_lTimestamp = c.held;
    const LONG before = Now();
    const LONG got = request_->MakeUniqueTimestamp(c.value);
    EXPECT_EQ(got, request_->m_lTimestamp);
    if (c.expected != 0) {
      EXPECT_EQ(c.expected, got);
    }
    if (c.value > 0) continue;
    EXPECT_GE(got, before);
    if (c.held != kMax) {
      EXPECT_GT(got, lastDrawn);
    }
    lastDrawn = got;
  }
}

// Three managers' requests in one second: each stamp they draw is their own.
TEST(RequestModel, TimestampsAreUniqueAcrossRequests) {
  std::vector<CComPtr<IMDInvoiceRequest>> holds;
  std::set<LONG> stamps;
  for (int k = 0; k < 3; ++k) {
    CComObject<Req>* raw = nullptr;
    ASSERT_EQ(S_OK, CComObject<Req>::CreateInstance(&raw));
    holds.emplace_back(raw);
    stamps.insert(raw->m_lTimestamp);
    stamps.insert(raw->MakeUniqueTimestamp(0));
  }
  EXPECT_EQ(6u, stamps.size());
}

TEST_F(RequestFixture, InitializeCallsInOneSecondGiveRisingTimestamps) {
  // The timestamp held stands ahead of the clock, as after a call in the
  // same second.
  const LONG t = Now() + 50;
  request_->m_lTimestamp = t;
  VARIANT_BOOL ok = VARIANT_FALSE;
  for (LONG k = 1; k <= 3; ++k) {
    request_->Initialize(enPaymentGarant, enPurposeInvoice, 0, &ok);
    EXPECT_EQ(t + k, request_->m_lTimestamp);
  }
}

TEST(RequestModel, ClearAddressRecordLevels) {
  struct Case {
    LONG level;
    bool email, url, phones, fax;  // kept
  };
  const Case cases[] = {
      {100, false, false, false, false}, {90, false, false, true, false},
      {80, true, false, true, false},    {70, true, false, true, true},
      {95, true, true, true, true},      {0, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    AddressRecord a;
    a.eAddressType = enAddressPerson;
    a.bstrFamilyname = "Muster";
    a.bstrCity = "Bern";
    a.phones.resize(2);
    a.phones[0].bstrNumber = "1";
    a.fax.bstrNumber = "2";
    a.fax.bstrExt = "3";
    a.bstrEMail = "a@b.ch";
    a.bstrUrl = "www.b.ch";
    Req::ClearAddressRecord(c.level, a);
    EXPECT_EQ(c.email, !a.bstrEMail.IsEmpty());
    EXPECT_EQ(c.url, !a.bstrUrl.IsEmpty());
    EXPECT_EQ(c.phones, a.phones.size() == 2);
    EXPECT_EQ(c.fax, !a.fax.IsEmpty());
    EXPECT_TRUE(a.fax.IsEmpty() || (!a.fax.bstrNumber.IsEmpty() && !a.fax.bstrExt.IsEmpty()));
    // Names and postal lines are never touched.
    EXPECT_EQ(enAddressPerson, a.eAddressType);
    EXPECT_EQ("Muster", Utf8(a.bstrFamilyname));
    EXPECT_EQ("Bern", Utf8(a.bstrCity));
  }
}

}  // namespace
}  // namespace request_test
