// The layout objects of the document base: placeholders, object records,
// page-number objects, tables, attribute strings, object changes across
// passes and the web stamp.
//
// The control's texts are 8-bit (the ANSI code page); the records keep
// them wide.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/text16.hpp"
#include "print/mirvale/MirvaleBase.h"

namespace {

constexpr DWORD kErrCanNotComplete = 1003;
constexpr SHORT kKindWrappedText = 3;
constexpr SHORT kKindWebStamp = 7;
constexpr int kLoopCheck = 1000;
constexpr int kPageLoopCheck = 50;
constexpr int kPassLoopCheck = 50;

// The length is passed along with the pointer, so a zero character inside the text does not cut it
// short. A null string becomes an empty one.
std::u16string U16(const CBstrEx& s) {
  return s.IsNull() ? std::u16string() : std::u16string(s.c_str(), std::size_t(s.Length()));
}
CBstrEx Bstr(const std::u16string& s) { return CBstrEx(std::u16string_view(s)); }
std::string Ansi(const CBstrEx& s) { return comrt::to_ansi(s.View()); }
CBstrEx FromAnsi(const std::string& s) { return CBstrEx(std::string_view(s)); }
// A number in decimal at the end of text.
void AppendNumber(std::u16string& text, int value) {
  // An int takes at most 11 characters with its sign, so the conversion cannot run out of room and
  // its error code needs no test.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  for (const char* c = digits; c != end; ++c) text.push_back(char16_t(*c));
}

// Counts the iterations of one loop; true exactly at the one that is to
// be logged.
class LoopCheck {
 public:
  explicit LoopCheck(int at) : m_nAt(at) {}
  // The count runs on past the mark, so a long loop logs once: with 1000, calls 1 to 999 give
  // false, the 1000th true and the next ones false again. It only reports; the loop itself is not
  // stopped.
  bool Next() { return ++m_nCount == m_nAt; }

 private:
  int m_nAt;
  int m_nCount = 0;
};

// The process-wide separator pair of the table cells.
std::u16string& SeparatorPair() {
  // Handed out by reference and kept between calls, so a pair set for one cell stays in force for
  // later cells and later tables until another cell changes it.
  static std::u16string pair = u"|;";
  return pair;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. A
// no-break space does not count as space.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// A base-10 long: leading white space and a sign, up to the first
// non-digit, saturated to the 32-bit range; no digits read as 0.
LONG ParseLong(std::u16string_view v) {
  std::size_t i = 0;
  while (i < v.size() && IsSpace(v[i])) ++i;
  bool negative = false;
  // The index moves past the sign whichever of the two it is; only a minus sets the flag.
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  int64_t value = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    value = value * 10 + (v[i] - u'0');
    // Stopping here keeps a long run of digits from overflowing the 64-bit value. "-2147483648"
    // still passes, as 2147483648 is not above the limit, while "99999999999" stops at 9999999999
    // and is clamped to 2147483647.
    if (value > int64_t(INT32_MAX) + 1) break;
  }
  if (negative) value = -value;
  return LONG(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::u16string_view Trim(std::u16string_view v) {
  while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsSpace(v.back())) v.remove_suffix(1);
  return v;
}

// Whether a text is one placeholder and nothing else: "{NAME}", with no
// other brace in it.
bool OnePlaceholder(std::u16string_view text) {
  // The search starts behind the opening brace, and the first brace it meets must be the last
  // character. "{A}" passes; "{A}{B}" fails, because the brace at index 2 is not the last one;
  // "{}" passes with an empty name.
  return text.size() >= 2 && text.front() == u'{' && text.back() == u'}' &&
         text.find_first_of(u"{}", 1) == text.size() - 1;
}

// Only the letters A to Z are folded; other characters, accented letters among them, must match
// exactly.
bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}
// A key of the code: its length known where it is written, so a key of
// another length is passed over without a call.
template <std::size_t N>
bool SameKey(std::u16string_view a, const char16_t (&key)[N]) {
  // N counts the closing zero of the literal, so a key of 8 letters has N = 9 and is compared with
  // texts of length 8 only.
  return a.size() == N - 1 && SameKey(a, std::u16string_view(key, N - 1));
}

// The keys a run puts, with how each is put (value: the pending value).
#define MIRVALE_RUN_KEYS                                                      \
  MIRVALE_RUN_KEY(ObjectBorderStyle, m_pControl->SetObjectBorderStyle(value)) \
  MIRVALE_RUN_KEY(ObjectAlign, m_pControl->SetObjectAlign(value))             \
  MIRVALE_RUN_KEY(ObjectMarginHorz, m_pControl->SetObjectMarginHorz(value))   \
  MIRVALE_RUN_KEY(ObjectMarginVert, m_pControl->SetObjectMarginVert(value))   \
  MIRVALE_RUN_KEY(ObjectRotation, m_pControl->SetObjectRotation(value))       \
  MIRVALE_RUN_KEY(ObjectBorderColor, m_pControl->SetObjectBorderColor(value)) \
  MIRVALE_RUN_KEY(ObjectBKColor, m_pControl->SetObjectBKColor(value))         \
  MIRVALE_RUN_KEY(PenStyle, m_pControl->SetPenStyle(value))                   \
  MIRVALE_RUN_KEY(PenWidth, m_pControl->SetPenWidth(value))                   \
  MIRVALE_RUN_KEY(ForeColor, m_pControl->SetForeColor(value))                 \
  MIRVALE_RUN_KEY(FontName, PutFontName(value))                               \
  MIRVALE_RUN_KEY(ObjectFontName, PutFontFace(value))                         \
  MIRVALE_RUN_KEY(FontSize, m_pControl->SetFontSize(value))                   \
  MIRVALE_RUN_KEY(FontBold, m_pControl->SetFontBold(value))                   \
  MIRVALE_RUN_KEY(FontItalic, m_pControl->SetFontItalic(value))               \
  MIRVALE_RUN_KEY(FontUnderline, m_pControl->SetFontUnderline(value))         \
  MIRVALE_RUN_KEY(FontStrikeout, m_pControl->SetFontStrikeout(value))         \
  MIRVALE_RUN_KEY(LineSpacing, m_pControl->SetLineSpacing(value))             \
  MIRVALE_RUN_KEY(TextAngle, m_pControl->SetTextAngle(value))                 \
  MIRVALE_RUN_KEY(TableSep, m_pControl->SetTableSep(Ansi(value).c_str()))

// The drawing attributes of a run of table cells, put to the control when
// a cell is measured or drawn, and only where the control does not hold the
// value already: the sizes and alignments each cell sets and resets are
// not put twice. Pending keys go in ApplyObjectAttributes' order; as a font
// number ends a face name put before it, a block naming either flushes
// what is pending of them first. What the control holds is known only
// from what the run put since Forget.
class AttributeRun {
 public:
  explicit AttributeRun(CMirvale* control) : m_pControl(control) {}
  // A later block overwrites what is pending for the same key, and that saves the calls: when one
  // cell's second block says FontBold=0 and the next cell's first block says FontBold=1, only the
  // 1 is left at Flush, and it is dropped too if the control already holds 1.
  void Add(const ObjectAttributes& a) {
    const bool font = a.FontName.bPresent || a.ObjectFontName.bPresent;
    // Without this flush, a face pending from one block and a number from the next would go out in
    // key order, number first and face last, and the older face would win over the newer number.
    if (font && (m_pending.FontName.bPresent || m_pending.ObjectFontName.bPresent)) Flush();
#define MIRVALE_RUN_KEY(Key, put) \
  if (a.Key.bPresent) m_pending.Key = a.Key;
    MIRVALE_RUN_KEYS
#undef MIRVALE_RUN_KEY
  }
  // A key is put when it is pending and its value differs from the known one or none is known. The
  // put runs before the known value is stored, so PutFontName and PutFontFace can cancel each
  // other's known value without losing the one being set.
  void Flush() {
#define MIRVALE_RUN_KEY(Key, put)                                            \
  if (m_pending.Key.bPresent &&                                              \
      !(m_known.Key.bPresent && m_known.Key.value == m_pending.Key.value)) { \
    const auto& value = m_pending.Key.value;                                 \
    put;                                                                     \
    m_known.Key = m_pending.Key;                                             \
  }
    MIRVALE_RUN_KEYS
#undef MIRVALE_RUN_KEY
    m_pending = ObjectAttributes{};
  }
  // Flushes, and takes the control's values as unknown from here on.
  void Forget() {
    // What is pending must reach the control before the known values are dropped. DrawTable calls
    // this around its measuring and drawing loops, because code between them may change the
    // drawing state without the run noticing.
    Flush();
    m_known = ObjectAttributes{};
  }

 private:
  // A font number clears the face; a face makes the font number's put
  // count again.
  void PutFontName(LONG v) {
    // After this put the control no longer uses the face set earlier. Marking the known face as
    // absent makes the same face go out again when the next cell asks for it, where the comparison
    // in Flush would otherwise skip it.
    m_pControl->SetFontName(v);
    m_known.ObjectFontName.bPresent = 0;
  }
  void PutFontFace(const CBstrEx& v) {
    m_pControl->SetObjectFontName(Ansi(v).c_str());
    m_known.FontName.bPresent = 0;
  }
  CMirvale* m_pControl;
  ObjectAttributes m_pending, m_known;
};
#undef MIRVALE_RUN_KEYS

}  // namespace

// ---- Placeholders -----------------------------------------------------------------------

const PrintVariable* MirvaleBase::FindPlaceholder(const PrintVariableList& variables,
                                                  std::u16string_view name) const {
  // The comparison is exact, case included, and the first of two equal names wins. The pointer
  // leads into the caller's list and holds only while that list is unchanged. Null means an
  // unknown name, which callers treat differently from a known name with an empty value.
  for (const PrintVariable& v : variables) {
    if (v.bstrName.View() == name) return &v;
  }
  return nullptr;
}

// Works through the text once from left to right and returns how many placeholders were replaced,
// those with an empty value included. With CITY = "Bern", "To {CITY}, {X}" becomes "To Bern, {X}"
// and the count is 1: an unknown name stays in the text as it is.
int MirvaleBase::ReplVars(const CBstrEx& text, CBstrEx& result, const PrintVariableList& variables,
                          int* pageFlag, const CBstrEx& remove) {
  // The result is cleared before the text is read, so the two arguments must be different objects.
  result = CBstrEx();
  if (pageFlag) *pageFlag = 0;
  if (text.IsNull()) return 0;
  if (comrt::find16(text.View(), u'{') == std::u16string_view::npos) {
    result = text;  // no placeholder: the text as it is
    return 0;
  }
  std::u16string work = U16(text);
  const std::u16string_view removed = remove.View();
  int count = 0;
  std::size_t from = 0;
  LoopCheck check(kLoopCheck);
  for (;;) {
    if (check.Next()) {
      LogMessage(
          comrt::format("%s: loop check [%d],[%s]", "ReplVars", int(from), Ansi(text).c_str())
              .c_str());
    }
    const std::size_t open = comrt::find16(work, u'{', from);
    if (open == std::u16string::npos) break;
    const std::size_t p = open + 1;
    // A single "{" as the very last character stays in the text.
    if (p >= work.size()) break;
    if (work[p] == u'{') {
      // A doubled brace stands for a literal one: the second is deleted and the search goes on
      // behind the first. "a{{b}" becomes "a{b}" without b being looked up or counted.
      work.erase(p, 1);
      from = p;
      continue;
    }
    // A "{" that no "}" closes ends the substitution; the rest stays.
    const std::size_t close = comrt::find16(work, u'}', p);
    if (close == std::u16string::npos) break;
    // Read before the text changes.
    const std::u16string_view name = std::u16string_view(work).substr(p, close - p);
    const PrintVariable* found = FindPlaceholder(variables, name);
    if (!found) {
      // A page number not in the list stays in the text and is only reported. ReplaceVariables
      // collects such objects, and SetPageObjectInfoArray fills in the number page by page. If the
      // list does hold $PAGE, it is replaced like any other name and the flag stays 0.
      if (name == u"$PAGE" && pageFlag) *pageFlag = 1;
      from = close + 1;
      continue;
    }
    // The value as it is, or a copy without the characters to remove.
    std::u16string_view value = found->bstrValue.View();
    std::u16string stripped;
    // Only the first two characters of the removal text count, and a shorter text removes nothing.
    // The copy is made only when the value holds one of them; it is declared outside this block
    // because the value then points into it until the replacement is done.
    if (removed.size() >= 2 && value.find_first_of(removed.substr(0, 2)) != value.npos) {
      stripped.assign(value);
      std::erase_if(stripped, [&](char16_t c) { return c == removed[0] || c == removed[1]; });
      value = stripped;
    }
    ++count;
    if (value.empty()) {
      // A placeholder alone at the start of a line takes its line break
      // with it, unless "|" or "{" follows.
      std::size_t end = close + 1;
      // With X empty, "{X}\r\nB" becomes "B", so no blank line is left behind, while "A {X}\r\nB"
      // keeps its line break because text stands before the placeholder.
      const bool lineStart = open == 0 || work[open - 1] == u'\n';
      if (lineStart && (end >= work.size() || (work[end] != u'|' && work[end] != u'{'))) {
        if (end + 1 < work.size() && work[end] == u'\r' && work[end + 1] == u'\n') {
          end += 2;
        } else if (end < work.size()) {
          // Without a CR LF pair one character goes, whichever it is: a lone line feed, or the
          // blank in "{X} Bern", which leaves "Bern".
          end += 1;
        }
      }
      work.erase(open, end - open);
      // The text behind has moved up to this position, so the search resumes here. In "{X}{Y}" the
      // second placeholder is then found at the start of the line as well.
      from = open;
    } else {
      work.replace(open, close + 1 - open, value);
      // The search resumes behind the inserted value. Braces within the data are therefore not
      // taken for placeholders, and a value that contains its own name cannot keep the loop going.
      from = open + value.size();
    }
  }
  result = Bstr(work);
  return count;
}

// Returns true only if a line was dropped, and only then writes to kept; otherwise the caller goes
// on with its own text and no copy is made. Placeholders are judged but not replaced, so this runs
// before ReplVars. With A empty and B = "5", "Ref: {A}\nSum: {B}\n" gives "Sum: {B}\n".
bool MirvaleBase::LeaveOutEmptyLines(std::u16string_view text, const PrintVariableList& variables,
                                     std::u16string& kept) const {
  if (comrt::find16(text, u'{') == std::u16string_view::npos) return false;
  bool dropped = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t newline = comrt::find16(text, u'\n', start);
    // A line includes its line feed, so joining the kept lines gives back the text with its
    // original breaks; the last line may have none.
    const std::size_t end = newline == std::u16string_view::npos ? text.size() : newline + 1;
    const std::u16string_view line = text.substr(start, end - start);
    // The line's placeholders: known ones that are all empty leave nothing
    // worth printing, so the labels around them go too.
    int empty = 0;
    bool keep = false;
    for (std::size_t at = 0;
         !keep && (at = comrt::find16(line, u'{', at)) != std::u16string_view::npos;) {
      if (at + 1 < line.size() && line[at + 1] == u'{') {
        // A doubled brace is a literal one here as in ReplVars, so it says nothing about whether
        // the line has data.
        at += 2;
        continue;
      }
      const std::size_t close = comrt::find16(line, u'}', at + 1);
      if (close == std::u16string_view::npos) break;
      const PrintVariable* found = FindPlaceholder(variables, line.substr(at + 1, close - at - 1));
      // One placeholder with a value is enough to keep the line, and so is one with an unknown
      // name. A line with {$PAGE} therefore survives until its number is known, unless the list
      // already holds that name with an empty value.
      if (found && found->bstrValue.View().empty()) {
        ++empty;
      } else {
        keep = true;
      }
      at = close + 1;
    }
    // A line without placeholders stays, blank lines included. Kept lines are appended only after
    // a first line went, because until then the original text still serves.
    if (keep || empty == 0) {
      if (dropped) kept.append(line);
    } else if (!dropped) {
      // The first line that goes: what came before it stays.
      kept.assign(text.substr(0, start));
      dropped = true;
    }
    start = end;
  }
  // A last line that went takes the line break before it along.
  if (dropped && text.back() != u'\n') {
    // With X empty, "A\r\n{X}" has left "A\r\n" in kept; taking off the line feed and then the
    // carriage return gives "A", so the text does not end in a new blank line.
    if (!kept.empty() && kept.back() == u'\n') kept.pop_back();
    if (!kept.empty() && kept.back() == u'\r') kept.pop_back();
  }
  return dropped;
}

// Always returns a copy, for callers that need not know whether a line went.
std::u16string MirvaleBase::DropEmptyLines(std::u16string_view text,
                                           const PrintVariableList& variables) const {
  std::u16string kept;
  return LeaveOutEmptyLines(text, variables, kept) ? kept : std::u16string(text);
}

// Fills the placeholders of each object the control holds and writes back only the texts that
// changed. The names of objects whose page number is still open go to pageObjects, from which
// GetObjectInfoArray can read their records.
void MirvaleBase::ReplaceVariables(CMirvale* control, std::vector<CBstrEx>& pageObjects,
                                   const PrintVariableList& variables) {
  pageObjects.clear();
  const SHORT count = control->GetObjectCount();
  // Two buffers are needed because the name is still used after the text has been read.
  std::u16string nameBuffer, textBuffer;
  LoopCheck check(kLoopCheck);
  // Objects are numbered from 1. With a count of 32767 the next step wraps the SHORT to a negative
  // number, which is still below the count; the test for i > 0 ends the loop then.
  for (SHORT i = 1; i <= count && i > 0; ++i) {
    if (check.Next()) {
      LogMessage(comrt::format("%s: loop check [%d],[%d]", "ReplaceVariables", int(i), int(count))
                     .c_str());
    }
    const std::u16string_view name = control->GetObjectNameW(i, nameBuffer);
    // The text getter takes no name and reads the selected object, so the selection comes first.
    control->SelectObject(name);
    CBstrEx text(control->GetObjectTextW(textBuffer));
    // The script's own text for this object is ignored in favour of the placeholder. If the
    // variable is not in the list, nothing is replaced, so nothing is written back and the object
    // keeps the script's text.
    if (name == u"AMOUNT_BATCHTOTAL") text = CBstrEx(u"{INVOICE_CHARGE_PRINTED}");
    // A line of a block whose data are all empty is left out ("Referrer:
    // EAN" with no referrer).
    std::u16string kept;
    const bool shortened = LeaveOutEmptyLines(text.View(), variables, kept);
    if (shortened) text = Bstr(kept);
    CBstrEx result;
    int page = 0;
    // The second condition matters when the dropped lines held the only placeholders: ReplVars
    // then counts 0, yet the object must still receive the shortened text, possibly an empty one.
    if (ReplVars(text, result, variables, &page) > 0 || shortened) {
      control->SetObjectText(name, result.View());
    }
    if (page) pageObjects.push_back(CBstrEx(name));
    // Done after the substitution, because SetWebStamp reads the object's text as the path of the
    // picture. Both the kind and the name must match.
    if (control->SelectObject(name) == kKindWebStamp && name == u"WEBSTAMP") {
      SetWebStamp(control, CBstrEx(name));
    }
  }
}

// ---- Object records -----------------------------------------------------------------------

BOOL MirvaleBase::ReadObjectInfo(CMirvale* control, const CBstrEx& name, ObjectInfo& info) {
  // Selecting the object gives its kind and directs the getters below, which take no name, to it.
  // On kind 0 the other fields of info are left as they were. The object remains selected on
  // return, and WrappedTextBottom and GetTableInfo rely on nothing more than the record.
  info.nKind = control->SelectObject(name.View());
  if (info.nKind == 0) return 0;
  info.lLeft = control->GetObjectLeft();
  info.lTop = control->GetObjectTop();
  info.lX2 = control->GetObjectX2();
  info.lY2 = control->GetObjectY2();
  // One buffer of the thread's for the texts read and let go at once.
  static thread_local std::u16string scratch;
  info.bstrText = CBstrEx(control->GetObjectTextW(scratch));
  info.bstrTableText = CBstrEx(control->GetObjectTableTextW(scratch));
  // Parsing copies what it needs out of the buffer, so the next getter may overwrite it.
  GetObjectAttributes(control->GetObjectAttributes1W(scratch), info.attr1);
  GetObjectAttributes(control->GetObjectAttributes2W(scratch), info.attr2);
  return 1;
}

// Moves objects out of the control into records that SetPageObjectInfoArray later draws. Names the
// control does not know are skipped, so infos can be shorter than names and the indexes of the two
// need not match.
void MirvaleBase::GetObjectInfoArray(CMirvale* control, const std::vector<CBstrEx>& names,
                                     std::vector<ObjectInfo>& infos) {
  infos.clear();
  const std::size_t count = names.size();
  LoopCheck check(kLoopCheck);
  for (std::size_t i = 0; i < count; ++i) {
    if (check.Next()) {
      LogMessage(comrt::format("%s: loop check [%d],[%d]", "GetObjectInfoArray", int(i), int(count))
                     .c_str());
    }
    ObjectInfo info;
    if (ReadObjectInfo(control, names[i], info)) {
      infos.push_back(info);
      // The record must be complete before the object goes, as nothing can be read from it
      // afterwards.
      control->RemoveObject(names[i].View());
    }
  }
}

void MirvaleBase::SetPageObjectInfoArray(CMirvale* control, const std::vector<ObjectInfo>& infos,
                                         LONG page) {
  // The list holds the page number alone, so other placeholders still in the text are printed as
  // they stand. For page 3, "Page {$PAGE}" becomes "Page 3".
  const PrintVariableList pageNumber{{CBstrEx(u"$PAGE"), FromAnsi(comrt::format("%d", page))}};
  const std::size_t count = infos.size();
  LoopCheck check(kPageLoopCheck);
  for (std::size_t i = 0; i < count; ++i) {
    if (check.Next()) {
      LogMessage(
          comrt::format("%s: loop check [%d],[%d]", "SetPageObjectInfoArray", int(i), int(count))
              .c_str());
    }
    const ObjectInfo& info = infos[i];
    CBstrEx text;
    // The filled text goes to a local string and the record keeps its placeholder, so the same
    // records serve for each page.
    ReplVars(info.bstrText, text, pageNumber);
    ApplyObjectAttributes(control, info.attr1);
    if (info.nKind == 1 || info.nKind == 3) {
      control->PrintText(info.lLeft, info.lTop, text.View());
    } else {
      LogMessage(comrt::format("%s: %s", "ERR SetPageObjectInfoArray object type not supported",
                               std::to_string(info.nKind).c_str())
                     .c_str());
    }
    // Applied for unsupported kinds as well, since their first block has already changed the
    // drawing state.
    ApplyObjectAttributes(control, info.attr2);
  }
}

// ---- Tables ----------------------------------------------------------------------------------

void MirvaleBase::GetTableInfo(CMirvale* control, const CBstrEx& table, TableInfo& info) {
  // This also clears the vertical bounds, so SetTableBounds has to be called after this method.
  info = TableInfo{};
  // A cell's name, "<table>_DATA_<line>_<column>", as the engine holds
  // names: in UTF-16, every character of the table's name kept.
  const std::u16string_view parts[] = {u"_HEADER", u"_DATA"};
  std::u16string name;
  LoopCheck partCheck(kLoopCheck), lineCheck(kLoopCheck), cellCheck(kLoopCheck);
  for (int part = 0; part < 2; ++part) {
    if (partCheck.Next()) {
      LogMessage(comrt::format("%s: loop check [%d],[%d]", "GetTableInfo1", part, 2).c_str());
    }
    // Lines and columns count from 1 and end at the first gap: a missing column ends its line, and
    // a line without a column 1 ends the part. Objects T_HEADER_1_1, T_HEADER_1_2 and T_DATA_1_1
    // give three cells with flags 1, 2 and 3 and two header cells.
    for (int line = 1;; ++line) {
      bool any = false;
      for (int column = 1;; ++column) {
        if (lineCheck.Next()) {
          LogMessage(
              comrt::format("%s: loop check [%d],[%d]", "GetTableInfo2", line, column).c_str());
        }
        name.assign(table.View()).append(parts[part]);
        AppendNumber(name.append(1, u'_'), line);
        AppendNumber(name.append(1, u'_'), column);
        if (cellCheck.Next()) {
          LogMessage(comrt::format("%s: loop check [%d],[%s]", "GetTableInfo3", 0,
                                   comrt::to_ansi(name).c_str())
                         .c_str());
        }
        ObjectInfo cell;
        if (!ReadObjectInfo(control, CBstrEx(std::u16string_view(name)), cell)) break;
        info.cells.push_back(cell);
        info.cellFlags.push_back(column == 1 ? TableInfo::kFirst : 0);
        // The template leaves the control once it is recorded; DrawTable puts out the cell from
        // the record for each row.
        control->RemoveObject(std::u16string_view(name));
        any = true;
      }
      if (!any) break;
      // At least one cell was added for this line, so there is a last flag to change. A line of a
      // single cell ends up with both flags.
      info.cellFlags.back() |= TableInfo::kLast;
    }
    // The count after the header part is also the index of the first data cell, where DrawTable
    // starts for rows that do not open a page.
    if (part == 0) info.nHeaderCells = DWORD(info.cells.size());
  }
}

// Two marker objects give the area, and both are read by their top position. A missing marker
// leaves the caller's value untouched, so the caller must set defaults beforehand. Markers that
// were found are removed.
void MirvaleBase::GetTableBounds(CMirvale* control, const CBstrEx& table, LONG& top, LONG& bottom) {
  const std::string base = Ansi(table);
  const std::string topName = base + "_TOP", bottomName = base + "_BOTTOM";
  if (control->SelectObject(topName.c_str()) != 0) {
    top = control->GetObjectTop();
    control->RemoveObject(topName.c_str());
  }
  if (control->SelectObject(bottomName.c_str()) != 0) {
    bottom = control->GetObjectTop();
    control->RemoveObject(bottomName.c_str());
  }
}

// Returns the lowest edge of the wrapped text boxes that start above the given position, or 0 if
// there are none. The objects stay in the control, but measuring changes its table position and
// column text, so a table drawn later must set its own, as DrawTable does.
LONG MirvaleBase::WrappedTextBottom(CMirvale* control, LONG above) {
  LONG bottom = 0;
  const SHORT count = control->GetObjectCount();
  std::u16string nameBuffer;
  LoopCheck check(kLoopCheck);
  for (SHORT i = 1; i <= count && i > 0; ++i) {
    if (check.Next()) {
      LogMessage(comrt::format("%s: loop check [%d],[%d]", "WrappedTextBottom", int(i), int(count))
                     .c_str());
    }
    ObjectInfo info;
    if (!ReadObjectInfo(control, CBstrEx(control->GetObjectNameW(i, nameBuffer)), info)) continue;
    // A box whose right edge is not beyond its left one has no width to wrap in and is passed
    // over.
    if (info.nKind != kKindWrappedText || info.lTop >= above || info.lX2 <= info.lLeft) continue;
    // A box with a height keeps to it (the engine sets its text smaller);
    // one without grows with its text, measured as a wrapped cell of the
    // box's width is.
    LONG height = info.lY2;
    if (height <= 0) {
      // A box from 1000 to 4000 is measured with a column of "3000". The first attributes go in
      // before the text, since they affect its height, and the second ones only after the height
      // has been read.
      control->SetTableValue101(info.lLeft);
      control->SetObjectTableText(comrt::format("%ld", long(info.lX2 - info.lLeft)).c_str());
      ApplyObjectAttributes(control, info.attr1);
      control->SetTableText67(info.bstrText.View());
      height = control->GetObjectY2();
      ApplyObjectAttributes(control, info.attr2);
    }
    // For this purpose the height is added to the top: a box at 500 with a measured height of 240
    // reaches down to 740.
    bottom = std::max(bottom, info.lTop + height);
  }
  return bottom;
}

void MirvaleBase::SetTableBounds(LONG top, LONG bottom, TableInfo& info) {
  info.lTop = top;
  info.lBottom = bottom;
}

// One character changes only the first separator, two or more replace both, and an empty value
// changes nothing. From "|;", the value "/" gives "/;", an empty one leaves that, and "#,x" gives
// "#,". The caller gets a copy, so later changes do not reach it.
std::u16string MirvaleBase::TableSeparators(const CBstrEx& value) {
  std::u16string& pair = SeparatorPair();
  const std::u16string_view v = value.View();
  if (v.size() == 1) pair[0] = v[0];
  if (v.size() >= 2) pair.assign(v.substr(0, 2));
  return pair;
}

// A text of nothing but separators is returned whole, as is an empty one; DrawTable compares the
// lengths to detect this. With the pair "|;", ";;|" gives all 3 characters and "|A" gives 1.
std::u16string_view MirvaleBase::SeparatorPrefix(std::u16string_view text,
                                                 std::u16string_view pair) {
  return text.substr(0, text.find_first_not_of(pair));
}

// Each row is fetched, measured, tested against the area and then drawn. Returns 1 when OnTableRow
// has no further row and 0 when a row must wait for the next page; the caller then calls again
// with rowPending set. rowNumber goes up only for rows drawn.
BOOL MirvaleBase::DrawTable(CMirvale* control, const TableInfo& table, LONG& rowNumber,
                            PrintVariableList* variables, BOOL rowPending, LONG laterArea) {
  struct Cell {
    bool measured = false, skipped = false;
    CBstrEx text;
    std::u16string measuredText;
    LONG height = 0, lineHeight = 0;
  };
  const std::size_t n = table.cells.size();
  // The entries outlive the row, so a cell with the same text as before can reuse its height.
  std::vector<Cell> work(n);
  CBstrEx pairText;  // the separators to take out, as the last cell had them
  AttributeRun attributes(control);
  LONG y = table.lTop;
  control->SetTableValue102(y);
  bool firstOnPage = true;
  // A pending row is already in the variables from the previous page; fetching again would lose
  // it.
  bool fetch = !rowPending;
  BOOL result = 1;
  LoopCheck rowCheck(kLoopCheck), measureCheck(kLoopCheck), drawCheck(kLoopCheck);
  for (;;) {
    if (rowCheck.Next()) {
      LogMessage(
          comrt::format("%s: loop check [%d],[%d]", "DrawTable1", int(rowNumber), 0).c_str());
    }
    if (fetch) {
      if (!OnTableRow(firstOnPage, rowNumber, variables)) break;
    } else {
      fetch = true;
    }
    LONG rowBottom = y;
    const bool opensPage = firstOnPage;
    // The first row of a page takes the header cells along, later rows start behind them. With 4
    // header cells out of 6, the first row covers cells 0 to 5 and the next ones 4 and 5. Header
    // and row are measured together, so a header is not left alone at the foot of a page.
    const std::size_t start = firstOnPage ? 0 : table.nHeaderCells;
    firstOnPage = false;
    attributes.Forget();
    for (std::size_t i = start; i < n; ++i) {
      if (measureCheck.Next()) {
        LogMessage(
            comrt::format("%s: loop check [%d],[%d],[%d]", "DrawTable2", int(i), int(start), int(n))
                .c_str());
      }
      const ObjectInfo& info = table.cells[i];
      Cell& cell = work[i];
      // Called for each cell in order, even for one without a separator of its own, because such a
      // cell takes over the pair set by an earlier one.
      const std::u16string pair = TableSeparators(info.attr1.TableSep.value);
      if (variables && OnePlaceholder(info.bstrText.View())) {
        // What the lines below make of a text that is one placeholder: its
        // value without the separators, or the text itself when the name is
        // not known.
        const std::u16string_view tmpl = info.bstrText.View();
        const PrintVariable* found = FindPlaceholder(*variables, tmpl.substr(1, tmpl.size() - 2));
        if (found && found->bstrValue.View().find_first_of(pair) == std::u16string_view::npos) {
          cell.text = found->bstrValue;
        } else if (found) {
          std::u16string value(found->bstrValue.View());
          std::erase_if(value, [&](char16_t c) { return c == pair[0] || c == pair[1]; });
          cell.text = Bstr(value);
        } else {
          cell.text = info.bstrText;
        }
      } else if (variables) {
        // A cell's line whose data are all empty is left out, as an
        // object's is (a Tarmed row's technical part under its medical one).
        std::u16string kept;
        if (pairText.IsNull() || pairText.View() != pair) pairText = Bstr(pair);
        // Separators are taken out of the inserted values only; those written in the template
        // remain. A "|" within the data therefore cannot act as a column break.
        ReplVars(
            LeaveOutEmptyLines(info.bstrText.View(), *variables, kept) ? Bstr(kept) : info.bstrText,
            cell.text, *variables, nullptr, pairText);
      } else {
        cell.text = info.bstrText;
      }
      LONG h = 0;
      const std::u16string_view text = cell.text.View();
      // Skipped when empty: nothing but separators.
      if (info.attr1.TableSkipEmpty.value && SeparatorPrefix(text, pair).size() == text.size()) {
        // A skipped cell adds no height to this row, but keeps the height it measured earlier for
        // a row with the same text.
        cell.skipped = true;
      } else {
        cell.skipped = false;
        const bool wrap = info.attr1.TableTextWrapping.value;
        // A cell's height holds for its text only: line breaks, or a text
        // too wide that is set smaller or wrapped, change it.
        if (!cell.measured || wrap || text != cell.measuredText) {
          // The text and the height measured for it are stored together; the comparison above
          // relies on this.
          cell.measuredText.assign(text);
          control->SetTableValue101(info.lLeft);
          control->SetObjectTableText(info.bstrTableText.View());
          attributes.Add(info.attr1);
          attributes.Flush();
          if (wrap) {
            control->SetTableText67(text);
          } else {
            control->SetTableText38(text);
          }
          // Read before anything else is put out. The second block is only noted as pending here,
          // so it cannot affect this height and may cancel out with the next cell's first block.
          cell.height = control->GetObjectY2();
          attributes.Add(info.attr2);
          cell.measured = true;
        }
        h = cell.height;
      }
      const DWORD flags = table.cellFlags[i];
      // Carries the greatest height so far along the line, so the last cell holds the height of
      // the whole line: 240, 480 and 0 give 240, 480 and 480, and the row grows by 480. The test
      // for the start cell keeps the first cell from looking at one that was not measured for this
      // row.
      cell.lineHeight =
          (flags & TableInfo::kFirst) || i == start ? h : std::max(h, work[i - 1].lineHeight);
      if (flags & TableInfo::kLast) rowBottom += cell.lineHeight;
    }
    attributes.Forget();
    // A row that does not fit waits for the next page, also the first row
    // of a page whose area is lower than the next page's (the first page's,
    // below its address and diagnoses): it is drawn whole there, and the
    // carried sums hold only the rows drawn. One that no later area holds
    // better is drawn clipped to this one, so the table ends.
    const bool tooHigh = rowBottom > table.lBottom;
    // With an area from 5000 to 6000 and a row ending at 6200, a later area of 3000 exceeds the
    // 1000 here and the row waits. A later area of 1000 does not, so a row that opens the page is
    // clipped instead of being put off again and again.
    const bool laterHolds = laterArea > table.lBottom - table.lTop;
    const bool clipped = tooHigh && opensPage && !laterHolds;
    if (tooHigh && !clipped) {
      // The row number stays as it is and the variables still hold the row, as the next call with
      // rowPending expects.
      result = 0;
      break;
    }
    if (clipped) {
      LogMessage(comrt::format("%s: %d", "DrawTable row higher than the table area", int(rowNumber))
                     .c_str());
      control->SetTableClipBottom(table.lBottom);
    }
    // The cursor is put where it moves: nothing but the cells' own puts
    // reach the control in this loop.
    bool placed = false;
    LONG placedAt = 0;
    // Runs over the same cells as the measuring loop and uses the texts and line heights it left,
    // so both loops must keep the same start.
    for (std::size_t i = start; i < n; ++i) {
      if (drawCheck.Next()) {
        LogMessage(
            comrt::format("%s: loop check [%d],[%d],[%d]", "DrawTable3", int(i), int(start), int(n))
                .c_str());
      }
      const ObjectInfo& info = table.cells[i];
      const Cell& cell = work[i];
      if (!cell.skipped) {
        if (!placed || placedAt != y) control->SetTableValue102(y);
        placed = true;
        placedAt = y;
        control->SetTableValue101(info.lLeft);
        control->SetObjectTableText(info.bstrTableText.View());
        attributes.Add(info.attr1);
        attributes.Flush();
        if (info.attr1.TableTextWrapping.value) {
          // Calls 64 and 35 draw what 67 and 38 measured above. The choice must depend on the same
          // flag in both loops, or the measured height would not fit the drawn text.
          control->SetTableText64(cell.text.View());
        } else {
          control->SetTableText35(cell.text.View());
        }
        attributes.Add(info.attr2);
      }
      // Also done when the last cell is skipped, since its line height includes the cells before
      // it. The lines below would otherwise be drawn over this one.
      if (table.cellFlags[i] & TableInfo::kLast) y += cell.lineHeight;
    }
    attributes.Forget();
    if (clipped) {
      // Lifts the limit again, so that it holds for this row alone. The position is held at the
      // lower bound, and any further row with a height is then too high and goes to the next page.
      control->SetTableClipBottom(0);
      y = std::min(y, table.lBottom);
    }
    ++rowNumber;
  }
  // Leaves the control's vertical position below the last row drawn, or at the top of the area if
  // there was none.
  control->SetTableValue102(y);
  return result;
}

// Each object is stored under its own name, and RestoreCurrentObjectPage reads it back under the
// same one. Earlier saved objects are cleared first, so only the current set can come back.
void MirvaleBase::SaveCurrentObjectPage(CMirvale* control) {
  control->ClearSavedObjects();
  const SHORT count = control->GetObjectCount();
  LoopCheck check(kLoopCheck);
  for (SHORT i = 1; i <= count && i > 0; ++i) {
    if (check.Next()) {
      LogMessage(
          comrt::format("%s: loop check [%d],[%d]", "SaveCurrentObjectPage", int(i), int(count))
              .c_str());
    }
    const std::string name = control->GetObjectName(i);
    control->SaveObjectState(name.c_str(), name.c_str());
  }
}

void MirvaleBase::RestoreCurrentObjectPage(CMirvale* control) {
  control->BeginRestorePage();
  // Goes by the saved objects, not the current ones, so an object removed from the control since
  // the save is asked for as well.
  const SHORT count = control->GetSavedObjectCount();
  LoopCheck check(kLoopCheck);
  for (SHORT i = 1; i <= count && i > 0; ++i) {
    if (check.Next()) {
      LogMessage(
          comrt::format("%s: loop check [%d],[%d]", "RestoreCurrentObjectPage", int(i), int(count))
              .c_str());
    }
    const std::string name = control->GetSavedObjectName(i);
    control->RestoreObjectState(name.c_str(), name.c_str());
  }
}

// ---- Attributes ---------------------------------------------------------------------------------

void MirvaleBase::GetObjectAttributes(const CBstrEx& attributes, ObjectAttributes& out) {
  GetObjectAttributes(attributes.View(), out);
}

// Starts from an empty record, so keys the string lacks are marked as absent. Unknown keys are
// ignored and the last of two equal keys wins. "FontSize=12; FontBold =1" sets both, as blanks
// around a key are trimmed.
void MirvaleBase::GetObjectAttributes(std::u16string_view all, ObjectAttributes& out) {
  out = ObjectAttributes{};
  LoopCheck check(kLoopCheck);
  std::size_t from = 0;
  while (from < all.size()) {
    std::size_t end = comrt::find16(all, u';', from);
    // The last entry needs no semicolon behind it.
    if (end == std::u16string_view::npos) end = all.size();
    const std::u16string_view entry = all.substr(from, end - from);
    from = end + 1;
    if (entry.empty()) continue;
    if (check.Next()) {
      LogMessage(comrt::format("%s: loop check [%d],[%s]", "GetObjectAttributes", 0,
                               comrt::to_ansi(entry).c_str())
                     .c_str());
    }
    const std::size_t eq = comrt::find16(entry, u'=');
    if (eq == std::u16string_view::npos) continue;
    const std::u16string_view key = Trim(entry.substr(0, eq));
    // The value runs from the first "=" to the next semicolon and is not trimmed, so it may
    // contain "=" but no ";". "TableSep=|;" therefore gives "|", and TableSeparators then changes
    // only the first separator.
    const std::u16string_view value = entry.substr(eq + 1);
    const auto number = [&](ObjectAttribute<LONG>& a) { a = {1, ParseLong(value)}; };
    const auto narrow = [&](ObjectAttribute<SHORT>& a) {
      // Keeps the low 16 bits: 70000 becomes 4464 and 65535 becomes -1.
      a = {1, SHORT(uint16_t(uint32_t(ParseLong(value))))};
    };
    // Any number but 0 counts as set. A word such as "true" has no digits, reads as 0 and switches
    // the attribute off.
    const auto flag = [&](ObjectAttribute<BOOL>& a) { a = {1, ParseLong(value) != 0 ? 1 : 0}; };
    const auto text = [&](ObjectAttribute<CBstrEx>& a) { a = {1, CBstrEx(value)}; };
    // A colour that cannot be read still counts as present, with the value 0, and is put to the
    // control.
    const auto colour = [&](ObjectAttribute<LONG>& a) { a = {1, ParseColor(CBstrEx(value))}; };
    if (SameKey(key, u"ObjectBorderStyle"))
      number(out.ObjectBorderStyle);
    else if (SameKey(key, u"ObjectAlign"))
      number(out.ObjectAlign);
    else if (SameKey(key, u"ObjectMarginHorz"))
      number(out.ObjectMarginHorz);
    else if (SameKey(key, u"ObjectMarginVert"))
      number(out.ObjectMarginVert);
    else if (SameKey(key, u"ObjectRotation"))
      number(out.ObjectRotation);
    else if (SameKey(key, u"ObjectBorderColor"))
      colour(out.ObjectBorderColor);
    else if (SameKey(key, u"ObjectBKColor"))
      colour(out.ObjectBKColor);
    else if (SameKey(key, u"PenStyle"))
      number(out.PenStyle);
    else if (SameKey(key, u"PenWidth"))
      number(out.PenWidth);
    else if (SameKey(key, u"ForeColor"))
      colour(out.ForeColor);
    else if (SameKey(key, u"FontName"))
      number(out.FontName);
    else if (SameKey(key, u"ObjectFontName"))
      text(out.ObjectFontName);
    else if (SameKey(key, u"FontSize"))
      narrow(out.FontSize);
    else if (SameKey(key, u"FontBold"))
      flag(out.FontBold);
    else if (SameKey(key, u"FontItalic"))
      flag(out.FontItalic);
    else if (SameKey(key, u"FontUnderline"))
      flag(out.FontUnderline);
    else if (SameKey(key, u"FontStrikeout"))
      flag(out.FontStrikeout);
    else if (SameKey(key, u"LineSpacing"))
      number(out.LineSpacing);
    else if (SameKey(key, u"TextAngle"))
      narrow(out.TextAngle);
    else if (SameKey(key, u"TableSep"))
      text(out.TableSep);
    else if (SameKey(key, u"TableTextWrapping"))
      flag(out.TableTextWrapping);
    else if (SameKey(key, u"TableSkipEmpty"))
      flag(out.TableSkipEmpty);
  }
}

// Puts each key present without comparing it to what the control holds; tables use AttributeRun
// for that. The face follows the font number because a number ends a face put before it. A new
// drawing key belongs here, in the key list of the run and in GetObjectAttributes.
void MirvaleBase::ApplyObjectAttributes(CMirvale* control, const ObjectAttributes& a) {
  if (a.ObjectBorderStyle.bPresent) control->SetObjectBorderStyle(a.ObjectBorderStyle.value);
  if (a.ObjectAlign.bPresent) control->SetObjectAlign(a.ObjectAlign.value);
  if (a.ObjectMarginHorz.bPresent) control->SetObjectMarginHorz(a.ObjectMarginHorz.value);
  if (a.ObjectMarginVert.bPresent) control->SetObjectMarginVert(a.ObjectMarginVert.value);
  if (a.ObjectRotation.bPresent) control->SetObjectRotation(a.ObjectRotation.value);
  if (a.ObjectBorderColor.bPresent) control->SetObjectBorderColor(a.ObjectBorderColor.value);
  if (a.ObjectBKColor.bPresent) control->SetObjectBKColor(a.ObjectBKColor.value);
  if (a.PenStyle.bPresent) control->SetPenStyle(a.PenStyle.value);
  if (a.PenWidth.bPresent) control->SetPenWidth(a.PenWidth.value);
  if (a.ForeColor.bPresent) control->SetForeColor(a.ForeColor.value);
  if (a.FontName.bPresent) control->SetFontName(a.FontName.value);
  if (a.ObjectFontName.bPresent) control->SetObjectFontName(Ansi(a.ObjectFontName.value).c_str());
  if (a.FontSize.bPresent) control->SetFontSize(a.FontSize.value);
  if (a.FontBold.bPresent) control->SetFontBold(a.FontBold.value);
  if (a.FontItalic.bPresent) control->SetFontItalic(a.FontItalic.value);
  if (a.FontUnderline.bPresent) control->SetFontUnderline(a.FontUnderline.value);
  if (a.FontStrikeout.bPresent) control->SetFontStrikeout(a.FontStrikeout.value);
  if (a.LineSpacing.bPresent) control->SetLineSpacing(a.LineSpacing.value);
  if (a.TextAngle.bPresent) control->SetTextAngle(a.TextAngle.value);
  if (a.TableSep.bPresent) control->SetTableSep(Ansi(a.TableSep.value).c_str());
}

// Reads "rgb(r,g,b)" in either case, with blanks allowed around the numbers. Anything else gives
// 0, which is also the value of rgb(0,0,0), so a caller cannot tell the two apart.
LONG MirvaleBase::ParseColor(const CBstrEx& text) {
  // The views below point into this copy, so it has to live to the end of the method.
  const std::u16string whole = U16(text);
  std::u16string_view v = Trim(whole);
  if (v.size() < 5 || !SameKey(v.substr(0, 4), u"rgb(") || v.back() != u')') return 0;
  // Five characters go: the four of "rgb(" and the closing bracket.
  v = v.substr(4, v.size() - 5);
  LONG parts[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::size_t comma = comrt::find16(v, u',');
    // The first two parts must be followed by a comma and the third must not: "1,2" fails at the
    // second part and "1,2,3,4" at the third.
    if ((k < 2) == (comma == std::u16string_view::npos)) return 0;
    const std::u16string_view part = Trim(v.substr(0, comma));
    // At most three characters, digits only, so a sign is refused while "007" is read as 7.
    if (part.empty() || part.size() > 3) return 0;
    for (char16_t c : part) {
      if (c < u'0' || c > u'9') return 0;
    }
    parts[k] = ParseLong(part);
    if (parts[k] > 255) return 0;
    v.remove_prefix(comma == std::u16string_view::npos ? v.size() : comma + 1);
  }
  // Red goes to the lowest byte, then green and blue: rgb(255,128,0) gives 255 + 128 * 256 =
  // 33023.
  return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

// ---- Object changes and the web stamp --------------------------------------------------------

BOOL MirvaleBase::ModifyObjects(CMirvale* control, const std::vector<ObjectModification>& changes,
                                SHORT firstPass, SHORT lastPass) {
  // The work runs in a callback whose failure comes back as false and is turned into an error code
  // below. Changes made before a failure are not undone here.
  const bool done = RunUnderCatchSet(CatchSiteAt(kLocModifyObjectsCatch), [&] {
    const SHORT top = control->GetStatus();
    if (firstPass < 1) firstPass = 1;
    // An end below 1 or beyond the status value means up to the last pass: with a status of 4, the
    // range 0 to 9 becomes 1 to 4. A start beyond the end runs no pass and still counts as
    // success.
    if (lastPass < 1 || lastPass > top) lastPass = top;
    const std::size_t count = changes.size();
    LoopCheck passCheck(kPassLoopCheck);
    // The counter is an int, so it can step past a last pass of 32767 without wrapping.
    for (int pass = firstPass; pass <= lastPass; ++pass) {
      if (passCheck.Next()) {
        LogMessage(comrt::format("%s: loop check [%d],[%d],[%d]", "ModifyObjects", pass,
                                 int(firstPass), int(lastPass))
                       .c_str());
      }
      control->SetObjectEditMode(SHORT(pass));
      bool applied = false;
      LoopCheck recordCheck(kLoopCheck);
      for (std::size_t i = 0; i < count; ++i) {
        if (recordCheck.Next()) {
          LogMessage(comrt::format("%s: loop check [%d],[%d]", "ModifyObjects1", int(i), int(count))
                         .c_str());
        }
        const ObjectModification& m = changes[i];
        const std::string name = Ansi(m.bstrName);
        // Asked again in each pass, since an object may be there in one pass and not in another; a
        // missing one is no error.
        if (control->SelectObject(name.c_str()) == 0) continue;
        control->ModifyObject(name.c_str(), m.lValue1, m.lValue2, m.lValue3, m.lValue4,
                              m.bstrText.View(), m.bstrText2.View(), m.bstrText3.View(),
                              m.bstrText4.View(), m.lKind, m.lOption);
        applied = true;
      }
      // One refresh per pass after all its changes, and none for a pass in which no object was
      // found.
      if (applied) control->RefreshObjects();
    }
  });
  if (!done) {
    SetError(kErrCanNotComplete, kLocModifyObjects);
    return 0;
  }
  return 1;
}

// Takes the picture's path and position from the object and keeps them in m_webStamp; nothing is
// drawn until FlushWebStamp.
void MirvaleBase::SetWebStamp(CMirvale* control, const CBstrEx& name) {
  // Clears an earlier stamp first, so the early returns below leave nothing to draw.
  m_webStamp = WebStamp{};
  const std::string object = Ansi(name);
  control->SelectObject(object.c_str());
  std::u16string text;
  control->GetObjectTextW(text);
  // The text is read before it is emptied, and it is emptied on each route, so neither the path
  // nor an open placeholder is printed.
  control->SetObjectText("");
  // A placeholder nobody filled means that there is no stamp; this is not logged.
  if (text == u"{WEBSTAMP}") return;
  // Only a regular file is taken; the control reads the picture itself.
  const std::string path = comrt::to_utf8(text);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LogMessage(comrt::format("%s: %s", "SetWebStamp no picture file", path).c_str());
    return;
  }
  m_webStamp.bstrName = name;
  // A path that is not empty is the sign for FlushWebStamp that a stamp is waiting, so it is set
  // only after the checks.
  m_webStamp.bstrPath = Bstr(text);
  m_webStamp.left = control->GetObjectLeft();
  m_webStamp.top = control->GetObjectTop();
  m_webStamp.width = kWebStampWidth;
  m_webStamp.height = kWebStampHeight;
}

void MirvaleBase::FlushWebStamp(CMirvale* control) {
  if (!m_webStamp.bstrPath.IsEmpty()) {
    // The stamp is copied and cleared before it is drawn, so a second call draws nothing, and a
    // picture that fails is logged once and not tried again.
    const WebStamp stamp = m_webStamp;
    m_webStamp = WebStamp{};
    const std::string path = stamp.bstrPath.ToUtf8();
    const SHORT drawn =
        control->DrawPicture(path.c_str(), stamp.left, stamp.top, stamp.width, stamp.height);
    if (!drawn) {
      LogMessage(comrt::format("%s: %s", "FlushWebStamp picture not drawn", path.c_str()).c_str());
    }
    return;
  }
  m_webStamp = WebStamp{};
}
