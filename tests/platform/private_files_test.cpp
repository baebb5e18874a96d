// Files of the user's alone: unique files kept apart and private, the sweep
// that removes only what dead processes of this user left, the checks of an
// open file and of a folder others may write, the files of settings the
// user can trust, and the rule of the user's own folders.
#include "comrt/private_files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "comrt/dynamic_library.hpp"
#include "comrt/profile.h"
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

// A file of settings or a layout is read only when the user can trust it;
// a FIFO or a device is never waited on, and the profile functions read
// such a file as empty.
TEST(PrivateFilesTest, SettingsOnlyFromAFileTheUserCanTrust) {
  TempDir dir;
  const auto file = [](mode_t mode, uid_t owner = geteuid()) {
    return [mode, owner](const std::string& path) {
      std::ofstream(path) << "[s]\nk=planted\n";
      EXPECT_EQ(chmod(path.c_str(), mode), 0);
      if (owner != geteuid()) {
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
      }
    };
  };
  using D = comrt::FileDistrust;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    D distrust;
  };
  std::vector<Case> cases = {
      {"0644", file(0644), D::kNone},
      {"0600", file(0600), D::kNone},
      {"0664", file(0664), D::kOthersMayWrite},
      {"0646", file(0646), D::kOthersMayWrite},
      {"a link to one's own file",
       [&](const std::string& path) {
         file(0644)(path + ".target");
         fs::create_symlink(path + ".target", path);
       },
       D::kLink},
      {"a FIFO", [](const std::string& path) { EXPECT_EQ(mkfifo(path.c_str(), 0644), 0); },
       D::kNotRegular},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }, D::kNotRegular},
      {"missing", [](const std::string&) {}, D::kMissing},
      {"in a missing folder", [](const std::string&) {}, D::kMissing},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's 0644", file(0644, 4321), D::kOtherUser});
    cases.push_back({"in another user's folder",
                     [&](const std::string& path) {
                       const std::string folder = fs::path(path).parent_path();
                       ASSERT_TRUE(fs::create_directory(folder));
                       file(0644)(path);
                       ASSERT_EQ(chown(folder.c_str(), 4321, 4321), 0);
                     },
                     D::kFolderOfOtherUser});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const std::string path = name == "in another user's folder" ? dir.file("theirs/s.ini")
                             : name == "in a missing folder"    ? dir.file("none/s.ini")
                                                                : dir.file(name);
    c.make(path);
    std::string why;
    comrt::FileDistrust distrust = D::kUnreadable;
    const int fd = comrt::OpenTrustedFile(path, distrust, &why);
    EXPECT_EQ(distrust, c.distrust) << why;
    EXPECT_EQ(fd >= 0, c.distrust == D::kNone);
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
    } else {
      EXPECT_NE(why.find(path), std::string::npos) << why;
    }
    // The check by look, which opens nothing, says the same in the same words.
    std::string looked;
    EXPECT_EQ(comrt::CheckTrustedFile(path, &looked), c.distrust);
    EXPECT_EQ(looked, fd >= 0 ? std::string() : why);
    char value[32] = {};
    GetPrivateProfileStringA("s", "k", "default", value, sizeof value, path.c_str());
    EXPECT_STREQ(value, c.distrust == D::kNone ? "planted" : "default");
  }
  // A device is refused before it is opened.
  EXPECT_EQ(comrt::CheckTrustedFile("/dev/zero"), D::kNotRegular);
  std::string bytes;
  EXPECT_EQ(comrt::ReadTrustedFile("/dev/zero", bytes, 10), D::kNotRegular);
  file(0644)(dir.file("whole"));
  EXPECT_EQ(comrt::ReadTrustedFile(dir.file("whole"), bytes, 64), D::kNone);
  EXPECT_EQ(bytes, "[s]\nk=planted\n");
  EXPECT_EQ(comrt::ReadTrustedFile(dir.file("whole"), bytes, 4), D::kUnreadable);
}

// The user's own folders: the XDG variable, else the home (HOME, else the
// user database), every folder made 0700 whatever the umask; a base that is
// a link, another user's or one others may write is refused, and so is a
// home others may write.
TEST(PrivateFilesTest, TheUsersOwnFoldersFollowOneRule) {
  TempDir dir;
  using comrt::FolderRefusal;
  using comrt::UserFolderKind;
  const auto mode = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
  };
  // Each case runs in a child of its own, which may change its environment
  // and umask freely: the exit status says what went wrong.
  const auto inChild = [](const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  };
  // Under umask 000, from HOME: .local, .local/share and the folder are
  // made, each 0700.
  const std::string home = dir.file("home");
  ASSERT_TRUE(fs::create_directory(home));
  EXPECT_EQ(inChild([&] {
              umask(0);
              unsetenv("XDG_DATA_HOME");
              setenv("HOME", home.c_str(), 1);
              return comrt::UserFolder(UserFolderKind::kData, "corvanta") ==
                             home + "/.local/share/corvanta/"
                         ? 0
                         : 1;
            }),
            0);
  for (const char* made : {"/.local", "/.local/share", "/.local/share/corvanta"})
    EXPECT_EQ(mode(home + made), 0700u) << made;
  // Without HOME, the user database's home, never a folder of /tmp.
  EXPECT_EQ(inChild([&] {
              unsetenv("HOME");
              unsetenv("XDG_CONFIG_HOME");
              std::string own;
              const std::string path =
                  comrt::UserFolderPath(UserFolderKind::kConfig, "corvanta", &own);
              const passwd* entry = getpwuid(geteuid());
              if (!entry || own != fs::canonical(entry->pw_dir).string()) return 1;
              return path == own + "/.config/corvanta/" ? 0 : 2;
            }),
            0);

  struct Case {
    const char* name;
    std::function<void(const std::string& base)> make;
    FolderRefusal refusal;
    bool fromHome = false;
  };
  std::vector<Case> cases = {
      {"a fresh base", [](const std::string&) {}, FolderRefusal::kNone},
      {"a base that is a link",
       [&](const std::string& base) {
         fs::create_directory(base + ".real");
         fs::create_directory_symlink(base + ".real", base);
       },
       FolderRefusal::kLink},
      {"a base others may write",
       [](const std::string& base) {
         fs::create_directory(base);
         EXPECT_EQ(chmod(base.c_str(), 01777), 0);
       },
       FolderRefusal::kOthersMayWrite},
      {"a home others may write",
       [](const std::string& base) {
         fs::create_directory(base);
         EXPECT_EQ(chmod(base.c_str(), 0777), 0);
       },
       FolderRefusal::kOthersMayWrite, true},
  };
  if (geteuid() == 0)
    cases.push_back({"another user's base",
                     [](const std::string& base) {
                       fs::create_directory(base);
                       EXPECT_EQ(chown(base.c_str(), 4321, 4321), 0);
                     },
                     FolderRefusal::kOtherUser});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir.file("base" + std::to_string(++n));
    c.make(base);
    const int refusal = inChild([&] {
      umask(0);
      if (c.fromHome) {
        unsetenv("XDG_STATE_HOME");
        setenv("HOME", base.c_str(), 1);
      } else {
        setenv("XDG_STATE_HOME", base.c_str(), 1);
      }
      FolderRefusal why = FolderRefusal::kNone;
      std::string error;
      const std::string folder =
          comrt::UserFolder(UserFolderKind::kState, "corvanta", &error, &why);
      if (folder.empty() == (why == FolderRefusal::kNone)) return 99;
      return int(why);
    });
    EXPECT_EQ(refusal, int(c.refusal));
    if (c.refusal == FolderRefusal::kNone) {
      EXPECT_EQ(mode(base), 0700u);
      EXPECT_EQ(mode(base + "/corvanta"), 0700u);
    } else {
      EXPECT_FALSE(fs::exists(base + "/corvanta")) << "made in a refused folder";
    }
  }
}

// The one way a folder of the user's is made: 0700 under any umask, a folder
// that is there left as it is, and errno when it cannot be made.
TEST(PrivateFilesTest, AMissingFolderIsMadeTheUsersAlone) {
  TempDir dir;
  const auto mode = [](const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
  };
  const mode_t before = umask(0);
  const std::string open = dir.file("open");
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  umask(0777);
  EXPECT_TRUE(comrt::MakeMissingFolder(dir.file("made")));
  EXPECT_TRUE(comrt::MakeMissingFolder(open));
  errno = 0;
  EXPECT_FALSE(comrt::MakeMissingFolder(dir.file("no/such")));
  const int why = errno;
  umask(before);
  EXPECT_EQ(mode(dir.file("made")), 0700u);
  EXPECT_EQ(mode(open), 0755u) << "a folder that is there is left as it is";
  EXPECT_EQ(why, ENOENT);
}

// Code runs only from a file and folders nobody else may change: the file
// the user's or root's and written by no one else, its folder written by no
// one else (the sticky bit does not help: others could add a library of a
// name the loader looks for), and the folders above it written by others
// only with the sticky bit.
TEST(PrivateFilesTest, LibrariesOnlyFromAFileAndFolderTheUserCanTrust) {
  TempDir dir;
  using D = comrt::FileDistrust;
  // The library at folder/lib.so, the folder made with that mode.
  const auto library = [&](const std::string& folder, mode_t folderMode, mode_t mode = 0755) {
    fs::create_directories(folder);
    EXPECT_EQ(chmod(folder.c_str(), folderMode), 0);
    const std::string path = folder + "/lib.so";
    std::ofstream(path) << "not run";
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  struct Case {
    const char* name;
    std::function<std::string()> make;
    D distrust;
  };
  std::vector<Case> cases = {
      {"0755 in a 0755 folder", [&] { return library(dir.file("own"), 0755); }, D::kNone},
      {"0775 in a 0755 folder", [&] { return library(dir.file("gw"), 0755, 0775); },
       D::kOthersMayWrite},
      {"in a 0775 folder", [&] { return library(dir.file("group"), 0775); },
       D::kFolderOthersMayWrite},
      {"in a 1777 folder", [&] { return library(dir.file("sticky"), 01777); },
       D::kFolderOthersMayWrite},
      {"below a 0777 folder",
       [&] {
         const std::string path = library(dir.file("open/inner"), 0755);
         EXPECT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
         return path;
       },
       D::kFolderOthersMayWrite},
      {"below a 1777 folder",
       [&] {
         const std::string path = library(dir.file("tmp/inner"), 0755);
         EXPECT_EQ(chmod(dir.file("tmp").c_str(), 01777), 0);
         return path;
       },
       D::kNone},
      {"a link to one in a 0775 folder",
       [&] {
         const std::string target = library(dir.file("linked"), 0775);
         fs::create_symlink(target, dir.file("own-link.so"));
         return dir.file("own-link.so");
       },
       D::kFolderOthersMayWrite},
      {"a FIFO",
       [&] {
         EXPECT_EQ(mkfifo(dir.file("fifo.so").c_str(), 0644), 0);
         return dir.file("fifo.so");
       },
       D::kNotRegular},
      {"missing", [&] { return dir.file("none/lib.so"); }, D::kMissing},
  };
  if (geteuid() == 0) {
    cases.push_back({"another user's",
                     [&] {
                       const std::string path = library(dir.file("theirs"), 0755);
                       EXPECT_EQ(chown(path.c_str(), 4321, 4321), 0);
                       return path;
                     },
                     D::kOtherUser});
    cases.push_back({"in another user's folder",
                     [&] {
                       const std::string path = library(dir.file("their-folder"), 0755);
                       EXPECT_EQ(chown(dir.file("their-folder").c_str(), 4321, 4321), 0);
                       return path;
                     },
                     D::kFolderOfOtherUser});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    std::string real;
    std::string why;
    EXPECT_EQ(comrt::CheckTrustedLibrary(path, &real, &why), c.distrust) << why;
    EXPECT_EQ(real.empty(), c.distrust != D::kNone);
    if (c.distrust != D::kNone) {
      // The file by its real name (a link's target).
      const std::string named = c.distrust == D::kNotRegular || c.distrust == D::kMissing
                                    ? fs::path(path).filename().string()
                                    : "/lib.so";
      EXPECT_NE(why.find(named), std::string::npos) << why;
      // Nothing of it is loaded: the loader is never asked.
      comrt::DynamicLibrary loaded(path, comrt::DynamicLibrary::Trusted{});
      EXPECT_TRUE(loaded.Refused());
      EXPECT_FALSE(loaded.Loaded());
      EXPECT_EQ(loaded.Error(), why);
    }
  }
}

// The process's temporary folder is made only in a base nobody else can
// change: TMPDIR the user's or root's, written by others only with the
// sticky bit, and so every folder above it. Each child process makes its
// own folder, so each case runs in one.
TEST(PrivateFilesTest, TheTemporaryBaseFollowsTheFolderRule) {
  TempDir dir;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool made;
  };
  std::vector<Case> cases = {
      {"0700", 0700, geteuid(), true},
      {"1777", 01777, geteuid(), true},
      {"0777", 0777, geteuid(), false},
      {"0775", 0775, geteuid(), false},
  };
  if (geteuid() == 0) cases.push_back({"another user's 0755", 0755, 4321, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir.file(std::string("base-") + std::to_string(c.mode));
    fs::create_directory(base);
    ASSERT_EQ(chmod(base.c_str(), c.mode), 0);
    if (c.owner != geteuid()) {
      ASSERT_EQ(chown(base.c_str(), c.owner, c.owner), 0);
    }
    const pid_t child = fork();
    if (child == 0) {
      setenv("TMPDIR", base.c_str(), 1);
      std::string error;
      const std::string folder = comrt::ProcessTempFolder(&error);
      if (folder.empty()) {
        const int refused = errno;
        // The caller is told which folder and why.
        const comrt::UnsafeFolder unsafe = comrt::UnsafeTempBaseFolder();
        const bool named = unsafe.folder == fs::canonical(base).string() &&
                           unsafe.otherUsersFolder == (c.owner != geteuid());
        _exit(refused == EACCES && named && error.find(base) != std::string::npos &&
                      error.find("not safe") != std::string::npos
                  ? 2
                  : 3);
      }
      if (!comrt::UnsafeTempBaseFolder().folder.empty()) _exit(5);
      const bool inBase = folder.rfind(base + "/", 0) == 0;
      rmdir(folder.c_str());
      _exit(inBase ? 1 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.made ? 1 : 2);
    // Nothing was made where the base was refused.
    EXPECT_TRUE(fs::is_empty(base));
  }
}

}  // namespace
