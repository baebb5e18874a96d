// The request model: defaults after construction and Reset, what Reset
// keeps, the unique timestamp and the address clear levels.
#include <ctime>
#include <limits>
#include <set>
#include <string>

#include "comrt/codepage.h"
#include "model/DocumentText.h"
#include "request_test_support.h"
#include "tests/RequestTestAccess.h"

namespace request_test {
namespace {

using Req = CMDInvoiceRequest;

LONG Now() { return static_cast<LONG>(std::time(nullptr)); }

// Every address of the model, for checks that hold for all of them.
std::vector<const AddressRecord*> Addresses(const Req& r) {
  return {&r.Esr().m_esr, &r.Biller(),   &r.Provider(), &r.Insurance(),      &r.Patient(),
          &r.Guarantor(), &r.Referrer(), &r.Employer(), &r.ServiceLocation()};
}

void ExpectNewInvoice(const Req& r) {
  EXPECT_EQ(enPlacePractice, r.Place());
  EXPECT_EQ(-1, r.Esr().m_esr.eEsrType);
  EXPECT_EQ(-1, r.Patient().eSex);
  EXPECT_EQ(0.0, r.Patient().dBirthdate);
  EXPECT_EQ(-1, r.Header().m_ePaymentMode);
  EXPECT_EQ(-1, r.Header().m_ePurpose);
  EXPECT_EQ(-1, r.Header().m_ePrintOut);
  EXPECT_EQ(-1, r.Treatment().m_eCanton);
  EXPECT_EQ(-1, r.Treatment().m_eTreatmentType);
  EXPECT_EQ(-1, r.Law().m_eLaw);
  EXPECT_EQ(-1, r.Law().m_eTreatmentReason);
  EXPECT_TRUE(r.Invoice().m_bstrInvoiceID.IsEmpty());
  EXPECT_EQ(0, r.Invoice().m_lResendID);
  EXPECT_EQ(0, r.Invoice().m_bReprint);
  EXPECT_TRUE(r.CreditInfoID().IsEmpty());
  for (const AddressRecord* a : Addresses(r)) {
    EXPECT_EQ(enAddressUndefined, a->eAddressType);
    EXPECT_TRUE(a->bstrFamilyname.IsEmpty());
    EXPECT_TRUE(a->phones.empty());
  }
  EXPECT_TRUE(r.Diagnoses().empty());
  EXPECT_TRUE(r.Surgeries().empty());
  EXPECT_TRUE(r.TarmedServices().empty());
  for (const auto* list : {&r.CantonalServices(), &r.PhysioServices(), &r.LabServices(),
                           &r.MigelServices(), &r.DrugServices(), &r.UnclassifiedServices()})
    EXPECT_EQ(0u, list->capacity());
  EXPECT_EQ(0u, r.EanParties().capacity());
  EXPECT_EQ(0.0, r.Totals().m_dAmountDue);
  EXPECT_TRUE(r.Vat().entries.empty());
  for (double sum : r.Sums()) EXPECT_EQ(0.0, sum);
  EXPECT_EQ(0, r.ExServiceCount());
  EXPECT_EQ(0, r.IgnoredServiceCount());
}

TEST(RequestModel, ANewObjectHoldsAnEmptyInvoiceAndNoResetYet) {
  const LONG before = Now();
  CComObject<Req>* raw = nullptr;
  ASSERT_EQ(S_OK, CComObject<Req>::CreateInstance(&raw));
  CComPtr<IMDInvoiceRequest> hold(raw);
  EXPECT_EQ(0, raw->ResetCount());
  EXPECT_GE(raw->Timestamp(), before);
  EXPECT_LE(raw->Timestamp(), Now());
  EXPECT_EQ(nullptr, raw->SharedLog());
  EXPECT_TRUE(raw->SoftwarePackage().IsEmpty());
  EXPECT_EQ(0, raw->SoftwareVersion());
  EXPECT_EQ(0, raw->Debug());
  EXPECT_EQ(0, raw->m_bOlvaneOpen);
  EXPECT_EQ(nullptr, raw->m_spOlvane.p);
  ExpectNewInvoice(*raw);
}

TEST_F(RequestFixture, ResetClearsTheInvoiceAndKeepsWhatTheManagerSet) {
  Req& r = *request_;
  Fields(r).m_eLanguage = enItalian;
  Fields(r).m_bstrSoftwarePackage = "Praxis";
  Fields(r).m_lSoftwareVersion = 400;
  Fields(r).m_lSoftwareID = 7;
  Fields(r).m_bDebug = 1;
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
  Fields(r).m_tarmedServices.resize(2);
  Fields(r).m_labServices.resize(3);
  Fields(r).m_drugServices.resize(1);
  Fields(r).m_eanParties.push_back(CBstrEx("7601000000004"));
  Fields(r).m_vatTable.entries.push_back({0.076, 1.0, 14.2});
  Fields(r).m_totals.m_dAmount = 10;
  Fields(r).m_sums[35] = 3;
  Fields(r).m_lExServiceCount = 4;
  Fields(r).m_invoice.m_bReprint = 1;
  Fields(r).m_ePlace = enPlaceHospital;
  const LONG count = r.ResetCount();

  EXPECT_EQ(0, r.Reset());

  EXPECT_EQ(count + 1, r.ResetCount());
  ExpectNewInvoice(r);
  EXPECT_EQ(log_, r.SharedLog());
  EXPECT_EQ(enItalian, r.Language());
  EXPECT_EQ("Praxis", Utf8(r.SoftwarePackage()));
  EXPECT_EQ(400, r.SoftwareVersion());
  EXPECT_EQ(7, r.SoftwareID());
  EXPECT_EQ(1, r.Debug());
  EXPECT_EQ((std::vector<LONG>{325, 590}), r.m_umbrinTariffs);
}

TEST_F(RequestFixture, InitializeResetsAndTakesTheHeaderValues) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  request_->SetKVG(enDisease, Text("1"), 1, Text("2"), Text("3"), &ok);
  EXPECT_EQ(S_OK, request_->Initialize(enPaymentPayant, enPurposeAnnulment, 1234, &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  EXPECT_EQ(1, request_->ResetCount());
  EXPECT_EQ(enPaymentPayant, request_->Header().m_ePaymentMode);
  EXPECT_EQ(enPurposeAnnulment, request_->Header().m_ePurpose);
  EXPECT_EQ(1234, request_->Header().m_lAnnulmentTimestamp);
  EXPECT_EQ(-1, request_->Law().m_eLaw);
  ASSERT_FALSE(recorder_.traces.empty());
  EXPECT_EQ("0\tIMDInvoiceRequest\tInitialize\t1\t1\t1234", recorder_.traces.back());
  EXPECT_EQ(&Fields(*request_).m_lResetCount, recorder_.tasks.back());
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
    Fields(*request_).m_lTimestamp = c.held;
    const LONG before = Now();
    const LONG got = request_->MakeUniqueTimestamp(c.value);
    EXPECT_EQ(got, request_->Timestamp());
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
    stamps.insert(raw->Timestamp());
    stamps.insert(raw->MakeUniqueTimestamp(0));
  }
  EXPECT_EQ(6u, stamps.size());
}

TEST_F(RequestFixture, InitializeCallsInOneSecondGiveRisingTimestamps) {
  // The timestamp held stands ahead of the clock, as after a call in the
  // same second.
  const LONG t = Now() + 50;
  Fields(*request_).m_lTimestamp = t;
  VARIANT_BOOL ok = VARIANT_FALSE;
  for (LONG k = 1; k <= 3; ++k) {
    request_->Initialize(enPaymentGarant, enPurposeInvoice, 0, &ok);
    EXPECT_EQ(t + k, request_->Timestamp());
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

// The byte count of a caller's text, which the limit of a stored document
// counts, is the length of the conversion the parser reads, wherever the
// characters fall in the steps of the count (ASCII, two- and three-byte
// characters, pairs, lone and reversed surrogates, at the end too).
TEST(DocumentTextLength, IsTheLengthOfTheConversion) {
  const std::u16string pieces[] = {u"a",      u"\u00e9", u"\u20ac",       u"\U0001F600",
                                   u"\xD800", u"\xDC00", u"\xDC00\xD800", u"\xD800\xD800\xDC00",
                                   u"\u07ff"};
  for (const std::u16string& piece : pieces) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (std::size_t after = 0; after < 10; after += 3) {
        const std::u16string text =
            std::u16string(before, u'x') + piece + std::u16string(after, u'y') + piece;
        EXPECT_EQ(comrt::to_utf8(text).size(), DocumentText(text).Utf8Length())
            << "before " << before << ", after " << after;
        EXPECT_EQ(comrt::to_utf8(text.substr(0, before + 1)).size(),
                  DocumentText::Utf8Length(std::u16string_view(text).substr(0, before + 1)));
      }
    }
  }
}

}  // namespace
}  // namespace request_test
