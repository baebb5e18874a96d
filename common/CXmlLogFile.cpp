#include "common/CXmlLogFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/win32.h"

namespace {

const std::string kRule(56, '=');
const std::string kIndent(22, ' ');

// A cut of a value at `limit` characters that does not end inside an entity.
size_t SafeCut(std::string_view value, size_t limit) {
  if (limit >= value.size()) return value.size();
  limit = comrt::utf8_or_ansi_cut(value, limit);
  if (limit == 0) return 0;
  const size_t amp = value.rfind('&', limit - 1);
  if (amp == std::string_view::npos) return limit;
  const size_t semicolon = value.find(';', amp);
  if (semicolon == std::string_view::npos || semicolon >= limit) return amp;
  return limit;
}

// One walk over the quoted values; true as soon as the part fits.
bool ShortenValues(int budget, size_t limit, std::string& part) {
  size_t pos = 0;
  for (;;) {
    const size_t open = part.find('"', pos);
    if (open == std::string::npos) break;
    const size_t close = part.find('"', open + 1);
    if (close == std::string::npos) break;
    size_t end = close;
    const size_t length = close - open - 1;
    if (length > limit) {
      const size_t keep = SafeCut(std::string_view(part).substr(open + 1, length), limit);
      part.replace(open + 1 + keep, length - keep, "...");
      end = open + 1 + keep + 3;
      if (part.size() <= static_cast<size_t>(budget)) return true;
    }
    pos = end + 1;
  }
  return part.size() <= static_cast<size_t>(budget);
}

// The entry's time (every entry has one): the local time as
// "YYYY-MM-DDThh:mm:ss.mmm" (milliseconds "000" when without them),
// written digit by digit into the stamp's own buffer, not through the
// format.
struct Stamp {
  char text[23];
  std::string_view View() const { return {text, sizeof text}; }
};
Stamp LocalStamp(bool withMilliseconds) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Stamp stamp;
  char* p = stamp.text;
  const auto digits = [&p](unsigned value, int width, char after) {
    for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = char('0' + value % 10);
    p += width;
    if (after) *p++ = after;
  };
  digits(now.wYear, 4, '-');
  digits(now.wMonth, 2, '-');
  digits(now.wDay, 2, 'T');
  digits(now.wHour, 2, ':');
  digits(now.wMinute, 2, ':');
  digits(now.wSecond, 2, '.');
  digits(withMilliseconds ? now.wMilliseconds : 0u, 3, '\0');
  return stamp;
}

// The next of the three leading fields: up to the next TAB, or the rest of
// the text when no TAB follows (and then the rest again for the next one).
std::string_view NextField(std::string_view text, size_t& pos, bool& endedByTab) {
  const size_t tab = text.find('\t', pos);
  if (tab == std::string_view::npos) {
    endedByTab = false;
    return text.substr(pos);
  }
  endedByTab = true;
  const std::string_view field = text.substr(pos, tab - pos);
  pos = tab + 1;
  return field;
}

}  // namespace

int CXmlLogFile::WriteHeader(LONG maxSizeKB, LONG reorgSizeKB, FILE* file) {
  WriteLine(file, "<?xml version=\"1.0\" standalone=\"no\"?>");
  WriteLine(file, "<!--");
  WriteLine(file, kRule);
  WriteLine(file, comrt::format("     <TOKEN=BEGIN_LOG>  <%s=%d>  <%s=%d>", "MAX_SIZE", maxSizeKB,
                                "REORG_SIZE", reorgSizeKB));
  WriteLine(file, "     first line: maximum Size in KB, reorg Size in KB");
  WriteLine(file, kRule);
  WriteLine(file, "-->");
  WriteLine(file, comrt::format("<velqorLog:log xmlns:velqorLog=\"%s\" ", kNamespace));
  WriteLine(file, kIndent + "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
  WriteLine(file, comrt::format("%sxsi:schemaLocation=\"%s", kIndent, kNamespace));
  WriteLine(file, kIndent + "velqorLog.xsd\">");
  WriteLine(file, "<!-- BEGIN_LOG -->");
  std::fflush(file);
  return 1;
}

namespace {

// Appends the text as a comment may hold it, at most `room` characters of
// it: "--" is parted by a blank and a control character other than TAB
// becomes a blank. A text that needs neither is appended as it stands.
void AppendCommentSafe(std::string& out, std::string_view text, size_t room) {
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') ||
        (c == '-' && i > 0 && text[i - 1] == '-'))
      break;
  }
  const size_t whole = std::min(i, room);
  out.append(text.substr(0, whole));
  if (whole == room || i == text.size()) return;
  size_t written = whole;
  char last = whole > 0 ? text[whole - 1] : '\0';
  for (; i < text.size() && written < room; ++i) {
    const char c = text[i];
    if (c == '-' && last == '-') {
      out += ' ';
      last = ' ';
      if (++written == room) break;
    }
    last = (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c;
    out += last;
    ++written;
  }
}

}  // namespace

std::string CXmlLogFile::CommentSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCommentSafe(out, text, std::string::npos);
  return out;
}

std::string CXmlLogFile::EscapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // TAB is the field separator and is split off before this is used
        // on a field; any other control character would break the line or
        // the XML.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c;
    }
  }
  return out;
}

bool CXmlLogFile::FillPage(std::string& before, size_t gap) const {
  // Blanks before "/>" or "-->" of the last line leave it the same entry or
  // comment.
  for (const std::string_view close : {std::string_view("/>\n"), std::string_view("-->\n")})
    if (before.ends_with(close)) {
      before.insert(before.size() - close.size(), gap, ' ');
      return true;
    }
  // "<!-- -->" and its line end at least.
  constexpr size_t kEmptyComment = 9;
  if ((!before.empty() && before.back() != '\n') || gap < kEmptyComment) return false;
  before.append("<!--").append(gap - kEmptyComment + 1, ' ').append("-->\n");
  return true;
}

int CXmlLogFile::LogMessage(const DWORD& startTick, const CBstrEx& /*module*/,
                            std::string_view text, const LONG& code) {
  int written = 0;
  RunUnderShortCatchSet([&] {
    // "%s %d %d %s": the time, the start tick, the code, the version.
    char tail[80];
    std::size_t used = 0;
    const auto put = [&](std::string_view piece) {
      const std::size_t n = std::min(piece.size(), sizeof tail - used);
      std::memcpy(tail + used, piece.data(), n);
      used += n;
    };
    const auto number = [&](long value) {
      char digits[24];
      put({digits, std::size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)});
    };
    put(LocalStamp(false).View());
    put(" ");
    number(static_cast<LONG>(startTick));
    put(" ");
    number(code);
    put(" ");
    put(kVersionText);
    const std::string_view stamp(tail, used);
    // The whole comment must fit one write, or its end would be cut off.
    constexpr std::string_view kOpen = "<!-- ";
    constexpr std::string_view kClose = " -->";
    const size_t room = kMaxWrite - kOpen.size() - 1 - stamp.size() - kClose.size();
    std::string line;
    line.reserve(kMaxWrite);
    line.append(kOpen);
    AppendCommentSafe(line, text, room);
    line.append(" ").append(stamp).append(kClose);
    // The line ends whatever the object's newline flag says.
    written = WritePieces({{line, true}});
  });
  return written;
}

int CXmlLogFile::LogEntry(const DWORD& threadId, const CBstrEx& module, std::string_view text,
                          const LONG& taskValue) {
  const DWORD none = kNoDuration;
  return LogTrace(threadId, module, text, none, taskValue);
}

bool CXmlLogFile::ShortenArguments(int budget, std::string& arguments) {
  if (budget >= 0 && arguments.size() <= static_cast<size_t>(budget)) return true;
  for (int limit = budget - 300; limit >= 1; limit -= 20) {
    if (ShortenValues(budget, static_cast<size_t>(limit), arguments)) return true;
  }
  return false;
}

int CXmlLogFile::LogTrace(const DWORD& threadId, const CBstrEx& module, std::string_view traceText,
                          const DWORD& duration, const LONG& taskValue) {
  int written = 0;
  RunUnderShortCatchSet([&] {
    const std::string text = EscapeAttribute(traceText);

    // Every value is escaped already: each attribute is its name, the
    // value and the quotes, appended as they stand.
    const auto attribute = [](std::string& out, std::string_view name, std::string_view value) {
      out.append(" ").append(name).append("=\"").append(value).append("\"");
    };
    std::string head = "<velqorLog:entry";
    attribute(head, "timestamp", LocalStamp(true).View());
    attribute(head, "threadID", std::to_string(static_cast<LONG>(threadId)));
    attribute(head, "taskID", std::to_string(taskValue));
    attribute(head, "module", EscapeAttribute(module.ToUtf8()));
    if (duration != kNoDuration) attribute(head, "duration", std::to_string(duration));

    size_t pos = 0;
    bool endedByTab = false;
    for (const char* name : {"status", "interface", "methode"})
      attribute(head, name, NextField(text, pos, endedByTab));
    const int headLength = static_cast<int>(head.size());

    std::string arguments;
    int count = 0;
    if (endedByTab) {
      const std::string_view rest = std::string_view(text).substr(pos);
      size_t from = 0;
      for (;;) {
        const size_t tab = rest.find('\t', from);
        const std::string_view field =
            rest.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
        attribute(arguments, "argv" + std::to_string(++count), field);
        if (tab == std::string_view::npos) break;
        from = tab + 1;
      }
    }
    if (!ShortenArguments(kEntryBudget - headLength, arguments)) {
      arguments = " argv1=\"way_too_long\"";
      count = 1;
    }
    // The entry is one line in one append: other writers of the log, in this
    // process or another, never split it. Head and arguments are each cut
    // like a text of Write.
    std::string argn;
    attribute(argn, "argn", std::to_string(count));
    written = WritePieces({{head, false}, {arguments, false}, {argn, false}, {"/>", true}});
  });
  return written;
}
