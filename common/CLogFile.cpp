#include "common/CLogFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "comrt/win32.h"

namespace {

// KB to bytes without overflow: the fields are 32-bit.
LONG KilobytesToBytes(LONG kb) {
  const int64_t bytes = static_cast<int64_t>(kb) * 1024;
  if (bytes > INT32_MAX) return INT32_MAX;
  if (bytes < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(bytes);
}

// Opens the log's file for appending: never through a symlink at the name,
// never waiting on a FIFO or device found there, and new with the owner-only
// mode.
int OpenLogFile(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
}

// The folder part of a path, "." when it has none.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a failed open says nothing about the name, only about the moment
// (no descriptor or memory left, no room for a new file): the open is tried
// again at the next write.
bool PassingFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR ||
         error == ENOSPC || error == EDQUOT;
}

// A folder the log may be written in: this user may write it and nobody
// else may.
bool FitFolder(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
         !comrt::OthersMayWriteFolder(folder);
}

// An advisory lock on the open file; EINTR is retried. A file system without
// such locks leaves the writers unguarded rather than failing them.
void LockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0 && errno == EINTR) {
  }
}

void LockFile(FILE* file, int operation) { LockFile(::fileno(file), operation); }

// How long a cut-back waits for the exclusive lock. A print run of another
// process holds the shared lock for its whole run (one whose print server
// has stalled, for the server's patience; one that is stopped, for good):
// a cut-back that cannot have the file within this is tried again once the
// log has grown by another part, and the call goes on meanwhile.
constexpr int kCutBackWaitMs = 1000;

// The exclusive lock within kCutBackWaitMs; false when other writers hold
// the file all that time. A file system without such locks counts as
// locked, as with LockFile.
bool LockExclusiveWithinWait(FILE* file) {
  const int fd = ::fileno(file);
  for (int waited = 0;; waited += 10) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return true;
    if (waited >= kCutBackWaitMs) return false;
    ::usleep(10 * 1000);
  }
}

// Appends the bytes in one write; with O_APPEND it lands at the end of the
// file as it is then, whole, between the entries of other writers. A write
// cut short (a full disk, a file size limit) is taken back under the
// exclusive lock while nothing stands behind it, so that the file never ends
// in part of an entry. True only when all of it was written.
bool AppendWhole(int fd, std::string_view bytes) {
  if (bytes.empty()) return true;
  ssize_t n = 0;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(bytes.size())) return true;
  if (n > 0) {
    // The file offset stands just behind the part written.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    LockFile(fd, LOCK_EX);
    struct stat st {};
    if (end >= n && ::fstat(fd, &st) == 0 && st.st_size == end)
      static_cast<void>(::ftruncate(fd, end - n));
  }
  return false;
}

// Whether a file ends inside a line.
bool EndsInsideLine(int fd, int64_t length) {
  char last = '\n';
  return length > 0 && ::pread(fd, &last, 1, length - 1) == 1 && last != '\n';
}

// The cut-back's copy, made new and private at the temporary name. What
// lies there is never followed or written. The log's folder is one that only
// this user (or root) may write, so what stands at that name is a leftover
// of this user's: a killed cut-back's file, or a link. A link or a file of
// this user's is removed (the name only, never what a link points to) and the
// copy made; anything else (a folder, another user's file, a name that cannot
// be removed) leaves no copy, with *blocked set.
FILE* CreateCopyFile(const std::string& tempPath, bool* blocked) {
  *blocked = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      FILE* file = ::fdopen(fd, "w");
      if (file == nullptr) {
        ::close(fd);
        ::unlink(tempPath.c_str());
      }
      return file;
    }
    if (errno != EEXIST) return nullptr;
    struct stat st {};
    if (::lstat(tempPath.c_str(), &st) != 0) continue;
    const bool removable =
        S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_uid == ::geteuid());
    if (!removable || ::unlink(tempPath.c_str()) != 0) {
      *blocked = true;
      return nullptr;
    }
  }
  return nullptr;
}

// How often a writer follows the name to a newer file before it gives up;
// each time another writer has cut the log back in between.
constexpr int kOpenAttempts = 16;

// How much a log whose cut-back failed grows at least before it is tried
// again.
constexpr int64_t kCutBackRetryStep = 4096;

// What a hold gathers at most before it writes; it writes also when the
// hold ends. A one-page form's run logs about 5 KB: one write.
constexpr size_t kHeldBytes = 16384;

// The kernel copies a write into the file a page (4 KB) at a time and
// stops between two pages when the process is killed: a write that stays
// within one page lands whole or not at all (see FillPage). The page is
// reckoned from the length this writer knows: exact while it writes alone,
// and with other writers beside it as near as their entries let it be.
constexpr int64_t kPage = 4096;

// The bytes left in the page of start when an entry of size bytes from
// there would cross into the next page and fits in one; 0 otherwise.
size_t GapBeforeCrossing(int64_t start, size_t size) {
  const int64_t inPage = start % kPage;
  if (inPage == 0 || size > size_t(kPage) || inPage + int64_t(size) <= kPage) return 0;
  return size_t(kPage - inPage);
}

int64_t FileLength(FILE* file) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return -1;
  return st.st_size;
}

// The temporary file of a cut-back: the file name up to its last dot plus
// ".tmp", in the log's own folder (a dot in a folder name does not count).
std::string TempPathFor(const std::string& path) {
  const size_t nameStart =
      path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1;
  const size_t dot = path.rfind('.');
  std::string temp =
      (dot != std::string::npos && dot >= nameStart ? path.substr(0, dot) : path) + ".tmp";
  // A log named "x.tmp" must not be its own temporary file.
  if (temp == path) temp += ".tmp";
  return temp;
}

// A log that finds no folder it may be written in says so on standard
// error, once per log and reason, as a refused settings file is said: it
// would otherwise be lost without a word.
void SayNoStateFolder(const std::string& name, const std::string& why) {
  static std::mutex lock;
  static std::set<std::string> said;
  const std::lock_guard<std::mutex> hold(lock);
  if (!said.insert(name + '\n' + why).second) return;
  std::fprintf(stderr, "%s is not written: no folder beside the library and no state folder (%s)\n",
               name.c_str(), why.c_str());
}

}  // namespace

CLogFile::CLogFile(const CBstrEx& path, LONG maxSizeKB, LONG reorgSizeKB) {
  if (reorgSizeKB > maxSizeKB) maxSizeKB = reorgSizeKB = 0;
  if (maxSizeKB == 0 && reorgSizeKB == 0) {
    maxSizeKB = 1000;
    reorgSizeKB = 50;
  }
  m_lMaxSize = KilobytesToBytes(maxSizeKB);
  m_lReorgSize = KilobytesToBytes(reorgSizeKB);
  RunUnderShortCatchSet([&] {
    m_path = path;
    m_pathUtf8 = m_path.ToUtf8();
  });
}

CLogFile::~CLogFile() {
  if (m_pFile && m_bLockKept) FlushHeld();
  if (m_pFile) std::fclose(m_pFile);
}

void CLogFile::WriteLine(FILE* file, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
}

int CLogFile::WriteHeader(LONG maxSizeKB, LONG reorgSizeKB, FILE* file) {
  WriteLine(file, comrt::format("%s\t<%s=%ld>\t<%s=%ld>", "#", "MAX_SIZE", maxSizeKB, "REORG_SIZE",
                                reorgSizeKB));
  WriteLine(file, "#");
  WriteLine(file, comrt::format("%s first line: maximum Size in KB, reorg Size in KB", "#"));
  WriteLine(file, "#");
  WriteLine(file, "#");
  WriteLine(file, "#" + std::string(253, '-'));
  std::fflush(file);
  return 1;
}

int CLogFile::LogMessage(const DWORD& startTick, const CBstrEx& module, std::string_view text,
                         const LONG& code) {
  return LogEntry(startTick, module, text, code);
}

int CLogFile::LogEntry(const DWORD& id, const CBstrEx& /*module*/, std::string_view text,
                       const LONG& /*taskValue*/) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string stamp =
      comrt::format("%04d-%02d-%02d\t%02d:%02d:%02d\t%d", now.wYear, now.wMonth, now.wDay,
                    now.wHour, now.wMinute, now.wSecond, static_cast<LONG>(id));
  // One append, so that another writer's entry never falls inside this one.
  const bool newline = GetNewline() != 0;
  WritePieces({{stamp, newline}, {"\t", newline}, {line, newline}, {"\n", newline}});
  return 0;
}

bool CLogFile::StillUnderName(int64_t* length) const {
  struct stat named;
  if (::lstat(m_pathUtf8.c_str(), &named) != 0) return false;
  // The open file's identity does not change while it is open: taken once
  // when it is opened.
  if (named.st_dev != m_heldDev || named.st_ino != m_heldIno) return false;
  // The name stands for the open file: its length is the open file's.
  if (length != nullptr) *length = named.st_size;
  return true;
}

bool CLogFile::Adopt(FILE* file) {
  struct stat held;
  if (::fstat(::fileno(file), &held) != 0) return false;
  m_pFile = file;
  m_heldDev = held.st_dev;
  m_heldIno = held.st_ino;
  return true;
}

bool CLogFile::MoveToStateFolder() {
  std::string why;
  const std::string folder = comrt::UserStateFolder(&why);
  if (folder.empty()) {
    SayNoStateFolder(NameOf(m_pathUtf8), why);
    return false;
  }
  m_pathUtf8 = folder + NameOf(m_pathUtf8);
  m_path = CBstrEx::FromUtf8(m_pathUtf8);
  m_bInStateFolder = true;
  return true;
}

bool CLogFile::WriteHeaderOnce() {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* memory = ::open_memstream(&buffer, &size);
  if (memory == nullptr) return false;
  WriteHeader(m_lMaxSize / 1024, m_lReorgSize / 1024, memory);
  const bool written =
      std::fclose(memory) == 0 && AppendWhole(::fileno(m_pFile), std::string_view(buffer, size));
  std::free(buffer);
  return written;
}

bool CLogFile::Open() {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const std::string path = m_path.ToUtf8();
    // Once in the state folder, the log stays there: a folder or file that
    // was not fit is not tried again.
    if (!m_bInStateFolder && !FitFolder(FolderOf(path))) {
      if (!MoveToStateFolder()) return false;
      continue;
    }
    const int fd = OpenLogFile(path);
    if (fd < 0 && PassingFailure(errno)) return false;
    const comrt::OwnFile own = fd < 0 ? comrt::OwnFile::kForeign : comrt::CheckOwnFile(fd);
    if (own == comrt::OwnFile::kForeign) {
      // A symlink, a folder, a FIFO, another user's file at the name, or a
      // name that cannot be made: nothing of it is read or written.
      if (fd >= 0) ::close(fd);
      if (!m_bInStateFolder && MoveToStateFolder()) continue;
      return false;
    }
    FILE* file = ::fdopen(fd, "a+");
    if (file == nullptr) {
      ::close(fd);
      return false;
    }
    if (!Adopt(file)) {
      std::fclose(file);
      return false;
    }
    // The header of an empty file and the cut-back are one writer's work,
    // under the exclusive lock; a file that needs neither is taken under
    // the shared one, so that the open does not wait for another writer's
    // hold. A file is never emptied under its name, and one that grows over
    // its maximum meanwhile is cut back after the next write.
    const int64_t seen = FileLength(m_pFile);
    bool exclusive = own == comrt::OwnFile::kOpenToOthers || seen <= 0 || seen > m_lMaxSize;
    if (exclusive && own != comrt::OwnFile::kOpenToOthers && seen > 0) {
      // Only the cut-back wants the file alone: it waits for another
      // writer's hold within its bound, else it is left for later.
      exclusive = LockExclusiveWithinWait(m_pFile);
      if (!exclusive) {
        LockFile(m_pFile, LOCK_SH);
        m_nextCutBack = seen + std::max<int64_t>(m_lReorgSize, kCutBackRetryStep);
      }
    } else {
      LockFile(m_pFile, exclusive ? LOCK_EX : LOCK_SH);
    }
    if (!StillUnderName()) {
      std::fclose(m_pFile);
      m_pFile = nullptr;
      continue;
    }
    if (own == comrt::OwnFile::kOpenToOthers) {
      // Whoever opened it while it was open to others may still hold it:
      // the log goes on in a private copy under its name.
      if (std::fseek(m_pFile, 0, SEEK_SET) == 0 && ReplaceByCopy(false)) continue;
      std::fclose(m_pFile);
      m_pFile = nullptr;
      if (!m_bInStateFolder && MoveToStateFolder()) continue;
      return false;
    }
    const int64_t length = exclusive ? FileLength(m_pFile) : seen;
    if (length == 0 && !WriteHeaderOnce()) {
      // No room for the header: no entry goes in without it.
      std::fclose(m_pFile);
      m_pFile = nullptr;
      return false;
    }
    if (exclusive && length > m_lMaxSize) {
      Reorganize();
      // Cut back and closed: open the new file under the name.
      if (m_pFile == nullptr) continue;
    }
    m_bStartOnNewLine = EndsInsideLine(::fileno(m_pFile), FileLength(m_pFile));
    LockFile(m_pFile, LOCK_UN);
    return true;
  }
  if (m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  return false;
}

int CLogFile::Write(std::string_view text) { return WritePieces({{text, m_bNewline != 0}}); }

bool CLogFile::FillPage(std::string&, size_t) const { return false; }

int CLogFile::WritePieces(std::initializer_list<Piece> pieces) {
  int written = 0;
  std::string report;
  RunUnderShortCatchSet([&] {
    // The cut falls between two characters, so the file stays UTF-8.
    // Text already in UTF-8, nearly every line, goes in as it is.
    std::string bytes;
    size_t size = 0;
    for (const Piece& piece : pieces) size += std::min(piece.text.size(), kMaxWrite) + 1;
    bytes.reserve(size);
    for (const Piece& piece : pieces) {
      const std::string_view text =
          piece.text.substr(0, comrt::utf8_or_ansi_cut(piece.text, kMaxWrite));
      if (comrt::is_valid_utf8(text)) {
        bytes.append(text);
      } else {
        bytes += comrt::utf8_or_ansi_to_utf8(text);
      }
      if (piece.newline) bytes += '\n';
    }
    std::lock_guard<std::mutex> hold(m_lock);
    written = AppendLocked(bytes);
    report.swap(m_report);
  });
  // Said once, as an entry of its own, when the lock is no longer held.
  if (!report.empty()) LogMessage(0, CBstrEx(), report, 0);
  return written;
}

int CLogFile::AppendLocked(std::string& bytes) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (m_pFile == nullptr && !Open()) return 0;
    // A cut-back holds the exclusive lock until the new file has the name,
    // so once the shared lock is ours, the name tells whether this file is
    // still the log, and it stays the log while the lock is kept. Other
    // writers may append beside this one: the length seen at the name
    // before the write and the bytes written give at least the length
    // after it. A hold keeps the lock, and what the name told, from its
    // first entry on.
    int64_t length = 0;
    if (m_bLockKept) {
      length = m_heldLength;
    } else {
      LockFile(m_pFile, LOCK_SH);
      if (!StillUnderName(&length)) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        continue;
      }
      m_bLockKept = m_holds > 0;
      if (m_bLockKept) m_heldLength = length;
    }
    // A session cut off before left its last line open.
    if (m_bStartOnNewLine && EndsInsideLine(::fileno(m_pFile), length)) bytes.insert(0, 1, '\n');
    m_bStartOnNewLine = false;
    // What is written before the entry ends on the page boundary; not after
    // a line a killed session left open (its "\n" comes first).
    if (const size_t gap = GapBeforeCrossing(length + int64_t(m_held.size()), bytes.size());
        gap > 0 && bytes.front() != '\n') {
      if (m_bLockKept) {
        FillPage(m_held, gap);
      } else if (std::string fill; FillPage(fill, gap)) {
        bytes.insert(0, fill);
      }
    }
    if (m_bLockKept) {
      // Held: the entries gather and go out together (FlushHeld).
      m_held += bytes;
      if (m_held.size() >= kHeldBytes && !FlushHeld()) return 0;
      return 1;
    }
    const bool ok = AppendWhole(::fileno(m_pFile), bytes);
    if (ok) length += static_cast<int64_t>(bytes.size());
    // A write cut short may have left the exclusive lock in place of the
    // shared one: let go of either.
    m_bLockKept = false;
    LockFile(m_pFile, LOCK_UN);
    // A log that stays open is kept within its limit too: the write that
    // takes it past the maximum cuts it back.
    if (ok && m_lMaxSize >= 1 && length > m_lMaxSize && length >= m_nextCutBack) Reorganize();
    return ok ? 1 : 0;
  }
  return 0;
}

void CLogFile::Hold() {
  RunUnderShortCatchSet([&] {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_holds;
  });
}

void CLogFile::EndHold() {
  std::string report;
  RunUnderShortCatchSet([&] {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_holds > 0 && --m_holds == 0) LetGo();
    report.swap(m_report);
  });
  if (!report.empty()) LogMessage(0, CBstrEx(), report, 0);
}

bool CLogFile::FlushHeld() {
  if (m_held.empty()) return true;
  const bool ok = AppendWhole(::fileno(m_pFile), m_held);
  if (ok) m_heldLength += static_cast<int64_t>(m_held.size());
  m_held.clear();
  if (!ok) {
    // Taken back whole (see AppendWhole), perhaps under the exclusive lock:
    // the next entry takes the lock and looks at the name again.
    m_bLockKept = false;
    LockFile(m_pFile, LOCK_UN);
  }
  return ok;
}

void CLogFile::LetGo() {
  if (!m_bLockKept) return;
  if (m_pFile == nullptr) {
    m_bLockKept = false;
    return;
  }
  if (!FlushHeld()) return;
  m_bLockKept = false;
  LockFile(m_pFile, LOCK_UN);
  // The cut-back the hold's entries made due.
  if (m_lMaxSize >= 1 && m_heldLength > m_lMaxSize && m_heldLength >= m_nextCutBack) Reorganize();
}

char* CLogFile::ReadLine(char* buffer, int n) {
  if (buffer == nullptr || n < 1) return nullptr;
  if (m_pFile == nullptr) {
    buffer[0] = '\0';
    return nullptr;
  }
  int count = 0;
  while (count < n - 1) {
    const int c = std::fgetc(m_pFile);
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count > 0 ? buffer : nullptr;
}

int CLogFile::Reorganize() {
  if (m_pFile == nullptr) return 1;
  // Already held when the object opens the file; taken here for any other
  // caller (in place of a hold's shared lock, which is given up: the next
  // entry takes the lock and looks at the name again). No other writer
  // appends while it is held.
  // What a hold gathered goes in first.
  if (m_bLockKept) FlushHeld();
  m_bLockKept = false;
  if (!LockExclusiveWithinWait(m_pFile)) {
    // Other writers hold the file (a print run each): tried again once the
    // log has grown by another part.
    m_nextCutBack = FileLength(m_pFile) + std::max<int64_t>(m_lReorgSize, kCutBackRetryStep);
    return 1;
  }
  if (!StillUnderName()) {
    // Another writer has cut the file back already.
    std::fclose(m_pFile);
    m_pFile = nullptr;
    return 1;
  }
  std::fflush(m_pFile);
  const int64_t length = FileLength(m_pFile);
  if (length <= m_lMaxSize || m_lMaxSize < 1) {
    LockFile(m_pFile, LOCK_UN);
    return 1;
  }

  // Start at the first line start within the last `keep` bytes.
  const int64_t keep = m_lReorgSize < 0 ? 0 : (m_lReorgSize > length ? length : m_lReorgSize);
  const int64_t start = length - keep;
  bool atLineStart = start == 0;
  if (!atLineStart && std::fseek(m_pFile, static_cast<long>(start - 1), SEEK_SET) == 0)
    atLineStart = std::fgetc(m_pFile) == '\n';
  else
    std::fseek(m_pFile, static_cast<long>(start), SEEK_SET);
  if (!atLineStart) {
    // A line may be longer than one read: skip up to its line feed.
    char skipped[2047];
    while (const char* part = ReadLine(skipped, sizeof skipped)) {
      if (std::strchr(part, '\n')) break;
    }
  }
  std::string blockedAt;
  if (ReplaceByCopy(true, &blockedAt)) {
    m_nextCutBack = 0;
    // Said after every such cut-back, so that it stays near the end of
    // the log, in the part the next cut-back keeps.
    if (!blockedAt.empty())
      m_report = "log cut back by another name: " + blockedAt +
                 " is in the way and cannot be removed; remove it";
    return 1;
  }
  if (!blockedAt.empty() && !m_bBlockReported) {
    m_bBlockReported = true;
    m_report = "log not cut back: " + blockedAt +
               " is in the way and cannot be removed; remove it for the log to keep its limit";
  }
  // No copy could be made: the log is written on, and the next try waits
  // until it has grown by another part.
  m_nextCutBack = length + std::max<int64_t>(m_lReorgSize, kCutBackRetryStep);
  LockFile(m_pFile, LOCK_UN);
  return 1;
}

bool CLogFile::ReplaceByCopy(bool header, std::string* blockedAt) {
  const std::string path = m_path.ToUtf8();
  const std::string tempPath = TempPathFor(path);
  bool blocked = false;
  std::string copyPath = tempPath;
  FILE* temp = CreateCopyFile(tempPath, &blocked);
  if (temp == nullptr && blocked) {
    // Something that cannot be removed (a folder, another user's file) is
    // at the name: the copy takes a new name of this process beside the
    // log instead, after what killed writers left of such names.
    if (blockedAt != nullptr) *blockedAt = tempPath;
    const std::string folder = FolderOf(path);
    comrt::SweepStaleFiles(folder, NameOf(path), ".tmp");
    const int fd = comrt::CreateUniqueFile(folder, NameOf(path), ".tmp", copyPath);
    if (fd >= 0 && (temp = ::fdopen(fd, "w")) == nullptr) {
      ::close(fd);
      ::unlink(copyPath.c_str());
    }
  }
  if (temp == nullptr) return false;
  if (header) WriteHeader(m_lMaxSize / 1024, m_lReorgSize / 1024, temp);

  bool copied = !std::ferror(temp);
  char block[2047];
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, m_pFile);
    if (n > 0 && std::fwrite(block, 1, n, temp) != n) copied = false;
    if (n < sizeof block) break;
  }
  if (std::ferror(m_pFile)) copied = false;
  if (std::fflush(temp) != 0) copied = false;
  if (std::fclose(temp) != 0) copied = false;

  // A copy that could not be written completely never replaces the log. The
  // rename comes before the old file is closed, which ends the lock: a
  // writer waiting for it then finds the new file under the name.
  if (!copied || std::rename(copyPath.c_str(), path.c_str()) != 0) {
    ::unlink(copyPath.c_str());
    std::clearerr(m_pFile);
    return false;
  }
  std::fclose(m_pFile);
  m_pFile = nullptr;
  return true;
}
