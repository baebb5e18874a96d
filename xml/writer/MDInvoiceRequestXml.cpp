#include "xml/writer/MDInvoiceRequestXml.h"

#include <fcntl.h>
#include <libxml/dict.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/AbortInfo.h"
#include "common/CatchSet.h"
#include "common/DateHelpers.h"
#include "common/EsrRules.h"
#include "common/InvoiceBase.h"
#include "common/LargePages.h"
#include "common/MessageNumbers.h"
#include "common/ModuleFolder.h"
#include "common/Money.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/module.h"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "model/SumLayout.h"
#include "xml/base/XmlDom.h"
#include "xml/writer/SchemaRefusal.h"

using xmldom::AppendElement;
using xmldom::SetAttr;
using xmldom::SetAttrDouble;
using xmldom::SetAttrIfAny;
using xmldom::SetAttrInt;
using xmldom::SetText;

namespace {

// Messages of the write.
constexpr LONG kMsgNoDocument = 501;
constexpr LONG kMsgNoDeclaration = 504;
// The validation code of a write that produced no text.
constexpr LONG kEmptyStreamCode = -4242;
constexpr const char* kEmptyStreamReason = "empty XML stream due to unknown reasons";

using namespace sums;

// A package or validator name of limit characters or more is cut before its
// first blank, or to limit - 1 characters when it has none; a leading blank
// keeps it whole.
CBstrEx CutName(const CBstrEx& name, int limit) {
  if (name.Length() < limit) return name;
  const int blank = name.FindChar(u' ');
  if (blank < 0) return name.Left(limit - 1);
  if (blank == 0) return name;
  return name.Left(blank);
}

// The decimal value of a digit text, clamped to the 32-bit range.
LONG DigitsToNumber(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<LONG>(value);
}

// "YYYY-MM-DDT00:00:00".
std::string XmlDateText(const SYSTEMTIME& st) {
  std::string text;
  text.reserve(20);
  comrt::append_zero_padded(text, st.wYear, 4);
  text += '-';
  comrt::append_zero_padded(text, st.wMonth, 2);
  text += '-';
  comrt::append_zero_padded(text, st.wDay, 2);
  text += "T00:00:00";
  return text;
}

CBstrEx FormatXmlDate(const SYSTEMTIME& st) { return CBstrEx::FromUtf8(XmlDateText(st)); }

// The creation time of the file (its modification time where the file
// system keeps no birth time); 0 when it cannot be read.
time_t FileBirthTime(const std::string& path) {
  struct statx sx {};
  if (!path.empty() && statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    if (sx.stx_mask & STATX_BTIME) return static_cast<time_t>(sx.stx_btime.tv_sec);
    if (sx.stx_mask & STATX_MTIME) return static_cast<time_t>(sx.stx_mtime.tv_sec);
  }
  return 0;
}

// A UTC time as a DATE; 0.0 when it cannot be converted.
DATE TimeToOleDate(time_t t) {
  FILETIME ft{};
  SYSTEMTIME st{};
  DATE date = 0.0;
  if (!TimeToFileTime(t, ft) || !FileTimeToSystemTime(&ft, &st) || !SystemTimeToOleDate(st, date))
    return 0.0;
  return date;
}

// The name, versions and date of a validator component; the calls' results
// are not checked, a failing call leaves an empty text or a zero date.
struct ValidatorInfo {
  CBstrEx name;
  std::string softwareVersion;
  std::string dataVersion;
  DATE date = 0.0;
};

template <class Component>
ValidatorInfo AskValidator(Component* component) {
  ValidatorInfo info;
  BSTR text = nullptr;
  component->GetName(&text);
  info.name = CBstrEx(text, false);
  text = nullptr;
  component->GetSoftwareVersion(&text);
  info.softwareVersion = CBstrEx(text, false).GetAnsi();
  text = nullptr;
  component->GetDataVersion(&text);
  info.dataVersion = CBstrEx(text, false).GetAnsi();
  component->GetVersionDate(&info.date);
  return info;
}

// The document text as the save hands it over: each UTF-8 byte becomes one
// character of the ANSI code page, written straight into the text block that
// is handed out. The block is sized ahead for the invoice and, should that be
// short, grown in place where the allocator can; at the end it is cut to
// what was written. No byte string and no second copy of the text are made.
class TextSink {
 public:
  explicit TextSink(std::size_t expectedChars) : expected_(expectedChars) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  // Set when Write could not grow the text.
  bool outOfMemory = false;

  static int Write(void* context, const char* data, int length) {
    auto* sink = static_cast<TextSink*>(context);
    if (length <= 0) return 0;
    const auto n = static_cast<std::size_t>(length);
    if (!sink->Reserve(sink->length_ + n)) {
      sink->outOfMemory = true;
      return -1;
    }
    Convert(data, n, sink->text_.Data() + sink->length_);
    sink->length_ += n;
    return length;
  }

  // Appends the bytes; fails the write when the text cannot grow.
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!Reserve(length_ + bytes.size())) _com_issue_error(E_OUTOFMEMORY);
    Convert(bytes.data(), bytes.size(), text_.Data() + length_);
    length_ += bytes.size();
  }

  std::size_t Length() const { return length_; }
  std::u16string_view View() const { return std::u16string_view(text_.Data(), length_); }
  // Replaces the characters [from, to) by those of the bytes.
  void Replace(std::size_t from, std::size_t to, std::string_view bytes) {
    const std::size_t tail = length_ - to;
    if (!Reserve(length_ - (to - from) + bytes.size())) _com_issue_error(E_OUTOFMEMORY);
    OLECHAR* text = text_.Data();
    std::memmove(text + from + bytes.size(), text + to, tail * sizeof(OLECHAR));
    Convert(bytes.data(), bytes.size(), text + from);
    length_ = from + bytes.size() + tail;
  }

  // The text written (the null string for none); the sink is empty after.
  CBstrEx Take() {
    const std::size_t length = length_;
    length_ = 0;
    return text_.Take(length);
  }

 private:
  static constexpr std::size_t kMaxChars = 0x3FFFFFF0u;

  static void Convert(const char* data, std::size_t n, OLECHAR* out) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(data[i]);
      out[i] = byte < 0x80 ? static_cast<OLECHAR>(byte) : comrt::ansi_to_char16(byte);
    }
  }

  bool Reserve(std::size_t need) {
    const std::size_t capacity = text_.Capacity();
    if (need <= capacity) return true;
    if (need > kMaxChars) return false;
    std::size_t grown = std::max({need, expected_, capacity + capacity / 2});
    grown = std::min(grown, kMaxChars);
    if (!text_.Reserve(grown)) return false;
    // The text of a large invoice takes tens of megabytes.
    AskForLargePages(text_.Data(), text_.Capacity() * sizeof(OLECHAR));
    return true;
  }

  std::size_t expected_;
  CBstrEx::Builder text_;
  std::size_t length_ = 0;
};

// Characters of the document text expected for an invoice of that many
// services when nothing better is known: its frame and head, and a record
// each (most records take 250 to 400 characters; a longer text grows the
// reservation, and the text is cut to its length at the end).
std::size_t ExpectedChars(const CMDInvoiceRequest& r) {
  return 8192 + requestxml::ServiceCount(r) * 384;
}

// Saves the document through the callback. The library writes no
// declaration of its own: the document's processing instruction stands in
// for it. outOfMemory is what the callback sets when the output cannot
// grow: the save then ends with E_OUTOFMEMORY.
void SaveDocument(xmlDocPtr doc, xmlOutputWriteCallback write, void* context,
                  const bool& outOfMemory) {
  xmlSaveCtxtPtr save = xmlSaveToIO(write, nullptr, context, "UTF-8", XML_SAVE_NO_DECL);
  if (save == nullptr) _com_issue_error(E_OUTOFMEMORY);
  const auto saved = xmlSaveDoc(save, doc);
  const bool closed = xmlSaveClose(save) >= 0;
  if (outOfMemory) _com_issue_error(E_OUTOFMEMORY);
  if (!closed || saved < 0) _com_issue_error(E_FAIL);
}

// The bytes of a save, and whether they could not grow.
struct SavedBytes {
  std::string text;
  bool outOfMemory = false;
};

// The save's output callback: appends to the SavedBytes behind context.
int AppendBytes(void* context, const char* data, int length) {
  auto* bytes = static_cast<SavedBytes*>(context);
  try {
    bytes->text.append(data, static_cast<size_t>(length));
    return length;
  } catch (const std::bad_alloc&) {
    bytes->outOfMemory = true;
    return -1;
  } catch (...) {
    return -1;
  }
}

// The root's attributes that only the text carries (see TextOnlyAttributes).
bool TextOnlyAttribute(const char* name) {
  return std::strcmp(name, "xmlns:xsi") == 0 || std::strcmp(name, "xsi:schemaLocation") == 0 ||
         std::strcmp(name, "xmlns") == 0 || std::strcmp(name, "xmlns:invoice") == 0;
}

// The document written out and checked while the writer builds it (see
// xmldom::StreamHooks): no node is made; each element's names, attributes
// and text are kept only while the writer is in it, and as soon as it has
// moved past the element it is written (escaped as libxml2's save of the
// whole tree escapes it) and handed to the schema check. A large invoice is
// therefore not first built whole, walked twice and freed node by node: the
// text and the verdict are those of the whole tree.
class DocumentStream final : public xmldom::StreamHooks {
 public:
  DocumentStream(xmlDocPtr doc, TextSink& sink, XmlBase& xml)
      : doc_(doc), sink_(sink), check_(xml), handles_(new xmlNode[kHandles]()) {
    for (std::size_t i = 0; i < kHandles; ++i) {
      handles_[i].type = XML_ELEMENT_NODE;
      handles_[i].doc = doc_;
    }
    bytes_.reserve(kFlushBytes + 4096);
    doc_->_private = static_cast<xmldom::StreamHooks*>(this);
  }
  ~DocumentStream() { Detach(); }
  DocumentStream(const DocumentStream&) = delete;
  DocumentStream& operator=(const DocumentStream&) = delete;

  // The element whose text carries the export mark (the writer's pointer
  // to it, set while it writes) and what puts the mark of a code into it.
  // The element is checked without the mark, as the tree is, and written
  // with the mark of code; Remark writes it again with another code.
  void MarkElement(const xmlNodePtr* element, std::function<void(LONG)> mark, LONG code) {
    markElement_ = element;
    mark_ = std::move(mark);
    markCode_ = code;
  }

  // Writes out what is still open; true when the document is valid.
  bool Finish() {
    while (depth_ > 0) CloseLast();
    Flush();
    return check_.Finish();
  }
  // The check's first error into the record again.
  void Report() { check_.Report(); }

  // The text as bytes, as it stood before the export mark went in.
  std::string UnmarkedBytes() {
    Flush();
    std::string bytes = comrt::to_ansi(sink_.View());
    if (marked_.handle != nullptr) {
      std::string unmarked;
      Serialize(unmarked, marked_, unmarkedText_);
      bytes.replace(markFrom_, markTo_ - markFrom_, unmarked);
    }
    return bytes;
  }
  // The export mark of another code in place of the one written.
  void Remark(LONG code) {
    if (marked_.handle == nullptr || code == markCode_) return;
    Flush();
    marked_.text = unmarkedText_;
    Mark(code);
    std::string bytes;
    Serialize(bytes, marked_, marked_.text);
    sink_.Replace(markFrom_, markTo_, bytes);
    markTo_ = markFrom_ + bytes.size();
    markCode_ = code;
  }

  xmlNodePtr Element(xmlNodePtr parent, const char* qname) override {
    if (parent == nullptr) {
      // The root: the document's declaration goes first.
      if (depth_ != 0 || rootWritten_) Unexpected();
      rootWritten_ = true;
      WriteProlog();
    } else {
      EnterChildOf(parent);
    }
    if (depth_ == open_.size()) open_.emplace_back();
    Open& e = open_[depth_++];
    e.handle = NewHandle();
    e.qname.assign(qname);
    const char* local = e.qname.c_str();
    xmlNsPtr ns = xmldom::BoundNamespace(doc_, local);
    e.localName = static_cast<std::size_t>(local - e.qname.c_str());
    e.prefix = ns != nullptr ? Chars(ns->prefix) : nullptr;
    e.uri = ns != nullptr ? Chars(ns->href) : nullptr;
    e.attributes.clear();
    e.chars.clear();
    e.nameBits = 0;
    e.text.clear();
    e.hasText = false;
    e.started = false;
    e.root = parent == nullptr;
    return e.handle;
  }
  void Attribute(xmlNodePtr element, const char* name, std::string_view utf8) override {
    Open& e = Changing(element);
    const std::string_view value = UpToNul(utf8);
    const std::size_t length = std::strlen(name);
    // Names seldom repeat: only a name whose bit is set already is looked
    // for among the others.
    const auto first = static_cast<unsigned char>(name[0]);
    const auto middle = static_cast<unsigned char>(name[length / 2]);
    const auto last = static_cast<unsigned char>(name[length > 0 ? length - 1 : 0]);
    const std::uint64_t bit = std::uint64_t{1}
                              << ((length * 31 + first * 7 + middle * 3 + last) & 63);
    if ((e.nameBits & bit) != 0) {
      for (Open::Attr& a : e.attributes) {
        if (a.key == name ||
            (a.nameLength == length && std::memcmp(e.chars.data() + a.name, name, length) == 0)) {
          a.value = e.Add(value);
          a.valueLength = value.size();
          return;
        }
      }
    }
    e.nameBits |= bit;
    Open::Attr a;
    a.key = name;
    a.name = e.Add(std::string_view(name, length));
    a.nameLength = length;
    a.value = e.Add(value);
    a.valueLength = value.size();
    e.attributes.push_back(a);
  }
  void Text(xmlNodePtr element, std::string_view utf8) override {
    Open& e = Changing(element);
    e.text.assign(UpToNul(utf8));
    e.hasText = true;
  }
  void Comment(xmlNodePtr parent, std::string_view utf8) override {
    if (parent == nullptr) Unexpected();
    EnterChildOf(parent);
    bytes_ += "<!--";
    bytes_ += UpToNul(utf8);
    bytes_ += "-->";
  }
  std::string TextOf(xmlNodePtr element) override {
    if (marking_ != nullptr && element == marking_) return marked_.text;
    if (depth_ == 0 || open_[depth_ - 1].handle != element) Unexpected();
    return open_[depth_ - 1].text;
  }

 private:
  // What is kept of an element the writer is in.
  struct Open {
    xmlNodePtr handle = nullptr;
    std::string qname;
    std::size_t localName = 0;  // where the local name starts in qname
    const char* prefix = nullptr;
    const char* uri = nullptr;
    // The attributes set, in their order: where name and value start in
    // chars (each followed by a NUL), and the name's pointer as given.
    struct Attr {
      const char* key;
      std::size_t name, nameLength, value, valueLength;
    };
    std::vector<Attr> attributes;
    std::string chars;
    std::uint64_t nameBits = 0;  // a bit for each name set (see Attribute)
    std::string text;
    bool hasText = false;
    bool started = false;  // its start tag written, its children following
    bool root = false;

    // Appends the text and its NUL to chars; where it starts.
    std::size_t Add(std::string_view text) {
      const std::size_t at = chars.size();
      chars.append(text);
      chars.push_back('\0');
      return at;
    }
    std::string_view Name(const Attr& a) const { return {chars.data() + a.name, a.nameLength}; }
    std::string_view Value(const Attr& a) const { return {chars.data() + a.value, a.valueLength}; }
  };

  // Handles are given out in turn from a ring, skipping those of elements
  // still open and of the mark's: a handle the writer kept past its element
  // is not another element's for the next kHandles elements, so a step on
  // an element already written fails.
  static constexpr std::size_t kHandles = 1024;
  // The bytes written are handed to the text in blocks of about this size.
  static constexpr std::size_t kFlushBytes = 64 * 1024;

  // The writer added to or changed an element it had left: a fault of the
  // writer, which ends the write rather than giving a wrong text.
  [[noreturn]] static void Unexpected() { _com_issue_error(E_UNEXPECTED); }

  static const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
  static std::string_view UpToNul(std::string_view s) {
    return s.substr(0, std::min(s.find('\0'), s.size()));
  }

  xmlNodePtr NewHandle() {
    for (;;) {
      xmlNodePtr h = &handles_[next_++ % kHandles];
      if (h == marked_.handle) continue;
      bool open = false;
      for (std::size_t i = 0; i < depth_ && !open; ++i) open = open_[i].handle == h;
      if (!open) return h;
    }
  }

  // The element whose attributes or text are set: the last one made, its
  // start tag not yet written.
  Open& Changing(xmlNodePtr element) {
    if (marking_ != nullptr && element == marking_) return marked_;
    if (depth_ == 0) Unexpected();
    Open& e = open_[depth_ - 1];
    if (e.handle != element || e.started) Unexpected();
    return e;
  }

  // Closes the elements the writer has left for a child of parent and
  // writes parent's start tag if it has none yet.
  void EnterChildOf(xmlNodePtr parent) {
    while (depth_ > 0 && open_[depth_ - 1].handle != parent) CloseLast();
    if (depth_ == 0) Unexpected();
    Open& e = open_[depth_ - 1];
    if (e.started) return;
    if (e.hasText) Unexpected();  // an element holds text or elements
    CheckStart(e);
    StartTag(bytes_, e);
    bytes_ += '>';
    e.started = true;
  }

  // The document's nodes before its root: the declaration.
  void WriteProlog() {
    for (xmlNodePtr n = doc_->children; n != nullptr; n = n->next) {
      if (n->type != XML_PI_NODE) Unexpected();
      bytes_ += "<?";
      bytes_ += Chars(n->name);
      if (n->content != nullptr) {
        bytes_ += ' ';
        bytes_ += Chars(n->content);
      }
      bytes_ += "?>\n";
    }
  }

  static void StartTag(std::string& out, const Open& e) {
    out += '<';
    out += e.qname;
    for (const Open::Attr& a : e.attributes) {
      out += ' ';
      out += e.Name(a);
      out += "=\"";
      xmldom::AppendEscapedAttribute(out, e.Value(a));
      out += '"';
    }
  }
  // An element without children, with that text: as the save writes it,
  // "<x/>" for an element that got no text, "<x></x>" for an empty one.
  static void Serialize(std::string& out, const Open& e, const std::string& text) {
    StartTag(out, e);
    if (!e.hasText) {
      out += "/>";
      return;
    }
    out += '>';
    xmldom::AppendEscapedText(out, text);
    EndTag(out, e);
  }
  static void EndTag(std::string& out, const Open& e) {
    out += "</";
    out += e.qname;
    out += '>';
  }

  // The element's start to the check, with its attributes; the root's
  // namespace declarations and schema location are the text's only.
  void CheckStart(const Open& e) {
    pairs_.clear();
    int count = 0;
    for (const Open::Attr& a : e.attributes) {
      const char* name = e.chars.data() + a.name;
      if (e.root && TextOnlyAttribute(name)) continue;
      pairs_.push_back(name);
      pairs_.push_back(e.chars.data() + a.value);
      ++count;
    }
    check_.Start(e.qname.c_str() + e.localName, e.prefix, e.uri, pairs_.data(), count);
  }

  // The last open element is complete: written out and checked.
  void CloseLast() {
    Open& e = open_[depth_ - 1];
    if (e.started) {
      EndTag(bytes_, e);
    } else {
      CheckStart(e);
      check_.Text(e.text.data(), static_cast<int>(e.text.size()));
      if (markElement_ != nullptr && *markElement_ == e.handle) {
        // Kept, should the mark change.
        marked_ = e;
        unmarkedText_ = e.text;
        Mark(markCode_);
        Flush();
        markFrom_ = sink_.Length();
        Serialize(bytes_, marked_, marked_.text);
        Flush();
        markTo_ = sink_.Length();
      } else {
        Serialize(bytes_, e, e.text);
      }
    }
    check_.End(e.qname.c_str() + e.localName, e.prefix, e.uri);
    --depth_;
    if (e.root) bytes_ += '\n';
    if (bytes_.size() >= kFlushBytes) Flush();
  }

  // The mark of code put into the kept mark element's text.
  void Mark(LONG code) {
    marking_ = marked_.handle;
    mark_(code);
    marking_ = nullptr;
  }

  void Flush() {
    sink_.Append(bytes_);
    bytes_.clear();
  }

  void Detach() {
    if (doc_->_private == static_cast<xmldom::StreamHooks*>(this)) doc_->_private = nullptr;
  }

  xmlDocPtr doc_;
  TextSink& sink_;
  XmlBase::EventCheck check_;
  std::unique_ptr<xmlNode[]> handles_;
  std::size_t next_ = 0;
  // The elements the writer is in, the root first: the first depth_ of
  // open_ (the later ones are kept for their strings' room). The check
  // keeps pointers to the names of the elements it is in, so an element
  // never moves while it is open.
  std::deque<Open> open_;
  std::size_t depth_ = 0;
  bool rootWritten_ = false;
  std::string bytes_;  // written, not yet handed to the text
  std::vector<const char*> pairs_;
  const xmlNodePtr* markElement_ = nullptr;
  std::function<void(LONG)> mark_;
  LONG markCode_ = 0;
  xmlNodePtr marking_ = nullptr;
  Open marked_;
  std::string unmarkedText_;
  std::size_t markFrom_ = 0, markTo_ = 0;
};

// The root's namespace declarations and schema location are attributes of
// the text only (the elements carry their namespace): while the tree is
// checked they are taken out of the root's attribute list, and afterwards
// they are put back where they stood.
class TextOnlyAttributes {
 public:
  explicit TextOnlyAttributes(xmlNodePtr root) : root_(root) {
    if (root_ == nullptr) return;
    for (xmlAttrPtr a = root_->properties; a != nullptr; a = a->next) all_.push_back(a);
    xmlAttrPtr kept = nullptr;
    root_->properties = nullptr;
    for (xmlAttrPtr a : all_) {
      if (TextOnlyAttribute(reinterpret_cast<const char*>(a->name))) continue;
      a->prev = kept;
      a->next = nullptr;
      if (kept != nullptr)
        kept->next = a;
      else
        root_->properties = a;
      kept = a;
    }
  }
  ~TextOnlyAttributes() {
    if (root_ == nullptr) return;
    xmlAttrPtr previous = nullptr;
    for (xmlAttrPtr a : all_) {
      a->prev = previous;
      a->next = nullptr;
      if (previous != nullptr)
        previous->next = a;
      else
        root_->properties = a;
      previous = a;
    }
  }
  TextOnlyAttributes(const TextOnlyAttributes&) = delete;
  TextOnlyAttributes& operator=(const TextOnlyAttributes&) = delete;

 private:
  xmlNodePtr root_;
  std::vector<xmlAttrPtr> all_;
};

// The abort text as one line of the session log.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = ' ';
    if (c == '\n') c = '#';
  }
  return text;
}

// The schema's VAT number is a positive integer; a number in the UID form
// ("CHE-123.456.789 MWST") is written as its digits. Empty when the text
// holds no non-zero number.
std::string VatNumberDigits(const CBstrEx& text) {
  std::string digits;
  for (char16_t c : text.View()) {
    if (c < u'0' || c > u'9') continue;
    if (digits.empty() && c == u'0') continue;  // no leading zeros
    digits += static_cast<char>(c);
  }
  return digits;
}

}  // namespace

std::string requestxml::SchemaPath() { return GetModuleFolder().ToUtf8() + kSchemaFile; }

std::size_t requestxml::ServiceCount(const CMDInvoiceRequest& r) {
  return r.TarmedServices().size() + r.CantonalServices().size() + r.PhysioServices().size() +
         r.LabServices().size() + r.MigelServices().size() + r.DrugServices().size() +
         r.UnclassifiedServices().size();
}

MDInvoiceRequestXml::MDInvoiceRequestXml() = default;

MDInvoiceRequestXml::~MDInvoiceRequestXml() = default;

const CMDInvoiceRequest& MDInvoiceRequestXml::Request() const {
  if (m_pManager == nullptr || m_pManager->Request() == nullptr) _com_issue_error(E_POINTER);
  return *m_pManager->Request();
}

// ---- The write -----------------------------------------------------------------

LONG MDInvoiceRequestXml::CreateXml(ManagerContext* pManager, LONG* plTimestamp, CBstrEx* pbstrXml,
                                    LONG* plValidationError) {
  if (plTimestamp == nullptr || pbstrXml == nullptr || plValidationError == nullptr)
    return E_POINTER;
  *plTimestamp = 0;
  *pbstrXml = CBstrEx();
  *plValidationError = 0;
  if (pManager == nullptr) return E_POINTER;
  m_pManager = pManager;
  m_pLog = &pManager->Log();
  m_lRecordId = 0;
  m_pSoftware = nullptr;
  // The request's time stamp as the write left it.
  const auto timestamp = [&] {
    return pManager->Request() != nullptr ? pManager->Request()->Timestamp() : 0;
  };

  LONG result = E_FAIL;
  // Set when the document or its declaration could not be made: that value
  // is returned at once.
  bool ended = false;
  CBstrEx text;

  // libxml2's own messages go to the session log, never to standard error.
  m_xml.m_pMessageLog = m_pLog;
  XmlBase::LibraryMessages messages(m_pLog);
  xmldom::TakeRemovedCount();

  const bool ran = RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, result, [&] {
    // Without a usable schema the text is still written, but it is not
    // reported valid: the record of the failed add names the file. A schema
    // that could not be read for want of memory ends the write.
    const HRESULT added = m_xml.AddSchema(requestxml::SchemaPath(), requestxml::kNamespaceUri);
    if (added == E_OUTOFMEMORY) _com_issue_error(E_OUTOFMEMORY);
    const bool schemaAdded = added == S_OK;

    XmlDocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    if (!doc) {
      result = m_pLog->SetAbortInfo(1, kMsgNoDocument);
      ended = true;
      return;
    }
    // Element and attribute names are interned in the document's dictionary
    // rather than copied for every node: a large invoice repeats a few dozen
    // names hundreds of thousands of times.
    doc->dict = xmlDictCreate();
    if (doc->dict == nullptr) _com_issue_error(E_OUTOFMEMORY);
    xmldom::BindPrefix(doc.get(), "invoice", requestxml::kNamespaceUri);
    xmlNodePtr pi = xmlNewDocPI(doc.get(), reinterpret_cast<const xmlChar*>("xml"),
                                reinterpret_cast<const xmlChar*>(requestxml::kDeclarationData));
    if (pi == nullptr || xmlAddChild(reinterpret_cast<xmlNodePtr>(doc.get()), pi) == nullptr) {
      if (pi != nullptr) xmlFreeNode(pi);
      result = m_pLog->SetAbortInfo(1, kMsgNoDeclaration);
      ended = true;
      return;
    }

    // The export mark names a code; a failure to put it in is logged, the
    // text is written without it. Memory run out ends the write.
    const auto markWith = [this](LONG code) {
      if (!RunUnderCatchSetPassingMemory(CORVANTA_CATCH_SITE, [&] { MarkSoftwareText(code); }))
        m_pLog->LogMessage(OneLine(GetAbortText()), AbortInfo::lastCode);
    };
    // With a schema the document is written out and checked as it is built.
    TextSink sink(m_reserveChars > 0 ? m_reserveChars : ExpectedChars(Request()));
    std::unique_ptr<DocumentStream> stream;
    if (schemaAdded && !m_bWholeTree) {
      stream = std::make_unique<DocumentStream>(doc.get(), sink, m_xml);
      // Until the verdict is in, the mark names the code known so far.
      if (m_bMarkExport) stream->MarkElement(&m_pSoftware, markWith, m_lMarkValidation);
    }
    WriteRequest(doc.get());
    const bool streamedValid = stream != nullptr && stream->Finish();
    if (const std::size_t removed = xmldom::TakeRemovedCount())
      m_pLog->LogMessage(comrt::format("%d characters that XML cannot hold (NUL, control "
                                       "characters) were left out of the document's texts",
                                       static_cast<int>(removed)),
                         0);

    bool valid = streamedValid;
    // The text the first error's position counts in, for the caller's words.
    std::string checkedBytes;
    if (stream == nullptr) {
      // The tree is checked as built, before it is saved: the text is then
      // written once, export mark included.
      valid = schemaAdded && ValidateWritten(doc.get());
      if (m_bMarkExport) markWith(MarkCode(valid));
      SaveDocument(doc.get(), &TextSink::Write, &sink, sink.outOfMemory);
    } else if (!valid) {
      // Only a rejected document is parsed again, as it stood before the
      // mark: the parse places the first error in the text (line, column,
      // position, excerpt).
      checkedBytes = stream->UnmarkedBytes();
      if (m_xml.ParseXmlUtf8(checkedBytes, std::string(), false, XmlBase::Positions::kBytes)) {
        // The text passed where the check did not: the check's verdict
        // stands.
        stream->Report();
      }
      if (m_bMarkExport) stream->Remark(MarkCode(valid));
    }
    stream.reset();
    m_pSoftware = nullptr;
    result = S_OK;
    text = sink.Take();

    if (valid) {
      *plValidationError = 0;
      result = S_OK;
      return;
    }
    *plValidationError = m_xml.m_lErrorCode;
    result = m_xml.m_hrLast != S_OK ? m_xml.m_hrLast : S_FALSE;
    // The caller's words first, the parser's report after them.
    if (checkedBytes.empty()) checkedBytes = comrt::to_ansi(text.View());
    const std::string reason = m_xml.m_bstrReason.ToUtf8();
    const std::string words = schema_refusal::CallerText(
        *m_pLog, checkedBytes,
        {reason, m_xml.m_lFilePos > 0 ? std::size_t(m_xml.m_lFilePos) : 0, long(m_xml.m_lLine)});
    if (words.empty()) {
      m_pLog->SetAbortInfoText(m_xml.m_bstrReport, m_xml.m_lErrorCode);
    } else {
      m_pLog->SetAbortInfoText(CBstrEx::FromUtf8(words), m_xml.m_lErrorCode);
      AddAbortLine(m_xml.m_bstrReport.ToUtf8());
    }
  });
  if (ended) return result;
  // An exception ends the write without a text; memory run out is said as
  // such (no abort text may be left to say it).
  if (!ran) text = CBstrEx();
  if (!ran && result == E_OUTOFMEMORY) return E_OUTOFMEMORY;

  if (!text.IsEmpty()) {
    *pbstrXml = text;
    *plTimestamp = timestamp();
    return result;
  }
  std::string report = m_xml.m_bstrReport.ToUtf8();
  if (*plValidationError != 0) {
    if (result < 0) {
      *plTimestamp = timestamp();
      return result;
    }
  } else {
    *plValidationError = kEmptyStreamCode;
    if (report.empty()) report = kEmptyStreamReason;
  }
  return m_pLog->SetAbortInfo(0, kMsgNotWellFormedOrValid, comrt::format("%d", *plValidationError),
                              report);
}

bool MDInvoiceRequestXml::ValidateWritten(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  {
    TextOnlyAttributes out(root);
    if (m_xml.ValidateTree(doc)) return true;
  }
  // Only a rejected document is saved and parsed again: the parse places
  // the first error in the text (line, column, position, excerpt).
  SavedBytes bytes;
  SaveDocument(doc, AppendBytes, &bytes, bytes.outOfMemory);
  if (m_xml.ParseXmlUtf8(bytes.text, std::string(), false, XmlBase::Positions::kBytes)) {
    // The text passed where the tree did not: the tree's verdict stands.
    TextOnlyAttributes out(root);
    m_xml.ValidateTree(doc);
  }
  return false;
}

void MDInvoiceRequestXml::MarkSoftwareText(LONG validationError) {
  if (m_pSoftware == nullptr) return;
  CBstrEx versionText;
  ManagerContext::FormatModuleVersionText(versionText);
  std::u16string mark = comrt::format16(u"export(err=0x%x): ", validationError);
  mark += versionText.View();
  if (mark.size() >= static_cast<size_t>(ManagerContext::kMaxModuleVersionTextChars))
    mark.resize(ManagerContext::kMaxModuleVersionTextChars);
  const std::string old = versionText.ToUtf8();
  if (old.empty()) return;
  const std::string markText = CBstrEx(std::u16string_view(mark)).ToUtf8();
  std::string content = xmldom::ElementText(m_pSoftware);
  bool changed = false;
  for (size_t at = content.find(old); at != std::string::npos;
       at = content.find(old, at + markText.size())) {
    content.replace(at, old.size(), markText);
    changed = true;
  }
  if (changed) SetText(m_pSoftware, std::string_view(content));
}

bool requestxml::IsPrintOutPackage(const CBstrEx& name) {
  // The name in any letter case, alone or followed by a blank.
  const std::u16string_view text = name.View();
  constexpr std::u16string_view kName = u"pravon";
  if (text.size() < kName.size() || (text.size() > kName.size() && text[kName.size()] != u' '))
    return false;
  return CBstrEx(text.substr(0, kName.size())).CompareNoCase(CBstrEx(kName)) == 0;
}

// ---- Frame ---------------------------------------------------------------------

void MDInvoiceRequestXml::WriteRequest(xmlDocPtr doc) {
  xmlNodePtr root = AppendElement(doc, nullptr, "invoice:request");
  SetAttr(root, "xmlns:xsi", requestxml::kSchemaInstanceUri);
  SetAttr(root, "xsi:schemaLocation", requestxml::kSchemaLocation);
  SetAttr(root, "xmlns", requestxml::kNamespaceUri);
  SetAttr(root, "xmlns:invoice", requestxml::kNamespaceUri);
  const LONG modus = m_pManager->Modus();
  SetAttr(root, "role", modus == enTest || modus == enDebug ? "test" : "production");
  WriteHeader(doc, root);
  WriteProlog(doc, root);
  WriteInvoice(doc, root);
}

void MDInvoiceRequestXml::WriteHeader(xmlDocPtr doc, xmlNodePtr root) {
  const CMDInvoiceRequest::HeaderBlock& header = Request().Header();
  xmlNodePtr node = AppendElement(doc, root, "invoice:header");
  SetAttrIfAny(AppendElement(doc, node, "invoice:sender"), "ean_party",
               header.m_bstrSenderEanParty);
  SetAttrIfAny(AppendElement(doc, node, "invoice:intermediate"), "ean_party",
               header.m_bstrIntermediateEanParty);
  xmlNodePtr recipient = AppendElement(doc, node, "invoice:recipient");
  if (header.m_bstrRecipientEanParty.IsEmpty() && header.m_ePaymentMode == enPaymentGarant)
    SetAttr(recipient, "ean_party", "unknown");
  else
    SetAttrIfAny(recipient, "ean_party", header.m_bstrRecipientEanParty);
}

void MDInvoiceRequestXml::WriteProlog(xmlDocPtr doc, xmlNodePtr root) {
  xmlNodePtr prolog = AppendElement(doc, root, "invoice:prolog");
  WritePackage(doc, prolog);
  WriteGenerator(doc, prolog);
  WriteValidators(doc, prolog);
}

void MDInvoiceRequestXml::WritePackage(xmlDocPtr doc, xmlNodePtr prolog) {
  const CMDInvoiceRequest& request = Request();
  if (request.SoftwarePackage().IsEmpty()) return;
  const CBstrEx name = CutName(request.SoftwarePackage(), 30);
  xmlNodePtr package = AppendElement(doc, prolog, "invoice:package");
  SetAttrInt(package, "version", request.SoftwareVersion());
  // That one package carries the print-out value in "id"; the loader reads
  // it back the same way.
  SetAttrInt(
      package, "id",
      requestxml::IsPrintOutPackage(name) ? request.Header().m_ePrintOut : request.SoftwareID());
  SetText(package, name);
}

void MDInvoiceRequestXml::WriteGenerator(xmlDocPtr doc, xmlNodePtr prolog) {
  LONG version = 0;
  LONG build = 0;
  SplitVersionText(requestxml::kModuleVersionText, &version, &build);
  const DATE date = TimeToOleDate(FileBirthTime(comrt::module_path(comrt::this_module())));
  xmlNodePtr generator = AppendElement(doc, prolog, "invoice:generator");
  xmlNodePtr software = AppendElement(doc, generator, "invoice:software");
  SetAttrInt(software, "version", version);
  SetAttrInt(software, "id", MakeSoftwareId(date, build));
  CBstrEx text;
  ManagerContext::FormatModuleVersionText(text);
  SetText(software, text);
  m_pSoftware = software;
}

void MDInvoiceRequestXml::WriteValidators(xmlDocPtr doc, xmlNodePtr prolog) {
  const CMDInvoiceRequest& request = Request();
  const auto write = [&](auto* component, bool hasServices, const char* focus, bool cutName) {
    if (component == nullptr || !hasServices) return;
    const ValidatorInfo info = AskValidator(component);
    const CBstrEx name = cutName ? CutName(info.name, 350) : info.name;
    LONG version = 0;
    LONG build = 0;
    SplitVersionText(info.softwareVersion, &version, &build);
    WriteValidator(doc, prolog, name, focus, version, VersionTextToNumber(info.dataVersion),
                   MakeSoftwareId(info.date, build));
  };
  write(request.m_spOlvane.p, !request.TarmedServices().empty(), "tarmed", true);
  write(request.m_spQuimbel.p, !request.LabServices().empty(), "lab", false);
  write(request.m_spRostiva.p, !request.DrugServices().empty(), "drug", false);
  write(request.m_spSelvane.p, !request.MigelServices().empty(), "migel", false);
  write(request.m_spTivorn.p, !request.PhysioServices().empty(), "physio", false);
}

void MDInvoiceRequestXml::WriteValidator(xmlDocPtr doc, xmlNodePtr prolog, const CBstrEx& name,
                                         const char* focus, LONG version, LONG versionDb, LONG id) {
  xmlNodePtr validator = AppendElement(doc, prolog, "invoice:validator");
  if (focus != nullptr && *focus != '\0') SetAttr(validator, "focus", focus);
  SetAttrInt(validator, "version_software", version);
  SetAttrInt(validator, "version_db", versionDb);
  SetAttrInt(validator, "id", id);
  SetText(validator, name);
}

// ---- Invoice head ----------------------------------------------------------------

void MDInvoiceRequestXml::WriteInvoice(xmlDocPtr doc, xmlNodePtr root) {
  const CMDInvoiceRequest& request = Request();
  const CMDInvoiceRequest::InvoiceBlock& head = request.Invoice();
  xmlNodePtr invoice = AppendElement(doc, root, "invoice:invoice");

  // An annulment gets a time stamp of its own, kept in the request.
  if (request.Header().m_ePurpose == enPurposeAnnulment)
    m_pManager->MakeUniqueTimestamp(request.Header().m_lAnnulmentTimestamp);

  SetAttrInt(invoice, "invoice_timestamp", request.Timestamp());
  SetAttrIfAny(invoice, "invoice_id", head.m_bstrInvoiceID);
  if (std::fabs(head.m_dateInvoice) > 1e-7)
    SetAttr(invoice, "invoice_date", OleDateToXmlDate(head.m_dateInvoice));
  if (head.m_lResendID != 0) SetAttrInt(invoice, "resend", 1);
  SetAttrIfAny(invoice, "case_id", head.m_bstrCaseID);

  if (!head.m_bstrRemark.IsEmpty())
    SetText(AppendElement(doc, invoice, "invoice:remark"), TruncateXmlText(head.m_bstrRemark, 350));
  WriteCreditInfo(doc, invoice);
  WriteBalance(doc, invoice);
  WriteEsr(doc, invoice);
  switch (request.Header().m_ePaymentMode) {
    case enPaymentGarant:
      WriteTiersGarant(doc, invoice);
      break;
    case enPaymentPayant:
    case enPaymentPayantAllowModification:
      WriteTiersPayant(doc, invoice);
      break;
    default:
      break;
  }
  WriteDetail(doc, invoice);
}

void MDInvoiceRequestXml::WriteCreditInfo(xmlDocPtr doc, xmlNodePtr invoice) {
  const CMDInvoiceRequest& request = Request();
  if (request.CreditInfoTimestamp() <= 0 || request.CreditInfoID().IsEmpty()) return;
  xmlNodePtr credit = AppendElement(doc, invoice, "invoice:creditInfo");
  SetAttr(credit, "response_id", request.CreditInfoID());
  SetAttrInt(credit, "response_timestamp", request.CreditInfoTimestamp());
}

void MDInvoiceRequestXml::WriteBalance(xmlDocPtr doc, xmlNodePtr invoice) {
  const CMDInvoiceRequest& request = Request();
  const CMDInvoiceRequest::TotalsBlock& totals = request.Totals();
  const auto& sums = request.Sums();
  xmlNodePtr balance = AppendElement(doc, invoice, "invoice:balance");
  const auto amount = [&](const char* name, double value) {
    SetAttrDouble(balance, name, FixFloatNoise(value));
  };
  SetAttr(balance, "currency", "CHF");
  amount("amount", totals.m_dAmount);
  if (totals.m_dAmountPrepaid != 0.0) amount("amount_prepaid", totals.m_dAmountPrepaid);
  amount("amount_due", totals.m_dAmountDue < 0.0 ? 0.0 : totals.m_dAmountDue);
  amount("amount_tarmed", sums[kTarmedObligatory]);
  amount("amount_tarmed.mt", sums[kTarmedObligatoryMT]);
  amount("amount_tarmed.tt", sums[kTarmedObligatoryTT]);
  amount("unit_tarmed.mt", sums[kTarmedObligatoryPointsMT]);
  amount("unit_tarmed.tt", sums[kTarmedObligatoryPointsTT]);
  amount("amount_cantonal", sums[kFamilyObligatory + kCantonal]);
  amount("amount_unclassified", sums[kFamilyObligatory + kUnclassified]);
  amount("amount_lab", sums[kFamilyObligatory + kLab]);
  amount("amount_migel", sums[kFamilyObligatory + kMigel]);
  amount("amount_physio", sums[kFamilyObligatory + kPhysio]);
  amount("amount_drug", sums[kFamilyObligatory + kDrug]);
  amount("amount_obligations", totals.m_dAmountObligatory);
  WriteVat(doc, balance);
}

void MDInvoiceRequestXml::WriteVat(xmlDocPtr doc, xmlNodePtr balance) {
  const CMDInvoiceRequest& request = Request();
  xmlNodePtr vat = AppendElement(doc, balance, "invoice:vat");
  if (!request.Invoice().m_bstrVatNumber.IsEmpty()) {
    SetAttrDouble(vat, "vat", request.Totals().m_dAmountVat);
    const std::string number = VatNumberDigits(request.Invoice().m_bstrVatNumber);
    if (!number.empty())
      SetAttr(vat, "vat_number", number);
    else
      m_pLog->LogMessage("the VAT number holds no number: \"vat_number\" left out", 0);
  } else {
    SetAttrDouble(vat, "vat", 0.0);
  }
  for (const VatEntry& entry : request.Vat().entries) WriteVatRate(doc, vat, entry);
}

void MDInvoiceRequestXml::WriteVatRate(xmlDocPtr doc, xmlNodePtr vat, const VatEntry& entry) {
  xmlNodePtr rate = AppendElement(doc, vat, "invoice:vat_rate");
  SetAttrDouble(rate, "vat", entry.dVat);
  double percent = entry.dRate;
  if (entry.dRate < 1.0) {
    percent = entry.dRate * 100.0;
    if (percent < 0.0) percent = 0.0;
  }
  SetAttrDouble(rate, "vat_rate", percent);
  SetAttrDouble(rate, "amount", FixFloatNoise(entry.dAmount));
}

void MDInvoiceRequestXml::WriteEsr(xmlDocPtr doc, xmlNodePtr invoice) {
  const EsrRecord& esr = Request().Esr().m_esr;
  const char* element = nullptr;
  const char* type = nullptr;
  switch (esr.eEsrType) {
    case en9to16or27:
      element = "invoice:esr9", type = "16or27";
      break;
    case en9to16or27plus:
      element = "invoice:esr9", type = "16or27plus";
      break;
    case en5to15:
      element = "invoice:esr5", type = "15";
      break;
    case en5to15plus:
      element = "invoice:esr5", type = "15plus";
      break;
    default:
      return;
  }
  xmlNodePtr node = AppendElement(doc, invoice, element);
  SetAttr(node, "type", type);
  // The schema wants the participant here in its type's form, not the
  // account the slip shows; a request without a participant that fits its
  // type (a document loaded without one) keeps the text it was given.
  const CBstrEx participant = EsrParticipantDocumentForm(esr.eEsrType, esr.bstrParticipantNumber);
  SetAttr(node, "participant_number", participant.IsEmpty() ? esr.bstrBankAccount : participant);
  SetAttr(node, "reference_number", FormatEsrReference(esr.bstrReferenceNumber));
  SetAttr(node, "coding_line", esr.bstrCodingLine);
  if (esr.eAddressType != enAddressUndefined && !esr.bstrFamilyname.IsEmpty())
    WriteAddress(doc, AppendElement(doc, node, "invoice:bank"), esr);
}

void MDInvoiceRequestXml::WriteTiersGarant(xmlDocPtr doc, xmlNodePtr invoice) {
  const CMDInvoiceRequest& request = Request();
  xmlNodePtr tiers = AppendElement(doc, invoice, "invoice:tiers_garant");
  if (request.Esr().m_lPaymentPeriod > 0)
    SetAttr(tiers, "payment_periode", comrt::format("P%dD", request.Esr().m_lPaymentPeriod));
  WriteParties(doc, tiers);
}

void MDInvoiceRequestXml::WriteTiersPayant(xmlDocPtr doc, xmlNodePtr invoice) {
  const CMDInvoiceRequest::HeaderBlock& header = Request().Header();
  xmlNodePtr tiers = AppendElement(doc, invoice, "invoice:tiers_payant");
  if (header.m_ePaymentMode == enPaymentPayantAllowModification)
    SetAttrInt(tiers, "invoice_modification", 1);
  const char* purpose = header.m_ePurpose == enPurposeAnnulment      ? "annulment"
                        : header.m_ePurpose == enPurposeCreditAdvice ? "creditAdvice"
                                                                     : "invoice";
  SetAttr(tiers, "purpose", purpose);
  WriteParties(doc, tiers);
}

// ---- Helpers -------------------------------------------------------------------

CBstrEx MDInvoiceRequestXml::OleDateToXmlDate(DATE date) {
  return CBstrEx::FromUtf8(OleDateToXmlDateUtf8(date));
}

std::string MDInvoiceRequestXml::OleDateToXmlDateUtf8(DATE date) {
  if (!(std::fabs(date) >= 1e-7)) return {};
  SYSTEMTIME st{};
  if (!OleDateToSystemTime(date, st)) return {};
  return XmlDateText(st);
}

CBstrEx MDInvoiceRequestXml::TimeToXmlDate(time_t t) {
  FILETIME ft{};
  SYSTEMTIME st{};
  if (!TimeToFileTime(t, ft) || !FileTimeToSystemTime(&ft, &st)) return CBstrEx();
  return FormatXmlDate(st);
}

LONG MDInvoiceRequestXml::VersionTextToNumber(const std::string& text) {
  std::string digits;
  int points = 0;
  size_t lastPoint = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.') {
      ++points;
      lastPoint = i;
    }
  }
  const auto padded = [](std::string part) {
    if (part.size() < 3) part.append(3 - part.size(), '0');
    return part;
  };
  std::string number = digits;
  if (points == 2) {
    const size_t k = text.size() - lastPoint - 1;
    if (k < 3) {
      const size_t buildDigits = std::min(k, digits.size());
      const std::string lead = digits.substr(0, digits.size() - buildDigits);
      const std::string build = digits.substr(digits.size() - buildDigits);
      number = padded(lead) + padded(build);
    }
  } else if (points == 1) {
    number = padded(digits);
  }
  LONG value = DigitsToNumber(number);
  if (value < 100) value *= 100;
  return value;
}

void MDInvoiceRequestXml::SplitVersionText(const std::string& text, LONG* plVersion,
                                           LONG* plBuild) {
  LONG build = 0;
  LONG version = VersionTextToNumber(text);
  if (version > 100000) {
    build = version % 1000;
    version /= 1000;
  }
  if (plVersion) *plVersion = version;
  if (plBuild) *plBuild = build;
}

LONG MDInvoiceRequestXml::MakeSoftwareId(DATE date, LONG build) {
  SYSTEMTIME st{};
  if (!OleDateToSystemTime(date, st)) st = SYSTEMTIME{};
  const std::string text =
      comrt::format("1%03d%02d%02d%02d", build, st.wYear % 100, st.wMonth, st.wDay);
  return DigitsToNumber(text);
}
