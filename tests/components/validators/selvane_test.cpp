// The MiGeL validator through its vtable slots, as the request calls it.
#include <fstream>
#include <limits>

#include "validator_test_support.h"

namespace {

// Component slots.
constexpr int kOpen = 7, kContext = 10, kAbort = 16, kCreateSession = 18, kDataVersion = 19,
              kVersionDate = 21, kSoftwareVersion = 22, kName = 23, kMessageLanguage = 29,
              kSwitch1 = 35, kSwitch2 = 37, kTestMode = 39;
// Session slots.
constexpr int kInit = 7, kValidate = 8, kSessionAbort = 9, kUnit = 20, kUnitFactor = 21, kText = 23;

// Noon on a fixed day plus about half a millisecond (6e-9 of a day). The fixed day keeps the date
// in the expected messages stable, and the time part must not disturb the validity check.
const DATE kNow = tariff::MakeDate(2026, 3, 2) + 0.5 + 6e-9;

// What the validate slot itself hands back. Price, value and text stay in the session and are read
// through SessionNumber and SessionText.
struct Outcome {
  HRESULT hr;
  LONG status;
  VARIANT_BOOL flag;
};

// SetUp creates the component but does not open it, so a test can set a data folder first or call
// a session before the open. OpenWithSession does the rest for the tests that need a working
// validator.
class SelvaneTest : public ValidatorTest {
 protected:
  void SetUp() override {
    ValidatorTest::SetUp();
    component_ = Create(CLSID_Selvane, IID_ISelvane);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
    // component_ without checking it.
    ASSERT_NE(component_, nullptr);
  }
  void TearDown() override {
    Release(session_);
    Release(component_);
    ValidatorTest::TearDown();
  }

  // Opens in German, which is the message language until a test changes it. session_ is
  // overwritten, so an earlier session has to be released before the call.
  void OpenWithSession() {
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(CallSlot(component_, kOpen, enGerman, &flag), S_OK);
    ASSERT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
    ASSERT_NE(session_, nullptr);
  }
  // The date comes before the price and the value here, while the slot takes it after them. Mind
  // the order when passing them by position, since all of them are floating-point numbers and a
  // mix-up would compile.
  Outcome Validate(const char* code, double quantity, DATE date = kNow, double unit = 0.0,
                   double unitFactor = 0.0, YesNoType ignore = enNo) {
    Text text(code);
    // The status starts at -1, which no test expects, so a slot that leaves it unwritten is
    // noticed.
    Outcome o{E_FAIL, -1, VARIANT_FALSE};
    o.hr = CallSlot(session_, kValidate, &o.status, static_cast<BSTR>(text), quantity, unit,
                    unitFactor, date, ignore, LONG{5}, &o.flag);
    return o;
  }
  // The canton stays the same in all calls, as these tests vary only the law. The call must
  // succeed, so a law that is to be refused has to go to the slot directly.
  void SetLaw(LawType law) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(CallSlot(component_, kContext, static_cast<CantonType>(1), law, LONG{0}, &flag),
              S_OK);
    ASSERT_EQ(flag, VARIANT_TRUE);
  }
  // The slot must answer S_OK with a true flag whether or not there is an error to tell; without
  // one the text is empty.
  std::string Abort(void* obj, int slot) {
    Text text;
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(CallSlot(obj, slot, text.out(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    return text.utf8();
  }
  double SessionNumber(int slot) {
    // Starts at -1 because 0 is an expected result after a refusal and would hide a value that was
    // never written.
    double value = -1;
    EXPECT_EQ(CallSlot(session_, slot, &value), S_OK);
    return value;
  }
  std::string SessionText() {
    Text text;
    EXPECT_EQ(CallSlot(session_, kText, text.out()), S_OK);
    return text.utf8();
  }

  void* component_ = nullptr;
  void* session_ = nullptr;
};

TEST_F(SelvaneTest, OpensAndReportsItsVersions) {
  OpenWithSession();
  Text text;
  EXPECT_EQ(CallSlot(component_, kName, text.out()), S_OK);
  EXPECT_EQ(text.utf8(), "Selvane");
  EXPECT_EQ(CallSlot(component_, kSoftwareVersion, text.out()), S_OK);
  EXPECT_EQ(text.utf8(), "1.00.003");
  EXPECT_EQ(CallSlot(component_, kDataVersion, text.out()), S_OK);
  EXPECT_EQ(text.utf8(), "2026.01");
  DATE date = 0;
  EXPECT_EQ(CallSlot(component_, kVersionDate, &date), S_OK);
  EXPECT_DOUBLE_EQ(date, tariff::MakeDate(2026, 1, 1));
  // After a successful open there is no message left to fetch.
  EXPECT_EQ(Abort(component_, kAbort), "");
  EXPECT_EQ(CallSlot(component_, 8), E_NOTIMPL);
  EXPECT_EQ(CallSlot(session_, 10), E_NOTIMPL);
}

TEST_F(SelvaneTest, OpenFailsWithTextNamingTheProblem) {
  const char* header =
      "position\ttext\tmax_price\tunit\tmax_per_invoice\tvalid_from\tvalid_to\tlaws\n";
  const struct {
    std::string content;  // empty: the folder does not exist
    const char* expected;
  } cases[] = {
      {"", "migel.tsv cannot be opened"},
      {std::string(header) + "01.01.01.00\tPumpe\t1000\tStück\t0\t\t\t\n",
       "migel.tsv:2: \"01.01.01.00\" is not a position number NN.NN.NN.NN.N"},
      {std::string(header) + "01.01.01.00.1\tPumpe\t1000\tStück\t0\t\t\tKVG,AHV\n",
       "migel.tsv:2: \"AHV\" is not a law"},
      {std::string(header) + "01.01.01.00.1\tPumpe\t1000\tStück\t0\t\t\t\n"
                             "01.01.01.00.1\tPumpe\t900\tStück\t0\t2020-01-01\t\t\n",
       "migel.tsv:3: the validity overlaps another line of 01.01.01.00.1"},
      {"position\ttext\n", "migel.tsv has no column \"max_price\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // SetUp has already made a component. Each round replaces it with a new one, so nothing is
    // carried over from the failed open before.
    Release(component_);
    component_ = Create(CLSID_Selvane, IID_ISelvane);
    std::string folder = dir_ + "/missing";
    if (!c.content.empty()) {
      folder = dir_ + "/data";
      std::filesystem::create_directories(folder);
      std::ofstream(folder + "/migel.tsv") << c.content;
    }
    // Must come before the open, which reads the folder.
    SetRoot("Selvane", folder);
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(CallSlot(component_, kOpen, enFrench, &flag), E_FAIL);
    EXPECT_EQ(flag, VARIANT_FALSE);
    const std::string text = Abort(component_, kAbort);
    // The sentence around the problem is in the language passed to the open, here French, while
    // the detail with file and line stays in English.
    EXPECT_NE(text.find("Le validateur Selvane"), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST_F(SelvaneTest, TestInvoiceServiceTakesTheMaximumPrice) {
  // The session can be created before the component is open, but it refuses to validate until
  // then.
  ASSERT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
  EXPECT_EQ(Validate("01.01.01.00.1", 1.0).hr, 2301);  // not open yet
  Release(session_);
  // OpenWithSession may stop before it stores a new session; the null keeps TearDown from
  // releasing the old one twice.
  session_ = nullptr;
  OpenWithSession();
  for (LawType law : {enKVG, enUVG, enMVG}) {
    SetLaw(law);
    // A reversal has a negative quantity but gets the same positive price as the service itself.
    for (double quantity : {1.0, -1.0}) {
      VARIANT_BOOL flag = VARIANT_FALSE;
      ASSERT_EQ(CallSlot(session_, kInit, &flag), S_OK);
      const Outcome o = Validate("01.01.01.00.1", quantity, kNow + 3);
      EXPECT_EQ(o.hr, S_OK) << Abort(session_, kSessionAbort);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.flag, VARIANT_TRUE);
      // No price was passed, so the maximum price of the position is taken, and the missing value
      // becomes 1.
      EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 1000.0);
      EXPECT_DOUBLE_EQ(SessionNumber(kUnitFactor), 1.0);
      EXPECT_EQ(SessionText(), "Sekret-Absaugpumpe, netzunabhängig, Kauf");
    }
  }
  // A given price up to the maximum and a given value describe the service.
  ASSERT_EQ(Validate("01.01.01.00.1", 1.0, kNow, 850.0, 0.5).hr, S_OK);
  // 850 is under the maximum of 1000 and is kept, and so is the value 0.5 instead of the default
  // 1.
  EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 850.0);
  EXPECT_DOUBLE_EQ(SessionNumber(kUnitFactor), 0.5);
}

TEST_F(SelvaneTest, RefusesWithCodeAndTextInTheMessageLanguage) {
  OpenWithSession();
  // UVG is what makes 09.02.01.00.1 fail with 2308 below; under KVG the same position passes.
  SetLaw(enUVG);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row breaks one rule. A price of 1000.5 is just above the maximum of 1000, and a quantity
  // of 2 is above the limit of 1 for 21.01.01.00.1. Numbers that are not finite, including the
  // date, and a negative price give the common code 2302.
  const struct {
    const char* code;
    double quantity, unit;
    DATE date;
    long expected;
    const char* de;
    const char* fr;
  } cases[] = {
      {"01.01.01.001", 1.0, 0.0, kNow, 2303, "\"01.01.01.001\" ist keine Positionsnummer",
       "\"01.01.01.001\" n'est pas un numéro de position"},
      {"", 1.0, 0.0, kNow, 2303, "\"\" ist keine Positionsnummer", "\"\" n'est pas"},
      {"aa.01.01.00.1", 1.0, 0.0, kNow, 2303, "ist keine Positionsnummer", "n'est pas"},
      {"99.99.99.99.9", 1.0, 0.0, kNow, 2304, "Position 99.99.99.99.9 ist in der MiGeL unbekannt",
       "la position 99.99.99.99.9 est inconnue"},
      {"35.20.01.00.1", 1.0, 0.0, kNow, 2305, "Position 35.20.01.00.1 ist am 02.03.2026 nicht",
       "la position 35.20.01.00.1 n'est pas valable le 02.03.2026"},
      {"01.01.01.00.1", 1.0, 1000.5, kNow, 2306,
       "Der Preis 1000.5 der Position 01.01.01.00.1 übersteigt den Höchstbetrag 1000",
       "le prix 1000.5 de la position 01.01.01.00.1 dépasse le montant maximal 1000"},
      {"21.01.01.00.1", 2.0, 0.0, kNow, 2307,
       "Position 21.01.01.00.1 ist mit der Menge 2 verrechnet; erlaubt sind höchstens 1",
       "la position 21.01.01.00.1 est facturée en quantité 2; au plus 1"},
      {"09.02.01.00.1", 1.0, 0.0, kNow, 2308,
       "Position 09.02.01.00.1 kann unter dem Gesetz UVG nicht verrechnet werden",
       "la position 09.02.01.00.1 ne peut pas être facturée sous la loi UVG"},
      {"01.01.01.00.1", nan, 0.0, kNow, 2302, "Position 01.01.01.00.1 hat einen ungültigen Wert",
       "la position 01.01.01.00.1 a une valeur non valable"},
      {"01.01.01.00.1", 1.0, -1.0, kNow, 2302, "ungültigen Wert", "non valable"},
      {"01.01.01.00.1", 1.0, 0.0, std::numeric_limits<double>::infinity(), 2302, "ungültigen Wert",
       "non valable"},
  };
  for (LanguageType language : {enGerman, enFrench}) {
    ASSERT_EQ(CallSlot(component_, kMessageLanguage, language), S_OK);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.expected));
      VARIANT_BOOL flag = VARIANT_FALSE;
      // Starts a new invoice for each row, so that a quantity limit is exceeded by the row's own
      // quantity and not by a sum over earlier rows.
      ASSERT_EQ(CallSlot(session_, kInit, &flag), S_OK);
      const Outcome o = Validate(c.code, c.quantity, c.date, c.unit);
      EXPECT_EQ(o.hr, c.expected);
      EXPECT_EQ(o.status, c.expected);
      EXPECT_EQ(o.flag, VARIANT_FALSE);
      const std::string abort = Abort(session_, kSessionAbort);
      EXPECT_NE(abort.find(std::to_string(c.expected)), std::string::npos) << abort;
      EXPECT_NE(abort.find(language == enGerman ? c.de : c.fr), std::string::npos) << abort;
      // A refusal leaves no price and no text behind, not even the price that was passed in.
      EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 0.0);
      EXPECT_EQ(SessionText(), "");
    }
  }
  // A null code is an empty one.
  LONG status = 0;
  VARIANT_BOOL flag = VARIANT_TRUE;
  // Null gets the same 2303 as the empty string in the table above.
  EXPECT_EQ(CallSlot(session_, kValidate, &status, static_cast<BSTR>(nullptr), 1.0, 0.0, 0.0, kNow,
                     enNo, LONG{0}, &flag),
            2303);
}

TEST_F(SelvaneTest, QuantityLimitAddsUpPerInvoice) {
  OpenWithSession();
  // Test strips: at most 400 per invoice; reversals count by magnitude.
  EXPECT_EQ(Validate("21.03.01.00.1", 300.0).hr, S_OK);
  // The sum is now 300 + 100 = 400, which is exactly the limit and still passes.
  EXPECT_EQ(Validate("21.03.01.00.1", -100.0).hr, S_OK);
  // One more makes 401 and is refused.
  EXPECT_EQ(Validate("21.03.01.00.1", 1.0).hr, 2307);
  // The message gives the sum for the invoice, 401, and not the quantity 1 of the refused service.
  EXPECT_NE(Abort(session_, kSessionAbort).find("Menge 401"), std::string::npos);
  // A refused service does not count; other positions have their own limit.
  EXPECT_EQ(Validate("21.03.02.00.1", 400.0).hr, S_OK);
  VARIANT_BOOL flag = VARIANT_FALSE;
  // A new invoice sets the sums back to zero, so the full 400 fit again.
  ASSERT_EQ(CallSlot(session_, kInit, &flag), S_OK);
  EXPECT_EQ(Validate("21.03.01.00.1", 400.0).hr, S_OK);
}

TEST_F(SelvaneTest, LawContextAndSwitches) {
  OpenWithSession();
  // Without a context, and with a law block not set yet (-1), KVG applies.
  EXPECT_EQ(Validate("09.02.01.00.1", 1.0).hr, S_OK);
  // The next two calls use the same position: it passes under IVG and is refused under VVG, so the
  // result depends on the law alone.
  SetLaw(enIVG);
  EXPECT_EQ(Validate("09.02.01.00.2", 1.0).hr, S_OK);
  SetLaw(enVVG);
  EXPECT_EQ(Validate("09.02.01.00.2", 1.0).hr, 2308);
  // A value that is no law is refused and leaves the law as it was.
  VARIANT_BOOL refused = VARIANT_TRUE;
  EXPECT_EQ(CallSlot(component_, kContext, static_cast<CantonType>(1), static_cast<LawType>(77),
                     LONG{0}, &refused),
            2309);
  EXPECT_EQ(refused, VARIANT_FALSE);
  EXPECT_EQ(Abort(component_, kAbort), "Selvane 2309: Das Gesetz 77 ist unbekannt.");
  // Shows that VVG is still in force. Had the refused 77 reset the law to KVG, this call would
  // pass, as it does below after -1.
  EXPECT_EQ(Validate("09.02.01.00.2", 1.0).hr, 2308);
  SetLaw(static_cast<LawType>(-1));
  EXPECT_EQ(Validate("09.02.01.00.2", 1.0).hr, S_OK);
  // With validation switched off the law and the limits do not apply.
  SetLaw(enVVG);
  EXPECT_EQ(Validate("09.02.01.00.2", 1.0, kNow, 0.0, 0.0, enYes).hr, S_OK);
  // No price was given, so 1.5 comes from the list: the position is still looked up when the
  // checks are off.
  EXPECT_DOUBLE_EQ(SessionNumber(kUnit), 1.5);

  // The law is a valid one, so the error can only come from the null flag pointer.
  EXPECT_EQ(CallSlot(component_, kContext, static_cast<CantonType>(1), enKVG, LONG{0},
                     static_cast<VARIANT_BOOL*>(nullptr)),
            E_POINTER);
  for (int slot : {kSwitch1, kSwitch2, kTestMode})
    EXPECT_EQ(CallSlot(component_, slot, LONG{1}), S_OK);
  // Slot 36 lies between the two switches and is not implemented.
  EXPECT_EQ(CallSlot(component_, 36), E_NOTIMPL);
}

TEST_F(SelvaneTest, SessionOutlivesItsComponent) {
  OpenWithSession();
  // Set before the component goes away, so that the message below shows that the session keeps the
  // language too.
  ASSERT_EQ(CallSlot(component_, kMessageLanguage, enItalian), S_OK);
  Release(component_);
  component_ = nullptr;
  // The position list must still be there for the session after the test has released the
  // component.
  EXPECT_EQ(Validate("01.01.01.00.1", 1.0).hr, S_OK);
  EXPECT_EQ(Validate("99.99.99.99.9", 1.0).hr, 2304);
  EXPECT_NE(Abort(session_, kSessionAbort).find("errore 2304: la posizione 99.99.99.99.9"),
            std::string::npos);
  LONG status = 0;
  // The null code alone would give 2303. The null flag pointer is reported in its place.
  EXPECT_EQ(CallSlot(session_, kValidate, &status, static_cast<BSTR>(nullptr), 1.0, 0.0, 0.0, kNow,
                     enNo, LONG{0}, static_cast<VARIANT_BOOL*>(nullptr)),
            E_POINTER);
}

}  // namespace
