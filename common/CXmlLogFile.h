// The XML session log: a size-limited log (same limits, lock and cut-back)
// with an XML header, one self-closing entry element per traced COM call and
// XML comments for free texts. Every entry and every comment is one line, so
// a cut-back at a line start keeps whole entries. The root element is never
// closed: entries are appended below it for the life of the file.
#ifndef CORVANTA_COMMON_CXMLLOGFILE_H
#define CORVANTA_COMMON_CXMLLOGFILE_H

#include <string>
#include <string_view>

#include "common/CLogFile.h"

class CXmlLogFile : public CLogFile {
 public:
  // The duration of an entry that has none (no duration attribute).
  static constexpr DWORD kNoDuration = 0xFFFFFFFFu;
  // The component's version text at the end of every comment.
  static constexpr std::string_view kVersionText = "4.00.012";
  // The namespace of the log's elements.
  static constexpr std::string_view kNamespace = "http://www.corvanta.ch/xsd/velqorLog";
  // What an entry's head and arguments may take together, in characters.
  static constexpr int kEntryBudget = 1000;

  using CLogFile::CLogFile;

  // The twelve header lines; returns 1.
  int WriteHeader(LONG maxSizeKB, LONG reorgSizeKB, FILE* file) override;
  // One comment line "<!-- text stamp -->"; returns the result of the write.
  int LogMessage(const DWORD& startTick, const CBstrEx& module, std::string_view text,
                 const LONG& code) override;
  // An entry without duration.
  int LogEntry(const DWORD& threadId, const CBstrEx& module, std::string_view text,
               const LONG& taskValue) override;
  // One entry line from a TAB-separated trace text (result code, interface,
  // method, arguments). Returns 1 when written, 0 when the file could not be
  // opened.
  virtual int LogTrace(const DWORD& threadId, const CBstrEx& module, std::string_view traceText,
                       const DWORD& duration, const LONG& taskValue);

  // Fills the gap with blanks before the close of the last entry or
  // comment in before, else with a comment line of blanks when the gap
  // holds one: every line stays one entry or one comment.
  bool FillPage(std::string& before, size_t gap) const override;

  // Shortens the quoted values of an arguments part until it has at most
  // budget characters; false when that cannot be done.
  static bool ShortenArguments(int budget, std::string& arguments);

  // The comment text as it goes into the file: line breaks and the other
  // control characters but TAB become blanks and "--" becomes "- -", so the
  // comment stays one well-formed line.
  static std::string CommentSafe(std::string_view text);
  // &, <, >, ' and " as entities (in that order) and control characters as
  // blanks.
  static std::string EscapeAttribute(std::string_view text);
};

#endif
