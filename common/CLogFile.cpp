#include "common/CLogFile.h"

#include <fcntl.h>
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

// Opens with the owner-only mode for a new file; flags as for open(2).
FILE* OpenPrivate(const std::string& path, int flags, const char* mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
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
  Write(comrt::format("%04d-%02d-%02d\t%02d:%02d:%02d\t%d", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond, static_cast<LONG>(id)));
  Write("\t");
  Write(line);
  Write("\n");
  return 0;
}

bool CLogFile::Open() {
  const std::string path = m_path.ToUtf8();
  m_pFile = OpenPrivate(path, O_RDWR | O_APPEND | O_CREAT, "a+");
  if (m_pFile == nullptr) return false;
  const int64_t length = FileLength(m_pFile);
  if (length == 0) WriteHeader(m_lMaxSize / 1024, m_lReorgSize / 1024, m_pFile);
  if (length > m_lMaxSize) {
    Reorganize();
    if (m_pFile == nullptr) {
      m_pFile = OpenPrivate(path, O_RDWR | O_APPEND | O_CREAT, "a+");
      if (m_pFile == nullptr) return false;
    }
  }
  return true;
}

int CLogFile::Write(std::string_view text) {
  int written = 0;
  RunUnderShortCatchSet([&] {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_pFile == nullptr && !Open()) return;
    // The cut counts characters of the 8-bit text, so it falls between two
    // characters in the UTF-8 output too.
    const std::string utf8 = comrt::ansi_to_utf8(text.substr(0, kMaxWrite));
    std::fwrite(utf8.data(), 1, utf8.size(), m_pFile);
    if (m_bNewline) std::fputc('\n', m_pFile);
    std::fflush(m_pFile);
    written = 1;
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
  std::fflush(m_pFile);
  const int64_t length = FileLength(m_pFile);
  if (length <= m_lMaxSize || m_lMaxSize < 1) return 1;

  const std::string path = m_path.ToUtf8();
  const std::string tempPath = TempPathFor(path);
  FILE* temp = OpenPrivate(tempPath, O_WRONLY | O_CREAT | O_TRUNC, "w");
  if (temp == nullptr) return 1;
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
  std::fclose(m_pFile);
  m_pFile = nullptr;

  // A copy that could not be written completely never replaces the log.
  if (!copied || std::rename(tempPath.c_str(), path.c_str()) != 0) std::remove(tempPath.c_str());
  return 1;
}
