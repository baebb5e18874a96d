#include "comrt/private_files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace comrt {
namespace {

constexpr std::string_view kTempStem = "corvanta-print";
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
  } else if (ok && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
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

std::string UserStateFolder(std::string* error) {
  std::string base;
  if (const char* state = getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    if (error) *error = "neither XDG_STATE_HOME nor HOME names a folder";
    return {};
  }
  // A fresh account may not have the state folder yet.
  std::error_code ignored;
  std::filesystem::create_directories(base, ignored);
  const std::string folder = WithSlash(base) + "corvanta";
  std::string reason;
  if (!EnsurePrivateFolder(folder, reason)) {
    if (error) *error = reason;
    return {};
  }
  return folder + "/";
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
    const std::string candidate = base + stem + "." + UniquePart() + suffix;
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path = candidate;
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
