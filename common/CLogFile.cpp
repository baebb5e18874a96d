#include "common/CLogFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/win32.h"

namespace {

// KB to bytes without overflow: the fields are 32-bit.
LONG KilobytesToBytes(LONG kb) {
  const int64_t bytes = static_cast<int64_t>(kb) * 1024;
  if (bytes > INT32_MAX) return INT32_MAX;
  if (bytes < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(bytes);
}

// Opens with the owner-only mode for a new file; flags as for open(2). The
// logs hold patient data, so a file of ours that group or others may read or
// write (made beforehand, or under another umask) is made the owner's only.
FILE* OpenPrivate(const std::string& path, int flags, const char* mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    static_cast<void>(::fchmod(fd, st.st_mode & S_IRWXU));
  FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

// An advisory lock on the open file; EINTR is retried. A file system without
// such locks leaves the writers unguarded rather than failing them.
void LockFile(FILE* file, int operation) {
  while (::flock(::fileno(file), operation) != 0 && errno == EINTR) {
  }
}

// Writes all of it, in one write where the file allows; with O_APPEND every
// write lands at the end of the file as it is then.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// How often a writer follows the name to a newer file before it gives up;
// each time another writer has cut the log back in between.
constexpr int kOpenAttempts = 16;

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

}  // namespace

CLogFile::CLogFile(const CBstrEx& path, LONG maxSizeKB, LONG reorgSizeKB) {
  if (reorgSizeKB > maxSizeKB) maxSizeKB = reorgSizeKB = 0;
  if (maxSizeKB == 0 && reorgSizeKB == 0) {
    maxSizeKB = 1000;
    reorgSizeKB = 50;
  }
  m_lMaxSize = KilobytesToBytes(maxSizeKB);
  m_lReorgSize = KilobytesToBytes(reorgSizeKB);
  RunUnderShortCatchSet([&] { m_path = path; });
}

CLogFile::~CLogFile() {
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

bool CLogFile::StillUnderName() const {
  struct stat named;
  struct stat held;
  if (::stat(m_path.ToUtf8().c_str(), &named) != 0) return false;
  if (::fstat(::fileno(m_pFile), &held) != 0) return false;
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

bool CLogFile::Open() {
  const std::string path = m_path.ToUtf8();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    m_pFile = OpenPrivate(path, O_RDWR | O_APPEND | O_CREAT, "a+");
    if (m_pFile == nullptr) return false;
    // The header of an empty file and the cut-back are one writer's work.
    LockFile(m_pFile, LOCK_EX);
    if (!StillUnderName()) {
      std::fclose(m_pFile);
      m_pFile = nullptr;
      continue;
    }
    const int64_t length = FileLength(m_pFile);
    if (length == 0) WriteHeader(m_lMaxSize / 1024, m_lReorgSize / 1024, m_pFile);
    if (length > m_lMaxSize) {
      Reorganize();
      // Cut back and closed: open the new file under the name.
      if (m_pFile == nullptr) continue;
    }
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

int CLogFile::WritePieces(std::initializer_list<Piece> pieces) {
  int written = 0;
  RunUnderShortCatchSet([&] {
    // The cut counts characters of the 8-bit text, so it falls between two
    // characters in the UTF-8 output too.
    std::string bytes;
    for (const Piece& piece : pieces) {
      bytes += comrt::ansi_to_utf8(piece.text.substr(0, kMaxWrite));
      if (piece.newline) bytes += '\n';
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (m_pFile == nullptr && !Open()) return;
      // A cut-back holds the exclusive lock until the new file has the name,
      // so once the shared lock is ours, the name tells whether this file is
      // still the log.
      LockFile(m_pFile, LOCK_SH);
      if (!StillUnderName()) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
        continue;
      }
      const bool ok = WriteAll(::fileno(m_pFile), bytes);
      LockFile(m_pFile, LOCK_UN);
      written = ok ? 1 : 0;
      return;
    }
  });
  return written;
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
  // caller. No other writer appends while it is held.
  LockFile(m_pFile, LOCK_EX);
  if (!StillUnderName()) {
    // Another writer has cut the file back already.
    std::fclose(m_pFile);
    m_pFile = nullptr;
    return 1;
  }
  std::fflush(m_pFile);
  const int64_t length = FileLength(m_pFile);
  const std::string path = m_path.ToUtf8();
  const std::string tempPath = TempPathFor(path);
  FILE* temp = length <= m_lMaxSize || m_lMaxSize < 1
                   ? nullptr
                   : OpenPrivate(tempPath, O_WRONLY | O_CREAT | O_TRUNC, "w");
  if (temp == nullptr) {
    // Nothing to cut, or no room for the copy: the log is written on.
    LockFile(m_pFile, LOCK_UN);
    return 1;
  }
  WriteHeader(m_lMaxSize / 1024, m_lReorgSize / 1024, temp);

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
  if (!copied || std::rename(tempPath.c_str(), path.c_str()) != 0) std::remove(tempPath.c_str());
  std::fclose(m_pFile);
  m_pFile = nullptr;
  return 1;
}
