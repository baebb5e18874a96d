// Files of the user's alone: unique files kept apart and private, and the
// sweep that removes only what dead processes of this user left.
#include "comrt/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
