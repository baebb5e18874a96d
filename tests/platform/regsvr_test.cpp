#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "tests/StoreLock.h"

namespace {

struct Result {
  int code;
  std::string out;
};

// Runs the tool without a shell, so no path or text needs quoting; with
// both_streams its standard error is read too.
Result regsvr(const std::vector<std::string>& args, bool both_streams = false) {
  std::string program = std::string(CORVANTA_BIN_DIR) + "/regsvr";
  int out[2];
  if (pipe(out) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    if (both_streams) dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(Regsvr, SetsGetsListsAndDeletesValues) {
  TempDir dir;
  std::string store = dir.file("tool store.db");  // a space, to show nothing is split
  const std::string key = "HKLM\\SOFTWARE\\Pemb\\Velqor\\Olvane";
  struct Step {
    std::vector<std::string> args;
    int code;
    std::string out;
  } steps[] = {
      {{"set", key + "\\", "root", "--sz", "/opt/olvane lib/ü"}, 0, ""},
      {{"set", key, "--dword", "0x2A"}, 0, ""},
      {{"set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pemb\\Velqor\\Olvane\\Sub", "x", "--sz", ""}, 0, ""},
      {{"get", "hklm\\software\\pemb\\velqor\\olvane", "ROOT"}, 0, "/opt/olvane lib/ü\n"},
      {{"get", key}, 0, "42\n"},
      {{"list", key}, 0, "Sub\\\nroot\tREG_SZ\t/opt/olvane lib/ü\n(default)\tREG_DWORD\t42\n"},
      {{"delete", key, "root"}, 0, ""},
      {{"get", key, "root"}, 1, ""},
      {{"delete", key, "root"}, 1, ""},
      {{"delete", "HKLM\\SOFTWARE\\Pemb"}, 0, ""},
      {{"list", key}, 1, ""},
      // A wrong command line exits 2, with the usage on standard error.
      {{"get", "HKXX\\SOFTWARE"}, 2, ""},
      {{"set", key, "v", "--dword", "12x"}, 2, ""},
      {{"set", key, "v"}, 2, ""},
      {{"delete", "HKLM"}, 2, ""},
      {{}, 2, ""},
  };
  for (const Step& s : steps) {
    std::vector<std::string> args{"--store", store};
    args.insert(args.end(), s.args.begin(), s.args.end());
    Result r = regsvr(args);
    std::string shown;
    for (const std::string& a : s.args) shown += a + " ";
    EXPECT_EQ(r.code, s.code) << shown;
    EXPECT_EQ(r.out, s.out) << shown;
  }
}

TEST(Regsvr, RegistersAndUnregistersALibrary) {
  TempDir dir;
  std::string store = dir.file("reg.db");
  std::string library = std::string(CORVANTA_BIN_DIR) + "/libregsvr_test_server.so";
  const std::string key = "HKCR\\RegsvrTest.Server\\InprocServer32";

  EXPECT_EQ(regsvr({"--store", store, library}).code, 0);
  EXPECT_EQ(regsvr({"--store", store, "get", key}).out, library + "\n");
  EXPECT_EQ(regsvr({"--store", store, "/u", library}).code, 0);
  EXPECT_EQ(regsvr({"--store", store, "get", key}).code, 1);

  ASSERT_EQ(regsvr({"--store", store, "set", "HKCU\\RegsvrTest\\Fail", "--sz", "1"}).code, 0);
  EXPECT_EQ(regsvr({"--store", store, library}).code, 3);
  EXPECT_EQ(regsvr({"--store", store, dir.file("missing.so")}).code, 1);
  // A library without the entry point.
  EXPECT_EQ(regsvr({"--store", store, std::string(CORVANTA_BIN_DIR) + "/libcomrt.so"}).code, 3);

  // A copy in a folder others may write is neither run nor registered.
  ASSERT_EQ(regsvr({"--store", store, "delete", "HKCU\\RegsvrTest\\Fail"}).code, 0);
  const std::string shared = dir.file("shared");
  std::filesystem::create_directory(shared);
  std::filesystem::permissions(shared, std::filesystem::perms::group_write,
                               std::filesystem::perm_options::add);
  std::filesystem::copy_file(library, shared + "/libcopy.so");
  const Result refused = regsvr({"--store", store, shared + "/libcopy.so"}, true);
  EXPECT_EQ(refused.code, 3);
  EXPECT_NE(refused.out.find("the folder " + shared + " may be written by other users"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(regsvr({"--store", store, "get", key}).code, 1);
}

// The command lines as Debian's users expect them: the usage on standard
// output with status 0 when asked for, on standard error with status 2 for
// a wrong command line; an unknown option is named as one.
TEST(Regsvr, AWrongCommandLineExitsTwoWithTheUsage) {
  const Result help = regsvr({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: regsvr", 0), 0u) << help.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"--store"}}) {
    const Result r = regsvr(args, true);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("usage: regsvr"), std::string::npos) << r.out;
  }
  const Result bogus = regsvr({"--bogus", "lib.so"}, true);
  EXPECT_EQ(bogus.code, 2);
  EXPECT_NE(bogus.out.find("regsvr: unknown option --bogus"), std::string::npos) << bogus.out;
  EXPECT_EQ(bogus.out.find("not found"), std::string::npos) << bogus.out;
}

// A server that cannot register says why through the thread's error info,
// and the tool passes it on: the mailbox's root in a per-user data folder
// that others may write is refused, naming that folder.
TEST(Regsvr, AServersReasonReachesTheCaller) {
  TempDir dir;
  const std::string open = dir.file("open");
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string before = saved ? saved : "";
  setenv("XDG_DATA_HOME", open.c_str(), 1);
  const Result r = regsvr(
      {"--store", dir.file("reg.db"), std::string(CORVANTA_BIN_DIR) + "/libMailbox.so"}, true);
  if (saved)
    setenv("XDG_DATA_HOME", before.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("failed: 0x80070003: no folder for the mailbox root: the folder " + open),
            std::string::npos)
      << r.out;
}

// A store another process holds locked is named, with its path, after the
// bounded wait, when a value is read and when a library is registered.
TEST(Regsvr, ALockedStoreIsNamedWithItsPath) {
  TempDir dir;
  std::string store = dir.file("reg.db");
  std::string library = std::string(CORVANTA_BIN_DIR) + "/libregsvr_test_server.so";
  ASSERT_EQ(regsvr({"--store", store, library}).code, 0);
  StoreLock lock(store);
  ASSERT_TRUE(lock.held());
  const std::string named = "registry store " + store + " is locked by another process";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--store", store, "get", "HKCR\\RegsvrTest.Server"},
        std::vector<std::string>{"--store", store, library}}) {
    const Result r = regsvr(args, true);
    EXPECT_EQ(r.code, 3) << args.back();
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
  }
}

}  // namespace
