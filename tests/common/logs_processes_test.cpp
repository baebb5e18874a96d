// One session log written by several processes at once: every entry arrives
// whole, the file stays well-formed XML, and a cut-back made by one process
// loses no entry that another writes meanwhile.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "common/CXmlLogFile.h"
#include "logs_test_util.h"

namespace {

using logs_test::ReadFile;
using logs_test::TempFolder;

// Long enough that an entry written in parts would be split by others.
const std::string kPadding(400, 'x');

// One traced call of writer w, number n.
void Trace(CXmlLogFile& log, int w, int n) {
  const DWORD tick = 77;
  const LONG task = w;
  const DWORD duration = 0;
  const std::string text =
      "0\tIStress\tWrite\t" + std::to_string(w) + "\t" + std::to_string(n) + "\t" + kPadding;
  log.LogTrace(tick, CBstrEx("stress"), text, duration, task);
}

// The numbers of every writer's entries, in file order; empty when the file
// is not well-formed once its root element is closed.
std::map<int, std::vector<int>> EntriesOf(const std::string& path, bool* wellFormed) {
  const std::string text = ReadFile(path) + "</velqorLog:log>\n";
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  *wellFormed = doc != nullptr;
  std::map<int, std::vector<int>> entries;
  if (doc == nullptr) return entries;
  for (xmlNodePtr node = xmlDocGetRootElement(doc)->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    xmlChar* writer = xmlGetProp(node, reinterpret_cast<const xmlChar*>("argv1"));
    xmlChar* number = xmlGetProp(node, reinterpret_cast<const xmlChar*>("argv2"));
    if (writer && number)
      entries[std::stoi(reinterpret_cast<char*>(writer))].push_back(
          std::stoi(reinterpret_cast<char*>(number)));
    xmlFree(writer);
    xmlFree(number);
  }
  xmlFreeDoc(doc);
  return entries;
}

// Children that run body(w) once the returned pipe's write end is closed.
template <class Body>
std::vector<pid_t> StartWriters(int count, int go[2], Body body) {
  std::vector<pid_t> pids;
  if (pipe(go) != 0) return pids;
  for (int w = 0; w < count; ++w) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(98);
      body(w);
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  return pids;
}

void ExpectAllExitedCleanly(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(LogProcesses, EightTracingProcessesGiveAWellFormedLogWithEveryEntry) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  constexpr int kWriters = 8;
  constexpr int kEntries = 150;
  int go[2];
  const std::vector<pid_t> pids = StartWriters(kWriters, go, [&](int w) {
    CXmlLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
    log.SetNewline(0);
    for (int n = 0; n < kEntries; ++n) {
      Trace(log, w, n);
      if (n % 25 == 0) log.LogMessage(77, CBstrEx(), "a comment\nover two lines", n);
    }
  });
  ASSERT_EQ(pids.size(), size_t{kWriters});
  close(go[1]);
  ExpectAllExitedCleanly(pids);

  bool wellFormed = false;
  const auto entries = EntriesOf(path, &wellFormed);
  ASSERT_TRUE(wellFormed);
  // One header only: the first writer makes it, the others find it.
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("<?xml"), 0u);
  EXPECT_EQ(text.find("<?xml", 1), std::string::npos);
  ASSERT_EQ(entries.size(), size_t{kWriters});
  for (const auto& [w, numbers] : entries) {
    SCOPED_TRACE(w);
    std::vector<int> expected(kEntries);
    for (int n = 0; n < kEntries; ++n) expected[n] = n;
    EXPECT_EQ(numbers, expected);
  }
}

// Writers with a large limit append while another process keeps opening the
// log with a small one, so that each of its openings cuts the file back.
// A cut drops the oldest entries only: what is left of every writer is an
// unbroken run up to its last entry. An entry written into the file that a
// cut has just replaced would leave a gap.
void CutWhileOthersWrite(bool someHold);

TEST(LogProcesses, ACutWhileOthersWriteLosesNothingAfterIt) { CutWhileOthersWrite(false); }

// The same with half the writers holding the log for runs of entries (as a
// print does): a cut-back waits for a run's end, and no entry is lost.
TEST(LogProcesses, ACutWhileOthersWriteInHeldRunsLosesNothingAfterIt) { CutWhileOthersWrite(true); }

void CutWhileOthersWrite(bool someHold) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  constexpr int kWriters = 4;
  constexpr int kEntries = 250;
  int ready[2];
  int finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  // Half way each writer waits for the second cut, so that cuts happen
  // while the writers write however the processes are scheduled.
  int cut[2];
  ASSERT_EQ(pipe(cut), 0);
  int go[2];
  const std::vector<pid_t> pids = StartWriters(kWriters, go, [&](int w) {
    close(ready[0]);
    close(finish[1]);
    close(cut[1]);
    CXmlLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
    log.SetNewline(0);
    for (int n = 0; n < kEntries; n += 10) {
      char token;
      if (n == kEntries / 20 * 10 && read(cut[0], &token, 1) != 1) _exit(95);
      const CLogFile::Held held(someHold && w % 2 == 0 ? &log : nullptr);
      for (int k = n; k < n + 10 && k < kEntries; ++k) Trace(log, w, k);
    }
    // Said done; the last entry goes out once the cutting has stopped.
    if (write(ready[1], "r", 1) != 1) _exit(97);
    char byte;
    if (read(finish[0], &byte, 1) != 0) _exit(96);
    Trace(log, w, kEntries);
  });
  ASSERT_EQ(pids.size(), size_t{kWriters});
  close(ready[1]);
  close(finish[0]);
  close(go[1]);
  close(cut[0]);

  int done = 0;
  int cuts = 0;
  while (done < kWriters) {
    {
      CXmlLogFile cutter(CBstrEx::FromUtf8(path), 8, 4);
      cutter.Write("");
      ++cuts;
    }
    if (cuts == 2) {
      const std::string tokens(kWriters, 'c');
      ASSERT_EQ(write(cut[1], tokens.data(), tokens.size()), ssize_t(tokens.size()));
      close(cut[1]);
    }
    pollfd readable{ready[0], POLLIN, 0};
    while (done < kWriters && poll(&readable, 1, 0) == 1) {
      char byte;
      if (read(ready[0], &byte, 1) != 1) break;
      ++done;
    }
  }
  close(finish[1]);
  ExpectAllExitedCleanly(pids);
  close(ready[0]);
  EXPECT_GT(cuts, 1);

  bool wellFormed = false;
  const auto entries = EntriesOf(path, &wellFormed);
  ASSERT_TRUE(wellFormed);
  ASSERT_EQ(entries.size(), size_t{kWriters});
  for (const auto& [w, numbers] : entries) {
    SCOPED_TRACE(w);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kEntries);
    for (size_t i = 1; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "lost entries before " << numbers[i];
    }
  }
}

// A process killed while it writes held runs of entries leaves whole
// entries only: the file is well-formed and holds an unbroken run of them
// from the first.
TEST(LogProcesses, AProcessKilledInHeldRunsLeavesOnlyWholeEntries) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  int go[2];
  const std::vector<pid_t> pids = StartWriters(1, go, [&](int w) {
    // A limit it does not reach before it is killed: nothing is cut back.
    CXmlLogFile log(CBstrEx::FromUtf8(path), 1000000, 50);
    log.SetNewline(0);
    for (int n = 0;; n += 7) {
      const CLogFile::Held held(&log);
      for (int k = n; k < n + 7; ++k) Trace(log, w, k);
    }
  });
  ASSERT_EQ(pids.size(), 1u);
  close(go[1]);
  // Killed once a few runs are in the file, in the middle of one (a page
  // of the log holds six of these entries, each whole within its page).
  struct stat st {};
  for (int waited = 0; waited < 2000; ++waited) {
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 96 * 1024) break;
    usleep(5000);
  }
  ASSERT_EQ(kill(pids[0], SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pids[0], &status, 0), pids[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  bool wellFormed = false;
  const auto entries = EntriesOf(path, &wellFormed);
  ASSERT_TRUE(wellFormed);
  ASSERT_EQ(entries.size(), 1u);
  const std::vector<int>& numbers = entries.begin()->second;
  ASSERT_GT(numbers.size(), 100u);
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], int(i));
}

// A process that holds the log from its one entry until Release: it has
// written that entry once the constructor returns.
class HoldingWriter {
 public:
  explicit HoldingWriter(const std::string& path) {
    EXPECT_EQ(pipe(ready_), 0);
    EXPECT_EQ(pipe(finish_), 0);
    int go[2];
    pids_ = StartWriters(1, go, [&](int w) {
      close(ready_[0]);
      close(finish_[1]);
      // Ends the test rather than hangs it, should the other writer wait.
      alarm(20);
      CXmlLogFile log(CBstrEx::FromUtf8(path), 1000, 50);
      log.SetNewline(0);
      const CLogFile::Held held(&log);
      Trace(log, w, 0);
      if (write(ready_[1], "r", 1) != 1) _exit(97);
      char byte;
      if (read(finish_[0], &byte, 1) != 0) _exit(96);
    });
    EXPECT_EQ(pids_.size(), 1u);
    close(ready_[1]);
    close(finish_[0]);
    close(go[1]);
    char byte;
    EXPECT_EQ(read(ready_[0], &byte, 1), 1);
  }
  // Ends the hold and the process, which must end cleanly.
  void Release() {
    close(finish_[1]);
    ExpectAllExitedCleanly(pids_);
    close(ready_[0]);
  }

 private:
  int ready_[2] = {-1, -1};
  int finish_[2] = {-1, -1};
  std::vector<pid_t> pids_;
};

// A process that holds the log keeps no other one from writing: the other
// writes its entry and sees it in the file while the hold lasts.
TEST(LogProcesses, AHeldLogKeepsNoOtherWriterWaiting) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  HoldingWriter holder(path);
  {
    CXmlLogFile other(CBstrEx::FromUtf8(path), 1000, 50);
    other.SetNewline(0);
    Trace(other, 1, 0);
  }
  bool wellFormed = false;
  EXPECT_EQ(EntriesOf(path, &wellFormed)[1], std::vector<int>{0});
  holder.Release();
  const auto entries = EntriesOf(path, &wellFormed);
  ASSERT_TRUE(wellFormed);
  EXPECT_EQ(entries.size(), 2u);
}

// A cut-back waits for another process's hold only within its bound: the
// writer that needs it goes on writing while the hold lasts (a print run
// whose server has stalled, or a process that is stopped), and the log is
// cut back by a later entry once the hold has ended.
TEST(LogProcesses, ACutBackLeftForAHeldLogComesLater) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  HoldingWriter holder(path);
  CXmlLogFile other(CBstrEx::FromUtf8(path), 2, 1);
  other.SetNewline(0);
  for (int n = 0; n < 6; ++n) Trace(other, 1, n);
  bool wellFormed = false;
  EXPECT_EQ(EntriesOf(path, &wellFormed)[1].size(), 6u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 2 * 1024) << "the hold let a cut-back through";
  holder.Release();
  for (int n = 6; n < 20; ++n) Trace(other, 1, n);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_LT(st.st_size, 4 * 1024) << "no cut-back once the hold had ended";
  const auto entries = EntriesOf(path, &wellFormed);
  EXPECT_TRUE(wellFormed);
  ASSERT_FALSE(entries.at(1).empty());
  EXPECT_EQ(entries.at(1).back(), 19);
}

// Eight processes that keep their log objects open, each writing on past
// the limit many times over: the file never passes twice its limit, every
// cut-back keeps whole entries, and what is left of every writer is an
// unbroken run up to its last entry.
TEST(LogProcesses, LongLivedWritersKeepTheLogWithinTwiceItsLimit) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  constexpr int kWriters = 8;
  constexpr int kEntries = 400;
  constexpr LONG kLimitKB = 16;
  int go[2];
  const std::vector<pid_t> pids = StartWriters(kWriters, go, [&](int w) {
    CXmlLogFile log(CBstrEx::FromUtf8(path), kLimitKB, 4);
    log.SetNewline(0);
    for (int n = 0; n < kEntries; ++n) {
      Trace(log, w, n);
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && st.st_size > 2 * kLimitKB * 1024) _exit(1);
    }
  });
  ASSERT_EQ(pids.size(), size_t{kWriters});
  close(go[1]);
  ExpectAllExitedCleanly(pids);

  bool wellFormed = false;
  const auto entries = EntriesOf(path, &wellFormed);
  ASSERT_TRUE(wellFormed);
  EXPECT_LE(ReadFile(path).size(), size_t{2 * kLimitKB * 1024});
  for (const auto& [w, numbers] : entries) {
    SCOPED_TRACE(w);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kEntries - 1);
    for (size_t i = 1; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "lost entries before " << numbers[i];
    }
  }
}

// A log object that stays open while another process fills the file: its
// own next entry, the one that takes the file past its maximum, cuts it
// back at once, and the entry before it, which still fits, does not. The
// length that counts is the file's, whoever wrote it.
TEST(LogProcesses, TheEntryThatTakesTheFileOverTheLimitCutsItBackWhoeverFilledIt) {
  TempFolder folder;
  const std::string path = folder.file("session.log.txt");
  constexpr LONG kLimitKB = 8;
  constexpr size_t kLimit = kLimitKB * 1024;
  const auto size = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : size_t{0};
  };
  CXmlLogFile mine(CBstrEx::FromUtf8(path), kLimitKB, 2);
  Trace(mine, 0, 0);
  const size_t entry = size();
  Trace(mine, 0, 1);
  ASSERT_GT(size(), entry);
  const size_t entrySize = size() - entry;
  // The other process leaves room for one more entry of this one, not two.
  int go[2];
  const std::vector<pid_t> other = StartWriters(1, go, [&](int) {
    CXmlLogFile log(CBstrEx::FromUtf8(path), kLimitKB, 2);
    for (int n = 0; size() + 2 * entrySize <= kLimit; ++n) Trace(log, 1, n);
  });
  ASSERT_EQ(other.size(), 1u);
  close(go[1]);
  ExpectAllExitedCleanly(other);
  const size_t filled = size();
  ASSERT_LE(filled + entrySize, kLimit);

  Trace(mine, 0, 2);
  EXPECT_EQ(size(), filled + entrySize) << "cut back while within the limit";
  Trace(mine, 0, 3);
  EXPECT_LT(size(), kLimit / 2) << "not cut back past the limit";
  bool wellFormed = false;
  const auto entries = EntriesOf(path, &wellFormed);
  ASSERT_TRUE(wellFormed);
  ASSERT_TRUE(entries.count(0));
  EXPECT_EQ(entries.at(0).back(), 3);
}

}  // namespace
