#include "comrt/profile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comrt/win32.h"
#include "temp_dir.hpp"

namespace {

// Test paths are ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class Profile : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& content) {
    std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string get(const std::string& file, const char* section, const char* key,
                         const char* def = nullptr, DWORD size = 256) {
    std::vector<char> buf(size + 1, 'X');
    DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf.data(), n);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

const char kSample[] =
    "; settings of the print run\n"
    "[PRINT]\n"
    "  Template = patSummary  \n"
    "PREVIEW=0\n"
    "quoted=\"  spaced  \"\n"
    "single='x'\n"
    "mismatch=\"abc'\n"
    "empty=\n"
    "bare\n"
    ";PREVIEW=5\n"
    "[print]\n"
    "PREVIEW=9\n"
    "[ Other ]\n"
    "Key=v1\n"
    "key=v2\n";

std::string with_crlf(std::string s) {
  for (size_t i = 0; (i = s.find('\n', i)) != std::string::npos; i += 2) s.insert(i, "\r");
  return s;
}

TEST_F(Profile, ReadsValuesWhateverTheLineEndsAndCase) {
  const std::string variants[] = {kSample, with_crlf(kSample),
                                  "\xEF\xBB\xBF" + std::string(kSample)};
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  } cases[] = {
      {"PRINT", "Template", nullptr, "patSummary"},
      {"print", "TEMPLATE", nullptr, "patSummary"},
      {" Print ", "preview", nullptr, "0"},  // the first of equal sections counts
      {"PRINT", "quoted", nullptr, "  spaced  "},
      {"PRINT", "single", nullptr, "x"},
      {"PRINT", "mismatch", nullptr, "\"abc'"},
      {"PRINT", "empty", "dflt", ""},
      {"PRINT", "bare", "dflt", ""},
      {"PRINT", ";PREVIEW", "dflt", "dflt"},
      {"PRINT", "missing", "dflt  ", "dflt"},  // trailing blanks of the default go
      {"PRINT", "missing", nullptr, ""},
      {"Other", "KEY", nullptr, "v1"},
      {"Nothing", "Key", "d", "d"},
  };
  int n = 0;
  for (const std::string& content : variants) {
    std::string file = put("sample" + std::to_string(n++) + ".ini", content);
    for (const Case& c : cases)
      EXPECT_EQ(get(file, c.section, c.key, c.def), c.expected)
          << "variant " << n << ": " << c.section << "/" << c.key;
  }
  EXPECT_EQ(get(dir_.file("absent.ini"), "PRINT", "Template", "none"), "none");
  EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST_F(Profile, ListsAndTheirTruncation) {
  std::string file = put("lists.ini", "[a]\nx=1\nyy=2\nzzz=3\nYY=4\n[bb]\n[A]\nq=1\n[c]\n");
  struct Case {
    const char* section;  // null: section names
    DWORD size;
    std::string expected;  // the buffer up to the returned length plus one zero
    DWORD result;
  } cases[] = {
      {nullptr, 100, std::string("a\0bb\0c\0\0", 8), 7},
      {"A", 100, std::string("x\0yy\0zzz\0\0", 10), 9},
      {"a", 10, std::string("x\0yy\0zzz\0\0", 10), 9},
      {"a", 9, std::string("x\0yy\0zz\0\0", 9), 7},  // cut: size - 2
      {"a", 2, std::string("\0\0", 2), 0},
      {"bb", 10, std::string("\0\0", 2), 0},
      {"none", 10, std::string("\0\0", 2), 0},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.size, 'X');
    DWORD n = c.section ? GetPrivateProfileStringA(c.section, nullptr, "ignored", buf.data(),
                                                   c.size, file.c_str())
                        : GetPrivateProfileSectionNamesA(buf.data(), c.size, file.c_str());
    EXPECT_EQ(n, c.result) << (c.section ? c.section : "(names)") << " size " << c.size;
    EXPECT_EQ(std::string(buf.data(), c.expected.size()), c.expected)
        << (c.section ? c.section : "(names)") << " size " << c.size;
  }

  std::vector<char> buf(64);
  DWORD n = GetPrivateProfileSectionA("A", buf.data(), 64, file.c_str());
  EXPECT_EQ(std::string(buf.data(), n + 1), std::string("x=1\0yy=2\0zzz=3\0YY=4\0\0", 21));
  n = GetPrivateProfileSectionA("a", buf.data(), 8, file.c_str());
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(buf.data(), 8), std::string("x=1\0yy\0\0", 8));
}

TEST_F(Profile, ValuesAreCutOnlyByTheBuffer) {
  std::string longer(100000, 'v');
  std::string file = put("long.ini", "[s]\nshort=abcdef\nlong=" + longer + "\nafter=1\n");
  EXPECT_EQ(get(file, "s", "short", nullptr, 4), "abc");
  EXPECT_EQ(get(file, "s", "short", nullptr, 6), "abcde");  // size - 1
  EXPECT_EQ(get(file, "s", "short", nullptr, 7), "abcdef");
  EXPECT_EQ(get(file, "s", "long", nullptr, 200000), longer);
  EXPECT_EQ(get(file, "s", "after"), "1");
  char one[1] = {'X'};
  EXPECT_EQ(GetPrivateProfileStringA("s", "short", nullptr, one, 1, file.c_str()), 0u);
  EXPECT_EQ(one[0], '\0');
}

TEST_F(Profile, IntegersReadTheLeadingNumber) {
  std::string file = put("int.ini",
                         "[n]\na=42\nb=-17\nc=+5\nd=12abc\ne=abc\nf=\ng=99999999999\n"
                         "h=-99999999999\ni=\"7\"\nj= 8 \nk=0x10\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {
      {"a", 42},      {"B", -17},     {"c", 5}, {"d", 12}, {"e", 0}, {"f", -3},
      {"g", INT_MAX}, {"h", INT_MIN}, {"i", 7}, {"j", 8},  {"k", 0}, {"zz", -3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("N", c.key, -3, file.c_str())), c.expected)
        << c.key;
  EXPECT_EQ(GetPrivateProfileIntW(u"n", u"A", -3, wide(file).c_str()), 42u);
}

TEST_F(Profile, WritingChangesOnlyWhatItMust) {
  std::string file = put("w.ini",
                         "; head comment\r\n"
                         "[PRINT]\r\n"
                         "Template = old ; not a comment\r\n"
                         "; inner comment\r\n"
                         "PREVIEW=1\r\n"
                         "\r\n"
                         "[Other]\r\n"
                         "k=v");
  ASSERT_TRUE(WritePrivateProfileStringA("print", "TEMPLATE", "new", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("PRINT", "DESIGNER", "0", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "k2", "v2", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Fresh", "a", "b", file.c_str()));
  EXPECT_EQ(slurp(file),
            "; head comment\r\n"
            "[PRINT]\r\n"
            "Template=new\r\n"
            "; inner comment\r\n"
            "PREVIEW=1\r\n"
            "DESIGNER=0\r\n"
            "\r\n"
            "[Other]\r\n"
            "k=v\r\n"
            "k2=v2\r\n"
            "\r\n"
            "[Fresh]\r\n"
            "a=b\r\n");

  ASSERT_TRUE(WritePrivateProfileStringA("PRINT", "preview", nullptr, file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("other", nullptr, nullptr, file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Gone", "x", nullptr, file.c_str()));
  EXPECT_EQ(slurp(file),
            "; head comment\r\n"
            "[PRINT]\r\n"
            "Template=new\r\n"
            "; inner comment\r\n"
            "DESIGNER=0\r\n"
            "\r\n"
            "[Fresh]\r\n"
            "a=b\r\n");
  EXPECT_EQ(files(), std::vector<std::string>{"w.ini"});  // no temporary file left

  // Deleting from a file that does not exist makes none.
  ASSERT_TRUE(WritePrivateProfileStringA("s", nullptr, nullptr, dir_.file("none.ini").c_str()));
  EXPECT_EQ(files(), std::vector<std::string>{"w.ini"});
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", dir_.file("no/such/dir.ini").c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_PATH_NOT_FOUND});
}

TEST_F(Profile, WholeSectionsAreReplaced) {
  std::string file = put("s.ini", "[PrinterSetup]\nDevice=PDF\nOld=1\n\n[WS1]\nDevice=Q1\n");
  ASSERT_TRUE(WritePrivateProfileSectionA("printersetup", "Device=Q2\0Copies=2\0", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileSectionA("WS2", "Device=Q3\0", file.c_str()));
  EXPECT_EQ(slurp(file),
            "[PrinterSetup]\nDevice=Q2\nCopies=2\n\n[WS1]\nDevice=Q1\n\n[WS2]\nDevice=Q3\n");
  ASSERT_TRUE(WritePrivateProfileSectionA("ws1", nullptr, file.c_str()));
  EXPECT_EQ(slurp(file), "[PrinterSetup]\nDevice=Q2\nCopies=2\n\n[WS2]\nDevice=Q3\n");
  EXPECT_FALSE(WritePrivateProfileSectionA("WS2", "a=1\0b=2\nc=3\0", file.c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(Profile, LineBreaksCannotAddLines) {
  const std::string before = "[s]\nk=v\n";
  std::string file = put("inject.ini", before);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"s", "k", "v\n[evil]\nx=1"}, {"s", "k", "v\r"},         {"s", "k\nx", "v"},
      {"s\r\n[t]", "k", "v"},       {"s\n", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str()));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  }
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"a\u000Ab", wide(file).c_str()));
  EXPECT_EQ(slurp(file), before);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(Profile, RewriteKeepsModeAndLinkNewFileFollowsUmask) {
  std::string file = put("mode.ini", "[s]\nk=v\n");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "w", file.c_str()));
  EXPECT_EQ(mode_of(file), 0640u);

  std::string link = dir_.file("link.ini");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "x", link.c_str()));
  EXPECT_TRUE(S_ISLNK([&] {
    struct stat st {};
    lstat(link.c_str(), &st);
    return st.st_mode;
  }()));
  EXPECT_EQ(get(file, "s", "k"), "x");

  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    mode_t old = umask(mask);
    std::string fresh = dir_.file("fresh" + std::to_string(mask) + ".ini");
    bool ok = WritePrivateProfileStringA("s", "k", "v", fresh.c_str());
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(fresh), 0644u & ~mask);
    EXPECT_EQ(slurp(fresh), "[s]\nk=v\n");
  }
  // A name with backslashes names the same folders.
  std::string dos = dir_.path() + "\\fresh18.ini";
  EXPECT_EQ(get(dos, "S", "K"), "v");
}

TEST_F(Profile, WideFormsDecodeAndKeepTheFileEncoding) {
  std::string utf8 = put("utf8.ini", "\xEF\xBB\xBF[Größe]\nÄrzte=Zürich\n");
  std::string ansi = put("ansi.ini",
                         "[Gr\xF6\xDF"
                         "e]\n\xC4rzte=Z\xFCrich\n");
  for (const std::string& file : {utf8, ansi}) {
    char16_t buf[32];
    DWORD n = GetPrivateProfileStringW(u"GRÖßE", u"ärzte", nullptr, buf, 32, wide(file).c_str());
    EXPECT_EQ(std::u16string(buf, n), u"Zürich") << file;
    ASSERT_TRUE(WritePrivateProfileStringW(u"größe", u"Ort", u"Bülach", wide(file).c_str()));
  }
  EXPECT_EQ(slurp(utf8), "\xEF\xBB\xBF[Größe]\nÄrzte=Zürich\nOrt=Bülach\n");
  EXPECT_EQ(slurp(ansi),
            "[Gr\xF6\xDF"
            "e]\n\xC4rzte=Z\xFCrich\nOrt=B\xFClach\n");
  // The A forms see the bytes as they are.
  EXPECT_EQ(get(ansi,
                "Gr\xF6\xDF"
                "e",
                "Ort"),
            "B\xFClach");

  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"Ω", wide(ansi).c_str()));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
  std::string fresh = dir_.file("fresh.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"Ω €", wide(fresh).c_str()));
  EXPECT_EQ(slurp(fresh), "[s]\nk=Ω €\n");
}

// Writers in several processes, each setting keys of its own in one file:
// every writer reads the file as the last one left it, so no key is lost.
// A file that does not exist yet is made by one of them, not overwritten by
// another.
// While a read scope lives, the thread's lookups read each file once: a
// change made behind the profile's back (as by another process) is read by
// the next scope, a change this process writes to any profile file at once,
// and a file refused at its first lookup stays refused. Scopes nest.
TEST_F(Profile, AReadScopeReadsEachFileOnceUntilThisProcessWrites) {
  const std::string file = put("run.ini", "[A]\nk=1\n");
  const std::string other = put("other.ini", "[B]\nx=0\n");
  const auto change = [&](const char* text) { std::ofstream(file, std::ios::binary) << text; };
  {
    const comrt::ProfileReadScope scope;
    EXPECT_EQ(get(file, "A", "k"), "1");
    change("[A]\nk=2\n");
    EXPECT_EQ(get(file, "A", "k"), "1");
    EXPECT_EQ(GetPrivateProfileIntA("A", "k", 0, file.c_str()), 1u);
    ASSERT_TRUE(WritePrivateProfileStringA("B", "x", "1", other.c_str()));
    EXPECT_EQ(get(file, "A", "k"), "2");
    { const comrt::ProfileReadScope inner; }
    change("[A]\nk=3\n");
    EXPECT_EQ(get(file, "A", "k"), "2");
  }
  EXPECT_EQ(get(file, "A", "k"), "3");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  {
    const comrt::ProfileReadScope scope;
    EXPECT_EQ(get(file, "A", "k", "refused"), "refused");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(get(file, "A", "k", "refused"), "refused");
  }
  EXPECT_EQ(get(file, "A", "k"), "3");
}

TEST_F(Profile, ConcurrentWritersInSeveralProcessesKeepEveryKey) {
  constexpr int kWriters = 4;
  constexpr int kKeys = 60;
  const std::string file = dir_.file("shared.ini");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(98);
      int failures = 0;
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
        const std::string section = k % 2 ? "odd" : "even";
        if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), key.c_str(), file.c_str()))
          ++failures;
      }
      _exit(failures > 97 ? 97 : failures);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // all writers start at once
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  int missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "w" + std::to_string(w) + "k" + std::to_string(k);
      if (get(file, k % 2 ? "odd" : "even", key.c_str()) != key) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
  // No temporary file is left behind.
  EXPECT_EQ(files(), std::vector<std::string>{"shared.ini"});
}

}  // namespace
