/*
 * Turns the text of a layout script into a list of layout objects, or into one error with its line
 * number. LoadScript reads the file and hands its bytes to ParseScriptOnce, which copies the last
 * parsed script when bytes and limits are equal and otherwise calls ParseScript. ParseScript cuts
 * the text into lines and feeds them in order to one Parser, whose current pass carries over from
 * line to line. The Parser reads each statement through a LineReader, a cursor that moves only
 * forward. The last parse and one spare script are shared by the whole process under a mutex.
 */
#include "LayoutScript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <set>
#include <utility>

#include "comrt/codepage.h"
#include "comrt/private_files.hpp"

namespace layout {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds only the ASCII letters, by adding 32 ('A' is 65, 'a' is 97), so the result does not depend
// on the locale and bytes of other characters must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A cursor over one statement line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    // A comment may follow the statement.
    return pos_ >= text_.size() || text_[pos_] == '\'';
  }
  // Moves past c only when it is the next character after blanks. On a mismatch just the blanks
  // are consumed, so the caller can still try another form.
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // The dot counts as a word character, so mv.AddObject comes back as one word. The result is
  // empty when another character, such as a quote, comes next; String relies on that. It is a view
  // into the line and copies nothing.
  std::string_view Word() {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.';
      if (!word) break;
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // Reads a decimal number with an optional sign. A lone sign, or a value outside int32_t such as
  // 2147483648, gives false and leaves the cursor before the number.
  bool Integer(int32_t& value) {
    SkipBlanks();
    std::size_t end = pos_;
    if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
    const std::size_t digits = end;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
    if (end == digits) return false;
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over: "+120" is
    // parsed from the "1".
    const char* first = text_.data() + pos_ + (text_[pos_] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, text_.data() + end, value);
    if (ec != std::errc() || ptr != text_.data() + end) return false;
    pos_ = end;
    return true;
  }
  // A string: pieces in double quotes ("" standing for one quote) and the
  // line breaks vbCrLf and vbLf, joined by "&".
  bool String(std::string& value) {
    value.clear();
    // The first piece must be quoted; a line break name can only follow an "&". For example, "a" &
    // vbLf & "b" gives three characters: a, a line feed and b.
    if (!Piece(value)) return false;
    while (Take('&')) {
      const std::string_view word = Word();
      if (EqualsNoCase(word, "vbCrLf")) {
        value += "\r\n";
      } else if (EqualsNoCase(word, "vbLf")) {
        // An empty word means that no name follows the "&", so a quoted piece has to. Any word
        // other than the two line break names is refused here.
        value += '\n';
      } else if (!word.empty() || !Piece(value)) {
        return false;
      }
    }
    return true;
  }

 private:
  // One string in double quotes, appended.
  bool Piece(std::string& value) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    // Four quotes in a row give one quote: the first opens, the next two stand for a quote
    // character, the last closes. When the line ends before a closing quote the result is false,
    // and value may already hold part of the text.
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
      if (text_[i] != '"') {
        value.push_back(text_[i]);
        continue;
      }
      if (i + 1 < text_.size() && text_[i + 1] == '"') {
        value.push_back('"');
        ++i;
        continue;
      }
      pos_ = i + 1;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Collects the objects of one script, called once per line in order. It keeps a reference to the
// limits, which must outlive it.
class Parser {
 public:
  Parser(const ScriptLimits& limits, bool utf8) : limits_(limits), utf8_(utf8) {}

  // Blank lines and comment lines succeed without effect. An error ends the parse, as ParseScript
  // calls no further line after it.
  ScriptError Line(std::size_t number, std::string_view text) {
    line_ = number;
    if (text.size() > limits_.max_line) return Fail("line too long");
    LineReader in(text);
    if (in.AtEnd()) return {};
    const std::string_view word = in.Word();
    // Word stops at the first character outside a word, so whatever follows "rem" is ignored,
    // while "remark" is an unknown statement.
    if (EqualsNoCase(word, "rem")) return {};
    if (EqualsNoCase(word, "mv.ObjectEditMode")) return EditMode(in);
    if (EqualsNoCase(word, "mv.AddObject")) return AddObject(in);
    if (word.empty()) return Fail("statement expected");
    return Fail("unknown statement " + std::string(word));
  }

  Script Take() { return std::move(script_); }

 private:
  ScriptError Fail(const std::string& message) const {
    return ScriptError{line_, "line " + std::to_string(line_) + ": " + message};
  }

  std::u16string Text(const std::string& bytes) const {
    return utf8_ ? comrt::from_utf8(bytes) : comrt::from_ansi(bytes);
  }

  // Makes pass the current one for the objects that follow and raises the script's highest pass
  // when needed. Passes may come in any order: 3 and then 1 leaves passes at 3.
  ScriptError UsePass(int32_t pass) {
    if (pass < 1 || pass > limits_.max_passes) {
      return Fail("pass " + std::to_string(pass) + " outside 1 to " +
                  std::to_string(limits_.max_passes));
    }
    pass_ = pass;
    if (pass > script_.passes) script_.passes = pass;
    return {};
  }

  ScriptError EditMode(LineReader& in) {
    int32_t pass = 0;
    if (!in.Take('=') || !in.Integer(pass)) return Fail("expected mv.ObjectEditMode = <pass>");
    if (!in.AtEnd()) return Fail("unexpected text after the pass number");
    return UsePass(pass);
  }

  ScriptError AddObject(LineReader& in) {
    ScriptObject obj;
    std::string name;
    if (!in.String(name)) return Fail("object name in double quotes expected");
    // The length is counted in bytes before decoding, so a character that takes two bytes in UTF-8
    // counts twice.
    if (name.empty() || name.size() > limits_.max_name) return Fail("bad object name length");
    obj.name = Text(name);
    int32_t numbers[5] = {};
    static const char* const kNumberNames[5] = {"kind", "left", "top", "right", "height"};
    for (int i = 0; i < 5; ++i) {
      if (!in.Take(',') || !in.Integer(numbers[i])) {
        return Fail(std::string("number expected for ") + kNumberNames[i]);
      }
    }
    std::u16string* const texts[4] = {&obj.text, &obj.table_text, &obj.attr1, &obj.attr2};
    static const char* const kTextNames[4] = {"text", "table text", "first attributes",
                                              "second attributes"};
    for (int i = 0; i < 4; ++i) {
      std::string value;
      if (!in.Take(',') || !in.String(value)) {
        return Fail(std::string("string in double quotes expected for ") + kTextNames[i]);
      }
      *texts[i] = Text(value);
    }
    if (!in.AtEnd()) return Fail("unexpected text after the second attributes");
    // Only the listed kinds pass, so the cast to int16_t further down cannot change the value. The
    // kinds have a gap: 6 is refused.
    switch (numbers[0]) {
      case kText:
      case kTextBox:
      case kPageText:
      case kLine:
      case kRectangle:
      case kWebStamp:
        break;
      default:
        return Fail("unknown object kind " + std::to_string(numbers[0]));
    }
    if (numbers[4] < 0) return Fail("negative height");
    if (script_.objects.size() >= limits_.max_objects) {
      return Fail("more than " + std::to_string(limits_.max_objects) + " objects");
    }
    // A script may add objects without ever setting a pass. This call records the starting pass 1
    // then, so that passes does not stay 0 for a script with objects.
    if (ScriptError e = UsePass(pass_)) return e;
    // Names are unique within a pass only; the same name in another pass is a separate object.
    // They are compared after decoding, with upper and lower case distinct.
    if (!names_.insert({pass_, obj.name}).second) {
      return Fail("object \"" + name + "\" defined twice in pass " + std::to_string(pass_));
    }
    obj.pass = pass_;
    obj.kind = static_cast<int16_t>(numbers[0]);
    obj.left = numbers[1];
    obj.top = numbers[2];
    obj.x2 = numbers[3];
    obj.y2 = numbers[4];
    script_.objects.push_back(std::move(obj));
    return {};
  }

  const ScriptLimits& limits_;
  const bool utf8_;
  Script script_;
  std::set<std::pair<int, std::u16string>> names_;
  std::size_t line_ = 0;
  int pass_ = 1;
};

}  // namespace

// out receives objects only after the last line has parsed; on every failure before that it stays
// the empty script set here.
ScriptError ParseScript(std::string_view bytes, Script& out, const ScriptLimits& limits) {
  out = Script{};
  if (bytes.size() > limits.max_bytes) {
    return ScriptError{0, "script larger than " + std::to_string(limits.max_bytes) + " bytes"};
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.find('\0') != std::string_view::npos) {
    return ScriptError{0, "script holds a zero byte"};
  }
  // The encoding is decided once for the whole text. A single invalid sequence anywhere makes
  // every string of the script be read as Windows-1252.
  Parser parser(limits, comrt::is_valid_utf8(bytes));
  std::size_t number = 0;
  while (!bytes.empty()) {
    ++number;
    const std::size_t eol = bytes.find('\n');
    std::string_view line = bytes.substr(0, eol);
    // Without a further line feed the rest of the text is the last line. A line feed at the very
    // end does not start another, empty line.
    bytes.remove_prefix(eol == std::string_view::npos ? bytes.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (ScriptError e = parser.Line(number, line)) return e;
  }
  out = parser.Take();
  return {};
}

namespace {

// The script this process parsed last, with the bytes and the limits it
// was parsed from: the forms of a run load the same layout time after
// time. Its bytes are still read each time, from the file as checked then,
// and only bytes equal to these are not parsed again.
struct LastParsed {
  std::mutex lock;
  bool held = false;
  std::string bytes;
  ScriptLimits limits;
  Script script;
  // A script an engine let go (GiveBackScript): the next copy of the
  // parsed script is made in its strings, which are mostly long enough.
  Script spare;
};
// Set when the process or the library lets the last parse go: an engine
// let go after that keeps its script to itself.
bool g_parsedGone = false;
struct LastParsedHolder {
  LastParsed last;
  ~LastParsedHolder() { g_parsedGone = true; }
};
// Let go with the library (which the process may unload and load again).
LastParsed& Parsed() {
  static LastParsedHolder holder;
  return holder.last;
}

// The lock is held for comparing and copying but not for parsing, so two threads may parse at the
// same time and the later one to finish is kept. A script that fails to parse does not replace the
// last good one.
ScriptError ParseScriptOnce(const std::string& bytes, Script& out, const ScriptLimits& limits) {
  LastParsed& last = Parsed();
  {
    const std::lock_guard<std::mutex> hold(last.lock);
    if (last.held && last.limits == limits && last.bytes == bytes) {
      // Copy assignment onto the spare reuses its vector and string buffers where they are large
      // enough. The spare is then set to an empty script, since a moved-from one has no defined
      // content.
      Script copy = std::move(last.spare);
      last.spare = Script{};
      copy = last.script;
      out = std::move(copy);
      return {};
    }
  }
  if (ScriptError error = ParseScript(bytes, out, limits)) return error;
  const std::lock_guard<std::mutex> hold(last.lock);
  // Cleared while the members are replaced: if one of the copies throws, the half-changed entry is
  // not taken for a valid one.
  last.held = false;
  last.bytes = bytes;
  last.limits = limits;
  last.script = out;
  last.held = true;
  return {};
}

}  // namespace

void GiveBackScript(Script&& script) {
  // An empty script has no strings worth keeping and would only push out a useful spare.
  if (g_parsedGone || script.objects.empty()) return;
  // Declared outside the locked block, so the former spare is freed after the lock is released.
  Script old;
  {
    LastParsed& last = Parsed();
    const std::lock_guard<std::mutex> hold(last.lock);
    old = std::exchange(last.spare, std::move(script));
  }
  script = Script{};
}

ScriptError LoadScript(const std::string& utf8_path, Script& out, const ScriptLimits& limits,
                       std::string* read) {
  out = Script{};
  if (read) read->clear();
  // Only a script the user can trust: never one another user put or may
  // change, nor a FIFO or device.
  comrt::FileDistrust distrust = comrt::FileDistrust::kNone;
  std::string why;
  const int fd = comrt::OpenTrustedFile(utf8_path, distrust, &why);
  if (fd < 0) {
    switch (distrust) {
      case comrt::FileDistrust::kMissing:
      case comrt::FileDistrust::kUnreadable:
        return ScriptError{0, "cannot open the script"};
      case comrt::FileDistrust::kNotRegular:
        return ScriptError{0, "the script is not a regular file"};
      default:
        return ScriptError{0, "the script is not used: " + why};
    }
  }
  struct stat st {};
  std::string bytes;
  ScriptError error;
  if (::fstat(fd, &st) != 0) {
    error = ScriptError{0, "cannot open the script"};
  } else if (static_cast<std::size_t>(st.st_size) > limits.max_bytes) {
    error = ScriptError{0, "script larger than " + std::to_string(limits.max_bytes) + " bytes"};
  } else {
    // The size was checked just above, so the allocation stays within max_bytes. Bytes added to
    // the file after fstat are not read, and a file that became shorter is cut to what was read.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (error) return error;
  error = ParseScriptOnce(bytes, out, limits);
  // Moved only after the parse, which still needs the bytes, and also when the parse failed.
  if (read) *read = std::move(bytes);
  return error;
}

}  // namespace layout
