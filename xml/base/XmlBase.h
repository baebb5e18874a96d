// XmlBase: the XML library as the writer and the loader use it.
//
// One object lives for one write or one load. It holds the schema of the
// standard (added once, used by every parse), parses a document text into a
// DOM tree while validating it against that schema, keeps the first error of
// a failed parse with a tab-separated report, and turns xsd:dateTime and
// xsd:duration texts into a DATE and seconds.
//
// The library is libxml2. Parsing never touches the network or the file
// system: no external entities, no DTD, no XInclude, xsi:schemaLocation is
// not followed, and the input size is capped (kMaxDocumentBytes). A
// document with a document type declaration is refused as soon as its
// name is read (kDoctypeCode), so no entity is declared or expanded.
#ifndef CORVANTA_XML_XMLBASE_H
#define CORVANTA_XML_XMLBASE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/DocumentText.h"
#include "model/XmlFileText.h"

struct _xmlDoc;
struct _xmlSchema;
struct _xmlParserCtxt;
class InvoiceBase;
namespace loadtree {
class Document;
class Builder;
}  // namespace loadtree

namespace xmlbase {
struct DocFree {
  void operator()(_xmlDoc* doc) const noexcept;
};
struct SchemaFree {
  void operator()(_xmlSchema* schema) const noexcept;
};
}  // namespace xmlbase

// An owned DOM document (libxml2 tree).
using XmlDocPtr = std::unique_ptr<_xmlDoc, xmlbase::DocFree>;

class XmlBase {
 public:
  // Largest document text (UTF-8 bytes) a parse accepts: the limit of a
  // stored file, one for both.
  static constexpr std::size_t kMaxDocumentBytes = kMaxXmlFileBytes;
  // The parser's codes are carried as 0xC00C0000 | libxml2's error code, so
  // they are negative, never 0 and can be decoded.
  static constexpr LONG kErrorCodeBase = static_cast<LONG>(0xC00C0000u);
  // The validation code of a document that could not be checked because the
  // schema file is missing, unreadable, broken or for another namespace.
  // Like the other codes of ours (-4242, -4243) it is negative and never a
  // parser's code.
  static constexpr LONG kNoSchemaCode = -4244;
  // The parse-error code of a document with a document type declaration,
  // which every parse refuses (neither the writer nor the standard makes
  // one): the parse ends at the declaration's name, so no entity of it is
  // ever declared or expanded.
  static constexpr LONG kDoctypeCode = -4245;
  // What a document of the standard can hold, checked on the text before
  // the parser reads any of it, so that a document made to be expensive
  // (libxml2 compares every attribute and every namespace declaration of
  // an element with all the others before it) costs one pass: the
  // attributes of one element (the most the schema declares on one, 29 on
  // a Tarmed record, and the schema instance's four), the namespace
  // declarations of one element (a document uses the standard's namespace
  // and the schema instance's; what a program binds besides stays far
  // below), and the elements of a document (none of the standard is
  // shorter than "<zip/>"). A document beyond them is refused with
  // kBeyondSchemaCode, a reason that says which bound and where.
  static constexpr int kMaxAttributesPerElement = 33;
  static constexpr int kMaxNamespaceDeclarationsPerElement = 32;
  static constexpr std::size_t kShortestElementBytes = 6;
  static constexpr LONG kBeyondSchemaCode = -4246;
  // The pieces of one text (the runs of characters between tags, each
  // character or entity reference, each CDATA section) are bound too: the
  // schema validator joins them one by one, at the cost of the square of
  // their count. A valid document needs no more pieces in one text than
  // the schema's longest text has characters (350), and whitespace around
  // them; what holds more is refused in the same pass (kBeyondSchemaCode).
  static constexpr std::size_t kMaxPiecesPerText = 1024;

  // The largest schema file that is compiled (the published one has about
  // 80 KB).
  static constexpr long long kMaxSchemaBytes = 16LL << 20;
  // The messages of a schema file the user cannot trust (%1 the file).
  static constexpr UINT kMsgSchemaIsLink = 511;
  static constexpr UINT kMsgSchemaNotRegular = 512;
  static constexpr UINT kMsgSchemaOfOtherUser = 513;
  static constexpr UINT kMsgSchemaOthersMayWrite = 514;
  static constexpr UINT kMsgSchemaInFolderOfOtherUser = 515;

  // How positions of an error are counted in the caller's text: in
  // characters of a Unicode text, or in bytes, for a text that carries each
  // UTF-8 byte as one Windows-1252 character (the writer's).
  enum class Positions { kCharacters, kBytes };

  XmlBase();
  virtual ~XmlBase();
  XmlBase(const XmlBase&) = delete;
  XmlBase& operator=(const XmlBase&) = delete;

  // Compiles the schema file and keeps it for later parses. Fails (and keeps
  // no schema) when the file is missing or broken, or when its
  // targetNamespace is not the URI given. An empty URI adds nothing (S_OK).
  // A failure is logged into the abort info and fills the parse-error
  // record: code kNoSchemaCode, the reason, and the schema file as the URL.
  // Memory run out while the file is read or compiled is no verdict on it:
  // E_OUTOFMEMORY, logged, no schema kept and no record filled.
  HRESULT AddSchema(const std::string& schemaPath, const std::string& namespaceUri);
  // Whether a schema was added.
  bool HasSchema() const { return m_pSchema != nullptr; }

  // Parses the text (UTF-16; any encoding declaration is ignored) and
  // validates it against the schema, if one was added. Returns the document,
  // to be read, not changed (short texts are kept inside their nodes), or
  // null after filling the parse-error record and the report. A parse that
  // ran out of memory (in the library or in this layer) gives no verdict: it
  // is logged and ends with _com_error(E_OUTOFMEMORY), for the caller's frame
  // to answer, whatever error the stopped parser reported.
  // selectionNamespaces ("xmlns:p='uri' ...") binds prefixes for lookups;
  // preserveWhiteSpace keeps white-space-only text nodes (libxml2 keeps them
  // always; the flag is accepted for the callers' sake).
  XmlDocPtr ParseXml(const CBstrEx& text, const std::string& selectionNamespaces,
                     bool preserveWhiteSpace);

  // The same for a text that is already UTF-8 bytes.
  XmlDocPtr ParseXmlUtf8(std::string_view utf8, const std::string& selectionNamespaces,
                         bool preserveWhiteSpace, Positions positions = Positions::kCharacters);

  // The same parse and the same verdict and record as ParseXmlUtf8, for the
  // loader: the document (UTF-8 bytes or a UTF-16 text, read in pieces as
  // the parser asks for them) goes into the loader's own tree instead of
  // the library's (null when the parse failed).
  std::unique_ptr<loadtree::Document> ParseLoadTree(const DocumentText& text,
                                                    const std::string& selectionNamespaces);

  // Validates a document tree against the schema without parsing: true when
  // it is valid. Its elements must carry their namespaces. On failure the
  // record holds the first error without a position (S_FALSE); parsing the
  // saved text gives the positioned report. Without a schema: false with
  // kNoSchemaCode. Memory run out ends it as it ends a parse.
  bool ValidateTree(_xmlDoc* doc);

  // Validates a document handed over element by element, as the writer
  // writes it, instead of as a tree: the same schema and verdict as
  // ValidateTree, and on failure the same record. Element and attribute
  // names are UTF-8 local names with the element's namespace URI; values
  // are given as they are (no entity references).
  class EventCheck {
   public:
    // Without a schema nothing is checked and Finish reports kNoSchemaCode.
    explicit EventCheck(XmlBase& owner);
    ~EventCheck();
    EventCheck(const EventCheck&) = delete;
    EventCheck& operator=(const EventCheck&) = delete;
    // attributes: pairs of name and value, count pairs.
    void Start(const char* localName, const char* prefix, const char* uri,
               const char* const* attributes, int count);
    void Text(const char* utf8, int length);
    void End(const char* localName, const char* prefix, const char* uri);
    // Ends the check: true when the document is valid; otherwise the owner's
    // record holds the first error, as ValidateTree leaves it. A check that
    // ran out of memory ends with _com_error(E_OUTOFMEMORY).
    bool Finish();
    // Puts the first error into the owner's record again (after a parse of
    // the text overwrote it).
    void Report();

   private:
    struct State;
    XmlBase& owner_;
    std::unique_ptr<State> state_;
  };

  // Fills m_bstrReport from the parse-error record (fileName may be null).
  void ReportParseError(const CBstrEx& text, const char* fileName);
  // Fills m_bstrSrcText (and m_lFilePos when it was 0) from the text.
  void GetErrorContext(const CBstrEx& text);

  // The DATE of an xsd:dateTime or xsd:date text; 0.0 for a text that is
  // none, the same value as 1899-12-30T00:00:00: the second form tells the
  // two apart (false for a text that is no date, date then 0.0).
  DATE ParseXsdDateTime(std::string_view text) const;
  bool ParseXsdDateTime(std::string_view text, DATE& date) const;
  static LONG ParseXsdDuration(std::string_view text);
  // Copies at most n bytes of src to dst and puts the terminating NUL at
  // dst[n]; dst must hold n + 1 bytes.
  static void BoundedCopy(char* dst, const char* src, std::size_t n);

  // The schema namespace prefixes bound by the last ParseXml call.
  const std::string& SelectionNamespaces() const { return m_selectionNamespaces; }

  void ResetParseError();

  // Where libxml2's own messages go while this object calls the library:
  // the session log of this logger (nothing reaches standard error).
  InvoiceBase* m_pMessageLog = nullptr;

  // While alive, libxml2's messages on this thread go to the log given
  // (dropped when it is null) instead of standard error.
  class LibraryMessages {
   public:
    explicit LibraryMessages(InvoiceBase* log);
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

   private:
    using AnyFunction = void (*)();
    AnyFunction savedGeneric_;
    void* savedGenericContext_;
    AnyFunction savedStructured_;
    void* savedStructuredContext_;
    InvoiceBase* savedLog_;
  };

  // ---- Parse-error record -------------------------------------------------
  HRESULT m_hrLast = S_OK;
  LONG m_lErrorCode = 0;
  CBstrEx m_bstrReason;
  CBstrEx m_bstrUrl;
  LONG m_lLine = 0;
  LONG m_lLinePos = 0;
  LONG m_lFilePos = 0;
  CBstrEx m_bstrSrcText;
  CBstrEx m_bstrReport;

 private:
  void RefuseOversize(std::size_t size);
  // The parse of ParseXmlUtf8 and ParseLoadTree: the library's tree goes to
  // doc, or the events go to builder; true when the document was read and
  // is valid, otherwise the record is filled.
  bool ParseInto(const DocumentText& text, const std::string& selectionNamespaces,
                 Positions positions, XmlDocPtr* doc, loadtree::Builder* builder);
  // The record of a text beyond what a document of the standard can hold:
  // the reason, and the element's position at its byte offset.
  void RefuseBeyondSchema(std::string_view utf8, std::size_t offset, const std::string& reason,
                          Positions positions);
  // The record of a document the schema rejected, from its first error.
  void ReportInvalid(bool have, int code, const std::string& message, int line);
  // Fills the excerpt when it is empty, then builds m_bstrReport (UTF-8
  // inside, every character as the document has it); the text is the
  // document's UTF-8 bytes, which the positions count (empty: no excerpt
  // is looked for).
  void BuildReport(std::string_view utf8Bytes, const char* fileName);
  void GetErrorContextOfBytes(std::string_view utf8Bytes);
  // The element around the error position in the text (m_lFilePos counts
  // its units; 0: m_lLine and m_lLinePos give it, and m_lFilePos is set):
  // the start and end (exclusive) of the excerpt; start == end when there
  // is none.
  template <class Char>
  std::pair<std::size_t, std::size_t> ErrorContextIn(std::basic_string_view<Char> s);

  // Compiled schemas are shared: compiling the standard's schema costs
  // milliseconds, and a compiled schema is only read while validating.
  std::shared_ptr<_xmlSchema> m_pSchema;
  std::string m_selectionNamespaces;
};

#endif
