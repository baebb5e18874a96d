// The services of the other tariff families against the scripted fake
// validators: the routing by tariff type, the amount rule, the laboratory
// tariff and anonymous positions, the drug tariff correction, the
// physiotherapy EANs, the misc validator and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "comrt/comdef.hpp"
#include "comrt/registry.h"
#include "fake_validator/fake_validator_host.h"
#include "model/ServiceAdders.h"
#include "request_test_support.h"
#include "tests/RequestTestAccess.h"

namespace {

using request_test::kEan;
using request_test::kEan2;
using request_test::Text;
using request_test::Utf8;

// The arguments the tests vary; the computed amount is 2 x 10 x 0.5 = 10.
struct Args {
  // The defaults suit the amount rule: 2 x 10 x 0.5 x 1.0 gives 10. A test that changes one factor
  // has to work out the expected amount again.
  double quantity = 2.0;
  LONG session = 1;
  // This day lies after 39995, where the laboratory tariff changes from 316 to 317, so a
  // laboratory code without a tariff of its own is stored under 317 by default.
  DATE date = 40000.0;
  const char* text = "Leistung";
  // Zero means "not given" for some of these: a zero amount is replaced by the computed one, and a
  // zero unit or unitFactor by the validator's value when one is used.
  double unit = 10.0, unitFactor = 0.5, external = 1.0, amount = 0.0, vat = 0.0;
  ObligationType obligation = enObligationYes;
  YesNoType ignore = enNo;
};

// The values are the indices that the script lookup of the loaded module expects, so they must not
// be renumbered. Index 3 is left out because it belongs to Tarmed, which these tests do not touch.
enum Family { kPhysio = 0, kMisc = 1, kLab = 2, kDrug = 4, kMigel = 5 };

// The wrappers fill in the arguments no test varies and leave the outputs in status_ and ok_. A
// test scripts the validators, calls a wrapper, then looks at the stored record, the trace line
// and what the fake recorded.
class FamilyServicesTest : public request_test::RequestFixture {
 protected:
  void SetUp() override {
    host_.Start("family-services");
    // A fatal assertion inside Start leaves only Start, not this method. Without the check, setup
    // would go on without a loaded module, and Script would dereference null.
    if (HasFatalFailure()) return;
    RequestFixture::SetUp();
  }
  void TearDown() override {
    // The base fixture goes first because Stop unloads the module, and whatever still holds a fake
    // object must have let go of it by then.
    RequestFixture::TearDown();
    host_.Stop();
  }
  // Needs a successful Start, since the host returns null while no module is loaded. The reference
  // points into the module, so changes to it take effect on the next call the fake answers.
  FakeValidatorScript& Script(Family f) const { return *host_.Script(f); }
  // Every family's validator; the misc one supports the tariffs given.
  void RegisterAll(std::vector<const char16_t*> miscTariffs = {u"410", u"320"}) {
    // One library serves the five class ids, so each registration writes the same path under a
    // different key.
    for (const CLSID* clsid :
         {&CLSID_Tivorn, &CLSID_Umbrin, &CLSID_Quimbel, &CLSID_Rostiva, &CLSID_Selvane})
      FakeValidatorHost::Register(*clsid);
    // The script array has eight entries and a null entry closes it, so at most seven tariffs may
    // be passed. The entries after the last one are null since the reset in Start.
    for (size_t i = 0; i < miscTariffs.size(); ++i) Script(kMisc).tariffs[i] = miscTariffs[i];
    // Opening the laboratory validator sends it one setting through its
    // validate; the tests count the services only.
    ValidatorContext ctx;
    request_->OpenQuimbel(ctx);
    Script(kLab).validates = 0;
  }

  // The Text temporaries live until the end of the full expression, so the strings stay valid for
  // the whole call.
  HRESULT Cantonal(const char* tariff, const char* code, const Args& a = {}) {
    return request_->AddCantonalService(
        Text(tariff), Text(code), a.quantity, a.session, a.date, Text(a.text), a.unit, a.unitFactor,
        a.external, a.amount, a.vat, a.obligation, Text("r"), a.ignore, 7, &status_, &ok_);
  }
  HRESULT Lab(const char* code, const Args& a = {}) {
    return request_->AddLabService(Text(code), a.quantity, a.session, a.date, Text(a.text), a.unit,
                                   a.unitFactor, a.external, a.amount, a.vat, a.obligation,
                                   Text("r"), a.ignore, 7, &status_, &ok_);
  }
  // The tariff is a plain number and is cast here, so a table can hold values such as 401 and
  // print them again in the expected text.
  HRESULT Drug(LONG tariff, const char* code, const Args& a = {}) {
    return request_->AddDrugService(static_cast<DrugTariffType>(tariff), Text(code), a.quantity,
                                    a.session, a.date, Text(a.text), a.unit, a.unitFactor,
                                    a.external, a.amount, a.vat, a.obligation, Text("r"), a.ignore,
                                    7, &status_, &ok_);
  }
  HRESULT Migel(LONG tariff, const char* code, const Args& a = {}) {
    return request_->AddMigelService(static_cast<MigelTariffType>(tariff), Text(code), a.quantity,
                                     a.session, a.date, Text(a.text), a.unit, a.unitFactor,
                                     a.external, a.amount, a.vat, a.obligation, Text("r"), a.ignore,
                                     7, &status_, &ok_);
  }
  // Both EANs default to empty, in which case the record carries "unknown" for provider and
  // responsible.
  HRESULT Physio(const char* code, const char* provider = "", const char* responsible = "",
                 const Args& a = {}) {
    return request_->AddPhysioService(Text(code), a.quantity, a.session, a.date, Text(provider),
                                      Text(responsible), Text(a.text), a.unit, a.unitFactor,
                                      a.external, a.amount, a.vat, a.obligation, Text("r"),
                                      a.ignore, 7, &status_, &ok_);
  }
  // Takes the caller's own BSTR, so that a test can check afterwards that the call left the string
  // unchanged.
  HRESULT Unclassified(BSTR tariff, const char* code, const Args& a = {}) {
    return request_->AddUnclassifiedService(tariff, Text(code), a.quantity, a.session, a.date,
                                            Text(a.text), a.unit, a.unitFactor, a.external,
                                            a.amount, a.vat, a.obligation, Text("r"), Text("c"),
                                            a.ignore, 7, &status_, &ok_);
  }
  HRESULT Unclassified(const char* tariff, const char* code, const Args& a = {}) {
    return Unclassified(Text(tariff), code, a);
  }
  // listFamily picks the list that receives the record: 1002 stores with the drugs, 1003 with the
  // laboratory services. The responsible EAN is left empty, so the record takes the provider's for
  // both.
  HRESULT Misc(LONG listFamily, const char* tariff, const char* code, const Args& a = {}) {
    return request_->AddMiscService(listFamily, Text(tariff), Text(code), a.quantity, a.session,
                                    a.date, Text(kEan.data()), Text(""), Text(a.text), a.unit,
                                    a.unitFactor, a.external, a.amount, a.vat, a.obligation,
                                    Text("r"), Text("c"), a.ignore, 7, &status_, &ok_);
  }

  // The list that holds exactly one record, by name; "" when none or more.
  std::string OnlyList() const {
    const std::pair<const char*, const std::vector<ServiceRecord>*> lists[] = {
        {"cantonal", &request_->CantonalServices()},
        {"lab", &request_->LabServices()},
        {"drug", &request_->DrugServices()},
        {"migel", &request_->MigelServices()},
        {"physio", &request_->PhysioServices()},
        {"unclassified", &request_->UnclassifiedServices()}};
    // found may be overwritten along the way, so the total decides. One laboratory and one drug
    // record leave "drug" in found, but the total of 2 makes the answer "".
    std::string found;
    size_t total = 0;
    for (const auto& [name, list] : lists) {
      total += list->size();
      if (list->size() == 1) found = name;
    }
    return total == 1 ? found : "";
  }
  // Returns the last record of the first list that is not empty, so it means "the one record" only
  // when a single one is stored. The loops check OnlyList first for that reason.
  const ServiceRecord& Only() const {
    for (const auto* list : {&request_->CantonalServices(), &request_->LabServices(),
                             &request_->DrugServices(), &request_->MigelServices(),
                             &request_->PhysioServices(), &request_->UnclassifiedServices()})
      if (!list->empty()) return list->back();
    // A function that returns a reference cannot use the fatal assertions, so the failure is
    // recorded and a static empty record keeps the reference valid.
    static const ServiceRecord none;
    ADD_FAILURE() << "no record stored";
    return none;
  }
  // The method of the one trace line written since the last clear.
  std::string TracedMethod() const {
    // With any other number of lines the count is returned in place of a name, so the failed
    // comparison shows how many there were.
    if (recorder_.traces.size() != 1) return "lines: " + std::to_string(recorder_.traces.size());
    const std::string& line = recorder_.traces[0];
    // The inner find gives the first tab, the outer one the second. In
    // "0\tIMDInvoiceRequest\tAddLabService\t1234.00" the second tab is at 19 and the third at 33,
    // so 13 characters are taken from position 20.
    const size_t first = line.find('\t', line.find('\t') + 1);
    return line.substr(first + 1, line.find('\t', first + 1) - first - 1);
  }
  // Of the scripts only the call counts go back to zero. Scripted answers such as unit or
  // statusOut, and records such as validatedCode, survive into the next step, and several tests
  // build on that. status_ and ok_ are kept as well.
  void ClearAll() {
    request_->Reset();
    recorder_.traces.clear();
    for (Family f : {kPhysio, kMisc, kLab, kDrug, kMigel}) Script(f).validates = 0;
  }
  static bool Ignored(const ServiceRecord& r) { return r.eIgnoreValidate != enNo; }

  FakeValidatorHost host_;
  LONG status_ = -1;
  VARIANT_BOOL ok_ = VARIANT_FALSE;
};

// ---- Routing ---------------------------------------------------------------------------

TEST_F(FamilyServicesTest, UnclassifiedServicesAreRoutedByTheirTariffType) {
  RegisterAll();
  struct Case {
    const char* tariff;
    const char* code;
    const char* list;
    // Compared with the family index in the loop below, so -1 matches no family and expects a
    // count of zero from each.
    int validator;  // -1: none
    const char* method;
    const char* storedTariff;
    const char* storedCode;
  };
  // The inputs avoid side effects of the adders: "1234567" already has the seven digits of tariff
  // 400, and the default date makes the laboratory tariff 317. "abcd" shows that an unknown tariff
  // is cut to three characters and put in capitals.
  const Case cases[] = {
      {"011", "A1", "cantonal", -1, "AddCantonalService", "011", "A1"},
      {"317", "1234.00", "lab", kLab, "AddLabService", "317", "1234.00"},
      {"400", "1234567", "drug", kDrug, "AddDrugService", "400", "1234567"},
      {"452", "M1", "migel", kMigel, "AddMigelService", "452", "M1"},
      {"311", "7301", "physio", kPhysio, "AddPhysioService", "311", "7301"},
      // Supported by the misc validator: checked by it, stored by the list family.
      {"410", "X1", "drug", kMisc, "AddMiscService", "410", "X1"},
      // Families 1006/1007 are unclassified even when the misc validator knows them.
      {"320", "Y1", "unclassified", -1, "AddUnclassifiedService", "320", "Y1"},
      {"338", "Z1", "unclassified", -1, "AddUnclassifiedService", "338", "Z1"},
      {"abcd", "Q", "unclassified", -1, "AddUnclassifiedService", "ABC", "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tariff);
    ClearAll();
    ASSERT_EQ(Unclassified(c.tariff, c.code), S_OK) << AbortText();
    EXPECT_EQ(ok_, VARIANT_TRUE);
    EXPECT_EQ(OnlyList(), c.list);
    EXPECT_EQ(TracedMethod(), c.method) << "the routed method's line only";
    for (Family f : {kPhysio, kMisc, kLab, kDrug, kMigel})
      EXPECT_EQ(Script(f).validates, f == c.validator ? 1 : 0) << "validator " << f;
    EXPECT_EQ(Utf8(Only().bstrTariffType), c.storedTariff);
    EXPECT_EQ(Utf8(Only().bstrCode), c.storedCode);
  }
  // Still readable after the loop because ClearAll does not clear it and the rows after "410"
  // never reach this validator's validate.
  EXPECT_EQ(std::u16string(Script(kMisc).validatedTariff), u"410");
}

// A physiotherapy code may carry its tariff after a colon. The adder then hands the service on to
// the adder of that tariff, and the part after the colon is not stored with the code.
TEST_F(FamilyServicesTest, PhysioServicesOfOtherTariffsAreRouted) {
  RegisterAll();
  struct Case {
    const char* code;
    const char* list;
    bool validated;
    const char* method;
    const char* storedTariff;
    const char* storedCode;
  };
  const Case cases[] = {
      {"7301", "physio", true, "AddPhysioService", "311", "7301"},
      // An empty tariff after the colon counts as physiotherapy, unvalidated.
      {"7301:", "physio", false, "AddPhysioService", "311", "7301"},
      {"7301:338", "unclassified", false, "AddUnclassifiedService", "338", "7301"},
      {"1234.00:317", "lab", true, "AddLabService", "316", "1234.00"},
      {"A1:011", "cantonal", false, "AddCantonalService", "011", "A1"},
  };
  Args a;
  // The day lies before 39995, which shows that routing passes the laboratory adder the bare code:
  // "1234.00:317" picks the family, but the tariff is then chosen by the date and stored as 316.
  a.date = 39000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ClearAll();
    ASSERT_EQ(Physio(c.code, "", "", a), S_OK) << AbortText();
    EXPECT_EQ(OnlyList(), c.list);
    EXPECT_EQ(TracedMethod(), c.method);
    // The sum tells whether either validator ran. Which list the service ended up in is checked by
    // OnlyList above.
    EXPECT_EQ(Script(kPhysio).validates + Script(kLab).validates, c.validated ? 1 : 0);
    EXPECT_EQ(Utf8(Only().bstrTariffType), c.storedTariff);
    EXPECT_EQ(Utf8(Only().bstrCode), c.storedCode);
  }
}

// The adder works on its own copy when it shortens a tariff, so the caller's string and the trace
// line keep "abcd" while the record has "ABC".
TEST_F(FamilyServicesTest, ClassifyingChangesTheRecordsCopyOnly) {
  Text tariff("abcd");
  ASSERT_EQ(Unclassified(tariff, "Q"), S_OK);
  EXPECT_EQ(std::u16string(static_cast<BSTR>(tariff)), u"abcd") << "the caller's string";
  EXPECT_EQ(Utf8(request_->UnclassifiedServices().at(0).bstrTariffType), "ABC");
  // The expected prefix is exactly 50 characters long, counting each tab as one. Changing the
  // tariff or the code here means changing that length too.
  EXPECT_EQ(recorder_.traces.back().substr(0, 50),
            "0\tIMDInvoiceRequest\tAddUnclassifiedService\tabcd\tQ\t");

  CBstrEx copy(u"xyz9");
  LONG list = 0;
  // This method changes its argument in place, which is why the adder must not hand it the
  // caller's string. An unknown tariff such as "xyz9" yields 999.
  EXPECT_EQ(request_->ClassifyTariffType(copy, list), 999);
  EXPECT_EQ(Utf8(copy), "XYZ");
}

TEST_F(FamilyServicesTest, ARoutedServiceIsNeverRoutedAgain) {
  RegisterAll();
  // The physiotherapy adder gets "a:b:311" and reads the tariff "b:311",
  // which it would send back to the unclassified adder.
  ASSERT_EQ(Unclassified("311", "a:b"), S_OK) << AbortText();
  EXPECT_EQ(OnlyList(), "physio");
  EXPECT_EQ(TracedMethod(), "AddPhysioService");
  // The code ends at the first colon, so "a:b:311" is stored as "a".
  EXPECT_EQ(Utf8(Only().bstrCode), "a");
  EXPECT_TRUE(Ignored(Only())) << "not a physiotherapy tariff";
  // The mark that stops a second routing has to be cleared when the call ends. If it stayed set,
  // the next service would be taken for a routed one and stored where it arrived.
  EXPECT_FALSE(RequestTestAccess::Routing(*request_));

  // Afterwards the routing works as before.
  ClearAll();
  ASSERT_EQ(Physio("7301:338"), S_OK);
  EXPECT_EQ(OnlyList(), "unclassified");
}

TEST_F(FamilyServicesTest, TheAtSyntaxGivesTheEansOfARoutedService) {
  RegisterAll();
  // The code comes first, then the provider's EAN, then the responsible one, each after an "@".
  // The unclassified adder has no EAN arguments, so this is how they reach a routed service.
  const std::string both = "7301@" + std::string(kEan) + "@" + std::string(kEan2);
  ASSERT_EQ(Unclassified("311", both.c_str()), S_OK) << AbortText();
  const ServiceRecord& r = request_->PhysioServices().at(0);
  EXPECT_EQ(Utf8(r.bstrCode), "7301");
  EXPECT_EQ(Utf8(r.bstrProviderEanParty), kEan);
  EXPECT_EQ(Utf8(r.bstrResponsibleEanParty), kEan2);
  EXPECT_EQ(std::u16string(Script(kPhysio).validatedCode), u"7301");

  ClearAll();
  // With a single EAN after the code, the record gets it as provider and as responsible.
  const std::string one = "X1@" + std::string(kEan);
  ASSERT_EQ(Unclassified("410", one.c_str()), S_OK) << AbortText();
  const ServiceRecord& m = request_->DrugServices().at(0);
  EXPECT_EQ(Utf8(m.bstrCode), "X1");
  EXPECT_EQ(Utf8(m.bstrProviderEanParty), kEan);
  EXPECT_EQ(Utf8(m.bstrResponsibleEanParty), kEan);
  EXPECT_EQ(Utf8(m.bstrContractName), "c");

  // Without a validator: unclassified, obligatory and ignored; "undef" for
  // no code.
  ClearAll();
  Args a;
  // Automatic is passed so that the change shows: the unclassified adder turns it into yes,
  // whereas a drug stored without its validator keeps automatic.
  a.obligation = enObligationAutomatic;
  ASSERT_EQ(Unclassified("999", "", a), S_OK);
  const ServiceRecord& u = request_->UnclassifiedServices().at(0);
  EXPECT_EQ(Utf8(u.bstrCode), "undef");
  EXPECT_EQ(u.eIsObligatory, enObligationYes);
  EXPECT_TRUE(Ignored(u));
  EXPECT_EQ(Utf8(u.bstrContractName), "c");
}

// ---- Amount rule ---------------------------------------------------------------------

TEST_F(FamilyServicesTest, TheAmountMayLieAboveTheComputedOneOnlyByTheTolerance) {
  struct Case {
    const char* tariff;
    double amount;
    HRESULT result;
    double stored;
  };
  // The computed amount is 10 in each row. Tariff 011 accepts 10.02 and refuses 10.03, while 001
  // accepts 10.01 and already refuses 10.02. There is no lower limit at 3.0 or -10.02, and 0.0 is
  // replaced by 10.
  const Case cases[] = {
      {"011", 0.0, S_OK, 10.0},      {"011", 10.02, S_OK, 10.02}, {"011", 10.03, 754, 0},
      {"011", -10.02, S_OK, -10.02}, {"011", 3.0, S_OK, 3.0},     {"001", 10.01, S_OK, 10.01},
      {"001", 10.02, 754, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tariff) + " " + std::to_string(c.amount));
    ClearAll();
    Args a;
    a.amount = c.amount;
    EXPECT_EQ(Cantonal(c.tariff, "C1", a), c.result);
    if (c.result == S_OK) {
      ASSERT_EQ(request_->CantonalServices().size(), 1u);
      // Compared exactly, because an accepted amount is stored as given and not rounded or
      // replaced by the computed one.
      EXPECT_EQ(request_->CantonalServices()[0].dAmount, c.stored);
      // Cantonal services have no validator, so the record is marked as ignored although the
      // caller passed enNo.
      EXPECT_TRUE(Ignored(request_->CantonalServices()[0]));
    } else {
      EXPECT_TRUE(request_->CantonalServices().empty());
      EXPECT_EQ(AbortText(), "Der Betrag für Leistung 'C1' muss '10' statt '" +
                                 service_adders::NumberInsert(c.amount) + "' sein!\n");
    }
  }
}

TEST_F(FamilyServicesTest, NumbersThatAreNotFiniteAreRefused) {
  RegisterAll();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    // A pointer to member lets one loop spoil a different argument per row while the others keep
    // their valid defaults.
    double Args::*field;
    double value;
    LONG code;
  };
  // A bad quantity or amount gives 754, a bad factor 757. The overflow row uses finite inputs, so
  // it passes the checks of the single numbers and fails as an amount with 754.
  const Case cases[] = {
      {"quantity", &Args::quantity, nan, 241 + 513}, {"tax point", &Args::unit, inf, 244 + 513},
      {"value", &Args::unitFactor, nan, 244 + 513},  {"factor", &Args::external, -inf, 244 + 513},
      {"amount", &Args::amount, inf, 241 + 513},     {"overflow", &Args::unit, 1e300, 241 + 513},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearAll();
    Args a;
    a.*c.field = c.value;
    // Both factors are needed: 1e300 x 1e300 exceeds the largest double, about 1.8e308, and
    // becomes infinite, while one of them alone would give a finite amount.
    if (std::string(c.name) == "overflow") a.quantity = 1e300;
    EXPECT_EQ(Lab("1234.00", a), c.code);
    // An amount too large for a double is known only after the validation.
    EXPECT_EQ(Script(kLab).validates, std::string(c.name) == "overflow" ? 1 : 0);
    EXPECT_EQ(Unclassified("338", "Z", a), c.code);
    EXPECT_EQ(Physio("7301", "", "", a), c.code);
    EXPECT_EQ(OnlyList(), "");
    // A stored physiotherapy service registers its EANs, even "unknown" for empty ones, so an
    // empty list shows that the refusal came before that step.
    EXPECT_TRUE(request_->EanParties().empty());
  }
}

// ---- Laboratory ------------------------------------------------------------------------

TEST_F(FamilyServicesTest, LabTariffComesFromTheCodeOrTheDate) {
  RegisterAll();
  struct Case {
    const char* code;
    DATE date;
    const char* tariff;
    // The validator chooses the list by the day, or is told the caller's.
    const char16_t* validated;
  };
  // The change happens at 39995.0 exactly: 39994.9 still gives 316. A tariff after the colon beats
  // the date in both directions. It reaches the validator with the code but is removed from the
  // stored code.
  const Case cases[] = {{"1234.00", 39994.9, "316", u"1234.00"},
                        {"1234.00", 39995.0, "317", u"1234.00"},
                        {"1234.00:317", 39000.0, "317", u"1234.00:317"},
                        {"1234.00:316", 41000.0, "316", u"1234.00:316"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.date));
    ClearAll();
    Args a;
    a.date = c.date;
    // The session number is added to the date as a tiny fraction, so zero keeps the date at the
    // limit exactly as listed.
    a.session = 0;
    ASSERT_EQ(Lab(c.code, a), S_OK) << AbortText();
    EXPECT_EQ(Utf8(Only().bstrTariffType), c.tariff);
    EXPECT_EQ(Utf8(Only().bstrCode), "1234.00");
    EXPECT_EQ(std::u16string(Script(kLab).validatedCode), c.validated);
  }
}

TEST_F(FamilyServicesTest, LabTakesTheValidatorsValuesAndAnonymousPositions) {
  RegisterAll();
  // A reference into the script, so the answers set here hold for both calls of this test,
  // including the one after ClearAll.
  FakeValidatorScript& lab = Script(kLab);
  lab.unit = 4.0;
  lab.unitFactor = 1.5;
  lab.statusOut = 3;
  lab.anonymousCode = u"9999.99";
  // Must be set before the service is added, because the text for an anonymous position is chosen
  // by the request's language at that time.
  request_->SetLanguage(enItalian);
  Args a;
  a.text = "";
  // Zero values and an empty text leave room for the validator's answers; the second call shows
  // that a given text is not replaced.
  a.unit = a.unitFactor = 0.0;
  // Before 39995 the tariff is 316, for which the anonymous code replaces the given one.
  a.date = 39000.0;
  a.session = 5;
  ASSERT_EQ(Lab("1234.00", a), S_OK) << AbortText();
  const ServiceRecord& r = Only();
  EXPECT_EQ(status_, 3);
  EXPECT_EQ(r.dUnit, 4.0);
  EXPECT_EQ(r.dUnitFactor, 1.5);
  EXPECT_EQ(r.dAmount, 12.0) << "1 x 1.5 x 4 x 2";
  // The session is folded into the date in steps of 1e-9 day, about 86 microseconds, so session 5
  // adds 5e-9 and the day stays the same. The validator gets this same date.
  EXPECT_EQ(r.dDate, 39000.0 + 5 * 1e-9);
  EXPECT_EQ(lab.validatedNumbers[3], 39000.0 + 5 * 1e-9);
  EXPECT_EQ(Utf8(r.bstrCode), "9999.99");
  EXPECT_EQ(Utf8(r.bstrText), "Posizione anonima");
  // The line holds the arguments as given: the plain date, the empty text and the zero values, not
  // what the validator filled in. The status 3 at the end is the one output among them.
  EXPECT_EQ(recorder_.traces.back(),
            "0\tIMDInvoiceRequest\tAddLabService\t1234.00\t2.000000\t5\t39000.000000\t\t0.000000"
            "\t0.000000\t1.000000\t0.000000\t0.000000\t1\tr\t0\t7\t3");

  // A tariff of 317 keeps its code; a given text stays.
  ClearAll();
  a.text = "Blut";
  // The script still offers the anonymous code "9999.99", so it is the tariff 317 that keeps
  // "1234.00" here.
  ASSERT_EQ(Lab("1234.00:317", a), S_OK);
  EXPECT_EQ(Utf8(Only().bstrCode), "1234.00");
  EXPECT_EQ(Utf8(Only().bstrText), "Blut");
}

// ---- Drugs and MiGeL -------------------------------------------------------------------

TEST_F(FamilyServicesTest, DrugTariffIsCorrectedByTheLengthOfTheCode) {
  struct Case {
    LONG tariff;
    const char* code;
    LONG stored;
    const char* storedCode;
  };
  // Codes of 13 or 14 digits lead to 402, 8 digits to 403, and 7 digits to 400. With other lengths
  // the tariff stays. Then 400 is padded with zeros to 7 digits and 403 to 8, so "123" becomes
  // "00000123", while 402 and 401 keep "12345".
  const Case cases[] = {
      {400, "1234567890123", 402, "1234567890123"},
      {400, "12345678901234", 402, "12345678901234"},
      {400, "12345678", 403, "12345678"},
      {400, "12345", 400, "0012345"},
      {400, "1234567", 400, "1234567"},
      {400, "123456789", 400, "123456789"},
      {402, "1234567", 400, "1234567"},
      {402, "12345678", 403, "12345678"},
      {402, "12345", 402, "12345"},
      {403, "1234567890123", 402, "1234567890123"},
      {403, "1234567", 400, "1234567"},
      {403, "123", 403, "00000123"},
      {403, "123456789", 403, "123456789"},
      {401, "12345", 401, "12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tariff) + " " + c.code);
    ClearAll();
    Args a;
    // No validator is registered in this test, so ignoring it is what lets the call succeed.
    a.ignore = enYes;
    ASSERT_EQ(Drug(c.tariff, c.code, a), S_OK) << AbortText();
    const ServiceRecord& r = request_->DrugServices().at(0);
    EXPECT_EQ(Utf8(r.bstrTariffType), std::to_string(c.stored));
    EXPECT_EQ(Utf8(r.bstrCode), c.storedCode);
    // rfind with position 0 looks for the prefix at the start only, so a result of 0 means that
    // the line begins with it.
    EXPECT_EQ(recorder_.traces.back().rfind("0\tIMDInvoiceRequest\tAddDrugService\t" +
                                                std::to_string(c.stored) + "\t" + c.code + "\t",
                                            0),
              0u)
        << "the corrected tariff and the code as given";
  }
}

TEST_F(FamilyServicesTest, DrugValidatorStatusDecidesObligationAndIgnoring) {
  RegisterAll();
  FakeValidatorScript& drug = Script(kDrug);
  Args a;
  a.obligation = enObligationAutomatic;
  ASSERT_EQ(Drug(400, "12345", a), S_OK) << AbortText();
  // The padding happens before the validation, so the validator sees the seven digits that are
  // stored.
  EXPECT_EQ(std::u16string(drug.validatedCode), u"0012345");
  EXPECT_EQ(request_->DrugServices().at(0).eIsObligatory, enObligationYes);
  EXPECT_FALSE(Ignored(request_->DrugServices().at(0)));
  EXPECT_EQ(Utf8(request_->DrugServices().at(0).bstrText), "Leistung")
      << "the caller's text: this validator has none";

  ClearAll();
  // A status of -100 is no refusal: the call still returns S_OK and stores the service, but
  // automatic becomes not obligatory and the record is marked as ignored.
  drug.statusOut = -100;
  ASSERT_EQ(Drug(400, "12345", a), S_OK);
  EXPECT_EQ(status_, -100);
  EXPECT_EQ(request_->DrugServices().at(0).eIsObligatory, enObligationNo);
  EXPECT_TRUE(Ignored(request_->DrugServices().at(0)));

  // A tariff the validator does not know is stored without it.
  ClearAll();
  ASSERT_EQ(Drug(401, "12345", a), S_OK);
  // The registered validator is passed over for tariff 401, so nothing settles the obligation and
  // it stays automatic.
  EXPECT_EQ(drug.validates, 0);
  EXPECT_TRUE(Ignored(request_->DrugServices().at(0)));
  EXPECT_EQ(request_->DrugServices().at(0).eIsObligatory, enObligationAutomatic);
}

TEST_F(FamilyServicesTest, MigelServiceIsValidatedAndKeepsItsTariff) {
  RegisterAll();
  FakeValidatorScript& migel = Script(kMigel);
  migel.serviceText = u"Rollstuhl";
  migel.unitFactor = 2.0;
  Args a;
  a.text = "";
  // With no value given, the validator's 2.0 is used, and the amount becomes 2 x 10 x 2 = 40. The
  // unit keeps the caller's 10, as the script offers none.
  a.unitFactor = 0.0;
  ASSERT_EQ(Migel(452, "M1", a), S_OK) << AbortText();
  const ServiceRecord& r = request_->MigelServices().at(0);
  EXPECT_EQ(Utf8(r.bstrTariffType), "452");
  EXPECT_EQ(Utf8(r.bstrText), "Rollstuhl");
  EXPECT_EQ(r.dAmount, 40.0);
  EXPECT_EQ(migel.validatedNumbers[2], 0.0) << "the given value goes to the validator";
}

// ---- Physiotherapy ---------------------------------------------------------------------

TEST_F(FamilyServicesTest, PhysioEansStandInForEachOtherAndAreRegistered) {
  RegisterAll();
  struct Case {
    const char* provider;
    const char* responsible;
    std::string_view storedProvider, storedResponsible;
  };
  // The check after the loop reads the trace of the last case, so the ZSR row must stay at the
  // end. Normalising "z 1234.56" puts the letter in capitals and drops the blank and the point.
  const Case cases[] = {
      {"", "", "unknown", "unknown"},
      {"", kEan.data(), kEan, kEan},
      {kEan2.data(), "", kEan2, kEan2},
      {kEan.data(), kEan2.data(), kEan, kEan2},
      // Not an EAN but a ZSR number: normalised.
      {"z 1234.56", "", "Z123456", "Z123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + "/" + c.responsible);
    ClearAll();
    ASSERT_EQ(Physio("7301", c.provider, c.responsible), S_OK) << AbortText();
    const ServiceRecord& r = request_->PhysioServices().at(0);
    EXPECT_EQ(Utf8(r.bstrProviderEanParty), c.storedProvider);
    EXPECT_EQ(Utf8(r.bstrResponsibleEanParty), c.storedResponsible);
    // Checked fatally before the index is used, since a negative one would make at() throw instead
    // of reporting a plain failure.
    ASSERT_GE(r.lProviderEanIndex, 0);
    ASSERT_GE(r.lResponsibleEanIndex, 0);
    EXPECT_EQ(Utf8(request_->EanParties().at(r.lProviderEanIndex)), c.storedProvider);
    EXPECT_EQ(Utf8(request_->EanParties().at(r.lResponsibleEanIndex)), c.storedResponsible);
    EXPECT_EQ(Script(kPhysio).validatedSession, 1);
  }
  // The trace has the EANs as given.
  EXPECT_NE(recorder_.traces.back().find("\tz 1234.56\t\tLeistung\t10.000000\t0.500000\t"),
            std::string::npos);
}

// ---- Misc validator --------------------------------------------------------------------

TEST_F(FamilyServicesTest, MiscServiceIsValidatedByTheCurrentGeneration) {
  RegisterAll();
  FakeValidatorScript& misc = Script(kMisc);
  // The amount is built from this unit and the caller's other factors: 2 x 7 x 0.5 x 0.9 = 6.3.
  // Since 0.9 has no exact binary form, the result is compared with a small tolerance.
  misc.unit = 7.0;
  Args a;
  a.text = "";
  a.unit = 0.0;
  a.external = 0.9;
  a.session = 3;
  ASSERT_EQ(Misc(1003, "410", "X1", a), S_OK) << AbortText();
  // Family 1003 puts the record in the laboratory list although the miscellaneous validator
  // checked it.
  const ServiceRecord& r = request_->LabServices().at(0);
  EXPECT_EQ(r.dUnit, 7.0);
  EXPECT_NEAR(r.dAmount, 6.3, 1e-12);
  EXPECT_EQ(Utf8(r.bstrText), "fake service");
  EXPECT_EQ(Utf8(r.bstrResponsibleEanParty), kEan);
  EXPECT_EQ(std::u16string(misc.validatedTariff), u"410");
  // The validator was given the empty text; the record's "fake service" was fetched from the
  // session afterwards.
  EXPECT_EQ(std::u16string(misc.validatedText), u"");
  EXPECT_EQ(misc.validatedExternal, 0.9);
  EXPECT_EQ(misc.validatedSession, 3);
  EXPECT_EQ(TracedMethod(), "AddMiscService");
  EXPECT_EQ(
      recorder_.traces.back().rfind("0\tIMDInvoiceRequest\tAddMiscService\t1003\t410\tX1\t", 0),
      0u);

  // A refusal writes the status through the session's refusal text.
  ClearAll();
  misc.validateResult = static_cast<HRESULT>(0x80045001);
  misc.statusOut = 42;
  EXPECT_EQ(Misc(1003, "410", "X1", a), static_cast<HRESULT>(0x80045001));
  // The status is passed on even though the call fails and stores nothing.
  EXPECT_EQ(status_, 42);
  EXPECT_EQ(AbortText(), "fake refusal\n");
  EXPECT_EQ(OnlyList(), "");
}

// ---- Refusals ------------------------------------------------------------------------------

TEST_F(FamilyServicesTest, AMissingValidatorIsNamedAndStoresNothing) {
  struct Case {
    const char* word;
    const char* library;
    std::function<HRESULT()> add;
  };
  // The calls are wrapped so that each one runs inside the loop, after ok_ has been preset for its
  // own case. The physiotherapy row passes real EANs, which would show up if they were registered
  // too early.
  const std::vector<Case> cases = {
      {"lab", "libQuimbel.so", [&] { return Lab("1234.00"); }},
      {"drug", "libRostiva.so", [&] { return Drug(400, "1234567"); }},
      {"migel", "libSelvane.so", [&] { return Migel(452, "M1"); }},
      {"physio", "libTivorn.so", [&] { return Physio("7301", kEan.data(), kEan.data()); }},
      {"misc", "libUmbrin.so", [&] { return Misc(1002, "410", "X1"); }},
  };
  // None is registered in the store: the second line names the store and
  // the command that registers the validator's library.
  const std::string store = comrt_RegistryStorePath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Set to true first, so that the false found afterwards must have been written by the call.
    ok_ = VARIANT_TRUE;
    EXPECT_EQ(c.add(), 618);
    EXPECT_EQ(ok_, VARIANT_FALSE);
    EXPECT_EQ(AbortText(), std::string("Der ") + c.word +
                               "Validator ist nicht installiert, die Leistung kann nicht geprüft "
                               "werden!\nDie Komponente '" +
                               c.library + "' ist im Registry-Speicher '" + store +
                               "' nicht registriert. Registrieren mit: " CORVANTA_BIN_DIR
                               "/regsvr --store " +
                               store + " " CORVANTA_BIN_DIR "/" + c.library + "\n");
    EXPECT_EQ(OnlyList(), "");
    EXPECT_TRUE(request_->EanParties().empty());
  }
}

// No validator is registered here, so an adder that tried to open one despite enYes would answer
// 618 as in the test above.
TEST_F(FamilyServicesTest, IgnoringTheValidatorNeedsNone) {
  Args a;
  a.ignore = enYes;
  EXPECT_EQ(Lab("1234.00", a), S_OK);
  EXPECT_EQ(Drug(400, "1234567", a), S_OK);
  EXPECT_EQ(Migel(452, "M1", a), S_OK);
  EXPECT_EQ(Physio("7301", "", "", a), S_OK);
  EXPECT_EQ(Misc(1002, "410", "X1", a), S_OK);
  EXPECT_EQ(AbortText(), "");
  EXPECT_EQ(request_->LabServices().size(), 1u);
  // Two records, because the miscellaneous service of family 1002 is stored in the drug list
  // beside the drug itself.
  EXPECT_EQ(request_->DrugServices().size(), 2u);
  EXPECT_EQ(request_->MigelServices().size(), 1u);
  EXPECT_EQ(request_->PhysioServices().size(), 1u);
}

TEST_F(FamilyServicesTest, AValidatorsRefusalIsReturnedWithItsText) {
  RegisterAll();
  const HRESULT refusal = static_cast<HRESULT>(0x80045002);
  struct Case {
    Family family;
    // True makes the context and switch operations refuse, false makes validate itself refuse.
    // Both have to reach the caller with the same result and text.
    bool prepare;
    std::function<HRESULT()> add;
  };
  const std::vector<Case> cases = {
      {kLab, false, [&] { return Lab("1234.00"); }},
      {kPhysio, true, [&] { return Physio("7301"); }},
      {kDrug, false, [&] { return Drug(400, "1234567"); }},
      {kMigel, true, [&] { return Migel(452, "M1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ClearAll();
    // ClearAll does not undo the refusal set below, so each family may appear only once in the
    // table unless the row restores the answer.
    FakeValidatorScript& s = Script(c.family);
    (c.prepare ? s.prepareResult : s.validateResult) = refusal;
    s.abortText = u"abgelehnt";
    EXPECT_EQ(c.add(), refusal);
    EXPECT_EQ(AbortText(), "abgelehnt\n");
    EXPECT_EQ(OnlyList(), "");
    // A refused service still writes one trace line under the name of its adder.
    EXPECT_EQ(TracedMethod(), c.family == kLab      ? "AddLabService"
                              : c.family == kPhysio ? "AddPhysioService"
                              : c.family == kDrug   ? "AddDrugService"
                                                    : "AddMigelService");
  }
}

}  // namespace
