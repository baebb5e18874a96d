// The miscellaneous-tariff validator, both classes, through their vtable
// slots as the request calls them.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "validator_test_support.h"

namespace {

namespace fs = std::filesystem;

// The slots of one generation: component, then session.
struct Generation {
  // Becomes the last part of each instantiated test's name, so it must be unique among the
  // generations and hold nothing but letters, digits or underscores.
  const char* name;
  const CLSID* clsid;
  const IID* iid;
  // Picks the argument lists as well as the expectations: with true, validate takes a leading LONG
  // out pointer and no third text, and the abort call has no number.
  bool legacy;
  // Slots of the component's vtable, counted from 0 with IUnknown's three methods first. The
  // aggregates below fill these fields by position, so a field added or moved here must be added
  // or moved in both of them.
  int abort, createSession, softwareVersion, messageLanguage, testMode, reserved;
  // Slots of the session's vtable. The same number means something else on the component: in the
  // legacy generation 8 is context here but reserved there, so a slot must go with the right
  // object.
  int initialize, context, validate, sessionAbort, text, unit, unitFactor;
};

const Generation kCurrent = {
    "Current", &CLSID_Umbrin, &IID_IUmbrin, false, 17, 20, 23, 30, 32, 8, 10, 11, 12, 13, 22, 24,
    25};
const Generation kLegacy = {"Legacy",
                            &CLSID_UmbrinLegacy,
                            &IID_IUmbrinLegacy,
                            true,
                            10,
                            17,
                            20,
                            27,
                            29,
                            8,
                            7,
                            8,
                            9,
                            10,
                            18,
                            20,
                            21};

// GoogleTest finds this by argument-dependent lookup and prints the name for the parameter;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Generation& generation, std::ostream* os) { *os << generation.name; }

// These component slots are the same in both generations, which is why they are constants and not
// fields of Generation.
constexpr int kOpen = 7, kFirstTariff = 12, kNextTariff = 13;

// The service date that the ages, validity periods and message texts below are worked out against.
// Moving it changes expected results, for example "02.03.2026" in the refusals and the 17th
// birthday in the age cases.
const DATE kDay = tariff::MakeDate(2026, 3, 2);

// An aggregate with defaults, so a case names only the leading fields it cares about: {"590",
// "1003"} is one unit on kDay with the rules applied.
struct Service {
  const char* type;
  const char* code;
  double quantity = 1.0;
  // Zero asks for the tariff's own tax point, and zero in unitFactor for its point value; 590/1003
  // then reports 10.0 and 1.0. A nonzero valid value is kept as given.
  double unit = 0.0;
  double unitFactor = 0.0;
  DATE date = kDay;
  YesNoType ignore = enNo;
};

class UmbrinTest : public ValidatorTest, public ::testing::WithParamInterface<Generation> {
 protected:
  // Objects go in the order they were kept, so a component is released before its session. That
  // relies on a session holding what it needs itself, which SessionOutlivesItsComponent checks.
  void TearDown() override {
    for (void* obj : objects_) Release(obj);
    ValidatorTest::TearDown();
  }
  const Generation& gen() const { return GetParam(); }

  // Takes over the caller's one reference, which TearDown releases; a kept object must not be
  // released by the test as well. Null is passed through unrecorded, so the caller can still
  // assert on it.
  void* Keep(void* obj) {
    if (obj) objects_.push_back(obj);
    return obj;
  }
  void* Component() { return Keep(Create(*gen().clsid, *gen().iid)); }
  HRESULT Open(void* component, LanguageType language = enGerman) {
    VARIANT_BOOL status = VARIANT_FALSE;
    const HRESULT hr = CallSlot(component, kOpen, language, &status);
    // The out flag must agree with the HRESULT on success and on failure, so the callers need to
    // compare the HRESULT alone.
    EXPECT_EQ(status, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return hr;
  }
  // A session handed out and initialised as the request does it.
  void* Session(void* component) {
    // The component need not be open: the broken-data test takes a session from one whose open
    // failed.
    void* session = nullptr;
    EXPECT_EQ(CallSlot(component, gen().createSession, &session), S_OK);
    Keep(session);
    Text empty("");
    VARIANT_BOOL status = VARIANT_FALSE;
    // CallSlot builds the function's signature from the argument types, so each argument must have
    // exactly the type the slot expects. Hence the cast from Text to BSTR and LONG{1} in place of
    // a plain 1.
    EXPECT_EQ(
        CallSlot(session, gen().initialize, static_cast<BSTR>(empty), LONG{1}, LONG{1}, &status),
        S_OK);
    return session;
  }
  // Each call makes a new component, and component_ then names the latest one; earlier ones live
  // on in objects_ until TearDown.
  void* OpenSession(LanguageType language = enGerman) {
    void* component = Component();
    EXPECT_EQ(Open(component, language), S_OK);
    component_ = component;
    return Session(component);
  }
  // Canton and law stay fixed, so the cases vary the sex and birth date alone. A birth date of 0
  // means unknown.
  HRESULT SetPatient(void* session, SexType sex, DATE birthdate) {
    VARIANT_BOOL status = VARIANT_FALSE;
    return CallSlot(session, gen().context, enZH, enKVG, sex, birthdate, &status);
  }
  // Validates as the request does; *legacyStatus gets the older class's
  // out status.
  HRESULT Validate(void* session, const Service& s, LONG* legacyStatus = nullptr) {
    Text type(s.type), code(s.code), empty("");
    // Starts as true so that a refusal has to write false; a flag left untouched would fail the
    // check below.
    VARIANT_BOOL status = VARIANT_TRUE;
    LONG out = -1;
    HRESULT hr;
    if (gen().legacy) {
      // The older class returns its status through the first argument and takes two texts, where
      // the current one takes three.
      hr = CallSlot(session, gen().validate, &out, static_cast<BSTR>(type), static_cast<BSTR>(code),
                    s.quantity, s.unit, s.unitFactor, 1.0, LONG{1}, s.date, s.ignore, LONG{3},
                    &status);
      if (legacyStatus) *legacyStatus = out;
    } else {
      hr = CallSlot(session, gen().validate, static_cast<BSTR>(type), static_cast<BSTR>(code),
                    static_cast<BSTR>(empty), s.quantity, s.unit, s.unitFactor, 1.0, LONG{1},
                    s.date, s.ignore, LONG{3}, &status);
    }
    // Refusals arrive as positive codes such as 2502, which SUCCEEDED() would count as success.
    // That is why the result is compared with S_OK here and in the tests.
    EXPECT_EQ(status, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return hr;
  }
  // The abort text of a component (session = false) or session; *number
  // gets the current class's number.
  std::string Abort(void* obj, bool session, LONG* number = nullptr) {
    Text text;
    VARIANT_BOOL status = VARIANT_FALSE;
    // Stays -1 for the legacy class, whose abort call hands out no number.
    LONG n = -1;
    const int slot = session ? gen().sessionAbort : gen().abort;
    // The call itself must succeed even when it reports a refusal; the refusal is in the text and,
    // for the current class, in n.
    const HRESULT hr = gen().legacy ? CallSlot(obj, slot, text.out(), &status)
                                    : CallSlot(obj, slot, text.out(), &n, &status);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(status, VARIANT_TRUE);
    if (number) *number = n;
    return text.utf8();
  }
  struct Values {
    std::string text;
    double unit, unitFactor;
  };
  Values Last(void* session) {
    // The -1 values show whether the getters wrote anything: after a refusal the unit must read
    // 0.0, which an untouched variable would not.
    Values v{"", -1.0, -1.0};
    Text text;
    EXPECT_EQ(CallSlot(session, gen().text, text.out()), S_OK);
    v.text = text.utf8();
    EXPECT_EQ(CallSlot(session, gen().unit, &v.unit), S_OK);
    EXPECT_EQ(CallSlot(session, gen().unitFactor, &v.unitFactor), S_OK);
    return v;
  }

  std::vector<void*> objects_;
  void* component_ = nullptr;
};

// The lambda gives names ending in /Current and /Legacy instead of an index, so one generation can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Generations, UmbrinTest, ::testing::Values(kCurrent, kLegacy),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(UmbrinTest, OpensAndReportsItsVersion) {
  void* component = Component();
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(Open(component), S_OK);
  EXPECT_EQ(Open(component), S_OK);  // a second open keeps the data
  Text version;
  EXPECT_EQ(CallSlot(component, gen().softwareVersion, version.out()), S_OK);
  EXPECT_EQ(version.utf8(), "1.00.003");
  EXPECT_EQ(CallSlot(component, gen().reserved), E_NOTIMPL);
  EXPECT_EQ(CallSlot(component, gen().testMode, LONG{1}), S_OK);
}

// Each case breaks the staged data in one way; the open fails with E_FAIL
// and a text that names the file.
TEST_P(UmbrinTest, OpenFailsOnMissingOrBrokenData) {
  // Read before the loop, because SetRoot replaces the registered root and the staged folder could
  // not be found from it afterwards.
  const std::optional<std::string> staged = tariff::RegisteredRoot("Umbrin");
  ASSERT_TRUE(staged);
  struct Case {
    const char* what;
    // Null leaves the whole folder uncreated, so the root points at nothing.
    const char* file;     // replaced (empty content: removed)
    const char* content;  // written into file
    // The number after the file name counts lines with the header as 1: a bad first record is
    // "tariffs.tsv:2", and the second 7601 is "tariff_325.tsv:3".
    const char* named;    // the abort text names this
  };
  const Case cases[] = {
      {"missing folder", nullptr, nullptr, "nicht lesen"},
      {"code file missing", "tariff_601.tsv", "", "tariff_601.tsv"},
      {"bad date", "tariffs.tsv",
       "tariff_type\tname\tversion\tvalid_from\tvalid_to\tlegacy\n325\tE\t1\t2000-13-01\t\t1\n",
       "tariffs.tsv:2"},
      {"foreign tariff", "tariffs.tsv",
       "tariff_type\tname\tversion\tvalid_from\tvalid_to\tlegacy\n999\tX\t1\t\t\t0\n",
       "tariffs.tsv:2"},
      {"type that is not three digits", "tariffs.tsv",
       "tariff_type\tname\tversion\tvalid_from\tvalid_to\tlegacy\n../32\tX\t1\t\t\t0\n",
       "three digits"},
      {"code twice", "tariff_325.tsv",
       "code\ttext_de\ttax_point\tpoint_value\n7601\tA\t1\t1\n7601\tB\t1\t1\n", "tariff_325.tsv:3"},
      {"bad tax point", "tariff_590.tsv", "code\ttext_de\ttax_point\tpoint_value\n1003\tA\tx\t1\n",
       "tariff_590.tsv:2"},
  };
  // Gives each case a folder of its own, broken0 to broken6, so no case sees the damage of an
  // earlier one.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/broken" + std::to_string(n++);
    if (c.file) {
      fs::copy(*staged, folder, fs::copy_options::recursive);
      if (*c.content) {
        // Truncates the copied file and writes the case's content. The temporary stream is closed
        // at the end of the statement, so the data is on file before the component opens it.
        std::ofstream(folder + "/" + c.file) << c.content;
      } else {
        fs::remove(folder + "/" + c.file);
      }
    }
    // Set before the component is created, so the new object cannot have picked up the previous
    // case's folder.
    SetRoot("Umbrin", folder);
    void* component = Component();
    EXPECT_EQ(Open(component), E_FAIL);
    const std::string text = Abort(component, false);
    EXPECT_NE(text.find("Umbrin"), std::string::npos) << text;
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    // A session of a component that did not open refuses its services.
    void* session = Session(component);
    // 590/1003 is accepted with the full data, so 2501 here comes from the failed open and not
    // from the service.
    EXPECT_EQ(Validate(session, {"590", "1003"}), 2501);
    EXPECT_NE(Abort(session, true).find("2501"), std::string::npos);
  }
}

TEST_P(UmbrinTest, HandsOutItsTariffList) {
  void* component = Component();
  BSTR type = nullptr, name = nullptr, version = nullptr;
  DATE from = 0.0, to = 0.0;
  VARIANT_BOOL more = VARIANT_FALSE;
  EXPECT_EQ(CallSlot(component, kFirstTariff, &type, &name, &version, &from, &to, &more), E_FAIL)
      << "not open yet";
  ASSERT_EQ(Open(component), S_OK);

  // The order counts, since the lists are compared element by element. The legacy class offers a
  // subset of the current tariffs.
  const std::vector<std::string> expected =
      gen().legacy ? std::vector<std::string>{"325", "590"}
                   : std::vector<std::string>{"325", "410", "553", "590", "601"};
  for (int pass = 0; pass < 2; ++pass) {  // first starts again from the top
    std::vector<std::string> types;
    int slot = kFirstTariff;
    HRESULT hr;
    for (;;) {
      // New holders in each round free the three strings of the round before.
      Text t, n, v;
      // Preset to true, so the last tariff must actively write false.
      more = VARIANT_TRUE;
      hr = CallSlot(component, slot, t.out(), n.out(), v.out(), &from, &to, &more);
      slot = kNextTariff;
      if (hr != S_OK) break;
      types.push_back(t.utf8());
      EXPECT_FALSE(n.utf8().empty());
      EXPECT_EQ(v.utf8(), "2026.01");
      EXPECT_LT(from, kDay);
      EXPECT_EQ(to, tariff::MakeDate(9999, 12, 31));
      if (t.utf8() == "590") {
        EXPECT_EQ(n.utf8(), "Komplementärmedizin (Tarif 590)");
      }
      // The flag tells whether another tariff follows the one just handed out. With the two legacy
      // tariffs, 1 < 2 gives true after the first and 2 < 2 gives false after the second.
      EXPECT_EQ(more, types.size() < expected.size() ? VARIANT_TRUE : VARIANT_FALSE);
      // The size check ends the loop if the flag is never cleared; the comparison after it then
      // fails instead of the test hanging.
      if (more != VARIANT_TRUE || types.size() > expected.size()) break;
    }
    EXPECT_EQ(types, expected);
    EXPECT_EQ(hr, S_OK) << "the loop ends on the more-flag";
    // Past the end: S_FALSE, nothing handed out.
    Text t, n, v;
    EXPECT_EQ(CallSlot(component, kNextTariff, t.out(), n.out(), v.out(), &from, &to, &more),
              S_FALSE);
    EXPECT_EQ(static_cast<BSTR>(t), nullptr);
    EXPECT_EQ(more, VARIANT_FALSE);
  }
  // A single null out pointer among valid ones is enough for the refusal, even though the
  // component is open.
  EXPECT_EQ(CallSlot(component, kFirstTariff, nullptr, &name, &version, &from, &to, &more),
            E_POINTER);
}

TEST_P(UmbrinTest, AcceptsAServiceWithTheTariffsValues) {
  void* session = OpenSession();
  // Day, encoded session number and a time of day.
  const DATE encoded = kDay + 0.5 + 7e-9;
  // The fraction of the date must not affect the validity check. 7e-9 of a day is about 0.6 ms,
  // still well above what a double can resolve at this date.
  ASSERT_EQ(Validate(session, {"590", "1003", 2.0, 0.0, 0.0, encoded}), S_OK);
  Values v = Last(session);
  EXPECT_EQ(v.text, "Akupunktur, pro 5 Minuten");
  // The tax point is for one unit: the quantity of 2 does not turn 10 into 20.
  EXPECT_DOUBLE_EQ(v.unit, 10.0);
  EXPECT_DOUBLE_EQ(v.unitFactor, 1.0);

  // Given values stay; a storno quantity passes; a tax point within 0.01
  // of the tariff's passes.
  ASSERT_EQ(Validate(session, {"325", " 7602 ", -1.0, 44.005, 0.89}), S_OK);
  // The blanks around " 7602 " did not keep the code from being found.
  v = Last(session);
  EXPECT_EQ(v.text, "Ergotherapeutische Einzelbehandlung, pro 30 Minuten");
  EXPECT_DOUBLE_EQ(v.unit, 44.005);
  EXPECT_DOUBLE_EQ(v.unitFactor, 0.89);

  // The service text follows the invoice language.
  void* french = OpenSession(enFrench);
  // Runs beside the German session, each following the language its own component was opened with.
  ASSERT_EQ(Validate(french, {"590", "1016"}), S_OK);
  EXPECT_EQ(Last(french).text, "Homéopathie, par 5 minutes");

  // Current-only tariffs.
  EXPECT_EQ(Validate(session, {"410", "M001"}), gen().legacy ? 2502 : S_OK);
}

// Refusals with their codes and texts; each case also runs in French
// after the message language was switched.
TEST_P(UmbrinTest, RefusesWithCodeAndText) {
  // These values reach the validator as ordinary doubles, and each must be refused with 2508 and
  // appear in the German text as nan or inf.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Service service;
    // Expected three times over: as the HRESULT, as the number at the start of the text, and as
    // the legacy status or the current abort number.
    long code;
    const char* de;
    const char* fr;
  };
  const Case cases[] = {
      {{"999", "01.11"}, 2502, "Der Tarif 999 wird nicht unterstützt", "Le tarif 999"},
      {{"001", "00.0010"}, 2502, "Tarif 001", "tarif 001"},
      {{"", "1003"}, 2502, "wird nicht unterstützt", "n'est pas pris en charge"},
      {{"590", "9999"}, 2503, "Die Leistung 9999 ist im Tarif 590 nicht bekannt", "inconnue"},
      {{"590", "1045"},
       2504,
       "1045 ist am 02.03.2026 nicht gültig (gültig vom 01.01.2012 bis 31.12.2017)",
       "n'est pas valable le 02.03.2026"},
      {{"590", "1050", 1.0, 0.0, 0.0, tariff::MakeDate(2017, 6, 1)},
       2504,
       "gültig vom 01.01.2018",
       "valable du 01.01.2018"},
      {{"590", "1003", 1.0, 10.02},
       2507,
       "Der Taxpunkt 10.02 der Leistung 1003 übersteigt",
       "dépasse la valeur du tarif 10"},
      {{"590", "1003", nan}, 2508, "ungültigen Wert (nan)", "valeur non valable"},
      {{"590", "1003", 1.0, inf}, 2508, "ungültigen Wert (inf)", "valeur non valable"},
      {{"590", "1003", 1.0, -1.0}, 2508, "ungültigen Wert (-1)", "valeur non valable"},
      {{"590", "1003", 1.0, 0.0, 0.0, 0.0},
       2508,
       "Die Leistung 1003 hat einen ungültigen Wert",
       "La prestation 1003"},
  };
  void* session = OpenSession();
  for (LanguageType language : {enGerman, enFrench}) {
    // Set on the component after the session was handed out; the session's texts must follow the
    // switch.
    ASSERT_EQ(CallSlot(component_, gen().messageLanguage, language), S_OK);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.service.type) + "/" + c.service.code);
      // A passing service first, so that the refusal must clear its values.
      ASSERT_EQ(Validate(session, {"590", "1003"}), S_OK);
      LONG status = 0, number = 0;
      EXPECT_EQ(Validate(session, c.service, &status), c.code);
      const std::string text = Abort(session, true, &number);
      if (gen().legacy) {
        EXPECT_EQ(status, c.code);
      } else {
        EXPECT_EQ(number, c.code);
      }
      // rfind with position 0 tests for a prefix, so the text has to begin with, for example,
      // "2502: ".
      EXPECT_EQ(text.rfind(std::to_string(c.code) + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(language == enGerman ? c.de : c.fr), std::string::npos) << text;
      // The service accepted just before left a text and a unit of 10, so values that were not
      // cleared would show here.
      const Values v = Last(session);
      EXPECT_EQ(v.text, "");
      EXPECT_EQ(v.unit, 0.0);
    }
  }
  // Null text arguments are empty texts.
  VARIANT_BOOL status = VARIANT_TRUE;
  LONG out = 0;
  // BSTR{} is a null of the right type; a bare nullptr would make CallSlot deduce another
  // parameter type. A null tariff type is refused like the empty one in the cases above.
  const HRESULT hr = gen().legacy ? CallSlot(session, gen().validate, &out, BSTR{}, BSTR{}, 1.0,
                                             0.0, 0.0, 1.0, LONG{1}, kDay, enNo, LONG{0}, &status)
                                  : CallSlot(session, gen().validate, BSTR{}, BSTR{}, BSTR{}, 1.0,
                                             0.0, 0.0, 1.0, LONG{1}, kDay, enNo, LONG{0}, &status);
  EXPECT_EQ(hr, 2502);
  // Null out pointers.
  Text type("590"), code("1003");
  // Each class gets its null in a different place: the legacy one for the leading status, the
  // current one for the closing flag.
  EXPECT_EQ(gen().legacy ? CallSlot(session, gen().validate, static_cast<LONG*>(nullptr),
                                    static_cast<BSTR>(type), static_cast<BSTR>(code), 1.0, 0.0, 0.0,
                                    1.0, LONG{1}, kDay, enNo, LONG{0}, &status)
                         : CallSlot(session, gen().validate, static_cast<BSTR>(type),
                                    static_cast<BSTR>(code), BSTR{}, 1.0, 0.0, 0.0, 1.0, LONG{1},
                                    kDay, enNo, LONG{0}, static_cast<VARIANT_BOOL*>(nullptr)),
            E_POINTER);
  EXPECT_EQ(CallSlot(session, gen().unit, static_cast<double*>(nullptr)), E_POINTER);
}

TEST_P(UmbrinTest, AppliesSexAndAgeOfThePatient) {
  void* session = OpenSession();
  // Exactly ten years before kDay. The next date is exactly 17 years before it, and one day later
  // makes the patient still 16 on the day of service.
  const DATE tenYearsOld = tariff::MakeDate(2016, 3, 2);
  const DATE justSeventeen = tariff::MakeDate(2009, 3, 2);
  struct Case {
    SexType sex;
    DATE birthdate;  // 0: unknown
    const char* code;
    long result;
  };
  const Case cases[] = {
      {enFemale, 0.0, "1090", 0},              // women only
      {enMale, 0.0, "1090", 2505},             //
      {enMale, tenYearsOld, "1080", 0},        // children up to 16
      {enMale, justSeventeen, "1080", 2506},   // 17 on the day
      {enMale, justSeventeen + 1, "1080", 0},  // 16 until the birthday
      {enMale, 0.0, "1080", 0},                // no birth date: not checked
      {enMale, kDay + 1, "1080", 2508},        // born after the service
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + std::string(" ") + std::to_string(c.birthdate));
    // The session is reused, so each call must replace the patient of the case before.
    ASSERT_EQ(SetPatient(session, c.sex, c.birthdate), S_OK);
    EXPECT_EQ(Validate(session, {"590", c.code}), c.result);
  }
  ASSERT_EQ(SetPatient(session, enMale, justSeventeen), S_OK);
  // Setting a patient successfully leaves the last abort text in place: 2508 is still that of the
  // final case in the loop.
  EXPECT_NE(Abort(session, true).find("2508"), std::string::npos);
  EXPECT_EQ(Validate(session, {"590", "1080"}), 2506);
  EXPECT_NE(Abort(session, true).find("im Alter von 17 Jahren nicht zulässig (0 bis 16 Jahre)"),
            std::string::npos);
  // The ignore flag passes the service without the rules.
  Service ignored{"590", "1080"};
  // The patient is still the 17-year-old who was just refused with 2506, so the flag alone makes
  // the difference. The tariff's tax point is filled in all the same.
  ignored.ignore = enYes;
  EXPECT_EQ(Validate(session, ignored), S_OK);
  EXPECT_DOUBLE_EQ(Last(session).unit, 9.0);

  // A law the validators do not know leaves the patient as it was.
  ASSERT_EQ(SetPatient(session, enMale, justSeventeen), S_OK);
  VARIANT_BOOL refused = VARIANT_TRUE;
  // The refused call carries a different patient, female and without a birth date, so that a
  // partial takeover would show in the validation below.
  EXPECT_EQ(
      CallSlot(session, gen().context, enZH, static_cast<LawType>(77), enFemale, 0.0, &refused),
      2510);
  EXPECT_EQ(refused, VARIANT_FALSE);
  LONG number = 0;
  EXPECT_EQ(Abort(session, true, &number), "Umbrin 2510: Das Gesetz 77 ist unbekannt.");
  if (!gen().legacy) {
    EXPECT_EQ(number, 2510);
  }
  // Had the refused call cleared the birth date, the age would go unchecked and 1080 would pass;
  // 2506 shows that the 17-year-old is still set.
  EXPECT_EQ(Validate(session, {"590", "1080"}), 2506);

  // A new invoice forgets the patient.
  Text empty("");
  VARIANT_BOOL status = VARIANT_FALSE;
  ASSERT_EQ(
      CallSlot(session, gen().initialize, static_cast<BSTR>(empty), LONG{1}, LONG{1}, &status),
      S_OK);
  // Passes because the birth date is unknown again after initialize, so the age limit is not
  // checked.
  EXPECT_EQ(Validate(session, {"590", "1080"}), S_OK);
}

TEST_P(UmbrinTest, SessionOutlivesItsComponent) {
  // Handed out before the open, as the request does it.
  void* component = Create(*gen().clsid, *gen().iid);
  // The component comes from Create without Keep because the test releases it by hand; TearDown
  // would otherwise release it a second time.
  void* session = nullptr;
  ASSERT_EQ(CallSlot(component, gen().createSession, &session), S_OK);
  Keep(session);
  ASSERT_EQ(Open(component), S_OK);
  // Drops the test's only reference to the component. The session must still reach the tariff
  // data, although that was loaded after the session was handed out.
  Release(component);
  EXPECT_EQ(Validate(session, {"590", "1003"}), S_OK);
  EXPECT_EQ(Last(session).text, "Akupunktur, pro 5 Minuten");
}

}  // namespace
