// The session log and the debug log where others can reach: a symlink or
// another user's file at the log's name, a link at the cut-back's temporary
// name, a folder that others may write. The other user is a second account
// of its own (uid 4321) that plants its files itself; the practice user runs
// the component's log code once as root and once as a user who is not root
// (uid 4322). No target changes, no patient data reaches a file that is not
// the practice user's log, and the log is found where it belongs: beside the
// component, or in the practice user's state folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/CLogFile.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "logs_test_util.h"

namespace {

namespace fs = std::filesystem;
using logs_test::ReadFile;
using logs_test::RunAsUser;
using logs_test::WriteFile;

constexpr uid_t kOther = 4321;
constexpr uid_t kUserPractice = 4322;
constexpr const char* kLogName = "Corvanta400.log.txt";
constexpr const char* kTempName = "Corvanta400.log.tmp";

// What the practice user's process writes through its logs: a patient's
// name, social security number and birth date.
const std::string kPatient = "Keller-Brunner Annelise 756.9217.0769.85 17.04.1961";

// The folders of one case: the component's (the log's own), the practice
// user's state folder and a folder of her own files, and the other user's
// folder.
struct Folders {
  std::string component, state, mine, other;
  uid_t practice;
};

// What a file that must not change was.
struct Kept {
  bool link;
  std::string target;  // of a link
  std::string content;
  mode_t mode;
  uid_t owner;
};

Kept Snapshot(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  Kept kept{S_ISLNK(st.st_mode), {}, {}, st.st_mode, st.st_uid};
  if (kept.link)
    kept.target = fs::read_symlink(path).string();
  else if (S_ISREG(st.st_mode))
    kept.content = ReadFile(path);
  return kept;
}

bool operator==(const Kept& a, const Kept& b) {
  return a.link == b.link && a.target == b.target && a.content == b.content && a.mode == b.mode &&
         a.owner == b.owner;
}

// Runs body as the other user: its files are its own.
void AsOther(const std::function<void()>& body) {
  ASSERT_EQ(RunAsUser(kOther, kOther,
                      [&] {
                        body();
                        return 0;
                      }),
            0);
}

// A file of the other user's, open to all, in its own folder.
std::string TheirFile(const Folders& f, const std::string& name, const std::string& content) {
  const std::string path = f.other + "/" + name;
  AsOther([&] {
    WriteFile(path, content);
    ::chmod(path.c_str(), 0666);
  });
  return path;
}

// A file of the practice user's own.
std::string MyFile(const Folders& f, const std::string& path, const std::string& content,
                   mode_t mode) {
  WriteFile(path, content);
  ::chmod(path.c_str(), mode);
  EXPECT_EQ(::chown(path.c_str(), f.practice, f.practice), 0);
  return path;
}

void Symlink(const Folders& f, const std::string& target, const std::string& at) {
  fs::create_symlink(target, at);
  EXPECT_EQ(::lchown(at.c_str(), f.practice, f.practice), 0);
}

// A log of 1,100,000 bytes: over the session log's maximum, so that the
// next session cuts it back.
std::string OverSizeLog() {
  std::string content;
  for (int i = 0; content.size() < 1100000; ++i)
    content += "<!-- entry " + std::to_string(i) + std::string(80, '.') + " -->\n";
  return content;
}

// Where the log is expected once the practice user's session has run.
enum class Where { kComponent, kState };

struct Case {
  const char* name;
  // Sets up the case; gives the paths that must stay as they are.
  std::function<std::vector<std::string>(const Folders&)> plant;
  Where where;
  // A descriptor is opened on the log before the session, as another user
  // could while it was open to others.
  bool heldOpen;
  // Checks of the log file, when the case has more to say.
  std::function<void(const Folders&, const std::string& log)> check;
};

std::vector<Case> Cases() {
  return {
      {"a symlink at the log's name to a file of the practice user's",
       [](const Folders& f) {
         const std::string mine = MyFile(f, f.mine + "/notes.txt", "my own notes\n", 0600);
         Symlink(f, mine, f.component + "/" + kLogName);
         return std::vector<std::string>{mine, f.component + "/" + kLogName};
       },
       Where::kState, false, nullptr},
      {"a symlink at the log's name to another user's file",
       [](const Folders& f) {
         const std::string theirs = TheirFile(f, "theirs.txt", "their notes\n");
         Symlink(f, theirs, f.component + "/" + kLogName);
         return std::vector<std::string>{theirs, f.component + "/" + kLogName};
       },
       Where::kState, false, nullptr},
      {"another user's log, open to all, at the log's name",
       [](const Folders& f) {
         const std::string planted = TheirFile(f, "planted", "planted\n");
         const std::string at = f.component + "/" + kLogName;
         fs::rename(planted, at);
         return std::vector<std::string>{at};
       },
       Where::kState, false, nullptr},
      {"a FIFO at the log's name",
       [](const Folders& f) {
         const std::string at = f.component + "/" + kLogName;
         EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
         EXPECT_EQ(::chown(at.c_str(), f.practice, f.practice), 0);
         return std::vector<std::string>{at};
       },
       Where::kState, false, nullptr},
      {"a symlink at the debug log's name to another user's file",
       [](const Folders& f) {
         const std::string theirs = TheirFile(f, "debug.txt", "");
         Symlink(f, theirs, f.component + "/debug.txt");
         return std::vector<std::string>{theirs, f.component + "/debug.txt"};
       },
       // The session log stays beside the component; the debug log goes.
       Where::kComponent, false,
       [](const Folders& f, const std::string&) {
         EXPECT_NE(ReadFile(f.state + "/corvanta/debug.txt").find(kPatient), std::string::npos);
       }},
      {"a symlink at the temporary name of an over-size log",
       [](const Folders& f) {
         MyFile(f, f.component + "/" + kLogName, OverSizeLog(), 0600);
         const std::string theirs = TheirFile(f, "theirs.txt", "their notes\n");
         Symlink(f, theirs, f.component + "/" + kTempName);
         return std::vector<std::string>{theirs};
       },
       Where::kComponent, false,
       [](const Folders& f, const std::string& log) {
         // The link is removed (what it points to stays as it was) and the
         // log is cut back.
         EXPECT_LT(fs::file_size(log), 60000u);
         EXPECT_FALSE(fs::exists(fs::symlink_status(f.component + "/" + kTempName)));
       }},
      {"a folder at the temporary name of an over-size log",
       [](const Folders& f) {
         MyFile(f, f.component + "/" + kLogName, OverSizeLog(), 0600);
         const std::string at = f.component + "/" + kTempName;
         fs::create_directory(at);
         EXPECT_EQ(::chown(at.c_str(), f.practice, f.practice), 0);
         fs::create_directory(at + "/inside");
         return std::vector<std::string>{at, at + "/inside"};
       },
       Where::kComponent, false,
       [](const Folders& f, const std::string& log) {
         // The copy takes another name: the log is cut back, and says why.
         const std::string text = ReadFile(log);
         EXPECT_LT(fs::file_size(log), 60000u);
         EXPECT_NE(text.find("log cut back by another name: " + f.component + "/" + kTempName +
                             " is in the way"),
                   std::string::npos);
       }},
      {"what a killed cut-back left at the temporary name",
       [](const Folders& f) {
         MyFile(f, f.component + "/" + kLogName, OverSizeLog(), 0600);
         MyFile(f, f.component + "/" + kTempName, "<?xml version", 0600);
         return std::vector<std::string>{};
       },
       Where::kComponent, false,
       [](const Folders& f, const std::string& log) {
         EXPECT_LT(fs::file_size(log), 60000u);
         EXPECT_EQ(ReadFile(log).rfind("<?xml version=\"1.0\"", 0), 0u);
         EXPECT_FALSE(fs::exists(fs::symlink_status(f.component + "/" + kTempName)));
       }},
      {"a log of the practice user's own that others may read",
       [](const Folders& f) {
         MyFile(f, f.component + "/" + kLogName, "<!-- kept line -->\n", 0644);
         return std::vector<std::string>{};
       },
       Where::kComponent, true,
       [](const Folders&, const std::string& log) {
         // Kept, as a private copy of itself.
         EXPECT_EQ(ReadFile(log).rfind("<!-- kept line -->\n", 0), 0u);
       }},
      {"a component folder its group may write",
       [](const Folders& f) {
         EXPECT_EQ(::chown(f.component.c_str(), f.practice, kOther), 0);
         ::chmod(f.component.c_str(), 0775);
         // The other user may plant a log of its own there.
         const std::string at = f.component + "/" + kLogName;
         AsOther([&] {
           WriteFile(at, "planted\n");
           ::chmod(at.c_str(), 0666);
         });
         return std::vector<std::string>{at};
       },
       Where::kState, false, nullptr},
      {"a component folder all may write, sticky",
       [](const Folders& f) {
         ::chmod(f.component.c_str(), 01777);
         const std::string mine = MyFile(f, f.mine + "/notes.txt", "my own notes\n", 0600);
         const std::string at = f.component + "/" + kLogName;
         AsOther([&] { fs::create_symlink(mine, at); });
         return std::vector<std::string>{mine, at};
       },
       Where::kState, false, nullptr},
      {"a component folder all may write, not sticky",
       [](const Folders& f) {
         ::chmod(f.component.c_str(), 0777);
         return std::vector<std::string>{};
       },
       Where::kState, false, nullptr},
      {"a component folder of another user's",
       [](const Folders& f) {
         EXPECT_EQ(::chown(f.component.c_str(), kOther, kOther), 0);
         return std::vector<std::string>{};
       },
       Where::kState, false, nullptr},
  };
}

// The practice user's session: the session log with a patient's data in
// it, and the debug log when debug.txt is there. 0 when both were written.
int Session(const Folders& f) {
  setenv("XDG_STATE_HOME", f.state.c_str(), 1);
  SetModuleFolder(f.component);
  InvoiceBase base;
  if (base.LogMessage(kPatient, 0) != 1) return 1;
  if (CLogFile* debug = InvoiceBase::s_debugLog; debug && debug->Write(kPatient) != 1) return 2;
  return 0;
}

// Every regular file below the folder that is not the practice user's log
// and holds the patient's data.
std::vector<std::string> PatientDataOutsideTheLog(const std::string& root,
                                                  const std::set<std::string>& logs) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string path = entry.path().string();
    if (logs.count(path)) continue;
    if (ReadFile(path).find(kPatient) != std::string::npos) found.push_back(path);
  }
  return found;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class LogForeignFiles : public ::testing::TestWithParam<uid_t> {
 protected:
  logs_test::TempFolder folder_;
};

TEST_P(LogForeignFiles, NothingReachesAnotherFileAndTheLogIsFoundWhereItBelongs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can act as the other user and as a second one";
  const uid_t practice = GetParam();
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string root = folder_.file("case" + std::to_string(++n));
    Folders f{root + "/lib", root + "/state", root + "/mine", root + "/other", practice};
    for (const std::string* folder : {&f.component, &f.state, &f.mine, &f.other}) {
      fs::create_directories(*folder);
      ::chmod(folder->c_str(), 0755);
    }
    ASSERT_EQ(::chown(f.other.c_str(), kOther, kOther), 0);
    for (const std::string* folder : {&f.component, &f.state, &f.mine})
      ASSERT_EQ(::chown(folder->c_str(), practice, practice), 0);

    const std::vector<std::string> targets = c.plant(f);
    std::map<std::string, Kept> before;
    for (const std::string& path : targets) before[path] = Snapshot(path);
    const std::set<std::string> namesBefore = Names(f.component);
    // Whoever opened the log before it was replaced reads nothing of this
    // session.
    const int reader =
        c.heldOpen ? ::open((f.component + "/" + kLogName).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (c.heldOpen) {
      EXPECT_GE(reader, 0);
    }

    EXPECT_EQ(RunAsUser(practice, practice, [&] { return Session(f); }), 0);

    for (const std::string& path : targets)
      EXPECT_TRUE(Snapshot(path) == before[path]) << path << " changed";
    const std::string log =
        (c.where == Where::kComponent ? f.component : f.state + "/corvanta") + "/" + kLogName;
    struct stat st {};
    if (::lstat(log.c_str(), &st) != 0) {
      ADD_FAILURE() << "no log at " << log;
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, practice);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(ReadFile(log).find(kPatient), std::string::npos);
    if (c.where == Where::kState) {
      EXPECT_EQ(Names(f.component), namesBefore) << "something new beside the component";
      ASSERT_EQ(::stat((f.state + "/corvanta").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, practice);
    }
    const std::set<std::string> logs = {log, f.state + "/corvanta/debug.txt"};
    EXPECT_EQ(PatientDataOutsideTheLog(root, logs), std::vector<std::string>{});
    if (reader >= 0) {
      std::string read(1 << 21, '\0');
      const ssize_t got = ::read(reader, read.data(), read.size());
      ::close(reader);
      read.resize(got > 0 ? static_cast<size_t>(got) : 0);
      EXPECT_EQ(read.find(kPatient), std::string::npos) << "read through an old descriptor";
    }
    if (c.check) c.check(f, log);
  }
}

INSTANTIATE_TEST_SUITE_P(PracticeUser, LogForeignFiles, ::testing::Values(0u, kUserPractice),
                         [](const ::testing::TestParamInfo<uid_t>& info) {
                           return info.param == 0 ? std::string("Root") : std::string("NotRoot");
                         });

}  // namespace
