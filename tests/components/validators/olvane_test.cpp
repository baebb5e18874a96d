// The Tarmed validator through its vtable slots: the component, its
// sessions and its own input object, with the staged tariff data.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "validator_test_support.h"

namespace {

// Component slots.
constexpr int kOpen = 7, kAbort = 10, kMessageLanguage = 16, kDataVersion = 19, kVersionDate = 21,
              kSoftwareVersion = 22, kName = 23, kCreateSession = 25, kCreateInput = 28,
              kTestMode = 30;
// Session slots.
constexpr int kInitialize = 7, kValidate = 8, kSessionAbort = 9, kFinalCheck = 10, kWithdraw = 15,
              kRecordId = 16, kQuantity = 19, kObligation = 24, kText = 36, kChangeCode = 39,
              kUnitMT = 42, kUnitTT = 43, kScaleMT = 44, kScaleTT = 45, kFactorMT = 46,
              kFactorTT = 47, kAmountMT = 48, kAmountTT = 49;
// Input slots.
constexpr int kInInitialize = 7, kSetPhysician = 8, kGetPhysician = 9, kSetPatient = 10,
              kGetPatient = 11, kSetTreatment = 12, kGetTreatment = 13, kInitDignity = 14,
              kAddDignity = 15, kFirstDignity = 16, kNextDignity = 17, kAddSection = 19,
              kFirstSection = 20, kNextSection = 21, kInAbort = 22, kGetFactorMT = 23,
              kPutFactorMT = 24, kGetFactorTT = 25, kPutFactorTT = 26;

const char* const kProvider = "7634567890111";
const char* const kResponsible = "7634567890333";
const char* const kOther = "7634567890222";
const char* const kSection = "7634567890000";

const DATE kDay = tariff::MakeDate(2026, 3, 2);

struct Values {
  LONG recordId = -1;
  double quantity = -99.0;
  LONG obligation = -1;
  std::string changeCode, text;
  double unitMT = 0, unitTT = 0, scaleMT = 0, scaleTT = 0, factorMT = 0, factorTT = 0, amountMT = 0,
         amountTT = 0;
};

class OlvaneTest : public ValidatorTest {
 protected:
  void TearDown() override {
    Release(input_);
    Release(session_);
    Release(component_);
    ValidatorTest::TearDown();
  }

  // Opens the component and makes a session and an input object with the
  // context of the test invoices.
  void OpenAll(LanguageType language = enGerman) {
    component_ = Create(CLSID_Olvane, IID_IOlvane);
    ASSERT_NE(component_, nullptr);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(CallSlot(component_, kOpen, language, &ok), S_OK) << ComponentAbort();
    EXPECT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
    ASSERT_EQ(CallSlot(session_, kInitialize, &ok), S_OK);
    input_ = NewInput();
    ASSERT_NE(input_, nullptr);
  }

  void* NewInput() {
    void* input = nullptr;
    if (CallSlot(component_, kCreateInput, &input) != S_OK) return nullptr;
    VARIANT_BOOL ok;
    Text provider(kProvider), responsible(kResponsible), section(kSection);
    EXPECT_EQ(CallSlot(input, kSetPhysician, enMedicalRoleSelfEmployed, enBillingRoleBoth,
                       static_cast<BSTR>(provider), static_cast<BSTR>(responsible), &ok),
              S_OK);
    EXPECT_EQ(CallSlot(input, kSetPatient, tariff::MakeDate(1970, 5, 17), enMale, &ok), S_OK);
    EXPECT_EQ(CallSlot(input, kSetTreatment, enBL, enUVG, enAmbulatory, enSettlementElectronic,
                       static_cast<BSTR>(section), &ok),
              S_OK);
    return input;
  }

  void SetPhysician(void* input, const char* provider, const char* responsible) {
    VARIANT_BOOL ok;
    Text p(provider), r(responsible);
    ASSERT_EQ(CallSlot(input, kSetPhysician, enMedicalRoleSelfEmployed, enBillingRoleMT,
                       static_cast<BSTR>(p), static_cast<BSTR>(r), &ok),
              S_OK);
  }
  static HRESULT Add(void* input, int slot, const char* ean, const char* code) {
    VARIANT_BOOL ok;
    Text e(ean), c(code);
    return CallSlot(input, slot, static_cast<BSTR>(e), static_cast<BSTR>(c), &ok);
  }

  // Validates as the request does: the negative tax-point value goes into
  // the input while the session validates, the caller's factors afterwards.
  HRESULT Validate(const char* code, const char* reference, double quantity, LONG session = 1,
                   SideType side = enSideNone, YesNoType ignore = enNo, void* input = nullptr,
                   double pointValue = 0.92) {
    if (!input) input = input_;
    double savedMT = 0, savedTT = 0;
    CallSlot(input, kGetFactorMT, &savedMT);
    CallSlot(input, kGetFactorTT, &savedTT);
    EXPECT_EQ(CallSlot(input, kPutFactorMT, -pointValue * savedMT), S_OK);
    EXPECT_EQ(CallSlot(input, kPutFactorTT, -pointValue * savedTT), S_OK);
    Text c(code), r(reference);
    LONG status = -1;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr =
        CallSlot(session_, kValidate, input, static_cast<BSTR>(c), static_cast<BSTR>(r), quantity,
                 session, kDay + session * 1e-9, side, ignore, LONG{1}, &status, &ok);
    EXPECT_EQ(CallSlot(input, kPutFactorMT, savedMT), S_OK);
    EXPECT_EQ(CallSlot(input, kPutFactorTT, savedTT), S_OK);
    EXPECT_EQ(status, hr);
    EXPECT_EQ(ok, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return hr;
  }

  Values Read(double callerQuantity = 5.0) {
    Values v;
    v.quantity = callerQuantity;
    Text change, text;
    EXPECT_EQ(CallSlot(session_, kRecordId, &v.recordId), S_OK);
    EXPECT_EQ(CallSlot(session_, kQuantity, &v.quantity), S_OK);
    EXPECT_EQ(CallSlot(session_, kObligation, &v.obligation), S_OK);
    EXPECT_EQ(CallSlot(session_, kChangeCode, change.out()), S_OK);
    EXPECT_EQ(CallSlot(session_, kText, text.out()), S_OK);
    v.changeCode = change.utf8();
    v.text = text.utf8();
    const int slots[] = {kUnitMT,   kUnitTT,   kScaleMT,  kScaleTT,
                         kFactorMT, kFactorTT, kAmountMT, kAmountTT};
    double* fields[] = {&v.unitMT,   &v.unitTT,   &v.scaleMT,  &v.scaleTT,
                        &v.factorMT, &v.factorTT, &v.amountMT, &v.amountTT};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(CallSlot(session_, slots[i], fields[i]), S_OK);
    return v;
  }

  std::string SessionAbort() {
    Text text;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(CallSlot(session_, kSessionAbort, text.out(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return text.utf8();
  }
  std::string ComponentAbort() {
    Text text;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(CallSlot(component_, kAbort, text.out(), &ok), S_OK);
    return text.utf8();
  }

  struct Final {
    HRESULT hr;
    double mt, tt, sum;
    LONG result;
  };
  Final FinalCheck() {
    Final f{};
    VARIANT_BOOL ok = VARIANT_FALSE;
    f.hr = CallSlot(session_, kFinalCheck, &f.mt, &f.tt, &f.sum, &f.result, &ok);
    EXPECT_EQ(ok, f.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return f;
  }

  // The staged data folder.
  static std::string DataFolder() {
    const std::filesystem::path library(VALIDATOR_LIBRARY);
    return (library.parent_path() / "tariffs" / "olvane").string();
  }

  void* component_ = nullptr;
  void* session_ = nullptr;
  void* input_ = nullptr;
};

TEST_F(OlvaneTest, ReportsNameVersionsAndStoresSettings) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  Text name, software, data;
  DATE date = 0;
  EXPECT_EQ(CallSlot(component_, kName, name.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kSoftwareVersion, software.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kDataVersion, data.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kVersionDate, &date), S_OK);
  EXPECT_EQ(name.utf8(), "Olvane");
  EXPECT_EQ(software.utf8(), "1.00.003");
  EXPECT_EQ(data.utf8(), "2026.01");
  EXPECT_DOUBLE_EQ(date, tariff::MakeDate(2026, 1, 1));
  EXPECT_EQ(CallSlot(component_, kTestMode, LONG{1}), S_OK);
  EXPECT_EQ(CallSlot(component_, 8), E_NOTIMPL);
  EXPECT_EQ(CallSlot(component_, 29), E_NOTIMPL);
  EXPECT_EQ(CallSlot(session_, 11), E_NOTIMPL);
  EXPECT_EQ(CallSlot(session_, 41), E_NOTIMPL);
  EXPECT_EQ(CallSlot(component_, kName, static_cast<BSTR*>(nullptr)), E_POINTER);
}

TEST_F(OlvaneTest, OpenFailsWithClearTextForMissingOrMalformedData) {
  component_ = Create(CLSID_Olvane, IID_IOlvane);
  ASSERT_NE(component_, nullptr);
  // The request asks for its session before it opens the component.
  void* session = nullptr;
  ASSERT_EQ(CallSlot(component_, kCreateSession, &session), S_OK);
  ASSERT_NE(session, nullptr);
  void* input = nullptr;
  ASSERT_EQ(CallSlot(component_, kCreateInput, &input), S_OK);
  LONG status = 0;
  VARIANT_BOOL passed = VARIANT_TRUE;
  Text code("00.0010"), none("");
  EXPECT_EQ(
      CallSlot(session, kValidate, static_cast<ITarmedInput*>(input), static_cast<BSTR>(code),
               static_cast<BSTR>(none), 1.0, 1L, 46000.0, enSideNone, enNo, 0L, &status, &passed),
      E_FAIL)
      << "not open yet";
  EXPECT_EQ(passed, VARIANT_FALSE);
  Release(input);
  Release(session);

  VARIANT_BOOL ok = VARIANT_TRUE;
  SetRoot("Olvane", dir_ + "/missing");
  EXPECT_EQ(CallSlot(component_, kOpen, enGerman, &ok), E_FAIL);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_NE(ComponentAbort().find("tarmed.tsv"), std::string::npos) << ComponentAbort();

  // A copy of the data with one broken tax point and one with a code twice.
  std::ifstream in(DataFolder() + "/tarmed.tsv");
  std::stringstream text;
  text << in.rdbuf();
  const std::string good = text.str();
  ASSERT_NE(good.find("\t9.57\t8.19\t"), std::string::npos);
  const struct {
    std::string content;
    const char* expected;
  } cases[] = {
      {good.substr(0, good.find("\t9.57\t8.19\t")) + "\t9.5x\t8.19\t" +
           good.substr(good.find("\t9.57\t8.19\t") + 11),
       "tarmed.tsv:"},
      {good + good.substr(good.find("00.0010\t"),
                          good.find('\n', good.find("00.0010\t")) - good.find("00.0010\t") + 1),
       "appears twice"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = dir_ + "/broken" + std::to_string(n++);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/tarmed.tsv") << c.content;
    SetRoot("Olvane", folder);
    void* component = Create(CLSID_Olvane, IID_IOlvane);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(CallSlot(component, kOpen, enFrench, &ok), E_FAIL);
    Text abort;
    EXPECT_EQ(CallSlot(component, kAbort, abort.out(), &ok), S_OK);
    EXPECT_NE(abort.utf8().find(c.expected), std::string::npos) << abort.utf8();
    EXPECT_NE(abort.utf8().find("Olvane ne peut pas lire"), std::string::npos) << abort.utf8();
    Release(component);
  }
}

TEST_F(OlvaneTest, InputObjectKeepsContextListsAndAnyFiniteFactor) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  void* input = nullptr;
  ASSERT_EQ(CallSlot(component_, kCreateInput, &input), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  MedicalRoleType role = enMedicalRoleEmployee;
  BillingRoleType billing = enBillingRoleNone;
  Text provider, responsible, section;
  EXPECT_EQ(CallSlot(input, kGetPhysician, &role, &billing, provider.out(), responsible.out(), &ok),
            S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(role, enMedicalRoleSelfEmployed);
  EXPECT_EQ(billing, enBillingRoleBoth);
  EXPECT_EQ(provider.utf8(), "");
  DATE birth = 1;
  SexType sex = enFemale;
  EXPECT_EQ(CallSlot(input, kGetPatient, &birth, &sex, &ok), S_OK);
  EXPECT_EQ(birth, 0.0);
  EXPECT_EQ(sex, enMale);
  CantonType canton = enZH;
  LawType law = enVVG;
  TreatmentType type = enStationary;
  SettlementType settlement = enSettlementPaper;
  EXPECT_EQ(CallSlot(input, kGetTreatment, &canton, &law, &type, &settlement, section.out(), &ok),
            S_OK);
  EXPECT_EQ(canton, enCantonUndefined);
  EXPECT_EQ(law, enKVG);
  double mt = 0, tt = 0;
  EXPECT_EQ(CallSlot(input, kGetFactorMT, &mt), S_OK);
  EXPECT_EQ(CallSlot(input, kGetFactorTT, &tt), S_OK);
  EXPECT_EQ(mt, 1.0);
  EXPECT_EQ(tt, 1.0);

  // Negative factors are the request's form of a tax-point value.
  EXPECT_EQ(CallSlot(input, kPutFactorMT, -0.92), S_OK);
  EXPECT_EQ(CallSlot(input, kGetFactorMT, &mt), S_OK);
  EXPECT_EQ(mt, -0.92);
  EXPECT_EQ(CallSlot(input, kPutFactorTT, std::nan("")), E_INVALIDARG);
  Text abort;
  EXPECT_EQ(CallSlot(input, kInAbort, abort.out(), &ok), S_OK);
  EXPECT_NE(abort.utf8().find("nan"), std::string::npos) << abort.utf8();

  // Lists: filters on EAN and code; the end gives S_FALSE and two empty texts.
  EXPECT_EQ(Add(input, kAddDignity, kProvider, "0200"), S_OK);
  EXPECT_EQ(Add(input, kAddDignity, kProvider, "0022"), S_OK);
  EXPECT_EQ(Add(input, kAddDignity, kOther, "0100"), S_OK);
  EXPECT_EQ(Add(input, kAddDignity, kOther, ""), E_INVALIDARG);
  EXPECT_EQ(Add(input, kAddSection, kSection, "0049"), S_OK);
  Text ean, code, filter(kProvider), none;
  EXPECT_EQ(CallSlot(input, kFirstDignity, static_cast<BSTR>(filter), static_cast<BSTR>(none),
                     ean.out(), code.out(), &ok),
            S_OK);
  EXPECT_EQ(code.utf8(), "0200");
  EXPECT_EQ(CallSlot(input, kNextDignity, ean.out(), code.out(), &ok), S_OK);
  EXPECT_EQ(code.utf8(), "0022");
  EXPECT_EQ(CallSlot(input, kNextDignity, ean.out(), code.out(), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(ean.utf8(), "");
  EXPECT_EQ(code.utf8(), "");
  Text codeFilter("0100");
  EXPECT_EQ(CallSlot(input, kFirstDignity, static_cast<BSTR>(none), static_cast<BSTR>(codeFilter),
                     ean.out(), code.out(), &ok),
            S_OK);
  EXPECT_EQ(ean.utf8(), kOther);
  EXPECT_EQ(CallSlot(input, kNextDignity, ean.out(), code.out(), &ok), S_FALSE);
  EXPECT_EQ(CallSlot(input, kFirstSection, static_cast<BSTR>(none), static_cast<BSTR>(none),
                     ean.out(), code.out(), &ok),
            S_OK);
  EXPECT_EQ(code.utf8(), "0049");
  EXPECT_EQ(CallSlot(input, kNextSection, ean.out(), code.out(), &ok), S_FALSE);
  EXPECT_EQ(CallSlot(input, kInitDignity, &ok), S_OK);
  EXPECT_EQ(CallSlot(input, kFirstDignity, static_cast<BSTR>(none), static_cast<BSTR>(none),
                     ean.out(), code.out(), &ok),
            S_FALSE);
  EXPECT_EQ(CallSlot(input, kInInitialize, &ok), S_OK);
  EXPECT_EQ(CallSlot(input, kFirstSection, static_cast<BSTR>(none), static_cast<BSTR>(none),
                     ean.out(), code.out(), &ok),
            S_FALSE);
  Release(input);
}

TEST_F(OlvaneTest, AcceptedServiceGivesTaxPointsTimesPointValue) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK) << SessionAbort();
  Values v = Read();
  EXPECT_EQ(v.recordId, 1);
  EXPECT_EQ(v.quantity, 1.0);
  EXPECT_EQ(v.obligation, 0);
  EXPECT_EQ(v.changeCode, "0");
  EXPECT_EQ(v.text, "Konsultation, erste 5 Min. (Grundkonsultation)");
  EXPECT_DOUBLE_EQ(v.unitMT, 9.57);
  EXPECT_DOUBLE_EQ(v.unitTT, 8.19);
  EXPECT_DOUBLE_EQ(v.scaleMT, 1.0);
  EXPECT_DOUBLE_EQ(v.factorMT, 0.92);
  EXPECT_DOUBLE_EQ(v.factorTT, 0.92);
  EXPECT_NEAR(v.amountMT, 8.8044, 1e-9);
  EXPECT_NEAR(v.amountTT, 7.5348, 1e-9);

  // A reversal gives negative amounts; the record id counts on.
  ASSERT_EQ(Validate("00.0010", "", -1.0, 2, enSideNone, enNo, nullptr, 0.97), S_OK);
  v = Read();
  EXPECT_EQ(v.recordId, 2);
  EXPECT_EQ(v.quantity, -1.0);
  EXPECT_NEAR(v.amountMT, -9.57 * 0.97, 1e-9);

  // Quantity 0 becomes 1 with change code 17; a not obligatory position.
  ASSERT_EQ(Validate("24.4850", "", 0.0), S_OK) << SessionAbort();
  v = Read();
  EXPECT_EQ(v.quantity, 1.0);
  EXPECT_EQ(v.changeCode, "17");
  EXPECT_NEAR(v.amountTT, 236.41 * 0.92, 1e-9);
  ASSERT_EQ(Validate("00.0520", "", 1.0), S_OK);
  EXPECT_EQ(Read().obligation, 2);

  // A factor the caller left positive is a tax-point value of its own.
  ASSERT_EQ(Validate("00.0140", "", 2.0, 1, enSideNone, enNo, nullptr, -1.0), S_OK);
  EXPECT_NEAR(Read().amountMT, 2 * 9.57, 1e-9);
}

TEST_F(OlvaneTest, RefusesServicesThatBreakTheRules) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  // The provider is an anaesthetist and gynaecologist, the section a practice.
  ASSERT_EQ(Add(input_, kAddDignity, kProvider, "0100"), S_OK);
  ASSERT_EQ(Add(input_, kAddDignity, kProvider, "0600"), S_OK);
  ASSERT_EQ(Add(input_, kAddSection, kSection, "0045"), S_OK);
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK);

  const struct {
    const char* code;
    const char* reference;
    double quantity;
    SideType side;
    HRESULT expected;
    const char* text;
  } cases[] = {
      {"99.9999", "", 1.0, enSideNone, 2001, "Die Tarmed-Position '99.9999' ist unbekannt."},
      {"", "", 1.0, enSideNone, 2001, "''"},
      {"24.5610", "", 1.0, enSideNone, 2005, "24.5610 verlangt die Angabe der Seite"},
      {"00.0010", "", 1.0, enSideLeft, 2006, "00.0010 wird ohne Seite"},
      {"00.0010", "", 1.0, static_cast<SideType>(7), 2016, "Seitenangabe 7"},
      {"00.0020", "", 1.0, enSideNone, 2007, "00.0020 verlangt eine Bezugsleistung (00.0010)"},
      {"00.0020", "00.0060", 1.0, enSideNone, 2008, "00.0020 ist mit der Bezugsleistung '00.0060'"},
      {"00.0010", "00.0010", 1.0, enSideNone, 2008, "00.0010"},
      {"24.4850", "", 1.0, enSideNone, 2009, "24.4850 verlangt eine der Dignitäten 0200, 0210"},
      {"28.0010", "24.4850", 1.0, enSideNone, 2010, "28.0010 verlangt eine der Sparten"},
      {"00.0410", "00.0010", 1.0, enSideNone, 2004, "00.0410 ist am 02.03.2026 nicht gültig"},
      {"22.0010", "", 1.0, enSideNone, 2012, "22.0010 ist nur für weibliche"},
      {"00.0040", "00.0010", 1.0, enSideNone, 2013, "00.0040 ist für das Alter 55"},
      {"00.0010", "", std::nan(""), enSideNone, 2002, "00.0010: quantity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Validate(c.code, c.reference, c.quantity, 1, c.side), c.expected) << c.code;
    EXPECT_NE(SessionAbort().find(c.text), std::string::npos) << SessionAbort();
  }
  // The value slots still describe the last service that passed.
  EXPECT_EQ(Read().recordId, 1);

  // The ignore flag takes the service as it is (only known codes).
  EXPECT_EQ(Validate("24.4850", "", 1.0, 1, enSideNone, enYes), S_OK);
  EXPECT_EQ(Validate("99.9999", "", 1.0, 1, enSideNone, enYes), 2001);

  // Null pointers.
  Text code("00.0010"), none;
  LONG status = 0;
  VARIANT_BOOL ok;
  EXPECT_EQ(CallSlot(session_, kValidate, static_cast<void*>(nullptr), static_cast<BSTR>(code),
                     static_cast<BSTR>(none), 1.0, LONG{1}, kDay, enSideNone, enNo, LONG{1},
                     &status, &ok),
            E_POINTER);
  EXPECT_EQ(
      CallSlot(session_, kValidate, input_, static_cast<BSTR>(code), static_cast<BSTR>(none), 1.0,
               LONG{1}, kDay, enSideNone, enNo, LONG{1}, static_cast<LONG*>(nullptr), &ok),
      E_POINTER);
}

TEST_F(OlvaneTest, ClampsQuantityToTheSessionMaximum) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK);
  ASSERT_EQ(Validate("00.0020", "00.0010", 3.0), S_OK);
  EXPECT_EQ(Read().changeCode, "0");
  ASSERT_EQ(Validate("00.0020", "00.0010", 3.0), S_OK);  // maximum 4 per session
  Values v = Read(3.0);
  EXPECT_EQ(v.quantity, 1.0);
  EXPECT_EQ(v.changeCode, "10");
  EXPECT_NEAR(v.amountMT, 9.57 * 0.92, 1e-9);
  EXPECT_EQ(Validate("00.0020", "00.0010", 1.0), 2014);
  EXPECT_NE(SessionAbort().find("00.0020 ist in der Sitzung 1 bereits"), std::string::npos);
  // Another session number and a reversal count apart.
  EXPECT_EQ(Validate("00.0020", "00.0010", 1.0, 2), S_OK);
  EXPECT_EQ(Validate("00.0020", "00.0010", -5.0), S_OK);
  v = Read();
  EXPECT_EQ(v.quantity, -4.0);
  EXPECT_EQ(v.changeCode, "10");
}

TEST_F(OlvaneTest, RefusalTextsFollowTheMessageLanguage) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  EXPECT_EQ(CallSlot(component_, kMessageLanguage, enFrench), S_OK);
  EXPECT_EQ(Validate("99.9999", "", 1.0), 2001);
  EXPECT_EQ(SessionAbort(), "La position Tarmed '99.9999' est inconnue.");
  EXPECT_EQ(CallSlot(component_, kMessageLanguage, enItalian), S_OK);
  EXPECT_EQ(Validate("24.5610", "", 1.0), 2005);
  EXPECT_EQ(SessionAbort(), "La posizione Tarmed 24.5610 richiede l'indicazione del lato.");
  // The service text follows the language of the open.
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK);
  EXPECT_EQ(Read().text, "Konsultation, erste 5 Min. (Grundkonsultation)");
}

TEST_F(OlvaneTest, FinalCheckFindsRepeatedMainServicesAndOrphanAddOns) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK);
  ASSERT_EQ(Validate("00.0030", "00.0010", 1.0), S_OK);
  Final f = FinalCheck();
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.result, 0);
  EXPECT_NEAR(f.mt, (9.57 + 4.79) * 0.92, 1e-9);
  EXPECT_NEAR(f.tt, (8.19 + 4.10) * 0.92, 1e-9);
  EXPECT_NEAR(f.sum, f.mt + f.tt, 1e-12);

  // A second main service of session 1 (taken as given), an add-on in
  // session 2 without its main service.
  ASSERT_EQ(Validate("00.0010", "", 1.0, 1, enSideNone, enYes), S_OK);
  ASSERT_EQ(Validate("00.0030", "00.0010", 1.0, 2), S_OK);
  f = FinalCheck();
  EXPECT_EQ(f.hr, 2020);
  EXPECT_EQ(f.result, 2);
  const std::string text = SessionAbort();
  EXPECT_NE(text.find("00.0010 ist in der Sitzung 1 2-mal"), std::string::npos) << text;
  EXPECT_NE(text.find("00.0030 verlangt ihre Hauptleistung 00.0010 in derselben Sitzung 2"),
            std::string::npos)
      << text;

  // A reversal of the main service is no repetition; Initialize starts anew.
  VARIANT_BOOL ok;
  ASSERT_EQ(CallSlot(session_, kInitialize, &ok), S_OK);
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK);
  ASSERT_EQ(Validate("00.0010", "", -1.0), S_OK);
  EXPECT_EQ(Read().recordId, 2);
  f = FinalCheck();
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_NEAR(f.sum, 0.0, 1e-12);
  ASSERT_EQ(CallSlot(session_, kInitialize, &ok), S_OK);
  ASSERT_EQ(Validate("00.0020", "00.0010", 1.0), S_OK);
  f = FinalCheck();
  EXPECT_EQ(f.hr, 2021);
  EXPECT_EQ(f.result, 1);
}

TEST_F(OlvaneTest, TestInvoiceServicesPassInOrder) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  enum Step { kService, kTest04Lists, kProviderPhysician, kOtherPhysician, kTest05Input };
  const struct {
    Step step;
    const char* code;
    const char* reference;
    double quantity;
    LONG session;
    SideType side;
    YesNoType ignore;
    double pointValue;
    double unitMT, unitTT;
    double quantityOut;
  } steps[] = {
      // The block of tests 02, 03, 04 and 06.
      {kService, "00.0010", "", 1.0, 1, enSideNone, enNo, 0.92, 9.57, 8.19, 1.0},
      {kService, "00.0020", "00.0010", 1.0, 1, enSideNone, enNo, 0.92, 9.57, 8.19, 1.0},
      {kService, "00.0030", "00.0010", 1.0, 1, enSideNone, enNo, 0.92, 4.79, 4.10, 1.0},
      // Test 04: dignities, sections, a change of physician.
      {kTest04Lists, nullptr, nullptr, 0, 0, enSideNone, enNo, 0, 0, 0, 0},
      {kProviderPhysician, nullptr, nullptr, 0, 0, enSideNone, enNo, 0, 0, 0, 0},
      {kService, "24.4850", "", 0.0, 1, enSideNone, enNo, 0.92, 204.66, 236.41, 1.0},
      {kOtherPhysician, nullptr, nullptr, 0, 0, enSideNone, enNo, 0, 0, 0, 0},
      {kService, "28.0010", "24.4850", 1.0, 1, enSideNone, enYes, 0.92, 47.02, 43.09, 1.0},
      {kService, "28.0040", "24.4850", 1.0, 1, enSideNone, enNo, 0.92, 13.03, 12.53, 1.0},
      {kService, "28.0120", "24.4850", 1.0, 1, enSideNone, enNo, 0.92, 6.52, 9.40, 1.0},
      {kProviderPhysician, nullptr, nullptr, 0, 0, enSideNone, enNo, 0, 0, 0, 0},
      // Test 05: reversals in session 2 with a new input.
      {kTest05Input, nullptr, nullptr, 0, 0, enSideNone, enNo, 0, 0, 0, 0},
      {kService, "00.0010", "", -1.0, 2, enSideNone, enNo, 0.97, 9.57, 8.19, -1.0},
      {kService, "00.2550", "00.0010", 1.0, 2, enSideNone, enNo, 0.97, 16.50, 0.0, 1.0},
      {kService, "24.5610", "", -1.0, 2, enSideLeft, enNo, 0.97, 28.36, 25.10, -1.0},
      {kService, "35.0020", "24.5610", 1.0, 2, enSideNone, enNo, 0.97, 0.0, 58.48, 1.0},
  };
  void* input = input_;
  void* test05 = nullptr;
  long record = 0;
  double sum = 0.0;
  // Test 04's physicians bill the medical part only.
  bool medicalOnly = false;
  for (const auto& s : steps) {
    switch (s.step) {
      case kTest04Lists:
        ASSERT_EQ(Add(input, kAddDignity, kProvider, "0200"), S_OK);
        ASSERT_EQ(Add(input, kAddDignity, kProvider, "0022"), S_OK);
        ASSERT_EQ(Add(input, kAddDignity, kOther, "0100"), S_OK);
        ASSERT_EQ(Add(input, kAddSection, kSection, "0049"), S_OK);
        ASSERT_EQ(Add(input, kAddSection, kSection, "0050"), S_OK);
        ASSERT_EQ(Add(input, kAddSection, kSection, "0051"), S_OK);
        continue;
      case kProviderPhysician:
        SetPhysician(input, kProvider, kProvider);
        medicalOnly = true;
        continue;
      case kOtherPhysician:
        SetPhysician(input, kOther, kOther);
        medicalOnly = true;
        continue;
      case kTest05Input:
        test05 = NewInput();
        medicalOnly = false;
        ASSERT_NE(test05, nullptr);
        input = test05;
        ASSERT_EQ(Add(input, kAddDignity, kResponsible, "0200"), S_OK);
        ASSERT_EQ(Add(input, kAddSection, kSection, "0045"), S_OK);
        continue;
      case kService:
        break;
    }
    ASSERT_EQ(
        Validate(s.code, s.reference, s.quantity, s.session, s.side, s.ignore, input, s.pointValue),
        S_OK)
        << s.code << ": " << SessionAbort();
    const Values v = Read(s.quantity);
    EXPECT_EQ(v.recordId, ++record) << s.code;
    EXPECT_EQ(v.quantity, s.quantityOut) << s.code;
    EXPECT_EQ(v.changeCode, s.quantity == 0.0 ? "17" : "0") << s.code;
    EXPECT_NEAR(v.amountMT, s.quantityOut * s.unitMT * s.pointValue, 1e-9) << s.code;
    EXPECT_NEAR(v.amountTT, medicalOnly ? 0.0 : s.quantityOut * s.unitTT * s.pointValue, 1e-9)
        << s.code;
    sum += v.amountMT + v.amountTT;
  }
  const Final f = FinalCheck();
  EXPECT_EQ(f.hr, S_OK) << SessionAbort();
  EXPECT_EQ(f.result, 0);
  EXPECT_NEAR(f.sum, sum, 1e-9);
  Release(test05);
}

// The request takes back a service it refused after the session passed it:
// the service no longer counts for the session maximum, the final check or
// the record ids. Only the service last passed can be taken back, once.
TEST_F(OlvaneTest, AWithdrawnServiceNoLongerCounts) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  const auto withdraw = [&] {
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = CallSlot(session_, kWithdraw, &ok);
    EXPECT_EQ(ok, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return hr;
  };
  EXPECT_EQ(withdraw(), S_FALSE) << "nothing passed yet";
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK);
  EXPECT_EQ(withdraw(), S_OK);
  EXPECT_EQ(withdraw(), S_FALSE) << "taken back once";
  // Once per session number, and the record id is free again.
  ASSERT_EQ(Validate("00.0010", "", 1.0), S_OK) << SessionAbort();
  EXPECT_EQ(Read(1.0).recordId, 1);
  EXPECT_EQ(Validate("00.0010", "", 1.0), 2014);
  EXPECT_EQ(withdraw(), S_FALSE) << "a refused service is not counted";
  // 00.0020 at most 4 times in a session: the withdrawn 3 leave room.
  ASSERT_EQ(Validate("00.0020", "00.0010", 3.0), S_OK);
  EXPECT_EQ(withdraw(), S_OK);
  ASSERT_EQ(Validate("00.0020", "00.0010", 4.0), S_OK);
  EXPECT_EQ(Read(4.0).quantity, 4.0);
  // An add-on withdrawn with its main service of another session number.
  ASSERT_EQ(Validate("00.0010", "", 1.0, 2), S_OK);
  EXPECT_EQ(withdraw(), S_OK);
  const Final f = FinalCheck();
  EXPECT_EQ(f.hr, S_OK) << SessionAbort();
  EXPECT_NEAR(f.mt, 5 * 9.57 * 0.92, 1e-9);
  EXPECT_NEAR(f.tt, 5 * 8.19 * 0.92, 1e-9);
  ASSERT_EQ(Validate("00.0020", "00.0010", 1.0, 2), S_OK);
  EXPECT_EQ(Read(1.0).recordId, 3);
  EXPECT_EQ(FinalCheck().hr, 2021) << "its main service was withdrawn";
}

TEST_F(OlvaneTest, SessionOutlivesTheComponent) {
  ASSERT_NO_FATAL_FAILURE(OpenAll());
  Release(component_);
  component_ = nullptr;
  EXPECT_EQ(Validate("00.0010", "", 1.0), S_OK);
  EXPECT_EQ(Validate("99.9999", "", 1.0), 2001);
  EXPECT_NE(SessionAbort().find("99.9999"), std::string::npos);
}

}  // namespace
