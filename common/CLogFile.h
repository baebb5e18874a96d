// An append-only text log whose size is kept in bounds: a file that has
// grown beyond its maximum is cut back to its last part, at a line start,
// when a log object opens it and when a write takes it over the maximum, so
// that a log object that stays open for a long time keeps it within its
// limit too. The file starts with a header that records the two limits.
//
// Texts come in as UTF-8 and are written in UTF-8; a byte of a text that
// is no part of a UTF-8 character is taken as Windows-1252. Log files hold personal data, so a log
// is written only into a file of this user's alone, in a folder that nobody else may write:
// - the folder of the path is used while this user may write it and nobody
//   else may (no other owner but root, no write for group or others, sticky
//   or not); otherwise the log goes to the file of the same name in the
//   user's state folder (comrt::UserStateFolder), and stays there for the
//   object's life;
// - the file is opened without following a symlink at its name and used
//   only when it is a regular file of this user (checked on the open file):
//   a symlink, a folder, a FIFO or another user's file at the name sends the
//   log to the state folder too, and what is there is neither read nor
//   written;
// - a new file is readable and writable by its owner only; a log of this
//   user's that group or others may read, or that has another name too, is
//   replaced by a private copy of itself (whoever opened it meanwhile reads
//   nothing more of it);
// - the cut-back's copy is made new at its temporary name (never through
//   what lies there) and replaces the log only when it was written whole;
//   a link or a file of this user's left at that name is removed first, and
//   anything else there that stops the cut-back is said once in the log.
//
// Several processes (and several log objects of one process) may write one
// file. Each entry goes out in one write (with O_APPEND, whole, between the
// entries of other writers), under a shared advisory lock held for that
// write alone; a write cut short (a full disk, a file size limit) is taken
// back, so that no torn entry stays for the next one to be glued to, and a
// file found ending inside a line (a session cut off before) gets its next
// entry on a line of its own. The header of an empty file and a cut-back
// are made under the exclusive lock, so that no entry goes into a file
// that is being replaced. A writer whose file was cut back by another one
// (so that the name now stands for a new file) opens the new file before
// it writes.
//
// A run that writes many entries (a print) may hold the log (Hold): the
// shared lock is then taken and the name checked at its first entry and
// kept until the hold ends, and the entries gather in the object and go out
// together, a few KB in one write, and whatever is left when the hold ends,
// so that every entry is whole and in the file when the hold is let go. An
// entry that would stand across a page boundary of the file starts on the
// next page where the log can fill the gap (FillPage), held or not: a
// write cut short by a kill stops between two entries. A cut-back waits for the
// hold's end, and a write that took the log over its maximum cuts it back
// when the hold ends; so another log object of this process on the same
// file must not be made to cut it back by the thread that holds it.
#ifndef CORVANTA_COMMON_CLOGFILE_H
#define CORVANTA_COMMON_CLOGFILE_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

class CLogFile {
 public:
  // Longest text one Write keeps, in bytes (cut between two characters).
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

  // Appends the text (at most 1023 bytes), and "\n" when the newline
  // flag is set. Opens the file at the first write and after a cut-back:
  // an empty file gets the header, a file over the maximum is cut back; a
  // write that takes the file over the maximum cuts it back after it.
  // Returns 1 when written, 0 when no file could be opened or the write
  // failed (and was taken back).
  int Write(std::string_view text);

  // Cuts an over-size open log back to the header and the lines of its last
  // `keep` bytes, through a temporary file next to it; the object is then
  // without an open file. Always returns 1. Holds the file's exclusive lock
  // from the copy to the rename, so no other writer's entry is lost.
  int Reorganize();

  // Holds the log for a run of entries (see above); holds nest, and the
  // log is let go when the outermost one ends.
  void Hold();
  void EndHold();
  // A hold for the life of the object; a null log holds nothing.
  class Held {
   public:
    explicit Held(CLogFile* log) : m_log(log) {
      if (m_log) m_log->Hold();
    }
    ~Held() {
      if (m_log) m_log->EndHold();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    CLogFile* m_log;
  };

  // Reads up to and including a line feed, at most n - 1 bytes, and ends
  // the buffer with a NUL; null when nothing was read.
  char* ReadLine(char* buffer, int n);

  LONG GetMaxSize() const noexcept { return m_lMaxSize; }
  LONG GetReorgSize() const noexcept { return m_lReorgSize; }
  // The path written to: the one given, or its name in the user's state
  // folder once the log went there.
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

  // A write cut short by a kill stops on a page boundary. An entry that
  // would cross one (and fits in a page) can start on the next page
  // instead when this fills the gap bytes left in this one: into the end
  // of before, the entries not yet written, or after it. False when it
  // cannot (the entry then goes on where it is, as a plain text log's
  // lines do).
  virtual bool FillPage(std::string& before, size_t gap) const;

 private:
  bool Open();
  // Points the log at its name in the user's state folder; false, with the
  // path left as it is, while there is no such folder.
  bool MoveToStateFolder();
  // Whether the path still names the file that is open (never through a
  // symlink); then *length (when given) is its length.
  bool StillUnderName(int64_t* length = nullptr) const;
  // Takes the file as the open log and notes which file it is; false, the
  // object left without a file, when fstat cannot tell.
  bool Adopt(FILE* file);
  // Puts a new private file under the name: the header when asked for, then
  // the open log from its read position on. Made at the temporary name, it
  // replaces the log only when written whole; the object then has no open
  // file. False, with the log open and unchanged, when no copy was made;
  // *blockedAt (when given) is then the temporary name if what stands
  // there could not be removed. Runs under the exclusive lock.
  bool ReplaceByCopy(bool header, std::string* blockedAt = nullptr);
  // Writes the header into the open, empty file in one write; false, with
  // the file left empty, when it did not fit.
  bool WriteHeaderOnce();
  // Appends the bytes to the log under the object's lock, opening it first
  // when needed, and cuts the log back once the append took it over its
  // maximum. Answers as Write.
  int AppendLocked(std::string& bytes);
  // Writes what the hold gathered in one append; false, with the lock let
  // go, when it did not go in (taken back whole). Under the object's lock.
  bool FlushHeld();
  // Writes what the hold gathered and lets go of the held lock; the log is
  // cut back when it has grown over its maximum meanwhile. Under the
  // object's lock.
  void LetGo();

  FILE* m_pFile = nullptr;
  LONG m_lMaxSize;
  LONG m_lReorgSize;
  CBstrEx m_path;
  // The path in UTF-8, as it is looked up.
  std::string m_pathUtf8;
  // Device and inode of the open file.
  dev_t m_heldDev = 0;
  ino_t m_heldIno = 0;
  int m_bNewline = 1;
  // The path is the state folder's: the log's own folder or file was not fit.
  bool m_bInStateFolder = false;
  // The file ended inside a line when it was opened: the next write starts
  // with a line feed.
  bool m_bStartOnNewLine = false;
  // The length a log whose cut-back failed must reach before the next try.
  int64_t m_nextCutBack = 0;
  // Something that cannot be removed stood at the temporary name; said once
  // in the log itself, through m_report (written once the lock is left).
  bool m_bBlockReported = false;
  std::string m_report;
  // Open holds, and whether the shared lock is kept for them (taken at the
  // hold's first entry, the name checked then); m_heldLength is the log's
  // length as this object knows it meanwhile.
  int m_holds = 0;
  bool m_bLockKept = false;
  int64_t m_heldLength = 0;
  // The entries a hold gathered, not yet written.
  std::string m_held;
  std::mutex m_lock;
};

#endif
