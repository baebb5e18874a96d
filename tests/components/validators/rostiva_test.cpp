// The drug validator through its vtable slots, as the request calls it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "validator_test_support.h"

namespace {

// Component slots.
constexpr int kOpen = 7, kContext = 11, kAbort = 14, kCreateSession = 15, kDataVersion = 16,
              kVersionDate = 18, kSoftwareVersion = 19, kName = 20, kMessageLanguage = 26,
              kSwitch1 = 32, kSwitch2 = 34, kTestMode = 36;
// Session slots.
constexpr int kInitialize = 7, kValidate = 8, kSessionAbort = 9, kUnit = 20, kUnitFactor = 21;

// Adds the whole days since 1970-01-01 to the DATE of that day, so the result is a midnight
// without a time part. The day is counted in UTC and can differ from the local date around
// midnight.
DATE Today() {
  const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return tariff::MakeDate(1970, 1, 1) + days.time_since_epoch().count();
}

// What one Validate call yields: the return value, the status written through the pointer, and the
// price and value read back from the session afterwards.
struct Result {
  HRESULT hr;
  LONG status;
  double unit;
  double factor;
};

// Holds one component and one session as raw pointers that Open fills. Open overwrites both
// without releasing them, so a test that opens more than once has to release and null them between
// rounds.
class RostivaTest : public ValidatorTest {
 protected:
  // Runs after a failed assertion too. A test that has already released a pointer leaves null in
  // it, so Release is also called with null here.
  void TearDown() override {
    Release(session_);
    Release(component_);
    ValidatorTest::TearDown();
  }

  // Creates the component and a session and opens it; the open result.
  HRESULT Open(LanguageType language = enGerman) {
    component_ = Create(CLSID_Rostiva, IID_IRostiva);
    EXPECT_NE(component_, nullptr);
    if (!component_) return E_FAIL;
    // The session is created before the open, so that a failed open still leaves a session on
    // which a test can check that validation is refused.
    EXPECT_EQ(CallSlot(component_, kCreateSession, &session_), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = CallSlot(component_, kOpen, language, &ok);
    // The flag must agree with the return value in both directions. It starts as VARIANT_FALSE, so
    // a successful open has to write it.
    EXPECT_EQ(ok, hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    return hr;
  }
  // A failing ASSERT leaves only this helper; the calling test records the failure and goes on.
  void Context(LawType law) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(CallSlot(component_, kContext, enBL, law, LONG{0}, &ok), S_OK);
  }
  // A unit or factor of 0 means that none is given. The session then fills in the list price and
  // the value 1 for a drug it finds on the list.
  Result Validate(const char* code, double quantity, double unit = 0, double factor = 0,
                  DATE date = Today(), YesNoType ignore = enNo) {
    // A null code stays a null BSTR instead of becoming an empty string, so the slot gets to see
    // the null itself.
    BSTR bcode = code ? tariff::AllocText(code) : nullptr;
    Result r{};
    VARIANT_BOOL ok = VARIANT_FALSE;
    r.hr = CallSlot(session_, kValidate, &r.status, bcode, quantity, unit, factor, date, ignore,
                    LONG{4}, &ok);
    // The BSTR belongs to this helper, not to the slot. SysFreeString does nothing for null, so a
    // null code needs no branch.
    SysFreeString(bcode);
    EXPECT_EQ(ok, r.hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
    // The getters are read after a refusal as well: they must still answer S_OK then, and the
    // refusal test expects a price of 0 from them.
    EXPECT_EQ(CallSlot(session_, kUnit, &r.unit), S_OK);
    EXPECT_EQ(CallSlot(session_, kUnitFactor, &r.factor), S_OK);
    return r;
  }
  static std::string AbortOf(void* obj, int slot) {
    Text text;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(CallSlot(obj, slot, text.out(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return text.utf8();
  }
  // A data folder of the test's own holding drugs.tsv with text.
  std::string Folder(const char* text) {
    const std::string folder = dir_ + "/data";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a component reads it. Text from an earlier round is truncated.
    std::ofstream(folder + "/drugs.tsv") << text;
    return folder;
  }

  void* component_ = nullptr;
  void* session_ = nullptr;
};

TEST_F(RostivaTest, OpensAndReportsItsVersions) {
  ASSERT_EQ(Open(), S_OK);
  Text name, software, data;
  DATE date = 0;
  EXPECT_EQ(CallSlot(component_, kName, name.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kSoftwareVersion, software.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kDataVersion, data.out()), S_OK);
  EXPECT_EQ(CallSlot(component_, kVersionDate, &date), S_OK);
  EXPECT_EQ(name.utf8(), "Rostiva");
  EXPECT_EQ(software.utf8(), "1.00.003");
  EXPECT_EQ(data.utf8(), "2026.01");
  EXPECT_EQ(date, tariff::MakeDate(2026, 1, 1));
  // Only the acceptance of the calls is checked here, not an effect of the switches or of the test
  // mode.
  EXPECT_EQ(CallSlot(component_, kSwitch1, LONG{1}), S_OK);
  EXPECT_EQ(CallSlot(component_, kSwitch2, LONG{1}), S_OK);
  EXPECT_EQ(CallSlot(component_, kTestMode, LONG{1}), S_OK);
  // A slot without an implementation still has to answer with E_NOTIMPL, on the component as well
  // as on the session.
  EXPECT_EQ(CallSlot(component_, 8), E_NOTIMPL);
  EXPECT_EQ(CallSlot(session_, 10), E_NOTIMPL);
  EXPECT_EQ(CallSlot(component_, kName, static_cast<BSTR*>(nullptr)), E_POINTER);
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(CallSlot(session_, kInitialize, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST_F(RostivaTest, OpenFailsOnMissingOrBrokenData) {
  const struct {
    const char* data;  // null: no folder
    const char* named;
  } cases[] = {
      {nullptr, "drugs.tsv"},
      {"code\ttext\tprice\tsl\tvalid_from\tvalid_to\n7634567890123\tX\t1\t1\t\t\n", "drugs.tsv:2"},
      {"code\ttext\tprice\tsl\tvalid_from\tvalid_to\n2734976\tX\t1\t2\t\t\n", "drugs.tsv:2"},
      {"code\ttext\tprice\tsl\tvalid_from\tvalid_to\n2734976\tX\tabc\t1\t\t\n", "drugs.tsv:2"},
      {"code\ttext\tprice\tsl\tvalid_from\tvalid_to\n2734976\tX\t1\t1\t\t\n2734976\tY\t1\t1\t\t\n",
       "drugs.tsv:3"},
      {"code\ttext\tsl\tvalid_from\tvalid_to\n2734976\tX\t1\t\t\n", "price"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    // The folder has to be set before Open, which is when the data is read.
    SetRoot("Rostiva", c.data ? Folder(c.data) : dir_ + "/missing");
    EXPECT_EQ(Open(), E_FAIL);
    EXPECT_NE(AbortOf(component_, kAbort).find(c.named), std::string::npos)
        << AbortOf(component_, kAbort);
    // The code is a known one, so 2201 comes from the failed open and not from the drug.
    Result r = Validate("2734976", 1);
    EXPECT_EQ(r.hr, 2201);
    Release(session_);
    Release(component_);
    // Without the nulls, TearDown would release both objects a second time after the last round.
    session_ = component_ = nullptr;
  }
}

// Data another user may have put there or changed decides no verdict, and a
// FIFO never holds the open up: the open fails at once, naming the file and
// why in the caller's language.
TEST_F(RostivaTest, OpenRefusesDataTheUserCannotTrust) {
  // The table itself is well formed, so a refusal can only come from the kind, the owner or the
  // mode of the file.
  const char* kTable = "code\ttext\tprice\tsl\tvalid_from\tvalid_to\n2734976\tX\t1\t1\t\t\n";
  struct Case {
    const char* what;
    // Creates drugs.tsv at the path it is given. The lambdas have different types, and
    // std::function lets them share one vector.
    std::function<void(const std::string&)> plant;
    LanguageType language;
    const char* why;
  };
  std::vector<Case> cases = {
      {"a FIFO", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
       enGerman, "sie ist keine gewöhnliche Datei"},
      {"a link",
       [&](const std::string& file) {
         // The target of the link is a readable table in the same folder, which leaves the link as
         // the only reason to refuse.
         std::ofstream(file + ".real") << kTable;
         std::filesystem::create_symlink(file + ".real", file);
       },
       enFrench, "c'est un lien"},
      {"a file others may write",
       [&](const std::string& file) {
         std::ofstream(file) << kTable;
         // The mode is set after the file is written, because the umask would normally take the
         // write bits for others away at creation.
         ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
       },
       enItalian, "altri utenti possono modificarlo"},
  };
  // Giving a file to another user normally needs root, so the case is added only when the test
  // runs as root.
  if (::geteuid() == 0)
    cases.push_back({"another user's",
                     [&](const std::string& file) {
                       std::ofstream(file) << kTable;
                       ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0);
                     },
                     enGerman, "sie gehört einem anderen Benutzer"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/untrusted";
    // Clears what the round before planted. With the FIFO still in place, creating the link of the
    // next case would fail because the name exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    c.plant(folder + "/drugs.tsv");
    SetRoot("Rostiva", folder);
    EXPECT_EQ(Open(c.language), E_FAIL);
    const std::string abort = AbortOf(component_, kAbort);
    // The message must hold the full path, not just the file name.
    EXPECT_NE(abort.find(folder + "/drugs.tsv"), std::string::npos) << abort;
    EXPECT_NE(abort.find(c.why), std::string::npos) << abort;
    Release(session_);
    Release(component_);
    session_ = component_ = nullptr;
  }
}

TEST_F(RostivaTest, KnownDrugsPassWithListValues) {
  ASSERT_EQ(Open(), S_OK);
  // A status of -100 comes together with S_OK: the drug passes but counts as outside the list. The
  // price is per unit whatever the quantity: two units of 2734976 without a price give 9.35, not
  // 18.70. The same drug is found under 7680510000016 and with a leading 0, and 2756319 has its
  // price of 24.50 in June 2019 but none today.
  const struct {
    LawType law;
    const char* code;
    double quantity, unit, factor;
    DATE date;
    LONG status;
    double wantUnit, wantFactor;
  } cases[] = {
      // The services of the built-in test invoices (04 under UVG, 05 and 06 under KVG).
      {enUVG, "2734976", 1.0, 9.0, 1.0, Today(), 0, 9.0, 1.0},
      {enKVG, "2734976", -1.0, 9.0, 1.0, Today() - 3, 0, 9.0, 1.0},
      {enKVG, "2734976", 1.0, 9.0, 1.0, Today() - 3 + 0.000000001, 0, 9.0, 1.0},
      // No price given: the list price and value 1.
      {enKVG, "2734976", 2.0, 0, 0, Today() + 0.75, 0, 9.35, 1.0},
      {enKVG, "7680510000016", 1.0, 0, 0, Today(), 0, 19.25, 1.0},
      {enKVG, "07680510000016", 1.0, 0, 0.9, Today(), 0, 19.25, 0.9},
      // A non-SL drug counts as outside the list under KVG only.
      {enKVG, "1762453", 1.0, 0, 0, Today(), -100, 4.95, 1.0},
      {enUVG, "1762453", 1.0, 0, 0, Today(), 0, 4.95, 1.0},
      // Above the SL price: only KVG binds the price.
      {enUVG, "2734976", 1.0, 12.0, 0, Today(), 0, 12.0, 1.0},
      // Unknown, or no longer on the list: outside the list with the given values.
      {enKVG, "1234567", 1.0, 5.0, 0, Today(), -100, 5.0, 1.0},
      {enKVG, "7634567890120", 1.0, 0, 0, Today(), -100, 0, 1.0},
      {enKVG, "2756319", 1.0, 0, 0, Today(), -100, 0, 1.0},
      {enKVG, "2756319", 1.0, 0, 0, tariff::MakeDate(2019, 6, 1), 0, 24.50, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The law is set on the component after the session was created, and the session must follow
    // it on its next call.
    Context(c.law);
    const Result r = Validate(c.code, c.quantity, c.unit, c.factor, c.date);
    EXPECT_EQ(r.hr, S_OK) << AbortOf(session_, kSessionAbort);
    EXPECT_EQ(r.status, c.status);
    EXPECT_DOUBLE_EQ(r.unit, c.wantUnit);
    EXPECT_DOUBLE_EQ(r.factor, c.wantFactor);
  }
}

TEST_F(RostivaTest, RefusesWithCodeAndTextInTheMessageLanguage) {
  ASSERT_EQ(Open(), S_OK);
  Context(enKVG);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row breaks one rule under KVG. The check digit of 7634567890123 works out as follows: the
  // first twelve digits weighted 1 and 3 in turn give 32 + 3 * 26 = 110, already a multiple of 10,
  // so the last digit should be 0 and not 3.
  const struct {
    const char* code;
    double quantity, unit;
    LONG result;
    const char* de;
    const char* fr;
  } cases[] = {
      {"-7634567890123", 1, 9, 2202, "'-7634567890123' ist weder ein Pharmacode",
       "n'est ni un pharmacode"},
      {"27349761", 1, 9, 2202, "weder ein Pharmacode", "ni un pharmacode"},
      {"273497a", 1, 9, 2202, "weder ein Pharmacode", "ni un pharmacode"},
      {nullptr, 1, 9, 2202, "Medikamentencode ''", "médicament ''"},
      {"7634567890123", 1, 9, 2203, "GTIN 7634567890123 ist falsch (richtig wäre 0)",
       "(il devrait être 0)"},
      {"2734976", nan, 9, 2204, "keine gültige Zahl", "pas un nombre valable"},
      {"2734976", 1, INFINITY, 2204, "keine gültige Zahl", "pas un nombre valable"},
      {"2734976", 0, 9, 2205, "Menge des Medikaments 2734976 ist 0", "2734976 est 0"},
      {"2734976", 1, -9, 2206, "Preis (-9)", "prix (-9)"},
      {"2734976", 1, 9.36, 2207, "Preis 9.36 des Medikaments 2734976 (Aspégic",
       "dépasse le prix de la liste des spécialités de 9.35"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.de);
    for (LanguageType language : {enGerman, enFrench}) {
      // The language changes on the open component, and the existing session must use it for its
      // next message without a new open.
      ASSERT_EQ(CallSlot(component_, kMessageLanguage, language), S_OK);
      const Result r = Validate(c.code, c.quantity, c.unit);
      // The refusal codes are positive, so the SUCCEEDED macro would take them for success. Only a
      // comparison with S_OK tells a refusal apart.
      EXPECT_EQ(r.hr, c.result);
      EXPECT_EQ(r.status, c.result);
      // The price is 0 after a refusal even though most rows passed one in.
      EXPECT_EQ(r.unit, 0);
      const std::string text = AbortOf(session_, kSessionAbort);
      // Searching backwards from position 0 can only match at the start, so this checks that the
      // text begins with the name and the code.
      EXPECT_EQ(text.rfind("Rostiva " + std::to_string(c.result), 0), 0u) << text;
      EXPECT_NE(text.find(language == enGerman ? c.de : c.fr), std::string::npos) << text;
    }
  }
}

TEST_F(RostivaTest, IgnoredServicesPassUncheckedOutsideTheList) {
  ASSERT_EQ(Open(), S_OK);
  // The refusal test gets 2202 for this same code. With enYes it passes with status -100 and keeps
  // the given price of 9.
  const Result r = Validate("-7634567890123", 1, 9, 1, Today(), enYes);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.status, -100);
  EXPECT_DOUBLE_EQ(r.unit, 9.0);
}

TEST_F(RostivaTest, ContextRefusesAnUnknownLaw) {
  ASSERT_EQ(Open(enItalian), S_OK);
  // Starts as VARIANT_TRUE so that the refusal has to write VARIANT_FALSE.
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(CallSlot(component_, kContext, enZH, static_cast<LawType>(9), LONG{0}, &ok), 2208);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(AbortOf(component_, kAbort), "Rostiva 2208: la legge 9 è sconosciuta.");
  // A request without a law block yet passes -1: taken as KVG.
  EXPECT_EQ(CallSlot(component_, kContext, enZH, static_cast<LawType>(-1), LONG{0}, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST_F(RostivaTest, SessionOutlivesTheComponentAndChecksItsPointers) {
  ASSERT_EQ(Open(), S_OK);
  // Gives up the test's reference to the component. The session must keep the drug list usable on
  // its own from here on.
  Release(component_);
  component_ = nullptr;
  EXPECT_EQ(Validate("2734976", 1).hr, S_OK);
  // A known code, so that E_POINTER can only come from the null status pointer.
  Text code("2734976");
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(CallSlot(session_, kValidate, static_cast<LONG*>(nullptr), static_cast<BSTR>(code), 1.0,
                     0.0, 0.0, Today(), enNo, LONG{0}, &ok),
            E_POINTER);
  EXPECT_EQ(CallSlot(session_, kUnit, static_cast<double*>(nullptr)), E_POINTER);
}

}  // namespace
