// The version block of our files and the version mapping of the system
// information.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/CFileVersionInfo.h"
#include "common/SystemInfo.h"
#include "logs_test_util.h"

namespace {

TEST(Version, BlockOfALibraryIsReadFromItsFile) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(LOGS_VERSION_FIXTURE));
  const VS_FIXEDFILEINFO& fixed = info.GetFixedInfo();
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x0000000Cu);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00040001u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00020003u);
  // Type 2 is a dynamic library; the program opened in the next test reports 1, an application.
  EXPECT_EQ(fixed.dwFileType, 2u);
  EXPECT_EQ(info.GetLanguage(), 0x0409);
  EXPECT_EQ(info.GetCodePage(), 1200);

  EXPECT_EQ(info.GetString("FileVersion"), CBstrEx(u"4.00.012"));
  EXPECT_EQ(info.GetString("FileDescription"), CBstrEx(u"Corvanta ATL Module"));
  EXPECT_EQ(info.GetString("ProductName"), CBstrEx(u"Corvanta 4.00"));
  EXPECT_EQ(info.GetString("Comments"), CBstrEx(u"quotes \" and \\ backslash, Gr\u00FC\u00DFe"));
  EXPECT_TRUE(info.GetString("InternalName").IsEmpty());

  std::string value;
  // The path names the string table by language and code page in hexadecimal: 0x0409, then 0x04B0,
  // which is 1200. Another language's table does not fall back to this one, and Translation holds
  // binary numbers, so it is not answered as a string.
  EXPECT_TRUE(info.QueryString("\\StringFileInfo\\040904B0\\ProductName", value));
  EXPECT_EQ(value, "Corvanta 4.00");
  EXPECT_FALSE(info.QueryString("\\StringFileInfo\\080704b0\\ProductName", value));
  EXPECT_FALSE(info.QueryString("\\VarFileInfo\\Translation", value));
}

TEST(Version, BlockOfALoadedProgramByItsName) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open("common_logs_tests"));
  EXPECT_EQ(info.GetFixedInfo().dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info.GetFixedInfo().dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(info.GetFixedInfo().dwFileType, 1u);
  EXPECT_TRUE(info.GetString("FileVersion").IsEmpty());
}

TEST(Version, FilesWithoutABlock) {
  logs_test::TempFolder folder;
  const std::string fixture = LOGS_VERSION_FIXTURE;
  std::string bytes = logs_test::ReadFile(fixture);
  // The cuts below need a file of some length: size() - 64 would wrap round on a shorter one.
  ASSERT_GT(bytes.size(), 4096u);

  struct Case {
    const char* name;
    std::string content;
  };
  // Eight bytes of 0x7F give an offset that is huge yet still positive when read as a signed
  // 64-bit number.
  std::string wrongOffset = bytes;
  // e_shoff of a 64-bit header, pointed far past the end.
  for (int i = 0; i < 8; ++i) wrongOffset[0x28 + i] = '\x7F';
  const Case cases[] = {
      {"not ELF", "plain text, no ELF file"},
      {"empty", ""},
      {"cut short", bytes.substr(0, 200)},
      {"section table beyond the end", wrongOffset},
      {"section table cut off", bytes.substr(0, bytes.size() - 64)},
  };
  // One object serves all the cases and starts with a good block loaded, so a failed Open that
  // kept old data would be noticed.
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(fixture));
  for (const Case& c : cases) {
    const std::string path = folder.file("bad.so");
    logs_test::WriteFile(path, c.content);
    EXPECT_FALSE(info.Open(path)) << c.name;
    // Nothing of the file read before stays readable.
    EXPECT_TRUE(info.GetString("FileVersion").IsEmpty()) << c.name;
    // 1252 is the answer with no block loaded; the fixture's own code page is 1200.
    EXPECT_EQ(info.GetCodePage(), 1252) << c.name;
  }
  EXPECT_FALSE(info.Open("no-such-module.so"));
  EXPECT_FALSE(info.Open(folder.path()));
  EXPECT_FALSE(info.Open(std::string(CORVANTA_BIN_DIR) + "/libcomrt.so"));
}

TEST(Version, OsVersionMapping) {
  struct Case {
    DWORD platform, major, minor, build;
    const char* servicePack;
    const char* productType;
    const char* name;
    const char* version;
  };
  using F = OsVersionFacts;
  // Build 0x0A280A28 must print as 2600, which is 0x0A28: just 16 bits of it count. WINNT and
  // WinNT both give Professional, so case does not matter. Without a service pack the version
  // still ends in a blank, as in "3.51.1057 ", and the 9x rows leave it empty.
  const Case cases[] = {
      {F::Win32s, 3, 10, 0, "", "", "Win32s", ""},
      {F::Windows9x, 4, 0, 950, " C", "", "Windows 95 OSR2", ""},
      {F::Windows9x, 4, 0, 950, " B", "", "Windows 95 OSR2", ""},
      {F::Windows9x, 4, 0, 950, " A", "", "Windows 95", ""},
      {F::Windows9x, 4, 10, 2222, " A", "", "Windows 98 SE", ""},
      {F::Windows9x, 4, 10, 1998, "", "", "Windows 98", ""},
      {F::Windows9x, 4, 90, 3000, "", "", "Windows Me", ""},
      {F::Windows9x, 4, 20, 0, "", "", "", ""},
      {F::Windows9x, 5, 0, 0, "", "", "", ""},
      {F::WindowsNT, 4, 0, 1381, "Service Pack 6", "WinNT", "Windows NT Professional",
       "4.0.1381 Service Pack 6"},
      {F::WindowsNT, 3, 51, 1057, "", "", "Windows NT", "3.51.1057 "},
      {F::WindowsNT, 5, 0, 2195, "Service Pack 4", "ServerNT", "Windows 2000 Advanced Server",
       "5.0.2195 Service Pack 4"},
      {F::WindowsNT, 5, 1, 0x0A280A28, "Service Pack 3", "WINNT", "Windows XP Professional",
       "5.1.2600 Service Pack 3"},
      {F::WindowsNT, 6, 0, 6002, "Service Pack 2", "LanmanNT", "Windows Vista Server",
       "6.0.6002 Service Pack 2"},
      {F::WindowsNT, 6, 1, 7601, "Service Pack 1", "WinNT", " Professional",
       "6.1.7601 Service Pack 1"},
      {F::WindowsNT, 10, 0, 19045, "", "", "", "10.0.19045 "},
      {F::Linux, 6, 1, 0, "6.1.0-18-amd64", "", "Linux", "6.1.0 6.1.0-18-amd64"},
  };
  for (const Case& c : cases) {
    OsVersionFacts facts;
    facts.platform = c.platform;
    facts.major = c.major;
    facts.minor = c.minor;
    facts.build = c.build;
    facts.servicePack = c.servicePack;
    facts.productType = c.productType;
    // Set for the Windows rows too, which shows that their names do not come from it.
    facts.systemName = "Linux";
    // Both start non-empty, so the rows that expect "" prove that the mapping clears what it was
    // given.
    std::string name = "x", version = "y";
    MapOsVersion(facts, name, version);
    EXPECT_EQ(name, c.name) << c.major << "." << c.minor;
    EXPECT_EQ(version, c.version) << c.major << "." << c.minor;
  }
}

// The expected text is built from the facts just read, not from fixed numbers, so the test holds
// on whichever kernel runs it.
TEST(Version, RunningKernel) {
  const OsVersionFacts facts = ReadRunningOsVersion();
  EXPECT_EQ(facts.platform, OsVersionFacts::Linux);
  EXPECT_EQ(facts.systemName, "Linux");
  std::string name, version;
  GetWindowsVersion(name, version);
  EXPECT_EQ(name, "Linux");
  EXPECT_TRUE(version.starts_with(std::to_string(facts.major) + "." + std::to_string(facts.minor)));
  EXPECT_TRUE(version.ends_with(" " + facts.servicePack));
}

TEST(Version, FileStatusText) {
  logs_test::TempFolder folder;
  std::string missing = folder.file("No/Such.DLL");
  std::string lowered = missing;
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(GetFileStatusText(missing), "#" + lowered + "#ERR#");
  // The lowering must happen on a copy; the caller's string keeps its capitals.
  EXPECT_EQ(missing, folder.file("No/Such.DLL"));
}

}  // namespace
