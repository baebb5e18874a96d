#include "xml/base/XmlBase.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/schemasInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "common/AbortInfo.h"
#include "common/CatchSet.h"
#include "common/DateHelpers.h"
#include "common/InvoiceBase.h"
#include "comrt/c_locale.hpp"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/private_files.hpp"
#include "xml/base/LoadTree.h"

void xmlbase::DocFree::operator()(_xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
void xmlbase::SchemaFree::operator()(_xmlSchema* schema) const noexcept { xmlSchemaFree(schema); }

namespace {

// ---- External entities ------------------------------------------------------
// One loader is installed for the process. Outside our own calls it hands the
// request to the loader that was there before; while a document is parsed it
// refuses everything; while a schema file is compiled it allows local files
// only.
enum class LoadPolicy { kPrevious, kRefuseAll, kLocalOnly };
thread_local LoadPolicy t_loadPolicy = LoadPolicy::kPrevious;
xmlExternalEntityLoader g_previousLoader = nullptr;
std::once_flag g_startOnce;

xmlParserInputPtr EntityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  switch (t_loadPolicy) {
    case LoadPolicy::kRefuseAll:
      return nullptr;
    case LoadPolicy::kLocalOnly:
      return xmlNoNetExternalEntityLoader(url, id, ctxt);
    case LoadPolicy::kPrevious:
      break;
  }
  return g_previousLoader != nullptr ? g_previousLoader(url, id, ctxt) : nullptr;
}

// libxml2's own start, once for the process, before any thread uses the
// library: it sets up its globals, its catalogs and its schema types lazily
// and unguarded, so two threads starting it at once could each make a lock
// or table (one was lost) or wait on each other's catalog lock for good.
void StartLibrary() {
  std::call_once(g_startOnce, [] {
    xmlInitParser();
    xmlInitializeCatalog();
    xmlSchemaInitTypes();
    g_previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(&EntityLoader);
  });
}

// ---- Numbers ----------------------------------------------------------------
// The schema layer reads xs:double and xs:float values, of documents and of
// the schema's own facets, with the C library's sscanf, which follows the
// thread's locale: under a decimal-comma locale (one a host set, or Qt's
// application object) "0.92" would read as 0 and a valid document be
// refused. While our calls run, the thread uses the "C" locale; the
// process's locale and other threads are left as they are.
using comrt::CLocaleScope;

// One call of ours into the library: its entity policy and the "C" locale.
class LoadPolicyScope {
 public:
  explicit LoadPolicyScope(LoadPolicy policy) : saved_(t_loadPolicy) {
    StartLibrary();
    t_loadPolicy = policy;
  }
  ~LoadPolicyScope() { t_loadPolicy = saved_; }
  LoadPolicyScope(const LoadPolicyScope&) = delete;
  LoadPolicyScope& operator=(const LoadPolicyScope&) = delete;

 private:
  CLocaleScope locale_;
  LoadPolicy saved_;
};

// ---- The library's own messages ---------------------------------------------------
// libxml2 keeps its message handlers per thread; while an XmlBase works they
// point here, and the lines go to the session log of the logger in charge.
thread_local InvoiceBase* t_messageLog = nullptr;
thread_local std::string t_pendingLine;
// The lines this thread's handlers lost for want of memory: the handlers
// run inside the library's frames, which no exception may cross (the
// parser's context would be freed with the validator still plugged in), so
// a parse that lost a line reports the shortage once the library returned.
thread_local unsigned long t_linesLost = 0;

// Runs a message handler's work; a failure loses the line.
template <class Work>
void KeepingTheLibraryWhole(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    ++t_linesLost;
  }
}

void LogLibraryLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty() || t_messageLog == nullptr) return;
  const LONG code = 0;
  t_messageLog->LogMessage("libxml2: " + line, code);
}

void OnGenericMessage(void* /*context*/, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  KeepingTheLibraryWhole([&] {
    t_pendingLine.append(buffer,
                         std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    for (std::size_t lf = t_pendingLine.find('\n'); lf != std::string::npos;
         lf = t_pendingLine.find('\n')) {
      LogLibraryLine(t_pendingLine.substr(0, lf));
      t_pendingLine.erase(0, lf + 1);
    }
  });
}

void OnStructuredMessage(void* /*context*/, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr) return;
  KeepingTheLibraryWhole([&] {
    std::string line = error->message;
    if (error->file != nullptr) line += std::string(" (") + error->file + ")";
    LogLibraryLine(std::move(line));
  });
}

// ---- First error of one parse -------------------------------------------------
struct FirstError {
  bool have = false;
  bool validity = false;  // raised by the schema validator
  int code = 0;
  std::string message;
  int line = 0;
  int column = 0;
  long long byteOffset = -1;  // in the UTF-8 text, -1 when unknown
};

struct ParseState {
  xmlParserCtxtPtr ctxt = nullptr;
  FirstError first;
  // The parser's own first error: a document that is not well formed is
  // reported by it, even when the schema validator, which sees the
  // elements as they come, complained first (a truncated "<invoi" is a
  // premature end, not an unexpected element).
  FirstError firstParser;
  // The document had a document type declaration, which ended the parse.
  bool doctype = false;
  // The text is beyond what a document of the standard can hold, and was
  // not parsed.
  bool beyond = false;
  // Where the document goes when it is not the library's tree.
  loadtree::Builder* builder = nullptr;
  // A callback ran out of memory: the parse was stopped there.
  bool outOfMemory = false;
  const FirstError& Reported() const { return firstParser.have ? firstParser : first; }
};

std::string TrimNewline(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void Fill(FirstError& f, xmlParserCtxtPtr ctxt, const xmlError* error, bool validity) {
  f.have = true;
  f.validity = validity;
  f.code = error->code;
  f.message = TrimNewline(error->message);
  f.line = error->line;
  f.column = error->int2;
  if (ctxt != nullptr && ctxt->input != nullptr && ctxt->inputNr <= 1) {
    xmlParserInputPtr in = ctxt->input;
    if (f.line <= 0) {
      f.line = in->line;
      f.column = in->col;
    }
    if (in->base != nullptr && in->cur != nullptr && in->cur >= in->base) {
      f.byteOffset = static_cast<long long>(in->consumed) + (in->cur - in->base);
    }
  }
  if (f.line < 0) f.line = 0;
  if (f.column < 0) f.column = 0;
}

// Runs a callback's work: no exception may cross the library's frames (it
// would leave the parser's context half changed, the validator plugged
// in), so a callback that ran out of memory stops the parse instead, to be
// reported once the parser has returned.
template <class Work>
void InCallback(ParseState* state, Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    if (state == nullptr) return;
    state->outOfMemory = true;
    if (xmlParserCtxtPtr ctxt = state->ctxt) {
      ctxt->errNo = XML_ERR_NO_MEMORY;
      ctxt->instate = XML_PARSER_EOF;
      ctxt->disableSAX = 1;
    }
  }
}

// The parse state of a callback whose data is the parser's context.
ParseState* StateOf(void* data) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
  return ctxt != nullptr ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

// The library's own report that an allocation failed: the parse ends as one
// that ran out of memory, whatever the stopped parser reports after it. The
// library's tree builder raises the same code for a text longer than it
// keeps, which is the document's fault, not a shortage (the loader's tree
// says so itself, without the library).
void NoteShortage(ParseState& state, const xmlError* error) {
  if (error == nullptr || error->code != XML_ERR_NO_MEMORY) return;
  if (state.builder == nullptr && error->message != nullptr &&
      std::strstr(error->message, "huge text node") != nullptr)
    return;
  state.outOfMemory = true;
}

void Capture(ParseState& state, const xmlError* error, bool validity) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  if (!validity && !state.firstParser.have) Fill(state.firstParser, state.ctxt, error, false);
  if (!state.first.have) Fill(state.first, state.ctxt, error, validity);
}

// Errors of the parser itself: the callback's data is whatever the SAX layer
// holds as user data, so the state is found through the error's context.
void OnParserError(void* /*data*/, xmlErrorPtr error) {
  if (error == nullptr || error->ctxt == nullptr) return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(error->ctxt);
  auto* state = static_cast<ParseState*>(ctxt->_private);
  if (state == nullptr) return;
  NoteShortage(*state, error);
  InCallback(state, [&] { Capture(*state, error, false); });
}

// A document type declaration ends the parse as soon as its name is read,
// before its internal subset: no entity is declared or expanded, no DTD is
// read, whatever the subset holds. A document of the standard never has one.
// The callback's data is the parser's context (the schema's SAX layer hands
// on the user data the parser had, which is the context).
void OnDoctype(void* data, const xmlChar* name, const xmlChar* /*externalId*/,
               const xmlChar* /*systemId*/) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
  if (ctxt == nullptr) return;
  if (auto* state = static_cast<ParseState*>(ctxt->_private); state != nullptr) {
    state->doctype = true;
    xmlError error{};
    error.code = XML_ERR_EXT_SUBSET_NOT_FINISHED;
    error.level = XML_ERR_FATAL;
    state->firstParser = FirstError{};
    state->first = FirstError{};
    InCallback(state, [&] {
      std::string message = "document type declaration <!DOCTYPE ";
      message += name != nullptr ? reinterpret_cast<const char*>(name) : "";
      message += "> refused: a stored document has none";
      error.message = message.data();
      Capture(*state, &error, false);
    });
  }
  xmlStopParser(ctxt);
}

// Once the schema has refused the document, the parser reads the rest of the
// text for its own errors only: nothing more is built or validated, so an
// invalid document costs no more than a pass of the parser, whatever follows.
void OnValidityError(void* data, xmlErrorPtr error) {
  if (data == nullptr) return;
  auto& state = *static_cast<ParseState*>(data);
  NoteShortage(state, error);
  InCallback(&state, [&] { Capture(state, error, true); });
  if (state.ctxt != nullptr && error != nullptr && error->level >= XML_ERR_ERROR)
    state.ctxt->disableSAX = 1;
}

// What the schema compiler reported: its first error, and whether it ran
// out of memory (then the schema is not broken, and says nothing of it).
struct SchemaErrors {
  std::string first;
  bool outOfMemory = false;
};

void OnSchemaParseError(void* data, xmlErrorPtr error) {
  auto* errors = static_cast<SchemaErrors*>(data);
  if (errors == nullptr || error == nullptr) return;
  if (error->code == XML_ERR_NO_MEMORY) errors->outOfMemory = true;
  if (error->level < XML_ERR_ERROR || !errors->first.empty()) return;
  KeepingTheLibraryWhole([&] {
    errors->first = TrimNewline(error->message);
    if (errors->first.empty()) errors->first = "error " + std::to_string(error->code);
  });
}

// ---- The loader's tree ------------------------------------------------------------
// The events that build the library's tree go to the loader's builder
// instead; the parser and the schema validator see the same document either
// way. The callbacks' data is the parser's context, as for the doctype.
loadtree::Builder* BuilderOf(void* data) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
  auto* state = ctxt != nullptr ? static_cast<ParseState*>(ctxt->_private) : nullptr;
  return state != nullptr ? state->builder : nullptr;
}

const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

void OnStartElement(void* data, const xmlChar* localName, const xmlChar* /*prefix*/,
                    const xmlChar* uri, int /*namespaces*/, const xmlChar** /*declarations*/,
                    int attributes, int /*defaulted*/, const xmlChar** values) {
  InCallback(StateOf(data), [&] {
    if (loadtree::Builder* builder = BuilderOf(data))
      builder->StartElement(C(localName), C(uri), attributes,
                            reinterpret_cast<const char* const*>(values));
  });
}

void OnEndElement(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
  InCallback(StateOf(data), [&] {
    if (loadtree::Builder* builder = BuilderOf(data)) builder->EndElement();
  });
}

// A run of text beyond the builder's limit ends the parse with the error
// the library's own tree builder raises there.
void OnCharacters(void* data, const xmlChar* text, int length) {
  loadtree::Builder* builder = BuilderOf(data);
  if (builder == nullptr || length <= 0) return;
  bool kept = true;
  InCallback(StateOf(data),
             [&] { kept = builder->Characters(C(text), static_cast<std::size_t>(length)); });
  if (kept) return;
  auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
  xmlError error{};
  error.domain = XML_FROM_PARSER;
  error.code = XML_ERR_NO_MEMORY;
  error.level = XML_ERR_FATAL;
  if (ctxt->input != nullptr) {
    error.line = ctxt->input->line;
    error.int2 = ctxt->input->col;
  }
  InCallback(StateOf(data), [&] {
    const std::string message = "Memory allocation failed : xmlSAX2Characters: huge text node";
    error.message = const_cast<char*>(message.c_str());
    Capture(*static_cast<ParseState*>(ctxt->_private), &error, false);
  });
  ctxt->errNo = XML_ERR_NO_MEMORY;
  ctxt->instate = XML_PARSER_EOF;
  ctxt->disableSAX = 1;
}

void OnCData(void* data, const xmlChar* text, int length) {
  // An empty section is a node of its own too.
  InCallback(StateOf(data), [&] {
    if (loadtree::Builder* builder = BuilderOf(data); builder != nullptr && length >= 0)
      builder->CData(C(text), static_cast<std::size_t>(length));
  });
}

void OnComment(void* data, const xmlChar* text) {
  InCallback(StateOf(data), [&] {
    if (loadtree::Builder* builder = BuilderOf(data)) builder->Comment(C(text));
  });
}

void OnInstruction(void* data, const xmlChar*, const xmlChar*) {
  InCallback(StateOf(data), [&] {
    if (loadtree::Builder* builder = BuilderOf(data)) builder->Instruction();
  });
}

void InstallBuilder(xmlSAXHandler& sax) {
  sax.startElementNs = &OnStartElement;
  sax.endElementNs = &OnEndElement;
  sax.characters = &OnCharacters;
  sax.ignorableWhitespace = &OnCharacters;
  sax.cdataBlock = &OnCData;
  sax.comment = &OnComment;
  sax.processingInstruction = &OnInstruction;
  // Without a document type no entity but the predefined ones exists, and
  // the parser hands those over as characters.
  sax.reference = nullptr;
}

// ---- What the schema can hold ---------------------------------------------------
// One pass over the text that finds the first element beyond what a document
// of the standard can hold. It reads the markup as the parser will: text up to
// the next "<", comments, CDATA sections and processing instructions to their
// ends, end tags, and start tags with their quoted attribute values (which may
// hold ">"). Whatever is not well formed is stepped over, never a reason to
// stop: the parser goes on reading after its first error, so the rest of the
// text is counted too.
// What the pass found, in offsets of its text's own units; the reason text
// is made of it only when the document is refused (see BreachReason).
struct Breach {
  enum class Kind { kNone, kElements, kAttributes, kDeclarations, kPieces };
  Kind kind = Kind::kNone;
  std::size_t offset = 0;  // of the "<" of the element
  // The element's name (attributes and declarations).
  std::size_t name = 0, nameEnd = 0;
  // The bound of elements the pass counted against (elements).
  std::size_t maxElements = 0;
  bool Found() const { return kind != Kind::kNone; }
};

// The bytes that end a name in a tag: white space, "=", ">", "<" and "/".
// One look-up a byte: the pass runs over every byte of every tag.
struct NameEnds {
  bool table[256] = {};
  constexpr NameEnds() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '=', '>', '<', '/'}) table[c] = true;
  }
  bool operator()(char c) const { return table[static_cast<unsigned char>(c)]; }
  bool operator()(char16_t c) const { return c < 0x100 && table[c]; }
};
constexpr NameEnds kNameEnds;

// One comparison and one shift: the pass asks this of nearly every unit
// of every tag.
template <class Char>
bool IsXmlSpace(Char c) {
  constexpr std::uint64_t kSpaces =
      (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\r');
  return static_cast<std::uint32_t>(c) <= ' ' && ((kSpaces >> static_cast<std::uint32_t>(c)) & 1u);
}

// The first c at or after from, or null. Most searches of the pass end a
// few units on (an attribute's closing quote, a tag's "<"): up to two
// steps of sixteen bytes are made in place where the machine has SSE2, and
// only a longer search calls memchr.
[[gnu::always_inline]] inline const char* FindChar(const char* from, const char* end, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  for (int step = 0; step < 2 && end - from >= 16; ++step, from += 16) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(units, wanted)));
    if (hits != 0) return from + std::countr_zero(hits);
  }
#endif
  return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}
// Eight units a step where the machine has SSE2, as memchr goes over bytes.
[[gnu::always_inline]] inline const char16_t* FindChar(const char16_t* from, const char16_t* end,
                                                       char16_t c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  for (; end - from >= 8; from += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
    if (hits != 0) return from + std::countr_zero(static_cast<unsigned>(hits)) / 2;
  }
#endif
  for (; from != end; ++from)
    if (*from == c) return from;
  return nullptr;
}

// The first unit at or after from that ends a name (kNameEnds), or end.
// Every unit that ends a name is at most '>' (0x3E): where the machine has
// SSE2, sixteen units a step are compared with that at once (UTF-16 units
// packed to bytes first: a unit beyond a byte becomes 0xFF, or 0 from
// U+8000 on, and is then looked up as it stands), and only the units at
// most '>' (digits, ':', '-' and '.' among them) are looked up.
template <class Char>
inline const Char* NameEnd(const Char* from, const Char* end) {
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16;
  const __m128i top = _mm_set1_epi8(0x3E);
  while (static_cast<std::size_t>(end - from) >= kStep) {
    __m128i units;
    if constexpr (sizeof(Char) == 1) {
      units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    } else {
      units = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8)));
    }
    // Zero where a unit is at most 0x3E: a unit that may end the name.
    const __m128i beyond = _mm_subs_epu8(units, top);
    auto low =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())));
    for (; low != 0; low &= low - 1) {
      const Char* const at = from + std::countr_zero(low);
      if (kNameEnds(*at)) return at;
    }
    from += kStep;
  }
#endif
  while (from < end && !kNameEnds(*from)) ++from;
  return from;
}

// The element's name for a reason text, in UTF-8: at most 64 bytes, cut
// between two characters.
std::string NameForReason(const char* name, const char* end) {
  std::size_t length = static_cast<std::size_t>(end - name);
  if (length > 64) {
    length = 64;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  return std::string(name, length);
}
std::string NameForReason(const char16_t* name, const char16_t* end) {
  // 64 units give at least 64 bytes; a pair is not split.
  std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(end - name), 64);
  if (units < static_cast<std::size_t>(end - name) && name[units - 1] >= 0xD800 &&
      name[units - 1] <= 0xDBFF)
    ++units;
  const std::string utf8 = comrt::to_utf8(std::u16string_view(name, units));
  return NameForReason(utf8.data(), utf8.data() + utf8.size());
}

// The bound of elements in a text of that many UTF-8 bytes: with room for a
// short text that is no document of the standard (a fragment, a test's), so
// that only a large one is refused for its elements.
std::size_t MaxElements(std::size_t utf8Bytes) {
  return utf8Bytes / XmlBase::kShortestElementBytes + 1024;
}

// The reason a refused text gives for what the pass found in it.
template <class Char>
std::string BreachReason(std::basic_string_view<Char> text, const Breach& breach,
                         std::size_t utf8Bytes) {
  if (breach.kind == Breach::Kind::kElements)
    return "more than " + std::to_string(breach.maxElements) + " elements in a text of " +
           std::to_string(utf8Bytes) + " bytes: no element of the standard takes fewer than " +
           std::to_string(XmlBase::kShortestElementBytes) + " bytes";
  if (breach.kind == Breach::Kind::kPieces)
    return "more than " + std::to_string(XmlBase::kMaxPiecesPerText) +
           " pieces (runs of characters, character or entity references, CDATA sections) in "
           "one text: no text of the standard is longer than 350 characters";
  const bool declaration = breach.kind == Breach::Kind::kDeclarations;
  const int bound = declaration ? XmlBase::kMaxNamespaceDeclarationsPerElement
                                : XmlBase::kMaxAttributesPerElement;
  return "element " + NameForReason(text.data() + breach.name, text.data() + breach.nameEnd) +
         " has more than " + std::to_string(bound) +
         (declaration ? " namespace declarations: a document of the standard needs far fewer"
                      : " attributes: no element of the standard holds more");
}

// Reads nothing: the pass over a text whose length is known.
struct NoCount {
  void CoverTo(std::size_t) {}
};

// The UTF-8 length of a UTF-16 text, counted a window ahead of the pass
// that reads the same units (CoverTo), so that the pass and the count read
// each unit from memory once: the window is in the cache when the pass
// comes to it. A window never ends just behind a high surrogate, so a pair
// is counted in one window, as the whole text's count counts it.
class Utf8CountAhead {
 public:
  explicit Utf8CountAhead(std::u16string_view text) : text_(text) {}
  // The pass is at that unit: the count goes on to a window beyond it.
  void CoverTo(std::size_t at) {
    if (counted_ < at + kWindowUnits / 2) CountTo(at + kWindowUnits);
  }
  // The length of the whole text.
  std::size_t Finish() {
    CountTo(text_.size());
    return bytes_;
  }

 private:
  // 64 KB of UTF-16: well inside the core's own cache.
  static constexpr std::size_t kWindowUnits = 32 * 1024;

  void CountTo(std::size_t to) {
    to = std::min(to, text_.size());
    while (to < text_.size() && text_[to - 1] >= 0xD800 && text_[to - 1] <= 0xDBFF) ++to;
    if (to <= counted_) return;
    bytes_ += DocumentText::Utf8Length(text_.substr(counted_, to - counted_));
    counted_ = to;
  }

  std::u16string_view text_;
  std::size_t counted_ = 0;
  std::size_t bytes_ = 0;
};

// The pass over a text of either width; offsets are in its own units.
// maxElements is the bound of elements (MaxElements of the text's UTF-8
// length); count is told how far the pass has read.
template <class Char, class Count>
Breach FindBeyondSchema(std::basic_string_view<Char> text, std::size_t maxElements, Count& count) {
  Breach breach;
  const Char* p = text.data();
  const Char* const end = p + text.size();
  std::size_t elements = 0;
  // The position just behind the first occurrence of the marker from p on,
  // or the end of the text.
  auto past = [&](const Char* from, std::string_view marker) {
    const Char first = static_cast<Char>(marker[0]);
    for (const Char* at = FindChar(from, end, first); at != nullptr;
         at = FindChar(at + 1, end, first)) {
      if (static_cast<std::size_t>(end - at) < marker.size()) break;
      if (std::equal(marker.begin(), marker.end(), at,
                     [](char m, Char c) { return static_cast<Char>(m) == c; }))
        return at + marker.size();
    }
    return end;
  };
  auto startsWith = [&](const Char* from, std::string_view marker) {
    return static_cast<std::size_t>(end - from) >= marker.size() &&
           std::equal(marker.begin(), marker.end(), from,
                      [](char m, Char c) { return static_cast<Char>(m) == c; });
  };
  // The pieces of the text since the last tag: a run of characters, each
  // reference in it and each CDATA section is one; comments and processing
  // instructions end a run but not the text.
  std::size_t pieces = 0;
  // The parse ends at a document type declaration: no text after it is
  // read, however many pieces it holds.
  bool doctype = false;
  const auto tooManyPieces = [&](const Char* at) {
    if (doctype || pieces <= XmlBase::kMaxPiecesPerText) return false;
    breach.kind = Breach::Kind::kPieces;
    breach.offset = static_cast<std::size_t>(at - text.data());
    return true;
  };
  while (p < end) {
    count.CoverTo(static_cast<std::size_t>(p - text.data()));
    const Char* const run = p;
    p = FindChar(p, end, Char('<'));
    const Char* const runEnd = p != nullptr ? p : end;
    for (const Char* at = run; at < runEnd;) {
      const Char* const reference = FindChar(at, runEnd, Char('&'));
      if (reference == nullptr) {
        ++pieces;
        break;
      }
      pieces += reference > at ? 2 : 1;
      if (tooManyPieces(reference)) return breach;
      const Char* const semicolon = FindChar(reference, runEnd, Char(';'));
      at = semicolon != nullptr ? semicolon + 1 : runEnd;
    }
    if (tooManyPieces(run)) return breach;
    if (p == nullptr) break;
    const Char* const tag = p++;
    if (p == end) break;
    if (*p == '/') {
      // An end tag holds no attributes.
      const Char* close = FindChar(p, end, Char('>'));
      p = close != nullptr ? close + 1 : end;
      pieces = 0;
      continue;
    }
    if (*p == '?') {
      p = past(p + 1, "?>");
      continue;
    }
    if (*p == '!') {
      if (startsWith(p, "!--")) {
        p = past(p + 3, "-->");
      } else if (startsWith(p, "![CDATA[")) {
        p = past(p + 8, "]]>");
        ++pieces;
        if (tooManyPieces(tag)) return breach;
      } else {
        ++p;  // a document type declaration ends the parse at its name
        doctype = doctype || startsWith(p, "DOCTYPE");
      }
      continue;
    }
    pieces = 0;
    if (++elements > maxElements) {
      breach.kind = Breach::Kind::kElements;
      breach.offset = static_cast<std::size_t>(tag - text.data());
      breach.maxElements = maxElements;
      return breach;
    }
    const Char* const name = p;
    p = NameEnd(p, end);
    const Char* const nameEnd = p;
    int attributes = 0;
    int declarations = 0;
    // Each round reads one attribute; white space is looked for only where
    // a tag may hold it but the usual attribute (name="value") has none.
    while (p < end) {
      const Char c = *p;
      if (IsXmlSpace(c) || c == '/') {
        ++p;
        continue;
      }
      if (c == '>' || c == '<') break;
      const Char* const attribute = p;
      p = NameEnd(p, end);
      const Char* const attributeEnd = p;
      // The unit at p, or 0 at the end (which no test below takes).
      const auto at = [&] { return p < end ? *p : Char(0); };
      Char next = at();
      if (next != '=' && IsXmlSpace(next)) {
        while (p < end && IsXmlSpace(*p)) ++p;
        next = at();
      }
      if (next == '=') {
        ++p;
        next = at();
        if (IsXmlSpace(next)) {
          while (p < end && IsXmlSpace(*p)) ++p;
          next = at();
        }
        if (next == '"' || next == '\'') {
          const Char* close = FindChar(p + 1, end, next);
          p = close != nullptr ? close + 1 : end;
        }
      }
      const std::size_t length = static_cast<std::size_t>(attributeEnd - attribute);
      if (length == 0) {
        // A stray "=" or quote: stepped over.
        if (p < end && p == attribute) ++p;
        continue;
      }
      const auto named = [&](std::string_view ascii) {
        return std::equal(ascii.begin(), ascii.end(), attribute,
                          [](char m, Char u) { return static_cast<Char>(m) == u; });
      };
      const bool declaration = length >= 5 && attribute[0] == 'x' && named("xmlns") &&
                               (length == 5 || attribute[5] == ':');
      if (declaration ? ++declarations > XmlBase::kMaxNamespaceDeclarationsPerElement
                      : ++attributes > XmlBase::kMaxAttributesPerElement) {
        breach.kind = declaration ? Breach::Kind::kDeclarations : Breach::Kind::kAttributes;
        breach.offset = static_cast<std::size_t>(tag - text.data());
        breach.name = static_cast<std::size_t>(name - text.data());
        breach.nameEnd = static_cast<std::size_t>(nameEnd - text.data());
        return breach;
      }
    }
    if (p < end && *p == '>') ++p;
  }
  return breach;
}

// The pass over a caller's UTF-16 text together with the count of its UTF-8
// length, in one reading of the text: the length is what the limit of a
// document counts, the pass finds what the schema cannot hold. The bound of
// elements needs the whole length, so the pass counts against the bound of
// the text's units (never more than its bytes): that decides for every text
// but one with more elements than that bound, which is passed over again
// against the bound of its length. A text beyond the limit is refused for
// its length alone: it is counted, not passed over. Returns the length.
std::size_t CountAndFindBeyondSchema(std::u16string_view text, Breach& breach) {
  breach = Breach();
  if (text.size() > XmlBase::kMaxDocumentBytes) return DocumentText::Utf8Length(text);
  Utf8CountAhead count(text);
  breach = FindBeyondSchema(text, MaxElements(text.size()), count);
  const std::size_t bytes = count.Finish();
  if (bytes > XmlBase::kMaxDocumentBytes) {
    breach = Breach();
  } else if (breach.kind == Breach::Kind::kElements) {
    NoCount none;
    breach = FindBeyondSchema(text, MaxElements(bytes), none);
  }
  return bytes;
}

// ---- The text the parser reads ---------------------------------------------------
// The document goes to the parser in pieces as it asks for them, as a
// file's bytes would, so that no copy of the whole text is made: UTF-8
// bytes as they stand, a UTF-16 text converted piece by piece. A piece ends
// between two characters (a surrogate pair is never split), so the parser
// reads the very bytes of the whole text's conversion.
class TextPieces {
 public:
  explicit TextPieces(const DocumentText& text) : text_(text) {}

  static int Read(void* context, char* out, int room) {
    if (room <= 0) return 0;
    auto& self = *static_cast<TextPieces*>(context);
    const std::size_t n = self.text_.IsWide() ? self.ReadWide(out, static_cast<std::size_t>(room))
                                              : self.ReadBytes(out, static_cast<std::size_t>(room));
    return static_cast<int>(n);
  }

 private:
  std::size_t ReadBytes(char* out, std::size_t room) {
    const std::string_view bytes = text_.Utf8();
    const std::size_t left = bytes.size() - at_;
    std::size_t n = std::min(room, left);
    if (n < left) {
      // Back to the start of a character cut in two (of the lead byte of
      // well-formed UTF-8; other bytes are cut where they fall).
      std::size_t cut = n;
      while (cut > 0 && n - cut < 3 &&
             (static_cast<unsigned char>(bytes[at_ + cut]) & 0xC0) == 0x80)
        --cut;
      if (cut > 0 && (static_cast<unsigned char>(bytes[at_ + cut]) & 0xC0) == 0xC0) n = cut;
    }
    std::memcpy(out, bytes.data() + at_, n);
    at_ += n;
    return n;
  }

  // As many whole characters as the room holds, as ReadBytes would hand
  // over of the text's UTF-8: both roads give the parser the same pieces.
  std::size_t ReadWide(char* out, std::size_t room) {
    const std::u16string_view text = text_.Utf16();
    std::size_t written = 0;
#if defined(__SSE2__)
    // A run of ASCII, the bulk of a document, goes over thirty-two units a
    // step (then sixteen), each unit its byte.
    const __m128i above7F = _mm_set1_epi16(static_cast<short>(0xFF80));
    const auto units = [&](std::size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    };
    while (room - written >= 32 && text.size() - at_ >= 32) {
      const __m128i a = units(at_), b = units(at_ + 8), c = units(at_ + 16), d = units(at_ + 24);
      const __m128i wide =
          _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), above7F);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written + 16), _mm_packus_epi16(c, d));
      at_ += 32;
      written += 32;
    }
    while (room - written >= 16 && text.size() - at_ >= 16) {
      const __m128i low = units(at_), high = units(at_ + 8);
      const __m128i wide = _mm_and_si128(_mm_or_si128(low, high), above7F);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(low, high));
      at_ += 16;
      written += 16;
    }
#endif
    // Each round converts as many units as surely fit (three bytes a unit
    // at most), until the room is nearly full ...
    while (at_ < text.size() && room - written >= 6) {
      std::size_t take = std::min(text.size() - at_, (room - written) / 3);
      if (at_ + take < text.size() && IsHighSurrogate(text[at_ + take - 1])) --take;
      written += comrt::to_utf8(text.substr(at_, take), out + written);
      at_ += take;
    }
    // ... and then the characters that still fit, one by one.
    while (at_ < text.size()) {
      const char16_t c = text[at_];
      const bool pair = IsHighSurrogate(c) && at_ + 1 < text.size() && text[at_ + 1] >= 0xDC00 &&
                        text[at_ + 1] <= 0xDFFF;
      const std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
      if (bytes > room - written) break;
      const std::size_t units = pair ? 2 : 1;
      written += comrt::to_utf8(text.substr(at_, units), out + written);
      at_ += units;
    }
    return written;
  }

  static bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

  const DocumentText& text_;
  std::size_t at_ = 0;
};

// ---- Small helpers -------------------------------------------------------------
// atol saturated to 32 bits on a text of its own length: leading white
// space, a sign, digits.
LONG Atol32(std::string_view text) {
  const char* s = text.data();
  const char* const end = s + text.size();
  while (s != end && (*s == ' ' || (*s >= '\t' && *s <= '\r'))) ++s;
  bool negative = false;
  if (s != end && (*s == '+' || *s == '-')) negative = (*s++ == '-');
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<LONG>::max()) + 1;
  for (; s != end && *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  return static_cast<LONG>(std::clamp<long long>(value, std::numeric_limits<LONG>::min(),
                                                 std::numeric_limits<LONG>::max()));
}

// atol saturated to 32 bits: leading white space, a sign, digits.
LONG Atol32(const char* s) { return Atol32(std::string_view(s)); }

LONG Saturate(long long value) {
  return static_cast<LONG>(std::clamp<long long>(value, std::numeric_limits<LONG>::min(),
                                                 std::numeric_limits<LONG>::max()));
}

// UTF-16 units in the first `bytes` bytes of a UTF-8 text.
long long Utf16Index(std::string_view utf8, long long bytes) {
  if (bytes <= 0) return 0;
  std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(bytes), utf8.size());
  long long units = 0;
  for (std::size_t i = 0; i < end; ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

// Line `line` (1-based) of the UTF-8 text, without its line end.
// A piece of a document's bytes as text: UTF-8 as the characters it
// encodes, other bytes (a cut through a character) as Windows-1252.
CBstrEx TextOfDocumentBytes(std::string_view bytes) {
  return comrt::is_valid_utf8(bytes) ? CBstrEx::FromUtf8(bytes)
                                     : CBstrEx(std::u16string_view(comrt::from_ansi(bytes)));
}

std::string_view SourceLine(std::string_view utf8, int line) {
  if (line <= 0) return {};
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) {
    std::size_t lf = utf8.find('\n', start);
    if (lf == std::string_view::npos) return {};
    start = lf + 1;
  }
  std::size_t end = utf8.find('\n', start);
  if (end == std::string_view::npos) end = utf8.size();
  std::string_view text = utf8.substr(start, end - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// Appends one report item; the value is cut at `cut` bytes.
void AppendItem(std::string& report, const char* label, std::string_view value, std::size_t cut) {
  report += label;
  report += '\'';
  // A cut between the bytes of one UTF-8 character takes the whole of it
  // out.
  std::size_t end = std::min(cut, value.size());
  if (end < value.size())
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  report.append(value.substr(0, end));
  report += "'\t";
}

void AppendNumber(std::string& report, const char* label, LONG value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s'%d'\t", label, static_cast<int>(value));
  report += buf;
}

constexpr std::size_t kReportCut = 400;

}  // namespace

// ---- XmlBase --------------------------------------------------------------------

XmlBase::XmlBase() {
  StartLibrary();
  ResetParseError();
}

XmlBase::LibraryMessages::LibraryMessages(InvoiceBase* log) : savedLog_(t_messageLog) {
  // The handlers are the thread's own in the library's state, which its
  // start makes.
  StartLibrary();
  savedGeneric_ = reinterpret_cast<AnyFunction>(xmlGenericError);
  savedGenericContext_ = xmlGenericErrorContext;
  savedStructured_ = reinterpret_cast<AnyFunction>(xmlStructuredError);
  savedStructuredContext_ = xmlStructuredErrorContext;
  t_messageLog = log;
  xmlSetGenericErrorFunc(nullptr, &OnGenericMessage);
  xmlSetStructuredErrorFunc(nullptr, &OnStructuredMessage);
}

XmlBase::LibraryMessages::~LibraryMessages() {
  if (!t_pendingLine.empty()) {
    KeepingTheLibraryWhole([] { LogLibraryLine(t_pendingLine); });
    t_pendingLine.clear();
  }
  t_messageLog = savedLog_;
  xmlSetGenericErrorFunc(savedGenericContext_,
                         reinterpret_cast<xmlGenericErrorFunc>(savedGeneric_));
  xmlSetStructuredErrorFunc(savedStructuredContext_,
                            reinterpret_cast<xmlStructuredErrorFunc>(savedStructured_));
}

XmlBase::~XmlBase() = default;

void XmlBase::ResetParseError() {
  m_hrLast = S_OK;
  m_lErrorCode = 0;
  m_bstrReason = CBstrEx();
  m_bstrUrl = CBstrEx();
  m_lLine = 0;
  m_lLinePos = 0;
  m_lFilePos = 0;
  m_bstrSrcText = CBstrEx();
  m_bstrReport = CBstrEx();
}

namespace {

// ---- Compiled schemas ---------------------------------------------------------
// A schema file is compiled once per process and version of the file: the
// key holds the path, the namespace and the file's identity and change time,
// so a replaced file is compiled again.
struct SchemaKey {
  std::string path;
  std::string namespaceUri;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool valid = false;
  bool operator<(const SchemaKey& o) const {
    return std::tie(path, namespaceUri, dev, ino, size, mtimeNs) <
           std::tie(o.path, o.namespaceUri, o.dev, o.ino, o.size, o.mtimeNs);
  }
};

// The key of the schema file open at fd.
SchemaKey KeyOf(const std::string& path, const std::string& namespaceUri, int fd) {
  SchemaKey key;
  key.path = path;
  key.namespaceUri = namespaceUri;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return key;
  key.dev = st.st_dev;
  key.ino = st.st_ino;
  key.size = st.st_size;
  key.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  key.valid = true;
  return key;
}

std::mutex g_schemaMutex;
// An object of the library, not of the heap: the component can be unloaded
// (CoFreeUnusedLibraries), and its compiled schemas go with it.
std::map<SchemaKey, std::shared_ptr<_xmlSchema>>& SchemaCache() {
  static std::map<SchemaKey, std::shared_ptr<_xmlSchema>> cache;
  return cache;
}

std::shared_ptr<_xmlSchema> CachedSchema(const SchemaKey& key) {
  if (!key.valid) return nullptr;
  std::lock_guard<std::mutex> lock(g_schemaMutex);
  auto it = SchemaCache().find(key);
  return it != SchemaCache().end() ? it->second : nullptr;
}

void RememberSchema(const SchemaKey& key, const std::shared_ptr<_xmlSchema>& schema) {
  std::lock_guard<std::mutex> lock(g_schemaMutex);
  auto& cache = SchemaCache();
  // Older versions of the same file go; documents still holding them keep
  // their own reference.
  for (auto it = cache.begin(); it != cache.end();) {
    if (it->first.path == key.path && it->first.namespaceUri == key.namespaceUri)
      it = cache.erase(it);
    else
      ++it;
  }
  cache.emplace(key, schema);
}

// The message of a schema file the user cannot trust; 0 for one that may
// be read, or that is missing or unreadable (the English reason says so).
UINT SchemaRefusal(comrt::FileDistrust distrust) {
  switch (distrust) {
    case comrt::FileDistrust::kLink:
      return XmlBase::kMsgSchemaIsLink;
    case comrt::FileDistrust::kNotRegular:
      return XmlBase::kMsgSchemaNotRegular;
    case comrt::FileDistrust::kOtherUser:
      return XmlBase::kMsgSchemaOfOtherUser;
    case comrt::FileDistrust::kOthersMayWrite:
      return XmlBase::kMsgSchemaOthersMayWrite;
    case comrt::FileDistrust::kFolderOfOtherUser:
    case comrt::FileDistrust::kFolderOthersMayWrite:
      return XmlBase::kMsgSchemaInFolderOfOtherUser;
    default:
      return 0;
  }
}

}  // namespace

HRESULT XmlBase::AddSchema(const std::string& schemaPath, const std::string& namespaceUri) {
  LibraryMessages messages(m_pMessageLog);
  HRESULT hr = E_FAIL;
  SchemaErrors errors;
  std::string& firstError = errors.first;
  comrt::FileDistrust distrust = comrt::FileDistrust::kNone;
  // Memory run out while the schema is read or compiled leaves hr
  // E_OUTOFMEMORY: no verdict on the file.
  RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, hr, [&] {
    if (namespaceUri.empty()) {
      // An empty cache: later parses are not validated.
      m_pSchema.reset();
      hr = S_OK;
      return;
    }
    // The schema decides which documents are valid: it is read only as a
    // file the user can trust, never through a link nor blocking on a
    // FIFO, and what is compiled is what was checked.
    std::string why;
    const int fd = comrt::OpenTrustedFile(schemaPath, distrust, &why);
    if (fd < 0) {
      firstError = why;
      return;
    }
    struct FdClose {
      int fd;
      ~FdClose() { ::close(fd); }
    } fdClose{fd};
    const SchemaKey key = KeyOf(schemaPath, namespaceUri, fd);
    if (std::shared_ptr<_xmlSchema> cached = CachedSchema(key)) {
      m_pSchema = std::move(cached);
      hr = S_OK;
      return;
    }
    std::string bytes;
    if (!key.valid || key.size > kMaxSchemaBytes) {
      firstError = schemaPath + " is larger than " + std::to_string(kMaxSchemaBytes) + " bytes";
      return;
    }
    bytes.resize(static_cast<std::size_t>(key.size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    std::shared_ptr<_xmlSchema> schema;
    {
      LoadPolicyScope scope(LoadPolicy::kLocalOnly);
      xmlSchemaParserCtxtPtr pctxt =
          xmlSchemaNewMemParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
      if (pctxt == nullptr) _com_issue_error(E_OUTOFMEMORY);
      xmlSchemaSetParserStructuredErrors(pctxt, &OnSchemaParseError, &errors);
      const unsigned long linesLost = t_linesLost;
      xmlSchemaPtr parsed = xmlSchemaParse(pctxt);
      xmlSchemaFreeParserCtxt(pctxt);
      if (parsed != nullptr) schema.reset(parsed, xmlbase::SchemaFree());
      // A compile that ran out of memory, or lost its messages for want of
      // it, says nothing of the file: neither kept nor refused.
      if (errors.outOfMemory || t_linesLost != linesLost) _com_issue_error(E_OUTOFMEMORY);
    }
    if (schema == nullptr) {
      if (firstError.empty()) firstError = "the schema could not be compiled";
    } else {
      const char* target = reinterpret_cast<const char*>(schema->targetNamespace);
      if (target == nullptr || namespaceUri != target) {
        firstError = "targetNamespace '" + std::string(target != nullptr ? target : "") +
                     "' is not '" + namespaceUri + "'";
        schema.reset();
      }
    }
    if (schema != nullptr) {
      if (key.valid) RememberSchema(key, schema);
      m_pSchema = std::move(schema);
      hr = S_OK;
      return;
    }
    hr = E_FAIL;
  });
  if (hr == E_OUTOFMEMORY) {
    // The catch set has said it; the record holds no verdict on a document.
    m_pSchema.reset();
    ResetParseError();
    m_hrLast = E_OUTOFMEMORY;
    return E_OUTOFMEMORY;
  }
  if (hr != S_OK) {
    // The failure goes into the abort info the way every method frame logs
    // a COM error, followed by the file and the compiler's first message.
    m_pSchema.reset();
    RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { _com_issue_error(hr); });
    AddAbortText("\t\t\tschema '%s': %s", schemaPath.c_str(), firstError.c_str());
    // A schema the user cannot trust is named in the caller's language too,
    // in the abort info and as the record's reason.
    std::string reason = "no usable schema: " + firstError;
    if (const UINT refusal = SchemaRefusal(distrust); refusal != 0 && m_pMessageLog != nullptr) {
      reason = m_pMessageLog->GetLanguageString(refusal, schemaPath).ToUtf8();
      AddAbortLine(reason);
    }
    // A document checked against nothing is no valid document: the record
    // says so, naming the file, for whoever reports it.
    ResetParseError();
    m_hrLast = S_FALSE;
    m_lErrorCode = kNoSchemaCode;
    m_bstrReason = CBstrEx::FromUtf8(reason);
    m_bstrUrl = CBstrEx::FromUtf8(schemaPath);
    BuildReport(std::string_view(), nullptr);
  }
  return hr;
}

XmlDocPtr XmlBase::ParseXml(const CBstrEx& text, const std::string& selectionNamespaces,
                            bool /*preserveWhiteSpace*/) {
  if (static_cast<std::size_t>(text.Length()) > kMaxDocumentBytes) {
    ResetParseError();
    m_selectionNamespaces = selectionNamespaces;
    RefuseOversize(static_cast<std::size_t>(text.Length()));
    return nullptr;
  }
  XmlDocPtr doc;
  if (!ParseInto(DocumentText(text.View()), selectionNamespaces, Positions::kCharacters, &doc,
                 nullptr))
    return nullptr;
  return doc;
}

// The record of a document refused before it was parsed: the line and
// position of the element, the start of its tag as the excerpt (its line
// may be the whole text).
void XmlBase::RefuseBeyondSchema(std::string_view utf8, std::size_t offset,
                                 const std::string& reason, Positions positions) {
  m_hrLast = S_FALSE;
  m_lErrorCode = kBeyondSchemaCode;
  m_bstrReason = CBstrEx::FromUtf8(reason);
  const std::size_t at = std::min(offset, utf8.size());
  const std::string_view before = utf8.substr(0, at);
  const std::size_t lf = before.rfind('\n');
  const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
  m_lLine = Saturate(1 + static_cast<long long>(std::count(before.begin(), before.end(), '\n')));
  const bool bytes = positions == Positions::kBytes;
  m_lFilePos =
      Saturate(bytes ? static_cast<long long>(at) : Utf16Index(utf8, static_cast<long long>(at)));
  m_lLinePos = Saturate(
      1 + (bytes ? static_cast<long long>(at - lineStart)
                 : Utf16Index(utf8.substr(lineStart), static_cast<long long>(at - lineStart))));
  std::size_t cut = std::min<std::size_t>(utf8.size() - at, 80);
  while (cut > 0 && at + cut < utf8.size() &&
         (static_cast<unsigned char>(utf8[at + cut]) & 0xC0) == 0x80)
    --cut;
  const std::string_view excerpt = utf8.substr(at, cut);
  m_bstrSrcText = bytes ? TextOfDocumentBytes(excerpt) : CBstrEx::FromUtf8(excerpt);
  BuildReport(std::string_view(), nullptr);
}

void XmlBase::RefuseOversize(std::size_t size) {
  m_hrLast = S_FALSE;
  m_lErrorCode = kErrorCodeBase | XML_IO_EFBIG;
  m_bstrReason = CBstrEx(std::string_view("document text too large: " + std::to_string(size) +
                                          " bytes, at most " + std::to_string(kMaxDocumentBytes)));
  BuildReport(std::string_view(), nullptr);
}

XmlDocPtr XmlBase::ParseXmlUtf8(std::string_view utf8, const std::string& selectionNamespaces,
                                bool /*preserveWhiteSpace*/, Positions positions) {
  XmlDocPtr doc;
  if (!ParseInto(DocumentText(utf8), selectionNamespaces, positions, &doc, nullptr)) return nullptr;
  return doc;
}

std::unique_ptr<loadtree::Document> XmlBase::ParseLoadTree(const DocumentText& text,
                                                           const std::string& selectionNamespaces) {
  auto document = std::make_unique<loadtree::Document>();
  loadtree::Builder builder(*document);
  if (!ParseInto(text, selectionNamespaces, Positions::kCharacters, nullptr, &builder) ||
      document->Root() == nullptr)
    return nullptr;
  return document;
}

bool XmlBase::ParseInto(const DocumentText& text, const std::string& selectionNamespaces,
                        Positions positions, XmlDocPtr* doc, loadtree::Builder* builder) {
  LibraryMessages messages(m_pMessageLog);
  ResetParseError();
  m_selectionNamespaces = selectionNamespaces;
  // A caller's text is counted and passed over in one reading; UTF-8 bytes
  // are passed over once they are known to be within the limit.
  Breach breach;
  const std::size_t size =
      text.IsWide() ? CountAndFindBeyondSchema(text.Utf16(), breach) : text.Utf8().size();
  if (size > kMaxDocumentBytes) {
    RefuseOversize(size);
    return false;
  }
  XmlDocPtr result;
  ParseState state;
  state.builder = builder;
  bool ok = false;
  HRESULT shortage = S_OK;
  RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, shortage, [&] {
    if (size == 0) {
      // The parser takes no empty text; this is its own verdict on one.
      state.first.have = true;
      state.first.code = XML_ERR_DOCUMENT_EMPTY;
      state.first.message = "Document is empty";
      return;
    }
    if (!text.IsWide()) {
      NoCount none;
      breach = FindBeyondSchema(text.Utf8(), MaxElements(size), none);
    }
    if (breach.Found()) {
      state.beyond = true;
      state.first.have = true;
      state.first.code = XML_ERR_INTERNAL_ERROR;
      state.first.message = text.IsWide() ? BreachReason(text.Utf16(), breach, size)
                                          : BreachReason(text.Utf8(), breach, size);
      // In the UTF-8 bytes, as every offset of the record.
      state.first.byteOffset = static_cast<long long>(
          text.IsWide() ? DocumentText::Utf8Length(text.Utf16().substr(0, breach.offset))
                        : breach.offset);
      return;
    }
    LoadPolicyScope scope(LoadPolicy::kRefuseAll);
    TextPieces pieces(text);
    xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(nullptr, nullptr, &TextPieces::Read, nullptr,
                                                  &pieces, XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) _com_issue_error(E_OUTOFMEMORY);
    struct CtxtFree {
      xmlParserCtxtPtr c;
      ~CtxtFree() {
        if (c->myDoc != nullptr) xmlFreeDoc(c->myDoc);
        c->myDoc = nullptr;
        xmlFreeParserCtxt(c);
      }
    } ctxtFree{ctxt};
    state.ctxt = ctxt;
    ctxt->_private = &state;
    // Short texts (most attribute values: numbers, codes, flags) are kept
    // inside their nodes, the library's compact mode: an allocation less
    // for each, as the tree is only read.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT);
    ctxt->sax->serror = &OnParserError;
    ctxt->sax->internalSubset = &OnDoctype;
    if (builder != nullptr) InstallBuilder(*ctxt->sax);

    // While plugged in, the validator's SAX table (a part of its plug) is
    // the parser's: it is unplugged before the context is freed, whatever
    // ends the parse, as the context would free it as its own.
    struct Validator {
      xmlSchemaValidCtxtPtr vctxt = nullptr;
      xmlSchemaSAXPlugPtr plug = nullptr;
      void Unplug() {
        if (plug != nullptr) xmlSchemaSAXUnplug(plug);
        plug = nullptr;
      }
      ~Validator() {
        Unplug();
        if (vctxt != nullptr) xmlSchemaFreeValidCtxt(vctxt);
      }
    } validator;
    if (m_pSchema != nullptr) {
      validator.vctxt = xmlSchemaNewValidCtxt(m_pSchema.get());
      if (validator.vctxt == nullptr) _com_issue_error(E_OUTOFMEMORY);
      xmlSchemaSetValidStructuredErrors(validator.vctxt, &OnValidityError, &state);
      validator.plug = xmlSchemaSAXPlug(validator.vctxt, &ctxt->sax, &ctxt->userData);
      if (validator.plug == nullptr) _com_issue_error(E_OUTOFMEMORY);
      // The validator's SAX table is the parser's now; its own errors go to
      // the same first-error record.
      ctxt->sax->serror = &OnParserError;
    }
    const unsigned long linesLost = t_linesLost;
    int rc = xmlParseDocument(ctxt);
    bool valid = true;
    if (validator.plug != nullptr) {
      validator.Unplug();
      valid = xmlSchemaIsValid(validator.vctxt) == 1;
    }
    if (state.outOfMemory || t_linesLost != linesLost) _com_issue_error(E_OUTOFMEMORY);
    ok = rc == 0 && ctxt->wellFormed && valid && !state.first.have && ctxt->myDoc != nullptr;
    if (ok && doc != nullptr) {
      result.reset(ctxt->myDoc);
      ctxt->myDoc = nullptr;
    }
  });
  // A parse that ran out of memory, in a callback of ours or in the library,
  // has no verdict on the document, whatever error the stopped parser
  // reported after it: the caller learns why it ended.
  if (shortage == E_OUTOFMEMORY) {
    m_hrLast = E_OUTOFMEMORY;
    _com_issue_error(E_OUTOFMEMORY);
  }
  if (ok) {
    m_hrLast = S_OK;
    if (doc != nullptr) *doc = std::move(result);
    return true;
  }
  m_hrLast = S_FALSE;
  // The report reads the UTF-8 text: a caller's text is converted only
  // now, for a document that failed.
  std::string converted;
  const std::string_view utf8 = text.ToUtf8(converted);
  const FirstError& f = state.Reported();
  if (state.beyond) {
    RefuseBeyondSchema(utf8, static_cast<std::size_t>(f.byteOffset), f.message, positions);
    return false;
  }
  m_lErrorCode =
      state.doctype ? kDoctypeCode : kErrorCodeBase | (f.have && f.code != 0 ? f.code : 1);
  m_bstrReason = CBstrEx::FromUtf8(f.have ? f.message : "the document did not load");
  // The text ended where the parser still expected more: it was cut off.
  if (f.have && !f.validity && f.byteOffset >= static_cast<long long>(utf8.size()) &&
      f.message.rfind("Premature end", 0) != 0)
    m_bstrReason = CBstrEx::FromUtf8("Premature end of the document: " + f.message);
  m_lLine = f.line;
  m_lLinePos = f.column;
  if (positions == Positions::kBytes) {
    // The caller's text holds one character per byte: positions are byte
    // counts, and the narrow text is the bytes themselves.
    if (f.byteOffset > 0) {
      m_lFilePos = Saturate(f.byteOffset);
      const std::size_t at =
          std::min<std::size_t>(static_cast<std::size_t>(f.byteOffset), utf8.size());
      const std::size_t lf = at == 0 ? std::string_view::npos : utf8.rfind('\n', at - 1);
      const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
      if (m_lLine > 0) m_lLinePos = Saturate(static_cast<long long>(at - lineStart) + 1);
    }
    if (f.have && !f.validity) m_bstrSrcText = TextOfDocumentBytes(SourceLine(utf8, f.line));
    BuildReport(utf8, nullptr);
    return false;
  }
  m_lFilePos = f.byteOffset > 0 ? Saturate(Utf16Index(utf8, f.byteOffset)) : 0;
  if (f.have && !f.validity) m_bstrSrcText = CBstrEx::FromUtf8(SourceLine(utf8, f.line));
  if (m_bstrSrcText.IsEmpty() && f.byteOffset > 0) {
    // The excerpt is found in the document's bytes at the error's byte,
    // so that it keeps every character; m_lFilePos stays in UTF-16 units.
    const LONG filePos = m_lFilePos;
    m_lFilePos = Saturate(std::min<long long>(f.byteOffset, utf8.size()));
    GetErrorContextOfBytes(utf8);
    m_lFilePos = filePos;
  }
  if (m_bstrSrcText.IsEmpty()) {
    // Only the line and column are known, and they count UTF-16 units, as
    // the narrow text's bytes do.
    const std::string narrow = comrt::utf8_to_ansi(utf8);
    RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
      const auto [start, end] = ErrorContextIn(std::string_view(narrow));
      if (start != end)
        m_bstrSrcText = CBstrEx(std::string_view(narrow).substr(start, end - start));
    });
  }
  BuildReport(std::string_view(), nullptr);
  return false;
}

bool XmlBase::ValidateTree(_xmlDoc* doc) {
  LibraryMessages messages(m_pMessageLog);
  if (m_pSchema == nullptr) {
    m_hrLast = S_FALSE;
    m_lErrorCode = kNoSchemaCode;
    return false;
  }
  ResetParseError();
  ParseState state;
  bool valid = false;
  HRESULT shortage = S_OK;
  RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, shortage, [&] {
    if (doc == nullptr) return;
    LoadPolicyScope scope(LoadPolicy::kRefuseAll);
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(m_pSchema.get());
    if (vctxt == nullptr) _com_issue_error(E_OUTOFMEMORY);
    xmlSchemaSetValidStructuredErrors(vctxt, &OnValidityError, &state);
    const int rc = xmlSchemaValidateDoc(vctxt, doc);
    xmlSchemaFreeValidCtxt(vctxt);
    if (state.outOfMemory) _com_issue_error(E_OUTOFMEMORY);
    valid = rc == 0 && !state.first.have;
  });
  // Memory run out is no verdict on the tree, as for a parse.
  if (shortage == E_OUTOFMEMORY) {
    m_hrLast = E_OUTOFMEMORY;
    _com_issue_error(E_OUTOFMEMORY);
  }
  if (valid) return true;
  const FirstError& f = state.first;
  ReportInvalid(f.have, f.code, f.message, f.line);
  return false;
}

void XmlBase::ReportInvalid(bool have, int code, const std::string& message, int line) {
  m_hrLast = S_FALSE;
  m_lErrorCode = kErrorCodeBase | (have && code != 0 ? code : 1);
  m_bstrReason = CBstrEx::FromUtf8(have ? message : "the document is not valid");
  m_lLine = line > 0 ? line : 0;
  BuildReport(std::string_view(), nullptr);
}

// ---- The check of a document handed over element by element ----------------
// The schema validator's SAX layer is plugged over an empty handler table and
// called as a parser would call it.

namespace {
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
}  // namespace

struct XmlBase::EventCheck::State {
  ParseState parse;
  xmlSchemaValidCtxtPtr vctxt = nullptr;
  xmlSAXHandler base{};
  xmlSAXHandlerPtr sax = &base;
  void* user = nullptr;
  xmlSchemaSAXPlugPtr plug = nullptr;
  bool finished = false;
  bool valid = false;
  // The attributes in the layer's form: local name, prefix, URI, value,
  // value's end, for each.
  std::vector<const xmlChar*> attributes;
  // Values whose "&" had to be written as the parser writes it.
  std::vector<std::string> encoded;
};

XmlBase::EventCheck::EventCheck(XmlBase& owner) : owner_(owner), state_(new State) {
  owner_.ResetParseError();
  if (owner_.m_pSchema == nullptr) return;
  LoadPolicyScope scope(LoadPolicy::kRefuseAll);
  State& s = *state_;
  s.base.initialized = XML_SAX2_MAGIC;
  s.vctxt = xmlSchemaNewValidCtxt(owner_.m_pSchema.get());
  if (s.vctxt == nullptr) _com_issue_error(E_OUTOFMEMORY);
  xmlSchemaSetValidStructuredErrors(s.vctxt, &OnValidityError, &s.parse);
  s.plug = xmlSchemaSAXPlug(s.vctxt, &s.sax, &s.user);
  if (s.plug == nullptr) {
    xmlSchemaFreeValidCtxt(s.vctxt);
    s.vctxt = nullptr;
    _com_issue_error(E_OUTOFMEMORY);
  }
  if (s.sax->startDocument != nullptr) s.sax->startDocument(s.user);
}

XmlBase::EventCheck::~EventCheck() {
  State& s = *state_;
  if (s.plug != nullptr) xmlSchemaSAXUnplug(s.plug);
  if (s.vctxt != nullptr) xmlSchemaFreeValidCtxt(s.vctxt);
}

void XmlBase::EventCheck::Start(const char* localName, const char* prefix, const char* uri,
                                const char* const* attributes, int count) {
  State& s = *state_;
  if (s.plug == nullptr || s.sax->startElementNs == nullptr) return;
  s.attributes.clear();
  s.encoded.clear();
  s.encoded.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* value = attributes[2 * i + 1];
    std::string_view v(value);
    // The layer reads values as the parser hands them over, a literal "&"
    // written "&#38;".
    if (v.find('&') != std::string_view::npos) {
      std::string& e = s.encoded.emplace_back();
      for (char c : v) {
        if (c == '&')
          e += "&#38;";
        else
          e += c;
      }
      v = e;
    }
    s.attributes.push_back(X(attributes[2 * i]));
    s.attributes.push_back(nullptr);
    s.attributes.push_back(nullptr);
    s.attributes.push_back(reinterpret_cast<const xmlChar*>(v.data()));
    s.attributes.push_back(reinterpret_cast<const xmlChar*>(v.data() + v.size()));
  }
  LoadPolicyScope scope(LoadPolicy::kRefuseAll);
  s.sax->startElementNs(s.user, X(localName), X(prefix), X(uri), 0, nullptr, count, 0,
                        s.attributes.data());
}

void XmlBase::EventCheck::Text(const char* utf8, int length) {
  State& s = *state_;
  if (s.plug == nullptr || s.sax->characters == nullptr || length <= 0) return;
  LoadPolicyScope scope(LoadPolicy::kRefuseAll);
  s.sax->characters(s.user, X(utf8), length);
}

void XmlBase::EventCheck::End(const char* localName, const char* prefix, const char* uri) {
  State& s = *state_;
  if (s.plug == nullptr || s.sax->endElementNs == nullptr) return;
  LoadPolicyScope scope(LoadPolicy::kRefuseAll);
  s.sax->endElementNs(s.user, X(localName), X(prefix), X(uri));
}

bool XmlBase::EventCheck::Finish() {
  State& s = *state_;
  if (!s.finished) {
    s.finished = true;
    if (s.plug == nullptr) {
      owner_.m_hrLast = S_FALSE;
      owner_.m_lErrorCode = kNoSchemaCode;
      return s.valid = false;
    }
    LoadPolicyScope scope(LoadPolicy::kRefuseAll);
    if (s.sax->endDocument != nullptr) s.sax->endDocument(s.user);
    xmlSchemaSAXUnplug(s.plug);
    s.plug = nullptr;
    // A check that ran out of memory has no verdict, as a parse has none.
    if (s.parse.outOfMemory) {
      owner_.m_hrLast = E_OUTOFMEMORY;
      _com_issue_error(E_OUTOFMEMORY);
    }
    s.valid = xmlSchemaIsValid(s.vctxt) == 1 && !s.parse.first.have;
    if (!s.valid) Report();
  }
  return s.valid;
}

void XmlBase::EventCheck::Report() {
  const FirstError& f = state_->parse.first;
  owner_.ReportInvalid(f.have, f.code, f.message, f.line);
}

void XmlBase::ReportParseError(const CBstrEx& text, const char* fileName) {
  if (m_lErrorCode == 0) m_lErrorCode = 1;
  if (m_bstrSrcText.IsEmpty()) GetErrorContext(text);
  BuildReport(std::string_view(), fileName);
}

void XmlBase::BuildReport(std::string_view utf8Bytes, const char* fileName) {
  if (m_bstrSrcText.IsEmpty() && !utf8Bytes.empty()) GetErrorContextOfBytes(utf8Bytes);
  std::string report;
  if (fileName != nullptr && *fileName != '\0') {
    AppendItem(report, "file: ", fileName, std::string_view(fileName).size());
  }
  char code[64];
  std::snprintf(code, sizeof code, "%s'0x%08lx'\t",
                "errorCode: ", static_cast<unsigned long>(static_cast<ULONG>(m_lErrorCode)));
  report += code;
  if (!m_bstrReason.IsEmpty()) {
    AppendItem(report, "reason: ", m_bstrReason.ToUtf8(), kReportCut);
  }
  if (m_lLine != 0) AppendNumber(report, "line: ", m_lLine);
  if (m_lLinePos != 0) AppendNumber(report, "linepos: ", m_lLinePos);
  if (m_lFilePos != 0) AppendNumber(report, "filepos: ", m_lFilePos);
  if (!m_bstrSrcText.IsEmpty()) {
    AppendItem(report, "srcText: ", m_bstrSrcText.ToUtf8(), kReportCut);
  }
  if (!m_bstrUrl.IsEmpty()) AppendItem(report, "url: ", m_bstrUrl.ToUtf8(), kReportCut);
  // Every item is UTF-8 (the parser's reason, the excerpt as text): the
  // report keeps every character as the document has it. A file name of
  // other bytes is read as Windows-1252.
  m_bstrReport =
      comrt::is_valid_utf8(report) ? CBstrEx::FromUtf8(report) : CBstrEx(std::string_view(report));
}

void XmlBase::GetErrorContext(const CBstrEx& text) {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    const std::u16string_view wide = text.View();
    const auto [start, end] = ErrorContextIn(wide);
    if (start != end) m_bstrSrcText = CBstrEx(wide.substr(start, end - start));
  });
}

template <class Char>
std::pair<std::size_t, std::size_t> XmlBase::ErrorContextIn(std::basic_string_view<Char> s) {
  const long long n = static_cast<long long>(s.size());
  long long p = m_lFilePos;
  if (p == 0) {
    long long lf = 0;
    bool first = true;
    for (LONG i = 1; i < m_lLine; ++i) {
      std::size_t from = first ? 0 : static_cast<std::size_t>(lf + 1);
      if (from > s.size()) break;
      std::size_t found = s.find(Char('\n'), from);
      if (found == std::basic_string_view<Char>::npos) break;
      lf = static_cast<long long>(found);
      first = false;
    }
    p = lf + m_lLinePos;
    m_lFilePos = Saturate(p);
  }
  auto at = [&](long long i) -> long {
    return (i >= 0 && i < n)
               ? static_cast<long>(static_cast<std::make_unsigned_t<Char>>(s[std::size_t(i)]))
               : -1;
  };
  const bool content = at(p - 1) != '"' && at(p - 1) != '/' && at(p + 2) != '/';
  long long a = -1;
  long long b = -1;
  if (p >= 0 && p <= n) {
    const Char closeTag[] = {Char('<'), Char('/'), Char(0)};
    std::size_t fa = s.find(closeTag, static_cast<std::size_t>(p));
    std::size_t fb = s.find(Char('>'), static_cast<std::size_t>(p));
    if (fa != std::basic_string_view<Char>::npos) a = static_cast<long long>(fa);
    if (fb != std::basic_string_view<Char>::npos) b = static_cast<long long>(fb);
  }
  if (a < 0 && b < 0) return {0, 0};
  const bool closing = (a > 0 && a < b) || content;
  long long start = 0;
  for (long long i = std::min(p - 1, n - 1); i >= 0; --i) {
    if (s[static_cast<std::size_t>(i)] != Char('<')) continue;
    const bool slash = at(i + 1) == '/';
    if (slash == closing) {
      start = i;
      break;
    }
  }
  const long long end = b >= 0 ? b + 1 : n;  // exclusive
  if (start >= end) return {0, 0};
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

void XmlBase::GetErrorContextOfBytes(std::string_view s) {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    const auto [start, end] = ErrorContextIn(s);
    if (start != end) m_bstrSrcText = TextOfDocumentBytes(s.substr(start, end - start));
  });
}

void XmlBase::BoundedCopy(char* dst, const char* src, std::size_t n) {
  if (dst == nullptr) return;
  std::size_t i = 0;
  if (src != nullptr) {
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  }
  std::memset(dst + i, 0, n - i);
  dst[n] = '\0';
}

DATE XmlBase::ParseXsdDateTime(std::string_view text) const {
  DATE date = 0.0;
  ParseXsdDateTime(text, date);
  return date;
}

bool XmlBase::ParseXsdDateTime(std::string_view text, DATE& date) const {
  date = 0.0;
  const std::string_view s = text;
  const std::size_t n = s.size();
  // The number at the start of the count characters from pos, read up to a
  // NUL among them as C reads a string.
  auto field = [&](std::size_t pos, std::size_t count) -> LONG {
    if (pos > n) return 0;
    const std::string_view piece = s.substr(pos, std::min<std::size_t>(count, 7));
    return Atol32(piece.substr(0, piece.find('\0')));
  };
  // The count digits from pos as a number; false when one is not a digit.
  auto digits = [&](std::size_t pos, std::size_t count, LONG& value) {
    LONG number = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
      const unsigned digit = static_cast<unsigned char>(s[i]) - unsigned{'0'};
      if (digit > 9) return false;
      number = number * 10 + static_cast<LONG>(digit);
    }
    value = number;
    return true;
  };
  LONG year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::size_t q = 10;
  // The form every writer gives, "YYYY-MM-DDThh:mm:ss", is read digit by
  // digit; the general reading below gives it the same fields.
  const bool written = n >= 19 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' &&
                       s[16] == ':' && digits(0, 4, year) && digits(5, 2, month) &&
                       digits(8, 2, day) && digits(11, 2, hour) && digits(14, 2, minute) &&
                       digits(17, 2, second);
  if (written) {
    q = 19;
  } else {
    year = field(0, 4);
    if (n <= 4 || s[4] != '-') return false;
    month = field(5, 2);
    if (n <= 7 || s[7] != '-') return false;
    day = field(8, 2);
    if (n > 10 && s[10] == 'T') {
      hour = field(11, 2);
      if (n <= 13 || s[13] != ':') return false;
      minute = field(14, 2);
      if (n <= 16 || s[16] != ':') return false;
      second = field(17, 2);
      q = 19;
    }
  }
  if (q == 19) {
    if (n > 19 && s[19] == '.') {
      q = 20;
      while (q < n && s[q] >= '0' && s[q] <= '9') ++q;
    }
  }
  if (q < n && s[q] == 'Z') ++q;
  // A zone offset must be well formed, but the date keeps the local date
  // and time as written: turning it into another zone would move a birth
  // date or a service near midnight to another day.
  if (q < n && (s[q] == '+' || s[q] == '-')) {
    if (q + 3 >= n || s[q + 3] != ':') return false;
  }
  auto word = [](LONG v) -> WORD {
    return (v < 0 || v > 0xFFFF) ? static_cast<WORD>(0xFFFF) : static_cast<WORD>(v);
  };
  SYSTEMTIME st{};
  st.wYear = word(year);
  st.wMonth = word(month);
  st.wDay = word(day);
  st.wHour = word(hour);
  st.wMinute = word(minute);
  st.wSecond = word(second);
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) return false;
  if (SystemTimeToOleDate(st, date)) return true;
  date = 0.0;
  return false;
}

LONG XmlBase::ParseXsdDuration(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  std::size_t lead = 0;
  while (lead < s.size() && isSpace(s[lead])) ++lead;
  s.erase(0, lead);
  if (s.empty()) return 0;
  const long long sign = s[0] == '-' ? -1 : 1;
  constexpr std::size_t npos = std::string::npos;
  const std::size_t tPos = std::min(s.find('T'), s.size());
  const std::size_t pPos = s.find('P');
  if (pPos == npos) return 0;
  // The number between `from` and the designator at `at`.
  auto number = [&](std::size_t from, std::size_t at) -> long long {
    if (at <= from) return 0;
    return Atol32(s.substr(from, at - from).c_str());
  };
  long long total = 0;
  std::size_t next = pPos + 1;  // where the next number starts
  std::size_t y = s.find('Y', pPos);
  if (y != npos) {
    total += number(next, y) * 31536000LL;
    next = y + 1;
  }
  std::size_t m = s.find('M', next);
  if (m != npos && m < tPos) {
    total += number(next, m) * 2592000LL;
    next = m + 1;
  }
  std::size_t d = s.find('D', next);
  if (d != npos) {
    total += number(next, d) * 86400LL;
    next = d + 1;
  }
  if (tPos < s.size() && tPos >= next) {
    next = tPos + 1;
    std::size_t h = s.find('H', next);
    if (h != npos) {
      total += number(next, h) * 3600LL;
      next = h + 1;
    }
    std::size_t mi = s.find('M', next);
    if (mi != npos) {
      total += number(next, mi) * 60LL;
      next = mi + 1;
    }
    std::size_t sec = s.find('S', next);
    if (sec != npos) total += number(next, sec);
  }
  return Saturate(sign * total);
}
