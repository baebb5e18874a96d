// The physiotherapy validator through its vtable slots, as the request calls it.
#include <chrono>
#include <fstream>
#include <limits>

#include "validator_test_support.h"

namespace {

// Component slots.
constexpr int kOpen = 7, kContext = 10, kAbort = 14, kCreateSession = 16, kDataVersion = 17,
              kVersionDate = 19, kSoftwareVersion = 20, kName = 21, kMessageLanguage = 27,
              kSwitch1 = 33, kSwitch2 = 35, kTestMode = 37;
// Session slots.
constexpr int kInitialize = 7, kValidate = 8, kSessionAbort = 9, kUnit = 20, kUnitFactor = 21,
              kText = 23;

// A midnight in UTC without a time part. Tests that need a time of day add a fraction to it.
DATE Today() {
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return tariff::MakeDate(1970, 1, 1) + days.time_since_epoch().count();
}

// Everything a test can see of one call: return value and status, then tax points, point value and
// position text as the session reports them afterwards.
struct Result {
  HRESULT hr;
  LONG status;
  double unit;
  double factor;
  std::string text;
};

// The two validities meet without sharing a day: 7310 ends on 2017-12-31 and 7301 begins on
// 2018-01-01 with no end. That lets a test check both sides of the boundary.
constexpr const char kPositions[] =
    "code\ttext_de\ttext_fr\ttext_it\ttax_points\tvalid_from\tvalid_to\texclusive\n"
    "7301\tAllgemein\t\t\t48\t2018-01-01\t\t\n"
    "7310\tKomplex\t\t\t60\t2000-01-01\t2017-12-31\t\n";
// The asterisks stand for all cantons and all laws, so this one line gives each combination the
// value 1.
constexpr const char kValues[] = "canton\tlaw\tvalue\n*\t*\t1\n";

// Keeps one component and one session, both created by Open. The session is asked for before the
// component is opened, so it also exists after a failed open.
class TivornTest : public ValidatorTest {
 protected:
  void TearDown() override {
    Release(session_);
    Release(component_);
    ValidatorTest::TearDown();
  }

  HRESULT Open(LanguageType language = enGerman) {
    component_ = Create(CLSID_Tivorn, IID_ITivorn);
    EXPECT_NE(component_, nullptr);
    if (!component_) return E_FAIL;
    EXPECT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = CallSlot(component_, kOpen, language, &ok);
    EXPECT_EQ(ok, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return hr;
  }
  // The law alone is not enough here, since the point value is chosen by canton and law together.
  void Context(CantonType canton, LawType law) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(CallSlot(component_, kContext, canton, law, LONG{0}, &ok), S_OK);
  }
  // Makes the session forget the positions it has noted for the current invoice. Without it,
  // positions from earlier calls could exclude later ones.
  void NewInvoice() {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(CallSlot(session_, kInitialize, &ok), S_OK);
  }
  // sessionNumber is the treatment session within the invoice, not the session object. The slot
  // takes it after the factor, while here it comes third because many tests set it and leave the
  // price at 0.
  Result Validate(const char* code, double quantity, LONG sessionNumber = 1, double unit = 0,
                  double factor = 0, DATE date = Today(), YesNoType ignore = enNo) {
    BSTR bcode = code ? tariff::AllocText(code) : nullptr;
    Result r{};
    VARIANT_BOOL ok = VARIANT_FALSE;
    r.hr = CallSlot(session_, kValidate, &r.status, bcode, quantity, unit, factor, sessionNumber,
                    date, ignore, LONG{6}, &ok);
    SysFreeString(bcode);
    EXPECT_EQ(ok, r.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    // These values and the text are read after refusals as well, and the getters must answer S_OK
    // even then.
    EXPECT_EQ(CallSlot(session_, kUnit, &r.unit), S_OK);
    EXPECT_EQ(CallSlot(session_, kUnitFactor, &r.factor), S_OK);
    Text text;
    EXPECT_EQ(CallSlot(session_, kText, text.out()), S_OK);
    r.text = text.utf8();
    return r;
  }
  static std::string AbortOf(void* obj, int slot) {
    Text text;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(CallSlot(obj, slot, text.out(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return text.utf8();
  }
  // A null argument leaves that file out of the folder.
  std::string Folder(const char* positions, const char* values) {
    const std::string folder = dir_ + "/data";
    // Removes the files of the round before. Otherwise a case that leaves one out would still find
    // the old one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (positions) std::ofstream(folder + "/physio.tsv") << positions;
    if (values) std::ofstream(folder + "/pointvalue.tsv") << values;
    return folder;
  }

  void* component_ = nullptr;
  void* session_ = nullptr;
};

TEST_F(TivornTest, OpensAndReportsItsVersions) {
  ASSERT_EQ(Open(), S_OK);
  Text name, software, data;
  DATE date = 0;
  EXPECT_EQ(CallSlot(component_, kName, name.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kSoftwareVersion, software.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kDataVersion, data.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kVersionDate, &date), S_OK);
  EXPECT_EQ(name.utf8(), "Tivorn");
  EXPECT_EQ(software.utf8(), "1.00.003");
  EXPECT_EQ(data.utf8(), "2026.01");
  EXPECT_EQ(date, tariff::MakeDate(2026, 1, 1));
  EXPECT_EQ(CallSlot(component_, kSwitch1, LONG{1}), S_OK);
  EXPECT_EQ(CallSlot(component_, kSwitch2, LONG{1}), S_OK);
  EXPECT_EQ(CallSlot(component_, kTestMode, LONG{0}), S_OK);
  // Slot 15 of the component and slot 22 of the session lie between implemented ones and must
  // still answer.
  EXPECT_EQ(CallSlot(component_, 15), E_NOTIMPL);
  EXPECT_EQ(CallSlot(session_, 22), E_NOTIMPL);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(CallSlot(session_, kInitialize, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST_F(TivornTest, OpenFailsOnMissingOrBrokenData) {
  const char* head =
      "code\ttext_de\ttext_fr\ttext_it\ttax_points\tvalid_from\tvalid_to\texclusive\n";
  // Excludes 7399, for which the table has no line.
  const std::string badLink = std::string(head) + "7301\tA\t\t\t48\t\t\t7399\n";
  const std::string twice = std::string(head) + "7301\tA\t\t\t48\t\t\t\n7301\tB\t\t\t48\t\t\t\n";
  const std::string badPoints = std::string(head) + "7301\tA\t\t\t-1\t\t\t\n";
  // The cases cover a missing file on either side, then faults in the positions, then faults in
  // the point values: an unknown canton, a second value for the same canton and law, and a value
  // of 0. Line numbers include the header.
  const struct {
    std::string positions, values;  // "-": no file
    const char* named;
  } cases[] = {
      {"-", kValues, "physio.tsv"},
      {kPositions, "-", "pointvalue.tsv"},
      {badLink, kValues, "physio.tsv:2: excluded position 7399"},
      {twice, kValues, "physio.tsv:3"},
      {badPoints, kValues, "physio.tsv:2"},
      {kPositions, "canton\tlaw\tvalue\nXX\tKVG\t1\n*\t*\t1\n", "pointvalue.tsv:2: unknown canton"},
      {kPositions, "canton\tlaw\tvalue\n*\tKVG\t1\n*\tKVG\t1.1\n*\t*\t1\n", "pointvalue.tsv:3"},
      {kPositions, "canton\tlaw\tvalue\n*\tKVG\t0\n", "pointvalue.tsv:2"},
      // No default for VVG: the cantons without a value of their own have none.
      {kPositions, "canton\tlaw\tvalue\n*\tKVG\t1\n*\tUVG\t1\n*\tMVG\t1\n*\tIVG\t1\nZH\t*\t1\n",
       "no tax-point value for canton * under VVG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    SetRoot("Tivorn", Folder(c.positions == "-" ? nullptr : c.positions.c_str(),
                             c.values == "-" ? nullptr : c.values.c_str()));
    EXPECT_EQ(Open(), E_FAIL);
    EXPECT_NE(AbortOf(component_, kAbort).find(c.named), std::string::npos)
        << AbortOf(component_, kAbort);
    // 7301 is a position the validator knows with good data, so 2401 comes from the failed open.
    EXPECT_EQ(Validate("7301", 1).hr, 2401);
    Release(session_);
    Release(component_);
    // The next Open overwrites the pointers, and after the loop one more follows; TearDown
    // releases only that last pair.
    session_ = component_ = nullptr;
  }
  // Here the folder itself is missing, and the message is the German one because Open uses German
  // by default.
  SetRoot("Tivorn", dir_ + "/missing");
  EXPECT_EQ(Open(), E_FAIL);
  EXPECT_NE(AbortOf(component_, kAbort).find("kann seine Tarifdaten nicht lesen"),
            std::string::npos);
}

TEST_F(TivornTest, TestInvoiceServiceTakesTheTariffValues) {
  // Test invoice 03: "7320" under UVG, no tax point or value given.
  ASSERT_EQ(Open(enFrench), S_OK);
  Context(enBL, enUVG);
  NewInvoice();
  // The fraction added to the day is less than a tenth of a millisecond and must not affect the
  // validity.
  const Result r = Validate("7320", 1.0, 1, 0.0, 0.0, Today() + 1e-9);
  ASSERT_EQ(r.hr, S_OK) << AbortOf(session_, kSessionAbort);
  EXPECT_EQ(r.status, 0);
  EXPECT_DOUBLE_EQ(r.unit, 22);
  EXPECT_DOUBLE_EQ(r.factor, 1.00);
  // The position text follows the language passed to Open, here French.
  EXPECT_EQ(r.text, "Entraînement thérapeutique médical (MTT)");
  // Given values below the tariff are kept.
  const Result given = Validate("7301", -1.0, 2, 40.0, 1.2);
  EXPECT_EQ(given.hr, S_OK);
  // 40 tax points are under the 48 of position 7301, so they are kept instead of being raised to
  // the tariff.
  EXPECT_DOUBLE_EQ(given.unit, 40);
  // The given point value is used in place of the 1.00 that applies for this canton and law.
  EXPECT_DOUBLE_EQ(given.factor, 1.2);
}

TEST_F(TivornTest, PointValueFollowsCantonAndLaw) {
  ASSERT_EQ(Open(), S_OK);
  EXPECT_DOUBLE_EQ(Validate("7301", 1, 1).factor, 1.04);  // no context: KVG default
  // Basel-Landschaft and Zurich have KVG values of their own, 1.05 and 1.06. Appenzell Innerrhoden
  // and the value for Germany get the KVG default of 1.04, and an undefined canton gets the
  // default of its law, 1.10 under VVG.
  const struct {
    CantonType canton;
    LawType law;
    double value;
  } cases[] = {
      {enBL, enKVG, 1.05}, {enZH, enKVG, 1.06},      {enAI, enKVG, 1.04},
      {enBL, enUVG, 1.00}, {enGE, enIVG, 1.00},      {enTI, enMVG, 1.00},
      {enVD, enVVG, 1.10}, {enGermany, enKVG, 1.04}, {enCantonUndefined, enVVG, 1.10},
  };
  // Each call gets its own treatment session, starting after the 1 used above, so no rule between
  // positions can play a part.
  LONG sessionNumber = 2;
  for (const auto& c : cases) {
    // Puts canton and law into one number for the trace: the law is the last digit as long as it
    // is below 10.
    SCOPED_TRACE(c.canton * 10 + c.law);
    Context(c.canton, c.law);
    EXPECT_DOUBLE_EQ(Validate("7301", 1, sessionNumber++).factor, c.value);
  }
}

TEST_F(TivornTest, PositionsThatExcludeEachOtherStayOutOfOneSession) {
  ASSERT_EQ(Open(), S_OK);
  NewInvoice();
  ASSERT_EQ(Validate("7301", 1, 1).hr, S_OK);
  // Session 1 already holds 7301, which excludes 7311. The refusal is tied to the session number,
  // as the next calls show.
  const Result refused = Validate("7311", 1, 1);
  EXPECT_EQ(refused.hr, 2404);
  EXPECT_EQ(refused.status, 2404);
  EXPECT_EQ(AbortOf(session_, kSessionAbort),
            "Tivorn 2404: Die Position 7311 darf in der Sitzung 1 nicht zusammen mit der "
            "Position 7301 verrechnet werden.");
  EXPECT_EQ(Validate("7311", 1, 2).hr, S_OK);   // another session
  // Now 7311 is there first and 7301 comes second, and the refusal is the same.
  EXPECT_EQ(Validate("7301", 1, 2).hr, 2404);   // the rule holds both ways
  EXPECT_EQ(Validate("7320", 1, 2).hr, S_OK);   // not excluded
  EXPECT_EQ(Validate("7311", -1, 2).hr, S_OK);  // a reversal is never refused
  // The reversal has taken 7311 out of session 2, so the 7301 that was refused there three calls
  // before now passes.
  EXPECT_EQ(Validate("7301", 1, 2).hr, S_OK);   // 7311 is reversed in session 2
  NewInvoice();
  // Session 1 held 7301 on the invoice before. The position passes only because NewInvoice cleared
  // it.
  EXPECT_EQ(Validate("7311", 1, 1).hr, S_OK);  // a new invoice starts afresh
}

TEST_F(TivornTest, RefusesWithCodeAndTextInTheMessageLanguage) {
  ASSERT_EQ(Open(), S_OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row breaks one rule, and a 0 for tax points or value means none given. 48.5 tax points
  // are just above the 48 of the tariff. A null code is reported like an empty one, as an unknown
  // position.
  const struct {
    const char* code;
    double quantity, unit, factor;
    LONG result;
    const char* de;
    const char* fr;
  } cases[] = {
      {"9999", 1, 0, 0, 2402, "Position '9999' gibt es", "position '9999' n'existe pas"},
      {nullptr, 1, 0, 0, 2402, "Position '' gibt es", "position '' n'existe pas"},
      {"7301", 1, 48.5, 0, 2405, "Taxpunkte 48.5 der Position 7301 liegen über dem Tarif (48)",
       "dépassent le tarif (48)"},
      {"7301", 0, 0, 0, 2407, "Menge der Position 7301 ist 0", "position 7301 est 0"},
      {"7301", nan, 0, 0, 2406, "keine gültige Zahl", "pas un nombre valable"},
      {"7301", 1, 0, -1, 2408, "Taxpunktwert (-1)", "valeur du point (-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.de);
    for (LanguageType language : {enGerman, enFrench}) {
      // Takes effect on the session that already exists; its next message is in the new language.
      ASSERT_EQ(CallSlot(component_, kMessageLanguage, language), S_OK);
      const Result r = Validate(c.code, c.quantity, 1, c.unit, c.factor);
      EXPECT_EQ(r.hr, c.result);
      EXPECT_EQ(r.status, c.result);
      // No position text is left after a refusal, even when the position itself is known.
      EXPECT_EQ(r.text, "");
      const std::string text = AbortOf(session_, kSessionAbort);
      EXPECT_EQ(text.rfind("Tivorn " + std::to_string(c.result), 0), 0u) << text;
      EXPECT_NE(text.find(language == enGerman ? c.de : c.fr), std::string::npos) << text;
    }
  }
  // Ignored services pass unchecked with the given values.
  const Result ignored = Validate("9999", 1, 1, 10, 1, Today(), enYes);
  // The rows above refuse this same code with 2402. With enYes the position does not have to
  // exist.
  EXPECT_EQ(ignored.hr, S_OK);
  EXPECT_DOUBLE_EQ(ignored.unit, 10);
}

TEST_F(TivornTest, PositionOutsideItsValidityIsRefused) {
  // Uses the small tables from the top, whose validity dates the expected texts depend on. The
  // folder must be set before Open reads it.
  SetRoot("Tivorn", Folder(kPositions, kValues));
  ASSERT_EQ(Open(), S_OK);
  // Noon on the day after 7310 ends. The message shows the day only, without the time.
  const Result r = Validate("7310", 1, 1, 0, 0, tariff::MakeDate(2018, 1, 1) + 0.5);
  EXPECT_EQ(r.hr, 2403);
  EXPECT_EQ(AbortOf(session_, kSessionAbort),
            "Tivorn 2403: Die Position 7310 ist am 2018-01-01 nicht gültig (gültig 2000-01-01 bis "
            "2017-12-31).");
  // The last day of the validity still counts as valid.
  EXPECT_EQ(Validate("7310", 1, 1, 0, 0, tariff::MakeDate(2017, 12, 31)).hr, S_OK);
  // One day before 7301 begins, so the lower end is checked as well.
  EXPECT_EQ(Validate("7301", 1, 2, 0, 0, tariff::MakeDate(2017, 12, 31)).hr, 2403);
}

TEST_F(TivornTest, ContextAndSessionLifetime) {
  ASSERT_EQ(Open(), S_OK);
  VARIANT_BOOL ok = VARIANT_TRUE;
  // 9 is no law the validator knows. The flag starts as VARIANT_TRUE, so the refusal has to write
  // it.
  EXPECT_EQ(CallSlot(component_, kContext, enZH, static_cast<LawType>(9), LONG{0}, &ok), 2409);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_NE(AbortOf(component_, kAbort).find("Tivorn 2409"), std::string::npos);
  // A request without a law block yet passes -1: taken as KVG.
  EXPECT_EQ(CallSlot(component_, kContext, enZH, static_cast<LawType>(-1), LONG{0}, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  // Sets a canton with its own KVG value, which the last check needs to tell it from the default.
  Context(enZH, enKVG);
  Release(component_);
  component_ = nullptr;
  const Result r = Validate("7311", 1);
  EXPECT_EQ(r.hr, S_OK);
  // 1.06 is Zurich's value and not the KVG default of 1.04, so the session has kept both the
  // context and the tables after the component was released.
  EXPECT_DOUBLE_EQ(r.factor, 1.06);
  EXPECT_EQ(CallSlot(session_, kText, static_cast<BSTR*>(nullptr)), E_POINTER);
}

}  // namespace
