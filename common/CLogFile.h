// An append-only text log whose size is kept in bounds: a file that has
// grown beyond its maximum is cut back to its last part, at a line start,
// the next time a log object opens it. The file starts with a header that
// records the two limits.
//
// Texts come in as 8-bit Windows-1252 (the model's texts) and are written in
// UTF-8. Log files hold personal data, so a new file is readable and
// writable by its owner only.
//
// Several processes (and several log objects of one process) may write one
// file. Each entry goes out in one append, under a shared advisory lock; the
// header of an empty file and a cut-back are made under an exclusive one.
// A writer whose file was cut back by another one (so that the name now
// stands for a new file) opens the new file before it writes.
#ifndef CORVANTA_COMMON_CLOGFILE_H
#define CORVANTA_COMMON_CLOGFILE_H

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

class CLogFile {
 public:
  // Longest text one Write keeps, in characters of the 8-bit text.
  static constexpr size_t kMaxWrite = 1023;

  // Limits in KB. keep > maximum sets both to 0, and both 0 become 1000 and
  // 50. No file is opened yet.
  CLogFile(const CBstrEx& path, LONG maxSizeKB, LONG reorgSizeKB);
  virtual ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Writes the header into the file; returns 1.
  virtual int WriteHeader(LONG maxSizeKB, LONG reorgSizeKB, FILE* file);
  // Passes its arguments on to LogEntry.
  virtual int LogMessage(const DWORD& startTick, const CBstrEx& module, std::string_view text,
                         const LONG& code);
  // One line: local date and time, the id, a TAB and the text with CR and LF
  // turned into blanks. Returns 0.
  virtual int LogEntry(const DWORD& id, const CBstrEx& module, std::string_view text,
                       const LONG& taskValue);

  // Appends the text (at most 1023 characters), and "\n" when the newline
  // flag is set. Opens the file at the first write and after a cut-back:
  // an empty file gets the header, a file over the maximum is cut back.
  // Returns 1 when written, 0 when the file could not be opened.
  int Write(std::string_view text);

  // Cuts an over-size open log back to the header and the lines of its last
  // `keep` bytes, through a temporary file next to it; the object is then
  // without an open file. Always returns 1. Holds the file's exclusive lock
  // from the copy to the rename, so no other writer's entry is lost.
  int Reorganize();

  // Reads up to and including a line feed, at most n - 1 bytes, and ends
  // the buffer with a NUL; null when nothing was read.
  char* ReadLine(char* buffer, int n);

  LONG GetMaxSize() const noexcept { return m_lMaxSize; }
  LONG GetReorgSize() const noexcept { return m_lReorgSize; }
  const CBstrEx& GetPath() const noexcept { return m_path; }
  int GetNewline() const noexcept { return m_bNewline; }
  void SetNewline(int newline) noexcept { m_bNewline = newline; }

 protected:
  // One text of an entry, cut like the text of Write, with "\n" after it
  // when newline is set.
  struct Piece {
    std::string_view text;
    bool newline;
  };
  // Writes the pieces as one append: what Write would write for each of
  // them in turn, without another entry in between. Answers as Write.
  int WritePieces(std::initializer_list<Piece> pieces);

  // Writes a text and "\n" as they stand (the header lines).
  static void WriteLine(FILE* file, std::string_view text);

 private:
  bool Open();
  // Whether the path still names the file that is open.
  bool StillUnderName() const;

  FILE* m_pFile = nullptr;
  LONG m_lMaxSize;
  LONG m_lReorgSize;
  CBstrEx m_path;
  int m_bNewline = 1;
  std::mutex m_lock;
};

#endif
