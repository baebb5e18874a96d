// The laboratory validator through its vtable slots, as the request calls it.
#include <cmath>
#include <fstream>
#include <limits>

#include "validator_test_support.h"

namespace {

// Component slots.
constexpr int kOpen = 7, kContext = 10, kAbort = 14, kCreateSession = 16, kDataVersion = 17,
              kVersionDate = 19, kSoftwareVersion = 20, kName = 21, kMessageLanguage = 27,
              kSwitch1 = 33, kSwitch2 = 35, kTestMode = 37;
// Session slots.
constexpr int kInit = 7, kValidate = 8, kSessionAbort = 9, kFinalCheck = 10, kUnit = 20,
              kUnitFactor = 21, kText = 23, kAnonymous = 30;

// The added fraction is about 0.26 ms, so the calendar day stays 2 March 2026 and the messages
// print 02.03.2026.
const DATE kNow = tariff::MakeDate(2026, 3, 2) + 3e-9;  // session 3
// 18:00 on 30 June 2009. The time of day matters: a position valid up to that date must still be
// accepted in the evening, so the tests fail if a date with a time is compared directly with
// midnight of the last day.
const DATE kLastOldDay = tariff::MakeDate(2009, 6, 30) + 0.75;

// What one validate call hands back. A refusal's hr is a positive number such as 2104, which
// SUCCEEDED would take for success, so the tests compare hr with S_OK or the exact number and
// expect status to repeat it.
struct Outcome {
  HRESULT hr;
  LONG status;
  VARIANT_BOOL flag;
};

// Holds one component and at most one session as raw interface pointers, which the tests drive by
// slot number. Each test starts with a component that is created but not yet opened, since some
// tests need that state.
class QuimbelTest : public ValidatorTest {
 protected:
  void SetUp() override {
    ValidatorTest::SetUp();
    component_ = Create(CLSID_Quimbel, IID_IQuimbel);
    ASSERT_NE(component_, nullptr);
  }
  // The session goes before the component and the base class last. Either pointer may be null
  // here: session_ in tests that create none, component_ in the test that releases it early.
  void TearDown() override {
    Release(session_);
    Release(component_);
    ValidatorTest::TearDown();
  }

  // Drops the flag and returns only the HRESULT; the test of failing opens calls the slot itself
  // because it checks both.
  HRESULT Open(LanguageType language = enGerman) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    return CallSlot(component_, kOpen, language, &flag);
  }
  void OpenWithSession() {
    ASSERT_EQ(Open(), S_OK);
    ASSERT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
    ASSERT_NE(session_, nullptr);
  }
  // The outputs start as E_FAIL, -1 and VARIANT_FALSE, so an accepted service passes only if the
  // call really wrote them. The date stands before unit and unitFactor, unlike in the slot, so
  // that those two can default to 0.0, which means "not given, take the list values".
  Outcome Validate(BSTR code, double quantity, DATE date, double unit = 0.0,
                   double unitFactor = 0.0, YesNoType ignore = enNo) {
    Outcome o{E_FAIL, -1, VARIANT_FALSE};
    o.hr = CallSlot(session_, kValidate, &o.status, code, quantity, unit, unitFactor, date, ignore,
                    LONG{3}, &o.flag);
    return o;
  }
  Outcome Validate(const char* code, double quantity, DATE date, double unit = 0.0,
                   double unitFactor = 0.0, YesNoType ignore = enNo) {
    // The named local keeps the string alive during the call, and the cast selects the BSTR
    // overload.
    Text text(code);
    return Validate(static_cast<BSTR>(text), quantity, date, unit, unitFactor, ignore);
  }
  // Serves the component and the session, which have this operation in different slots. The call
  // must succeed with a true flag even when there is no problem to report and the text is empty.
  std::string Abort(void* obj, int slot) {
    Text text;
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(CallSlot(obj, slot, text.out(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    return text.utf8();
  }
  std::string SessionText(int slot) {
    Text text;
    EXPECT_EQ(CallSlot(session_, slot, text.out()), S_OK);
    return text.utf8();
  }
  double SessionNumber(int slot) {
    // Starts at -1, so a slot that writes nothing is not mistaken for the 0.0 expected after a
    // refusal.
    double value = -1;
    EXPECT_EQ(CallSlot(session_, slot, &value), S_OK);
    return value;
  }
  // A data folder of the test's own holding lab.tsv with content.
  std::string Folder(const char* content) {
    const std::string folder = dir_ + "/data";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the content is on disk before a
    // component opens the folder. Each call replaces the content of the call before.
    std::ofstream(folder + "/lab.tsv") << content;
    return folder;
  }

  void* component_ = nullptr;
  void* session_ = nullptr;
};

TEST_F(QuimbelTest, OpensAndReportsItsVersions) {
  EXPECT_EQ(Open(enFrench), S_OK);
  EXPECT_EQ(Open(enFrench), S_OK);  // a second open keeps the data
  Text text;
  EXPECT_EQ(CallSlot(component_, kName, text.out()), S_OK);
  EXPECT_EQ(text.utf8(), "Quimbel");
  EXPECT_EQ(CallSlot(component_, kSoftwareVersion, text.out()), S_OK);
  EXPECT_EQ(text.utf8(), "1.00.003");
  EXPECT_EQ(CallSlot(component_, kDataVersion, text.out()), S_OK);
  EXPECT_EQ(text.utf8(), "2026.01");
  DATE date = 0;
  EXPECT_EQ(CallSlot(component_, kVersionDate, &date), S_OK);
  EXPECT_DOUBLE_EQ(date, tariff::MakeDate(2026, 1, 1));
  EXPECT_EQ(Abort(component_, kAbort), "");
  EXPECT_EQ(CallSlot(component_, 8), E_NOTIMPL);
  EXPECT_EQ(CallSlot(component_, kName, static_cast<BSTR*>(nullptr)), E_POINTER);
}

TEST_F(QuimbelTest, OpenFailsWithTextNamingTheProblem) {
  const struct {
    const char* content;  // null: the folder does not exist
    const char* expected;
  } cases[] = {
      {nullptr, "lab.tsv cannot be opened"},
      {"tariff\tcode\ttext\tpoints\tanonymous\tvalid_from\tvalid_to\tmax_per_invoice\tsuccessor\n"
       "317\t1020.00\tALAT\tzwei\t\t2009-07-01\t\t0\t\n",
       "lab.tsv:2: \"zwei\" in column points is not a number"},
      {"tariff\tcode\ttext\tpoints\tanonymous\tvalid_from\tvalid_to\tmax_per_invoice\tsuccessor\n"
       "318\t1020.00\tALAT\t2.5\t\t\t\t0\t\n",
       "lab.tsv:2: the tariff is not 316 or 317"},
      {"tariff\tcode\ttext\tpoints\tanonymous\tvalid_from\tvalid_to\tmax_per_invoice\tsuccessor\n"
       "316\t8006.00\tUrin\t7\t\t\t2009-06-30\t0\t1744.00\n",
       "the successor 1744.00 is not a 317 position"},
      {"tariff\tcode\ttext\n", "lab.tsv has no column \"points\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // A new component per case, so that no result depends on an earlier open. The root must be set
    // before the open call, which reads the folder.
    Release(component_);
    component_ = Create(CLSID_Quimbel, IID_IQuimbel);
    SetRoot("Quimbel", c.content ? Folder(c.content) : dir_ + "/missing");
    // Starts true, so the false expected below proves that the failing call wrote it.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(CallSlot(component_, kOpen, enGerman, &flag), E_FAIL);
    EXPECT_EQ(flag, VARIANT_FALSE);
    const std::string text = Abort(component_, kAbort);
    EXPECT_NE(text.find("Quimbel"), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

// A session may be created before the data is loaded, and the same session must work once the
// component is open. It therefore has to look at the component's state at each validation, not
// keep what it saw when it was created.
TEST_F(QuimbelTest, SessionRefusesUntilTheComponentIsOpen) {
  ASSERT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
  Outcome o = Validate("1020.00", 1.0, kNow);
  EXPECT_EQ(o.hr, 2101);
  EXPECT_EQ(o.status, 2101);
  EXPECT_NE(Abort(session_, kSessionAbort).find("2101"), std::string::npos);
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(Validate("1020.00", 1.0, kNow).hr, S_OK);
}

TEST_F(QuimbelTest, AcceptsTheTestInvoiceServicesWithTheListValues) {
  OpenWithSession();
  // The link's command after open comes as a service code with zeros.
  Outcome o = Validate("AutomaticCodeTransformationOff", 0.0, 0.0);
  EXPECT_EQ(o.hr, S_OK);

  // Zeros for unit and unitFactor must come back as the list's points and a point value of 1.0,
  // given values as they were given. The suffix after the colon names the tariff; without it the
  // code is still found, 8006.00 in 316 and 1020.00 in 317. The two dates of 2009 lie on either
  // side of the change from 316 to 317.
  const struct {
    const char* code;
    DATE date;
    double unit, unitFactor;
    const char* text;
    double points, pointValue;
  } cases[] = {
      {"8006.00", kLastOldDay, 0.0, 0.0, "Urinstatus mit Teststreifen (5-10 Parameter)", 7.0, 1.0},
      {"1020.00", kNow, 0.0, 0.0, "Alanin-Aminotransferase (ALAT)", 2.5, 1.0},
      {"1020.00", tariff::MakeDate(2009, 7, 1), 0.0, 0.0, "Alanin-Aminotransferase (ALAT)", 2.5,
       1.0},
      {"1020.00:317", kNow, 0.0, 0.0, "Alanin-Aminotransferase (ALAT)", 2.5, 1.0},
      {"8006.00:316", kLastOldDay, 0.0, 0.0, "Urinstatus mit Teststreifen (5-10 Parameter)", 7.0,
       1.0},
      // Given values describe the service; a lower price is allowed.
      {"1020.00", kNow, 2.0, 0.9, "Alanin-Aminotransferase (ALAT)", 2.0, 0.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(CallSlot(session_, kInit, &o.flag), S_OK);
    o = Validate(c.code, 1.0, c.date, c.unit, c.unitFactor);
    // The text is fetched only when the expectation fails, because the streamed part is not
    // evaluated otherwise.
    EXPECT_EQ(o.hr, S_OK) << Abort(session_, kSessionAbort);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.flag, VARIANT_TRUE);
    EXPECT_EQ(SessionText(kText), c.text);
    EXPECT_DOUBLE_EQ(SessionNumber(kUnit), c.points);
    EXPECT_DOUBLE_EQ(SessionNumber(kUnitFactor), c.pointValue);
    EXPECT_EQ(SessionText(kAnonymous), "");
  }
}

TEST_F(QuimbelTest, RefusesWithCodeAndTextInTheMessageLanguage) {
  OpenWithSession();
  // Needed for the 8006.00 case without a suffix: with transformation on, that code passes on kNow
  // through its successor instead of giving 2105.
  Validate("AutomaticCodeTransformationOff", 0.0, 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The texts are fragments to be found in the message. For a known code the message names the
  // tariff that holds it, not the one of the date: 1020.00 on 30.06.2009 is reported under 317.
  // NaN and infinity give 2102, whether in quantity, unit or date.
  const struct {
    const char* code;  // null: a null BSTR
    double quantity, unit;
    DATE date;
    long expected;
    const char* de;
    const char* fr;
  } cases[] = {
      {"9999.00", 1.0, 0.0, kNow, 2104, "Analyse \"9999.00\" ist im Tarif 317 unbekannt",
       "l'analyse \"9999.00\" est inconnue dans le tarif 317"},
      {nullptr, 1.0, 0.0, kNow, 2104, "Analyse \"\" ist im Tarif 317", "l'analyse \"\" est"},
      {"1020.00", 1.0, 0.0, kLastOldDay, 2105,
       "Analyse 1020.00 des Tarifs 317 ist am 30.06.2009 nicht gültig",
       "l'analyse 1020.00 du tarif 317 n'est pas valable le 30.06.2009"},
      {"8006.00", 1.0, 0.0, kNow, 2105, "Analyse 8006.00 des Tarifs 316 ist am 02.03.2026",
       "l'analyse 8006.00 du tarif 316 n'est pas valable le 02.03.2026"},
      {"8006.00:316", 1.0, 0.0, kNow, 2105, "Tarifs 316 ist am 02.03.2026", "du tarif 316"},
      {"1020.00:318", 1.0, 0.0, kNow, 2103, "Tarif 318 der Analyse 1020.00",
       "le tarif 318 de l'analyse 1020.00"},
      {"1020.00", 1.0, 3.0, kNow, 2106,
       "mit 3 Taxpunkten verrechnet; die Analysenliste erlaubt "
       "höchstens 2.5",
       "facturée avec 3 points"},
      {"1020.00", nan, 0.0, kNow, 2102, "Analyse 1020.00 hat einen ungültigen Wert",
       "l'analyse 1020.00 a une valeur non valable"},
      {"1020.00", 1.0, -std::numeric_limits<double>::infinity(), kNow, 2102, "ungültigen Wert",
       "non valable"},
      {"1020.00", 1.0, 0.0, nan, 2102, "ungültigen Wert", "non valable"},
  };
  for (LanguageType language : {enGerman, enFrench}) {
    // The language is set on the component after the session was created, so the existing session
    // must follow the change.
    ASSERT_EQ(CallSlot(component_, kMessageLanguage, language), S_OK);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.code ? c.code : "(null)") + " " + std::to_string(c.expected));
      Validate("1020.00", 1.0, kNow);  // a passed service before, so its values are stale
      Text text(c.code ? c.code : "");
      const Outcome o =
          Validate(c.code ? static_cast<BSTR>(text) : nullptr, c.quantity, c.date, c.unit);
      EXPECT_EQ(o.hr, c.expected);
      EXPECT_EQ(o.status, c.expected);
      EXPECT_EQ(o.flag, VARIANT_FALSE);
      const std::string abort = Abort(session_, kSessionAbort);
      EXPECT_NE(abort.find(std::to_string(c.expected)), std::string::npos) << abort;
      EXPECT_NE(abort.find(language == enGerman ? c.de : c.fr), std::string::npos) << abort;
      // The value operations no longer describe the service before.
      EXPECT_EQ(SessionText(kText), "");
      EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 0.0);
    }
  }
}

// Transformation is on without any command. 8006.00 is no longer valid on kNow, so the service is
// valued as its successor in 317, with 2.2 points instead of the 7 of the 316 position.
TEST_F(QuimbelTest, TransformsAnOldCodeToItsSuccessorUntilSwitchedOff) {
  OpenWithSession();
  EXPECT_EQ(Validate("8006.00", 1.0, kNow).hr, S_OK);
  EXPECT_EQ(SessionText(kText), "Urinstatus mit Teststreifen (5-10 Parameter)");
  EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 2.2);         // the 317 position's points
  EXPECT_EQ(Validate("8130.00", 1.0, kNow).hr, 2105);  // no successor

  EXPECT_EQ(Validate("AutomaticCodeTransformationOff", 0.0, 0.0).hr, S_OK);
  VARIANT_BOOL flag = VARIANT_FALSE;
  ASSERT_EQ(CallSlot(session_, kInit, &flag), S_OK);  // a new invoice keeps the command
  EXPECT_EQ(Validate("8006.00", 1.0, kNow).hr, 2105);
  EXPECT_EQ(Validate("AutomaticCodeTransformationOn", 0.0, 0.0).hr, S_OK);
  EXPECT_EQ(Validate("8006.00", 1.0, kNow).hr, S_OK);
}

TEST_F(QuimbelTest, AnonymousPositionAndIgnoredValidation) {
  OpenWithSession();
  // The date lies in the time of the old tariff. The anonymous code belongs to the last validated
  // service only, so the next one, which has none, must clear it.
  ASSERT_EQ(Validate("8901.00", 1.0, tariff::MakeDate(2008, 5, 5)).hr, S_OK);
  EXPECT_EQ(SessionText(kAnonymous), "8900.00");
  EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 40.0);
  ASSERT_EQ(Validate("1020.00", 1.0, kNow).hr, S_OK);
  EXPECT_EQ(SessionText(kAnonymous), "");

  // With validation switched off nothing is refused; given values stand.
  EXPECT_EQ(Validate("9999.00", 1.0, kNow, 5.0, 0.0, enYes).hr, S_OK);
  EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 5.0);
  // The date is too early for this position, yet the list's 2.5 points are still filled in because
  // no unit was given.
  EXPECT_EQ(Validate("1020.00", 1.0, kLastOldDay, 0.0, 0.0, enYes).hr, S_OK);
  EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 2.5);
}

// The limit per invoice is checked in the final check, not in the single validations, which all
// return S_OK here. The final check does not end the invoice: services validated after it add to
// the same counts and sum.
TEST_F(QuimbelTest, FinalCheckCountsPerInvoiceAndSumsAmounts) {
  OpenWithSession();
  double sum = -1;
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(CallSlot(session_, kFinalCheck, &sum, &flag), S_OK);
  EXPECT_DOUBLE_EQ(sum, 0.0);

  ASSERT_EQ(Validate("1363.00", 1.0, kNow).hr, S_OK);          // HbA1c, once per invoice
  // A unit of 0 takes the list's 2.5 while the given factor stands, so the amount is 4.5.
  ASSERT_EQ(Validate("1020.00", 2.0, kNow, 0, 0.9).hr, S_OK);  // 2 x 2.5 x 0.9
  EXPECT_EQ(CallSlot(session_, kFinalCheck, &sum, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_DOUBLE_EQ(sum, 17.0 + 4.5);

  // A reversal counts by its magnitude and gives a negative amount.
  ASSERT_EQ(Validate("1363.00", -1.0, kNow).hr, S_OK);
  // The count is 1 + 1 = 2 against a limit of 1, while the amounts give 17 + 4.5 - 17 = 4.5. The
  // sum must be written even though the check refuses.
  EXPECT_EQ(CallSlot(session_, kFinalCheck, &sum, &flag), 2107);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_DOUBLE_EQ(sum, 4.5);
  const std::string abort = Abort(session_, kSessionAbort);
  EXPECT_NE(abort.find("2107: Die Analyse 1363.00 ist 2-mal verrechnet; erlaubt sind höchstens 1"),
            std::string::npos)
      << abort;

  // Starts a new invoice: the count of 1363.00 and the sum begin again, so one more passes with
  // 17.0.
  ASSERT_EQ(CallSlot(session_, kInit, &flag), S_OK);
  ASSERT_EQ(Validate("1363.00", 1.0, kNow).hr, S_OK);
  EXPECT_EQ(CallSlot(session_, kFinalCheck, &sum, &flag), S_OK);
  EXPECT_DOUBLE_EQ(sum, 17.0);
  EXPECT_EQ(CallSlot(session_, kFinalCheck, &sum, static_cast<VARIANT_BOOL*>(nullptr)), E_POINTER);
}

TEST_F(QuimbelTest, ContextSwitchesAndNullOutputs) {
  OpenWithSession();
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(CallSlot(component_, kContext, static_cast<CantonType>(1), enUVG, LONG{0}, &flag),
            S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(CallSlot(component_, kContext, static_cast<CantonType>(1), enUVG, LONG{0},
                     static_cast<VARIANT_BOOL*>(nullptr)),
            E_POINTER);
  // Only the acceptance of these settings is checked, not an effect.
  for (int slot : {kSwitch1, kSwitch2, kTestMode})
    EXPECT_EQ(CallSlot(component_, slot, LONG{1}), S_OK);
  EXPECT_EQ(CallSlot(component_, 34), E_NOTIMPL);
  EXPECT_EQ(CallSlot(session_, 11), E_NOTIMPL);

  LONG status = 0;
  Text code("1020.00");
  // Called directly because the Validate helper passes valid output pointers. Each of the two
  // outputs is null once while the other is valid, so both checks are proved separately.
  EXPECT_EQ(CallSlot(session_, kValidate, &status, static_cast<BSTR>(code), 1.0, 0.0, 0.0, kNow,
                     enNo, LONG{0}, static_cast<VARIANT_BOOL*>(nullptr)),
            E_POINTER);
  EXPECT_EQ(CallSlot(session_, kValidate, static_cast<LONG*>(nullptr), static_cast<BSTR>(code), 1.0,
                     0.0, 0.0, kNow, enNo, LONG{0}, &flag),
            E_POINTER);
}

// After the test gives up its reference to the component, the session must still reach the list
// data and the message language, both set through the component.
TEST_F(QuimbelTest, SessionOutlivesItsComponent) {
  OpenWithSession();
  ASSERT_EQ(CallSlot(component_, kMessageLanguage, enItalian), S_OK);
  Release(component_);
  // Keeps TearDown from releasing the same reference again.
  component_ = nullptr;
  EXPECT_EQ(Validate("1020.00", 1.0, kNow).hr, S_OK);
  EXPECT_EQ(Validate("9999.00", 1.0, kNow).hr, 2104);
  EXPECT_NE(Abort(session_, kSessionAbort).find("errore 2104: l'analisi \"9999.00\""),
            std::string::npos);
}

}  // namespace
