// The size-limited log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "common/CLogFile.h"
#include "logs_test_util.h"

namespace {

using logs_test::ReadFile;
using logs_test::WriteFile;

const std::string kHeader =
    "#\t<MAX_SIZE=1000>\t<REORG_SIZE=50>\n"
    "#\n"
    "# first line: maximum Size in KB, reorg Size in KB\n"
    "#\n"
    "#\n"
    "#" +
    std::string(253, '-') + "\n";

class LogFile : public ::testing::Test {
 protected:
  logs_test::TempFolder folder_;
  CBstrEx PathOf(const std::string& name) { return CBstrEx::FromUtf8(folder_.file(name)); }
};

TEST_F(LogFile, ConstructorLimits) {
  struct Case {
    LONG maxKB, keepKB;
    LONG maxBytes, keepBytes;
  };
  const Case cases[] = {
      {0, 0, 1000 * 1024, 50 * 1024},  {10, 20, 1000 * 1024, 50 * 1024},
      {20, 10, 20 * 1024, 10 * 1024},  {10, 0, 10 * 1024, 0},
      {0, 10, 1000 * 1024, 50 * 1024}, {-5, -10, -5 * 1024, -10 * 1024},
      {3000000, 10, INT32_MAX, 10240},
  };
  for (const Case& c : cases) {
    CLogFile log(PathOf("x.txt"), c.maxKB, c.keepKB);
    EXPECT_EQ(log.GetMaxSize(), c.maxBytes) << c.maxKB << "/" << c.keepKB;
    EXPECT_EQ(log.GetReorgSize(), c.keepBytes) << c.maxKB << "/" << c.keepKB;
    EXPECT_EQ(log.GetNewline(), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.file("x.txt")));
}

TEST_F(LogFile, FirstWriteGivesHeaderThenText) {
  const std::string path = folder_.file("debug.txt");
  {
    CLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
    EXPECT_EQ(log.Write("first"), 1);
    EXPECT_EQ(log.Write("Gr\xFC\xDF"
                        "e"),
              1);
  }
  EXPECT_EQ(ReadFile(path), kHeader +
                                "first\nGr\xC3\xBC\xC3\x9F"
                                "e\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing file gets no second header.
  CLogFile again(CBstrEx::FromUtf8(path), 1000, 50);
  again.SetNewline(0);
  again.Write("a");
  again.Write("b");
  EXPECT_EQ(ReadFile(path), kHeader +
                                "first\nGr\xC3\xBC\xC3\x9F"
                                "e\nab");
}

// A held run's entries are in the file, in their order and whole, when the
// hold ends (nested holds at the outermost end), and a run that took the
// log over its maximum cuts it back then, keeping its last entries.
TEST_F(LogFile, AHeldRunIsInTheFileWhenItEndsAndCutBackThen) {
  const std::string path = folder_.file("held.txt");
  CLogFile log(CBstrEx::FromUtf8(path), 4, 1);
  std::string expected = kHeader;
  expected.replace(expected.find("1000"), 4, "4").replace(expected.find("=50"), 3, "=1");
  {
    const CLogFile::Held held(&log);
    {
      const CLogFile::Held inner(&log);
      EXPECT_EQ(log.Write("first"), 1);
    }
    EXPECT_EQ(log.Write("second"), 1);
  }
  EXPECT_EQ(ReadFile(path), expected + "first\nsecond\n");

  const std::string padding(70, '.');
  {
    const CLogFile::Held held(&log);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(log.Write("entry " + std::to_string(i) + padding), 1);
  }
  const std::string text = ReadFile(path);
  EXPECT_LE(text.size(), 4u * 1024);
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  const std::string last = "entry 99" + padding + "\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Whole lines only after the header.
  std::istringstream lines(text.substr(expected.size()));
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(std::regex_match(line, std::regex("entry [0-9]+\\.{70}"))) << line;
}

// A log of ours made beforehand readable by others (0644, or 0666 under
// another umask), or with a second name, is replaced by a private copy of
// itself when it is opened: it keeps what it held, and whoever opened the
// old file meanwhile reads nothing more of it.
TEST_F(LogFile, AnExistingLogOthersCouldReadIsReplacedByAPrivateCopy) {
  for (mode_t before : {mode_t{0644}, mode_t{0666}, mode_t{0640}, mode_t{0600}}) {
    const std::string path = folder_.file("open.txt");
    const std::string second = folder_.file("second.txt");
    WriteFile(path, kHeader + "kept\n");
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    // The private one gets a second name instead.
    if (before == 0600) std::filesystem::create_hard_link(path, second);
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
      CLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
      EXPECT_EQ(log.Write("added"), 1);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << before;
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadFile(path), kHeader + "kept\nadded\n");
    std::string old(4096, '\0');
    const ssize_t got = ::read(reader, old.data(), old.size());
    ::close(reader);
    EXPECT_EQ(old.substr(0, got > 0 ? static_cast<size_t>(got) : 0), kHeader + "kept\n");
    if (before == 0600) {
      EXPECT_EQ(ReadFile(second), kHeader + "kept\n");
      std::filesystem::remove(second);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.file("open.tmp")));
  }
}

TEST_F(LogFile, LongTextIsCutAt1023Characters) {
  const std::string path = folder_.file("cut.txt");
  CLogFile log(CBstrEx::FromUtf8(path), 0, 0);
  log.Write(std::string(2000, 'x'));
  // Non-ASCII characters count once, however many UTF-8 bytes they take.
  log.Write(std::string(1022, 'y') + "\xE4\xE4\xE4");
  // A UTF-8 text is cut at 1023 bytes, never inside a character.
  log.Write(std::string(1021, 'z') + "ää");
  EXPECT_EQ(ReadFile(path), kHeader + std::string(1023, 'x') + "\n" + std::string(1022, 'y') +
                                "\xC3\xA4\n" + std::string(1021, 'z') + "ä\n");
}

// A log whose folder is missing goes to the user's state folder; while
// there is none the user may use (here one that others may write), nothing
// is written and the next write tries again.
TEST_F(LogFile, WithoutItsFolderTheLogGoesToTheStateFolderOnceThereIsOne) {
  const std::string folder = folder_.file("missing");
  const std::string state = folder_.file("state");
  const std::string open = folder_.file("open");
  ASSERT_TRUE(std::filesystem::create_directory(open));
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  CLogFile log(CBstrEx::FromUtf8(folder + "/log.txt"), 0, 0);
  {
    // The lost log is said once on standard error, with the reason.
    logs_test::ScopedEnv noState("XDG_STATE_HOME", open);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(log.Write("lost"), 0);
    EXPECT_EQ(log.Write("lost again"), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("log.txt is not written: "), 0u) << said;
    EXPECT_NE(said.find(open), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(open + "/corvanta"));
  logs_test::ScopedEnv withState("XDG_STATE_HOME", state);
  EXPECT_EQ(log.Write("kept"), 1);
  EXPECT_EQ(log.GetPath().ToUtf8(), state + "/corvanta/log.txt");
  EXPECT_EQ(ReadFile(state + "/corvanta/log.txt"), kHeader + "kept\n");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A log cut by a full disk (here the file size limit of a child process,
// past which a write fails with EFBIG) keeps no part of what did not fit, so
// the next entry starts on a line of its own; so does the next entry of a
// log that an older version left ending inside a line.
TEST_F(LogFile, AWriteCutShortLeavesNoTornEntry) {
  struct Case {
    const char* name;
    std::string before;  // the file; absent when empty
    off_t room;          // bytes the child may add; -1: no child
    std::string written;
    std::string after;  // once the child and then "next" have written
  };
  const Case cases[] = {
      {"an entry that does not fit", kHeader + "first\n", 10, std::string(100, 'x'),
       kHeader + "first\nnext\n"},
      {"a header that does not fit", "", 100, "x", kHeader + "next\n"},
      {"a log left ending inside a line", kHeader + "first\ntor", -1, "",
       kHeader + "first\ntor\nnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.file("full.txt");
    std::filesystem::remove(path);
    if (!c.before.empty()) {
      WriteFile(path, c.before);
      ::chmod(path.c_str(), 0600);
    }
    if (c.room >= 0) {
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = static_cast<rlim_t>(c.before.size()) + static_cast<rlim_t>(c.room);
        const rlimit size{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(3);
        CLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
        _exit(log.Write(c.written) == 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the write that did not fit was reported written";
      EXPECT_EQ(ReadFile(path), c.before);
    }
    CLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
    EXPECT_EQ(log.Write("next"), 1);
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

// What a cut-back keeps: the text from the first line start within the last
// `keep` bytes.
std::string KeptTail(const std::string& content, size_t keep) {
  const size_t start = content.size() - keep;
  if (start == 0 || content[start - 1] == '\n') return content.substr(start);
  const size_t lf = content.find('\n', start);
  return lf == std::string::npos ? std::string() : content.substr(lf + 1);
}

TEST_F(LogFile, OverSizeFileIsCutBackAtOpening) {
  struct Case {
    const char* name;
    size_t lineLength;
    size_t longLineAt;  // 0: none
  };
  const Case cases[] = {
      {"cut on a line start", 100, 0},
      {"cut inside a line", 77, 0},
      {"cut inside a line longer than one read", 100, 1100000 - 51200 - 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.file("big.log.txt");
    std::string content;
    for (int i = 0; content.size() < 1100000; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      if (c.longLineAt && content.size() >= c.longLineAt && content.size() < c.longLineAt + 100)
        line += std::string(6000, 'L');
      line.resize(std::max(line.size(), c.lineLength - 1), '.');
      content += line + "\n";
    }
    WriteFile(path, content);

    CLogFile log(CBstrEx::FromUtf8(path), 0, 0);
    EXPECT_EQ(log.Write("new text"), 1);
    const std::string tail = KeptTail(content, 51200);
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(ReadFile(path), kHeader + tail + "new text\n");
    EXPECT_FALSE(std::filesystem::exists(folder_.file("big.log.tmp")));

    // Below the maximum, nothing more is cut.
    log.Write(std::string(1000, 'z'));
    EXPECT_EQ(ReadFile(path), kHeader + tail + "new text\n" + std::string(1000, 'z') + "\n");
    std::filesystem::remove(path);
  }
}

TEST_F(LogFile, CutBackKeepsItsTemporaryFileBesideTheLog) {
  const std::string dotted = folder_.file("a.b");
  std::filesystem::create_directory(dotted);
  const std::string path = dotted + "/debug";
  WriteFile(path, std::string(3000, 'x') + "\nkept line\n");
  {
    CLogFile log(CBstrEx::FromUtf8(path), 2, 1);
    log.Write("after");
  }
  const std::string header2 =
      "#\t<MAX_SIZE=2>\t<REORG_SIZE=1>\n#\n# first line: maximum Size in KB, reorg Size in KB\n"
      "#\n#\n#" +
      std::string(253, '-') + "\n";
  EXPECT_EQ(ReadFile(path), header2 + "kept line\nafter\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.file("a.tmp")));
  EXPECT_FALSE(std::filesystem::exists(dotted + "/debug.tmp"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A log object that stays open keeps the file within its limit too: the
// write that takes it over the maximum cuts it back, to whole lines. What
// stands at the temporary name is removed when it is a link or a file of
// this user's (never what a link points to); anything else there is said
// once in the log, which then goes on growing.
TEST_F(LogFile, AnOpenLogStaysWithinItsLimit) {
  const std::string path = folder_.file("long.log");
  const std::string temp = folder_.file("long.tmp");
  const std::string target = folder_.file("target.txt");
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool bounded;
  };
  const Case cases[] = {
      {"nothing at the temporary name", [] {}, true},
      {"a link at the temporary name",
       [&] {
         WriteFile(target, "kept\n");
         std::filesystem::create_symlink(target, temp);
       },
       true},
      {"a file of this user's at the temporary name", [&] { WriteFile(temp, "left\n"); }, true},
      // Cut back by another name beside it, and said so after each cut-back.
      {"a folder at the temporary name", [&] { std::filesystem::create_directory(temp); }, true},
  };
  constexpr LONG kMaxKB = 8;
  constexpr int kWrites = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    std::filesystem::remove_all(temp);
    c.plant();
    size_t largest = 0;
    {
      CLogFile log(CBstrEx::FromUtf8(path), kMaxKB, 2);
      for (int i = 0; i < kWrites; ++i) {
        ASSERT_EQ(log.Write("entry " + std::to_string(i) + " " + std::string(i % 90, '.')), 1);
        largest = std::max<size_t>(largest, std::filesystem::file_size(path));
      }
    }
    const std::string text = ReadFile(path);
    const std::string last = "entry " + std::to_string(kWrites - 1) + " ";
    EXPECT_NE(text.find(last), std::string::npos);
    const std::string report = "log not cut back: " + temp + " is in the way";
    const std::string otherName = "log cut back by another name: " + temp + " is in the way";
    const bool folderInTheWay = std::filesystem::is_directory(temp);
    if (c.bounded) {
      EXPECT_LE(largest, size_t{2 * kMaxKB * 1024});
      EXPECT_EQ(text.rfind("#\t<MAX_SIZE=8>\t<REORG_SIZE=2>\n", 0), 0u);
      // Whole lines only: every one after the header is an entry.
      const std::vector<std::string> lines = logs_test::SplitLines(text);
      ASSERT_GT(lines.size(), 6u);
      // (The report is an entry of several lines of its own.)
      for (size_t i = 6; i < lines.size() && !folderInTheWay; ++i)
        EXPECT_EQ(lines[i].rfind("entry ", 0), 0u) << lines[i];
      EXPECT_EQ(text.find(report), std::string::npos);
      // What stands at the name and cannot be removed stays, and the last
      // cut-back's part says so; no copy of another name is left behind.
      EXPECT_EQ(folderInTheWay, text.find(otherName) != std::string::npos);
      EXPECT_EQ(folderInTheWay, std::filesystem::exists(std::filesystem::symlink_status(temp)));
      for (const auto& entry : std::filesystem::directory_iterator(folder_.file("")))
        EXPECT_EQ(entry.path().extension() == ".tmp" && entry.path() != temp, false)
            << entry.path();
    } else {
      EXPECT_GT(largest, size_t{2 * kMaxKB * 1024});
      const size_t at = text.find(report);
      EXPECT_NE(at, std::string::npos);
      EXPECT_EQ(text.find(report, at + 1), std::string::npos) << "said more than once";
      EXPECT_TRUE(std::filesystem::is_directory(temp));
    }
    if (std::filesystem::exists(target)) {
      EXPECT_EQ(ReadFile(target), "kept\n");
    }
  }
}

TEST_F(LogFile, LogEntryIsOneLine) {
  const std::string path = folder_.file("entries.txt");
  CLogFile log(CBstrEx::FromUtf8(path), 0, 0);
  log.SetNewline(0);
  const DWORD id = 0xFFFFFFFEu;
  const LONG task = 3;
  EXPECT_EQ(log.LogMessage(id, CBstrEx(), "two\r\nlines", task), 0);
  const std::string text = ReadFile(path).substr(kHeader.size());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\d{4}-\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\t-2\ttwo  lines\n)")))
      << text;
}

}  // namespace
