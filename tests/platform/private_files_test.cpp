// Files of the user's alone: unique files kept apart and private, the sweep
// that removes only what dead processes of this user left, and the checks of
// an open file and of a folder others may write.
#include "comrt/private_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(PrivateFilesTest, UniqueFilesAreNewPrivateAndApart) {
  TempDir dir;
  std::set<std::string> paths;
  const std::regex form(dir.path() + "/job_1\\." + std::to_string(getpid()) +
                        "-[A-Za-z0-9]{6}\\.pdf");
  for (int i = 0; i < 50; ++i) {
    std::string path;
    const int fd = comrt::CreateUniqueFile(dir.path(), "job_1", ".pdf", path);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);
    EXPECT_TRUE(std::regex_match(path, form)) << path;
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 50u);
  std::string path;
  EXPECT_EQ(comrt::CreateUniqueFile(dir.path(), "a/b", ".pdf", path), -1);
}

TEST(PrivateFilesTest, TheSweepRemovesOnlyWhatDeadProcessesLeft) {
  TempDir dir;
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getpid());
  const std::string outside = dir.file("outside");
  std::ofstream(outside) << "x";
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"job.1." + dead + "-abcDEF.pdf", true},   // a dead process's document
      {"job.1." + live + "-abcDEF.pdf", false},  // a live one's
      {"job.1." + dead + "-abcDE.pdf", false},   // not the form: five characters
      {"job.1.x" + dead + "-abcDEF.pdf", false},
      {"job.1." + dead + "-abcDEF.txt", false},  // another suffix
      {"job.1." + dead + "-ZZZZZZ.pdf", false},  // a symlink: never followed
      {"job.1." + dead + "-folder.pdf", false},  // a folder
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    if (c.name.find("ZZZZZZ") != std::string::npos)
      fs::create_symlink(outside, path);
    else if (c.name.find("folder") != std::string::npos)
      fs::create_directory(path);
    else
      std::ofstream(path) << "x";
  }
  comrt::SweepStaleFiles(dir.path(), "", ".pdf");
  for (const Case& c : cases)
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir.file(c.name))), c.removed) << c.name;
  EXPECT_TRUE(fs::exists(outside));
  // With a stem, only that stem's files go.
  std::ofstream(dir.file("a.pdf.partial." + dead + "-abcdef")) << "x";
  std::ofstream(dir.file("b.pdf.partial." + dead + "-abcdef")) << "x";
  comrt::SweepStaleFiles(dir.path(), "a.pdf.partial", "");
  EXPECT_FALSE(fs::exists(dir.file("a.pdf.partial." + dead + "-abcdef")));
  EXPECT_TRUE(fs::exists(dir.file("b.pdf.partial." + dead + "-abcdef")));
}

// A folder is the user's to write alone when nobody but the user or root
// owns it and neither its group nor others may write it.
TEST(PrivateFilesTest, AFolderOthersMayWrite) {
  TempDir dir;
  struct Case {
    const char* name;
    mode_t mode;  // 0: a file, not a folder
    uid_t owner;
    bool othersMayWrite;
  };
  const uid_t me = geteuid();
  std::vector<Case> cases = {
      {"0700", 0700, me, false}, {"0755", 0755, me, false},   {"0775", 0775, me, true},
      {"0757", 0757, me, true},  {"sticky", 01777, me, true}, {"group sticky", 01770, me, true},
      {"a file", 0, me, true},   {"missing", 0755, me, true},
  };
  if (me == 0) cases.push_back({"another user's 0755", 0755, 4321, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (std::string(c.name) != "missing") {
      if (c.mode == 0) {
        std::ofstream(path) << "x";
      } else {
        ASSERT_TRUE(fs::create_directory(path));
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      }
      if (c.owner != me) {
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
      }
    }
    EXPECT_EQ(comrt::OthersMayWriteFolder(path), c.othersMayWrite);
  }
}

// What an open file is to the user, told on its descriptor.
TEST(PrivateFilesTest, AnOpenFileOfTheUsersAlone) {
  TempDir dir;
  const auto opened = [&](const std::string& name,
                          const std::function<void(const std::string&)>& make) {
    const std::string path = dir.file(name);
    make(path);
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  const auto file = [](mode_t mode) {
    return [mode](const std::string& path) {
      std::ofstream(path) << "x";
      EXPECT_EQ(chmod(path.c_str(), mode), 0);
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    comrt::OwnFile state;
  };
  std::vector<Case> cases = {
      {"0600", file(0600), comrt::OwnFile::kPrivate},
      {"0640", file(0640), comrt::OwnFile::kOpenToOthers},
      {"0604", file(0604), comrt::OwnFile::kOpenToOthers},
      {"0602", file(0602), comrt::OwnFile::kOpenToOthers},
      {"two names",
       [&](const std::string& path) {
         file(0600)(path);
         fs::create_hard_link(path, path + ".second");
       },
       comrt::OwnFile::kOpenToOthers},
      {"a folder", [](const std::string& path) { fs::create_directory(path); },
       comrt::OwnFile::kForeign},
      {"a FIFO", [](const std::string& path) { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); },
       comrt::OwnFile::kForeign},
  };
  if (geteuid() == 0)
    cases.push_back({"another user's 0600",
                     [&](const std::string& path) {
                       file(0600)(path);
                       EXPECT_EQ(chown(path.c_str(), 4321, 4321), 0);
                     },
                     comrt::OwnFile::kForeign});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = opened(c.name, c.make);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(comrt::CheckOwnFile(fd), c.state);
    close(fd);
  }
  EXPECT_EQ(comrt::CheckOwnFile(-1), comrt::OwnFile::kForeign);
}

}  // namespace
