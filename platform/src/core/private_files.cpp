#include "comrt/private_files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/application.hpp"

namespace comrt {
namespace {

constexpr std::string_view kTempStem = application::kTempFolderStem;
constexpr size_t kRandomLength = 6;
constexpr int kAttempts = 100;
// The HRESULTs that carry an errno without a Win32 code of its own.
constexpr uint32_t kErrnoHresult = 0x8004E000u;

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// "<pid>-XXXXXX" of this process with fresh random characters.
std::string UniquePart() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLength];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    // Never expected; the exclusive create still keeps names apart.
    static unsigned counter = 0;
    for (size_t i = 0; i < kRandomLength; ++i)
      bytes[i] = static_cast<unsigned char>(unsigned(getpid()) + ++counter * 131u + i);
  }
  std::string part = std::to_string(getpid()) + "-";
  for (unsigned char b : bytes) part += kAlphabet[b % (sizeof kAlphabet - 1)];
  return part;
}

// Which stems a sweep takes: the one given (any when it is empty), or every
// one that ends in it.
enum class StemMatch { kWhole, kEnding };

// The process id in a name "<stem>.<pid>-XXXXXX<suffix>", 0 when the name is
// not of that form (or not of that stem, when one is given).
pid_t PidOfName(std::string_view name, std::string_view stem, std::string_view suffix,
                StemMatch match = StemMatch::kWhole) {
  if (name.size() < suffix.size() || !name.ends_with(suffix)) return 0;
  name.remove_suffix(suffix.size());
  if (name.size() < kRandomLength + 1) return 0;
  name.remove_suffix(kRandomLength);
  if (name.back() != '-') return 0;
  name.remove_suffix(1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return 0;
  const std::string_view own = name.substr(0, dot);
  if (match == StemMatch::kEnding ? !own.ends_with(stem) : !stem.empty() && own != stem) return 0;
  long long pid = 0;
  for (char c : name.substr(dot + 1)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
    if (pid > 0x7fffffff) return 0;
  }
  return pid_t(pid);
}

bool StaleOwnEntry(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid()) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

template <class Visit>
void ForEachEntry(const std::string& folder, Visit&& visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") visit(name);
  }
}

// Removes the files of a folder and then the folder; a folder inside is
// left, and so is the folder then.
void RemoveFolder(const std::string& folder) {
  const std::string base = WithSlash(folder);
  ForEachEntry(base, [&](std::string_view name) {
    const std::string path = base + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  });
  ::rmdir(folder.c_str());
}

std::string TempBase() {
  const char* tmp = getenv("TMPDIR");
  return WithSlash(tmp && *tmp ? tmp : "/tmp");
}

// Whether nobody but this user and root can change what the folder (links
// resolved) and every folder above it hold: each is this user's or root's,
// and may be written by others only with the sticky bit (as /tmp), which
// keeps them from renaming or removing what is not theirs; with strict, the
// folder itself may not be written by others at all. False with the reason
// in *why (naming the folder).
bool ChainOfTrustedFolders(const std::string& path, bool strict, std::string* why,
                           UnsafeFolder* unsafe = nullptr) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    if (why) *why = path + " cannot be read: " + strerror(errno);
    return false;
  }
  std::string folder = resolved;
  ::free(resolved);
  const uid_t me = geteuid();
  for (bool first = true;; first = false) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (why) *why = "the folder " + folder + " cannot be read";
      return false;
    }
    if (st.st_uid != me && st.st_uid != 0) {
      if (why) *why = "the folder " + folder + " belongs to another user";
      if (unsafe) *unsafe = UnsafeFolder{folder, true};
      return false;
    }
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && ((first && strict) || (st.st_mode & S_ISVTX) == 0)) {
      if (why) *why = "the folder " + folder + " may be written by other users";
      if (unsafe) *unsafe = UnsafeFolder{folder, false};
      return false;
    }
    if (folder == "/") return true;
    const size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

// The process's temporary folder, removed with its files at exit.
class TempFolder {
 public:
  ~TempFolder() {
    if (!path_.empty() && owner_ == getpid()) RemoveFolder(path_);
  }

  std::string Get(std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    // A child made by fork has a folder of its own.
    if (!path_.empty() && owner_ == getpid()) return path_;
    path_.clear();
    const std::string base = TempBase();
    struct stat st {};
    const bool there = ::stat(base.c_str(), &st) == 0;
    if (!there || !S_ISDIR(st.st_mode)) {
      const int why = there ? ENOTDIR : errno;
      if (error) *error = "the temporary folder " + base + " does not exist";
      errno = why;
      return {};
    }
    // Another user who may change the base (or a folder above it) could
    // swap this process's folder or its files for their own.
    if (std::string why; !ChainOfTrustedFolders(base, false, &why)) {
      if (error) *error = "the temporary folder " + base + " is not safe: " + why;
      errno = EACCES;
      return {};
    }
    for (int i = 0; i < kAttempts; ++i) {
      const std::string candidate = base + std::string(kTempStem) + "." + UniquePart();
      if (::mkdir(candidate.c_str(), 0700) == 0) {
        path_ = candidate + "/";
        owner_ = getpid();
        return path_;
      }
      if (errno != EEXIST) {
        const int why = errno;
        if (error) *error = "no folder can be made in " + base + ": " + strerror(why);
        errno = why;
        return {};
      }
    }
    if (error) *error = "no folder of a new name can be made in " + base;
    return {};
  }

 private:
  std::mutex lock_;
  std::string path_;
  pid_t owner_ = 0;
};

TempFolder& ProcessFolder() {
  static TempFolder folder;
  return folder;
}

}  // namespace

bool ProcessAlive(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

void SweepStale(const std::string& folder, const std::string& stem, const std::string& suffix,
                StemMatch match) {
  const std::string base = WithSlash(folder);
  ForEachEntry(base, [&](std::string_view name) {
    const pid_t pid = PidOfName(name, stem, suffix, match);
    if (pid == 0 || pid == getpid() || ProcessAlive(pid)) return;
    const std::string path = base + std::string(name);
    if (StaleOwnEntry(path, false)) ::unlink(path.c_str());
  });
}

}  // namespace

bool EnsurePrivateFolder(const std::string& path, std::string& error) {
  FolderRefusal refusal = FolderRefusal::kNone;
  return EnsurePrivateFolder(path, error, refusal);
}

bool EnsurePrivateFolder(const std::string& path, std::string& error, FolderRefusal& refusal) {
  refusal = FolderRefusal::kOther;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) {
    error = "no folder given";
    return false;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "the folder " + folder + " cannot be made: " + strerror(errno);
    return false;
  }
  // Opened without following a symlink, so that what is checked is what is
  // narrowed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int opened = errno;
    // What stands there tells why: a symlink, or (when it cannot even be
    // opened) another user's folder.
    struct stat there {};
    const bool known = ::lstat(folder.c_str(), &there) == 0;
    if (known && S_ISLNK(there.st_mode)) {
      refusal = FolderRefusal::kLink;
      error = "the folder " + folder + " is a symlink";
    } else if (known && S_ISDIR(there.st_mode) && there.st_uid != geteuid()) {
      refusal = FolderRefusal::kOtherUser;
      error = "the folder " + folder + " belongs to another user";
    } else {
      error = opened == ELOOP || opened == ENOTDIR
                  ? "the folder " + folder + " is a symlink or no folder"
                  : "the folder " + folder + " cannot be opened: " + strerror(opened);
    }
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_uid != geteuid()) {
    error = "the folder " + folder + " belongs to another user";
    refusal = FolderRefusal::kOtherUser;
    ok = false;
  } else if (ok && (st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
    error = "the folder " + folder + " cannot be made private: " + strerror(errno);
    ok = false;
  } else if (!ok) {
    error = "the folder " + folder + " cannot be read: " + strerror(errno);
  }
  ::close(fd);
  if (ok) refusal = FolderRefusal::kNone;
  return ok;
}

OwnFile CheckOwnFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
    return OwnFile::kForeign;
  return (st.st_mode & 077) != 0 || st.st_nlink != 1 ? OwnFile::kOpenToOthers : OwnFile::kPrivate;
}

bool OthersMayWriteFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if (st.st_uid != geteuid() && st.st_uid != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// mkdir leaves out what the umask takes, so the mode is set again on the
// new folder itself.
bool MakeMissingFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0) return errno == EEXIST;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool set = ::fchmod(fd, 0700) == 0;
  const int why = errno;
  ::close(fd);
  errno = why;
  return set;
}

namespace {

bool Refuse(std::string& error, FolderRefusal& refusal, FolderRefusal kind, std::string text) {
  error = std::move(text);
  refusal = kind;
  return false;
}

// Checks one existing folder on the way: own says it must be this user's
// alone (no link, no other owner, no write for others).
bool CheckWayFolder(const std::string& folder, bool own, std::string& error,
                    FolderRefusal& refusal) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return Refuse(error, refusal, FolderRefusal::kOther,
                  "the folder " + folder + " cannot be read: " + strerror(errno));
  const uid_t me = geteuid();
  if (S_ISLNK(st.st_mode)) {
    if (own || (st.st_uid != me && st.st_uid != 0))
      return Refuse(error, refusal, FolderRefusal::kLink, "the folder " + folder + " is a symlink");
    if (::stat(folder.c_str(), &st) != 0)
      return Refuse(error, refusal, FolderRefusal::kOther,
                    "the folder " + folder + " cannot be read: " + strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    // The errno a caller words: a part of the path is no folder.
    Refuse(error, refusal, FolderRefusal::kOther, folder + " is no folder");
    errno = ENOTDIR;
    return false;
  }
  if (st.st_uid != me && (own || st.st_uid != 0))
    return Refuse(error, refusal, FolderRefusal::kOtherUser,
                  "the folder " + folder + " belongs to another user");
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersWrite && (own || (st.st_mode & S_ISVTX) == 0))
    return Refuse(error, refusal, FolderRefusal::kOthersMayWrite,
                  "the folder " + folder + " may be written by other users");
  return true;
}

}  // namespace

bool EnsureFolderPath(const std::string& path, const std::string& ownFrom, std::string& error,
                      FolderRefusal& refusal, std::string* refused) {
  std::string target = path;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  std::string own = ownFrom.empty() ? target : ownFrom;
  while (own.size() > 1 && own.back() == '/') own.pop_back();
  if (target.empty() || target.front() != '/')
    return Refuse(error, refusal, FolderRefusal::kOther, "the folder " + path + " is not absolute");
  if (target.compare(0, own.size(), own) != 0 ||
      (target.size() > own.size() && own != "/" && target[own.size()] != '/'))
    return Refuse(error, refusal, FolderRefusal::kOther,
                  "the folder " + own + " does not hold " + target);
  // Every folder from the top down, the target last.
  for (size_t end = 1; end <= target.size(); ++end) {
    if (end < target.size() && target[end] != '/') continue;
    const std::string folder = target.substr(0, end);
    if (!MakeMissingFolder(folder)) {
      const int why = errno;
      Refuse(error, refusal, FolderRefusal::kOther,
             "the folder " + folder + " cannot be made: " + strerror(why));
      errno = why;
      return false;
    }
    if (end == target.size()) break;
    if (!CheckWayFolder(folder, folder.size() >= own.size(), error, refusal)) {
      if (refused) *refused = folder;
      return false;
    }
  }
  if (!CheckWayFolder(target, true, error, refusal) && refusal != FolderRefusal::kOthersMayWrite) {
    if (refused) *refused = target;
    return false;
  }
  // This user's own last folder is narrowed to 0700.
  return EnsurePrivateFolder(target, error, refusal);
}

namespace {

// The home folder: HOME when absolute, else the user database's; where a
// link of the system's leads to it (/home itself a link), the folder it
// leads to, which EnsureFolderPath then checks as this user's own.
std::string HomeFolder() {
  std::string home;
  if (const char* named = getenv("HOME"); named && named[0] == '/') {
    home = named;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return home;
  if (char* real = ::realpath(home.c_str(), nullptr)) {
    home = real;
    ::free(real);
  }
  return home;
}

}  // namespace

std::string UserFolderPath(UserFolderKind kind, const std::string& name, std::string* own,
                           std::string* error) {
  auto fail = [&](std::string reason) -> std::string {
    if (error) *error = std::move(reason);
    return {};
  };
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return fail("no folder name given");
  const char* variable = kind == UserFolderKind::kConfig ? "XDG_CONFIG_HOME"
                         : kind == UserFolderKind::kData ? "XDG_DATA_HOME"
                                                         : "XDG_STATE_HOME";
  const char* below = kind == UserFolderKind::kConfig ? "/.config"
                      : kind == UserFolderKind::kData ? "/.local/share"
                                                      : "/.local/state";
  std::string base;
  std::string from;
  if (const char* named = getenv(variable); named && named[0] == '/') {
    base = named;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    from = base;
  } else {
    from = HomeFolder();
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    // "/" is no home of a user's own (a service account's).
    if (from.empty() || from == "/")
      return fail(std::string("neither ") + variable + " nor a home names a folder");
    base = from + below;
  }
  if (own) *own = from;
  return (base == "/" ? "" : base) + "/" + name + "/";
}

std::string UserFolder(UserFolderKind kind, const std::string& name, std::string* error,
                       FolderRefusal* refusal) {
  std::string reason;
  std::string own;
  FolderRefusal why = FolderRefusal::kOther;
  std::string folder = UserFolderPath(kind, name, &own, &reason);
  if (!folder.empty() && EnsureFolderPath(folder, own, reason, why)) {
    if (refusal) *refusal = FolderRefusal::kNone;
    return folder;
  }
  if (error) *error = reason;
  if (refusal) *refusal = why;
  return {};
}

std::string UserStateFolder(std::string* error) {
  return UserFolder(UserFolderKind::kState, application::kName, error);
}

int CreateUniqueFile(const std::string& folder, const std::string& stem, const std::string& suffix,
                     std::string& path) {
  path.clear();
  if (stem.find('/') != std::string::npos || suffix.find('/') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  const std::string base = WithSlash(folder);
  for (int i = 0; i < kAttempts; ++i) {
    std::string candidate = base + stem + "." + UniquePart() + suffix;
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // A move never allocates: a file once made always reaches the caller.
      path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void SweepStaleFiles(const std::string& folder, const std::string& stem,
                     const std::string& suffix) {
  SweepStale(folder, stem, suffix, StemMatch::kWhole);
}

void SweepStaleFilesOfStemEnding(const std::string& folder, const std::string& stemEnd,
                                 const std::string& suffix) {
  SweepStale(folder, stemEnd, suffix, StemMatch::kEnding);
}

namespace {

FileDistrust Distrust(FileDistrust kind, std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return kind;
}

// What an entry of a folder is to the reader of settings (the user me),
// from its stat.
FileDistrust JudgeEntry(const std::string& path, const struct stat& st, std::string* why,
                        uid_t me) {
  if (S_ISLNK(st.st_mode)) return Distrust(FileDistrust::kLink, why, path + " is a symbolic link");
  if (!S_ISREG(st.st_mode))
    return Distrust(FileDistrust::kNotRegular, why, path + " is not a regular file");
  if (st.st_uid != me && st.st_uid != 0)
    return Distrust(FileDistrust::kOtherUser, why, path + " belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Distrust(FileDistrust::kOthersMayWrite, why, path + " may be written by other users");
  return FileDistrust::kNone;
}

}  // namespace

namespace {

// The folder a trusted file's name is looked up in, and the name; false
// (with the reason) for a path that names no file.
bool SplitTrustedPath(const std::string& path, std::string& folder, std::string& name,
                      FileDistrust& distrust, std::string* why) {
  const size_t slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!name.empty() && name != "." && name != "..") return true;
  distrust = Distrust(FileDistrust::kNotRegular, why, path + " is not a regular file");
  return false;
}

// Why a folder that cannot be opened or looked at gives nothing to read.
FileDistrust FolderError(const std::string& path, int error, std::string* why) {
  return error == ENOENT || error == ENOTDIR
             ? Distrust(FileDistrust::kMissing, why, path + " does not exist")
             : Distrust(FileDistrust::kUnreadable, why,
                        path + " cannot be read: " + strerror(error));
}

// Why an entry that cannot be looked at or opened gives nothing to read.
FileDistrust EntryError(const std::string& path, int error, std::string* why) {
  if (error == ELOOP) return Distrust(FileDistrust::kLink, why, path + " is a symbolic link");
  if (error == ENOENT) return Distrust(FileDistrust::kMissing, why, path + " does not exist");
  return Distrust(FileDistrust::kUnreadable, why, path + " cannot be read: " + strerror(error));
}

// OpenTrustedFile's check and open; the descriptor is still non-blocking.
int OpenTrustedNonBlocking(const std::string& path, FileDistrust& distrust, std::string* why) {
  distrust = FileDistrust::kUnreadable;
  std::string folder, name;
  if (!SplitTrustedPath(path, folder, name, distrust, why)) return -1;
  // The folder the name is looked up in is the one checked.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    distrust = FolderError(path, errno, why);
    return -1;
  }
  const auto closing = [&](int error, FileDistrust kind) {
    ::close(dir);
    distrust = kind;
    errno = error;
    return -1;
  };
  struct stat st {};
  if (::fstat(dir, &st) != 0) return closing(errno, FolderError(path, errno, why));
  // Asked once: the folder, the entry and the file opened are judged for
  // the same user.
  const uid_t me = geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    return closing(EACCES, Distrust(FileDistrust::kFolderOfOtherUser, why,
                                    "the folder of " + path + " belongs to another user"));
  // Looked at before it is opened, so that a device is never opened.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return closing(errno, EntryError(path, errno, why));
  if (FileDistrust kind = JudgeEntry(path, st, why, me); kind != FileDistrust::kNone)
    return closing(EACCES, kind);
  const int fd =
      ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return closing(errno, EntryError(path, errno, why));
  ::close(dir);
  // What was opened may have been put there since it was looked at: the
  // descriptor read from is the one judged.
  FileDistrust kind = FileDistrust::kUnreadable;
  if (::fstat(fd, &st) != 0)
    kind = EntryError(path, errno, why);
  else
    kind = JudgeEntry(path, st, why, me);
  if (kind != FileDistrust::kNone) {
    ::close(fd);
    distrust = kind;
    errno = EACCES;
    return -1;
  }
  distrust = FileDistrust::kNone;
  return fd;
}

}  // namespace

int OpenTrustedFile(const std::string& path, FileDistrust& distrust, std::string* why) {
  const int fd = OpenTrustedNonBlocking(path, distrust, why);
  // O_NONBLOCK is the only flag of the open that F_SETFL changes.
  if (fd >= 0) ::fcntl(fd, F_SETFL, O_RDONLY);
  return fd;
}

FileDistrust CheckTrustedFile(const std::string& path, std::string* why) {
  // The judgement OpenTrustedNonBlocking makes before it opens, from the
  // folder's and the entry's status alone: the file is not opened (the
  // read that follows opens it once and judges its own descriptor).
  FileDistrust distrust = FileDistrust::kNone;
  std::string folder, name;
  if (!SplitTrustedPath(path, folder, name, distrust, why)) return distrust;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return FolderError(path, errno, why);
  if (!S_ISDIR(st.st_mode)) return FolderError(path, ENOTDIR, why);
  const uid_t me = geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    return Distrust(FileDistrust::kFolderOfOtherUser, why,
                    "the folder of " + path + " belongs to another user");
  if (::lstat(path.c_str(), &st) != 0) return EntryError(path, errno, why);
  if (FileDistrust kind = JudgeEntry(path, st, why, me); kind != FileDistrust::kNone) return kind;
  // A file the open would be refused (no read permission for this user).
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
    return EntryError(path, errno, why);
  return FileDistrust::kNone;
}

FileDistrust ReadTrustedFile(const std::string& path, std::string& bytes, size_t maxBytes,
                             std::string* why) {
  bytes.clear();
  FileDistrust distrust = FileDistrust::kNone;
  const int fd = OpenTrustedFile(path, distrust, why);
  if (fd < 0) return distrust;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || size_t(st.st_size) > maxBytes) {
    ::close(fd);
    return Distrust(FileDistrust::kUnreadable, why,
                    path + " is larger than " + std::to_string(maxBytes) + " bytes");
  }
  bytes.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  bytes.resize(done);
  ::close(fd);
  return FileDistrust::kNone;
}

FileDistrust CheckTrustedLibrary(const std::string& path, std::string* real, std::string* why) {
  if (real) real->clear();
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    return error == ENOENT || error == ENOTDIR
               ? Distrust(FileDistrust::kMissing, why, path + " does not exist")
               : Distrust(FileDistrust::kUnreadable, why,
                          path + " cannot be read: " + strerror(error));
  }
  const std::string file = resolved;
  ::free(resolved);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0)
    return Distrust(FileDistrust::kUnreadable, why, file + " cannot be read: " + strerror(errno));
  if (FileDistrust kind = JudgeEntry(file, st, why, geteuid()); kind != FileDistrust::kNone)
    return kind;
  // The folders from the file's own up to the root; realpath left no link.
  const std::string folder = file.substr(0, std::max<size_t>(file.rfind('/'), 1));
  if (std::string reason; !ChainOfTrustedFolders(folder, true, &reason)) {
    const bool otherUser = reason.ends_with("belongs to another user");
    return Distrust(
        otherUser ? FileDistrust::kFolderOfOtherUser : FileDistrust::kFolderOthersMayWrite, why,
        file + " is not loaded: " + reason);
  }
  if (real) *real = file;
  return FileDistrust::kNone;
}

HRESULT HresultOfFileError(int error) {
  switch (error) {
    case 0:
      return E_FAIL;
    case EACCES:
    case EPERM:
      return E_ACCESSDENIED;
    case EROFS:
      return HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT);
    case ENOSPC:
    case EDQUOT:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case EEXIST:
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    default:
      return HRESULT(kErrnoHresult | (uint32_t(error) & 0xFFFu));
  }
}

int ErrnoOfFileHresult(HRESULT hr) {
  if (hr == E_ACCESSDENIED) return EACCES;
  if (hr == HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT)) return EROFS;
  if (hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL)) return ENOSPC;
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) return EEXIST;
  if (hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) return ENOENT;
  if ((uint32_t(hr) & ~0xFFFu) == kErrnoHresult) return int(uint32_t(hr) & 0xFFFu);
  return 0;
}

std::string ProcessTempFolder(std::string* error) { return ProcessFolder().Get(error); }

std::string ProcessTempBase() { return TempBase(); }

UnsafeFolder UnsafeTempBaseFolder() {
  UnsafeFolder unsafe;
  ChainOfTrustedFolders(TempBase(), false, nullptr, &unsafe);
  return unsafe;
}

void SweepStaleTempFolders() {
  const std::string base = TempBase();
  ForEachEntry(base, [&](std::string_view name) {
    const pid_t pid = PidOfName(name, kTempStem, "");
    if (pid == 0 || pid == getpid() || ProcessAlive(pid)) return;
    const std::string path = base + std::string(name);
    if (StaleOwnEntry(path, true)) RemoveFolder(path);
  });
}

}  // namespace comrt
