// The registry script interpreter.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com_servers/test_server.hpp"
#include "com_test_support.hpp"
#include "comrt/comdef.hpp"
#include "comrt/registrar.hpp"

namespace {

using Lines = std::vector<std::string>;

// Runs registry scripts against a private store and compares the resulting keys and values as
// lines of text. RunRegistryScript fills in the %NAME% variables and works in the direction its
// flag gives: true registers, false unregisters. The tests list the store after each run with
// classes() or comtest::tree. Broken scripts are checked through the message they return and the
// thread's error info, and the last test reaches the same interpreter through the exports of a
// loaded server.
constexpr const char* kScript = R"(HKCR
{
  Sample.Thing.1 = s 'Sample Class'
  {
    CLSID = s '{2034F536-4F96-494C-97C7-6CF181E397C2}'
  }
  Sample.Thing = s 'Sample Class'
  {
    CLSID = s '{2034F536-4F96-494C-97C7-6CF181E397C2}'
    CurVer = s 'Sample.Thing.1'
  }
  NoRemove CLSID
  {
    ForceRemove {2034F536-4F96-494C-97C7-6CF181E397C2} = s 'Sample Class'
    {
      ProgID = s 'Sample.Thing.1'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{9CF655C1-DFF2-4E41-AAF2-B70EF8692AB6}'
    }
  }
}
HKEY_LOCAL_MACHINE
{
  NoRemove SOFTWARE
  {
    Sample
    {
      val Count = d '16'
      val Mask = d '0x10'
      val Quote = s 'it''s 100%% done'
    }
  }
}
)";

const std::string kKey = "{2034F536-4F96-494C-97C7-6CF181E397C2}";

// The lists are compared element by element, so order matters: a key, then its values, then its
// sub-keys depth first. A default value has an empty name, which is why nothing stands between "|"
// and "=s:". The module argument is the text expected where the script says %MODULE%.
Lines expected_classes(const std::string& module) {
  return {
      "CLSID",
      "CLSID\\" + kKey,
      "CLSID\\" + kKey + "|=s:Sample Class",
      "CLSID\\" + kKey + "\\InprocServer32",
      "CLSID\\" + kKey + "\\InprocServer32|=s:" + module,
      "CLSID\\" + kKey + "\\InprocServer32|ThreadingModel=s:Apartment",
      "CLSID\\" + kKey + "\\ProgID",
      "CLSID\\" + kKey + "\\ProgID|=s:Sample.Thing.1",
      "CLSID\\" + kKey + "\\Programmable",
      "CLSID\\" + kKey + "\\TypeLib",
      "CLSID\\" + kKey + "\\TypeLib|=s:{9CF655C1-DFF2-4E41-AAF2-B70EF8692AB6}",
      "Sample.Thing",
      "Sample.Thing|=s:Sample Class",
      "Sample.Thing\\CLSID",
      "Sample.Thing\\CLSID|=s:" + kKey,
      "Sample.Thing\\CurVer",
      "Sample.Thing\\CurVer|=s:Sample.Thing.1",
      "Sample.Thing.1",
      "Sample.Thing.1|=s:Sample Class",
      "Sample.Thing.1\\CLSID",
      "Sample.Thing.1\\CLSID|=s:" + kKey,
  };
}

class Registrar : public comtest::TempStore {
 protected:
  // HKCR lists as a view of HKLM\SOFTWARE\Classes; list only what the
  // script touches.
  static Lines classes() { return comtest::tree(HKEY_CLASSES_ROOT, ""); }
};

// Registers twice over existing keys, then unregisters twice, and compares the tree after the runs
// that can change it. Keys that the script doesn't name must survive both directions, except below
// a ForceRemove key, which is emptied first.
TEST_F(Registrar, RegistersAndUnregistersExactlyTheScriptsKeys) {
  // A stale registration below the ForceRemove key, and someone else's
  // class and ProgID sub-key, which unregistration must keep.
  comtest::set_text(HKEY_CLASSES_ROOT, "CLSID\\" + kKey + "\\Stale", nullptr, "old");
  comtest::set_text(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000AA}", nullptr,
                    "Other Class");
  const std::string module = "/opt/o'brien/lib%sample.so";  // quote and % stay data
  const comrt::RegistryScriptVars vars = {{"MODULE", module}};

  ASSERT_EQ(comrt::RunRegistryScript(kScript, vars, true), S_OK);
  Lines want = expected_classes(module);
  // The foreign class's key sorts before the script's, as "{0" comes before "{2", so its two lines
  // go right after "CLSID" at positions 1 and 2.
  want.insert(want.begin() + 1, "CLSID\\{00000000-0000-0000-0000-0000000000AA}");
  want.insert(want.begin() + 2, "CLSID\\{00000000-0000-0000-0000-0000000000AA}|=s:Other Class");
  EXPECT_EQ(classes(), want) << "Stale is gone: ForceRemove replaced the key";
  // Decimal '16' and hex '0x10' give the same number. In quoted text a doubled quote becomes one
  // quote and %% becomes one percent sign.
  EXPECT_EQ(comtest::tree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sample"),
            (Lines{"|Count=d:16", "|Mask=d:16", "|Quote=s:it's 100% done"}));

  // Registering twice gives the same tree.
  ASSERT_EQ(comrt::RunRegistryScript(kScript, vars, true), S_OK);
  EXPECT_EQ(classes(), want);

  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing\\Extra", nullptr, "not ours");
  // Unregistering deletes CLSID and CurVer below Sample.Thing, but Extra is not in the script, so
  // the key stays and keeps its default value too. Sample.Thing.1 has no foreign sub-key and goes
  // completely.
  ASSERT_EQ(comrt::RunRegistryScript(kScript, vars, false), S_OK);
  EXPECT_EQ(classes(), (Lines{
                           "CLSID",
                           "CLSID\\{00000000-0000-0000-0000-0000000000AA}",
                           "CLSID\\{00000000-0000-0000-0000-0000000000AA}|=s:Other Class",
                           "Sample.Thing",
                           "Sample.Thing|=s:Sample Class",
                           "Sample.Thing\\Extra",
                           "Sample.Thing\\Extra|=s:not ours",
                       }))
      << "NoRemove CLSID kept; Sample.Thing kept for its foreign sub-key";
  EXPECT_TRUE(comtest::key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE"));
  // Sample held nothing but the script's values and is deleted; its parent stays because of
  // NoRemove.
  EXPECT_FALSE(comtest::key_exists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Sample"));

  // Unregistering what is not there succeeds.
  EXPECT_EQ(comrt::RunRegistryScript(kScript, vars, false), S_OK);
}

// The standard script of a class writes both ProgIDs and the class key, and
// a quote in its texts stays data; unregistering leaves nothing.
TEST_F(Registrar, StandardClassScriptRegistersTheClassAndBothProgIds) {
  GUID clsid{};
  ASSERT_TRUE(comrt::guid_from_string(std::string_view(kKey), &clsid));
  // Only the version-independent name is passed in; the script derives "Sample.Thing.1" from it.
  // The apostrophe would end a quoted text early, so it has to be escaped when the script is
  // built.
  const std::string script = comrt::StandardClassScript("Sample.Thing", "Sam's Class", clsid);
  const std::string module = "/opt/lib/sample.so";
  ASSERT_EQ(comrt::RunRegistryScript(script, {{"MODULE", module}}, true), S_OK);
  // Begins with "=s:" so that key + "|" + text forms the line of a default value.
  const std::string text = "=s:Sam's Class";
  EXPECT_EQ(classes(), (Lines{
                           "CLSID",
                           "CLSID\\" + kKey,
                           "CLSID\\" + kKey + "|" + text,
                           "CLSID\\" + kKey + "\\InprocServer32",
                           "CLSID\\" + kKey + "\\InprocServer32|=s:" + module,
                           "CLSID\\" + kKey + "\\InprocServer32|ThreadingModel=s:Apartment",
                           "CLSID\\" + kKey + "\\ProgID",
                           "CLSID\\" + kKey + "\\ProgID|=s:Sample.Thing.1",
                           "CLSID\\" + kKey + "\\VersionIndependentProgID",
                           "CLSID\\" + kKey + "\\VersionIndependentProgID|=s:Sample.Thing",
                           "Sample.Thing",
                           "Sample.Thing|" + text,
                           "Sample.Thing\\CLSID",
                           "Sample.Thing\\CLSID|=s:" + kKey,
                           "Sample.Thing\\CurVer",
                           "Sample.Thing\\CurVer|=s:Sample.Thing.1",
                           "Sample.Thing.1",
                           "Sample.Thing.1|" + text,
                           "Sample.Thing.1\\CLSID",
                           "Sample.Thing.1\\CLSID|=s:" + kKey,
                       }));
  ASSERT_EQ(comrt::RunRegistryScript(script, {{"MODULE", module}}, false), S_OK);
  // The CLSID key itself stays, since it is the shared parent of all classes.
  EXPECT_EQ(classes(), (Lines{"CLSID"}));
}

// Covers Delete, which removes a key with its whole subtree while registering, and val, which
// writes a named value without touching the others in its key.
TEST_F(Registrar, DeleteKeywordAndNamedValuesOnly) {
  comtest::set_text(HKEY_CURRENT_USER, "Software\\Old\\Deep", nullptr, "x");
  comtest::set_text(HKEY_CURRENT_USER, "Software\\Keep", "Foreign", "stays");
  const char* script = R"(HKCU { NoRemove Software {
      Delete Old
      NoRemove Keep { val Mine = s 'ours' }
  } })";
  ASSERT_EQ(comrt::RunRegistryScript(script, {}, true), S_OK);
  EXPECT_FALSE(comtest::key_exists(HKEY_CURRENT_USER, "Software\\Old"));
  EXPECT_EQ(comtest::tree(HKEY_CURRENT_USER, "Software\\Keep"),
            (Lines{"|Foreign=s:stays", "|Mine=s:ours"}));
  // Only Mine is removed. NoRemove keeps the Keep key, and Foreign stays because the script
  // doesn't name it.
  ASSERT_EQ(comrt::RunRegistryScript(script, {}, false), S_OK);
  EXPECT_EQ(comtest::tree(HKEY_CURRENT_USER, "Software\\Keep"), (Lines{"|Foreign=s:stays"}));
}

// Each case pairs a script with a part of the message it must produce. The first two parts include
// the line number, which shows that lines are counted from 1 across root blocks.
TEST_F(Registrar, RefusesBrokenScriptsWithoutTouchingTheStore) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"HKCR { Good = s 'x' }\nHKCR { Broken = s 'x' ", "line 2: '}' expected"},
      {"HKXX { }", "line 1: unknown root key 'HKXX'"},
      {"HKCR\n{\n  Key = s 'open\n}", "line 3: unterminated quoted text"},
      {"HKCR { Key = d 'twelve' }", "'twelve' is not a 32-bit number"},
      {"HKCR { Key = d '0x100000000' }", "is not a 32-bit number"},
      {"HKCR { Key = x 'y' }", "unknown value type 'x'"},
      {"HKCR { Key = s }", "quoted value expected"},
      {"HKCR { NoRemove ForceRemove Key }", "only one of"},
      {"HKCR { '' }", "empty key name"},
      {"HKCR { 'a\\b' }", "may not contain"},
      {"HKCR { val = s 'x' }", "value name expected"},
      {"HKCR { val Name s 'x' }", "'=' expected"},
      {"HKCR { Key = s '%NOPE%' }", "unknown variable %NOPE%"},
      {"HKCR { Key = s '50%' }", "without its closing"},
      {"HKCR Key", "'{' expected"},
      {"{ }", "a root key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string message;
    EXPECT_EQ(comrt::RunRegistryScript(c.script, {}, true, &message), DISP_E_EXCEPTION);
    // Searches for a part of the message, since the case texts leave out the line prefix or the
    // end.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    IErrorInfo* info = nullptr;
    // Reading also empties the thread's slot, so the next case can't pass on the error info of
    // this one.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    // Without a third argument the exception takes over the reference from GetErrorInfo, so there
    // is no Release here.
    _com_error e(DISP_E_EXCEPTION, info);
    EXPECT_EQ(comtest::narrow(e.Description()), message);
  }
  EXPECT_FALSE(comtest::key_exists(HKEY_CLASSES_ROOT, "Good")) << "nothing of a broken script";

  std::string deep = "HKCR {";
  // Opens two hundred levels and closes none, so the parser has to return an error from deep
  // nesting.
  for (int i = 0; i < 200; ++i) deep += " k {";
  EXPECT_EQ(comrt::ParseRegistryScript(deep, {}), DISP_E_EXCEPTION);
  EXPECT_EQ(comrt::ParseRegistryScript("", {}), S_OK) << "an empty script does nothing";
}

// Drives registration the way an installer would: loads the library, finds the exports by name and
// calls them. The path in the store must be that of the server library, not of this test program.
TEST_F(Registrar, ServerRegistersItselfWithItsOwnPath) {
  // RTLD_LOCAL keeps the server's symbols out of the global lookup, so the exports are reached
  // through this handle.
  void* lib = dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto reg = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(lib, "DllRegisterServer"));
  auto unreg = reinterpret_cast<LPFNREGISTERSERVER>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  const std::string key = "CLSID\\" + comrt::guid_to_string8(CLSID_ComTestObject);

  ASSERT_EQ(reg(), S_OK);
  EXPECT_EQ(comtest::tree(HKEY_CLASSES_ROOT, key + "\\InprocServer32"),
            (Lines{"|=s:" + std::filesystem::canonical(COM_TEST_SERVER).string(),
                   "|ThreadingModel=s:Apartment"}));
  // The ProgID lookup reads the keys the server has just written, which ties its script to the
  // CLSID in the shared header.
  GUID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"ComRuntimeTest.Object.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ComTestObject);

  ASSERT_EQ(unreg(), S_OK);
  // The class key and the ProgID are gone, while CLSID stays because the server's script marks it
  // NoRemove.
  EXPECT_FALSE(comtest::key_exists(HKEY_CLASSES_ROOT, key));
  EXPECT_FALSE(comtest::key_exists(HKEY_CLASSES_ROOT, kTestServerProgId));
  EXPECT_TRUE(comtest::key_exists(HKEY_CLASSES_ROOT, "CLSID"));
  // Comes last, because reg and unreg point into the library and must not be called once it is
  // unloaded.
  dlclose(lib);
}

}  // namespace
