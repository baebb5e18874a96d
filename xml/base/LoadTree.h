// The loader's tree of a stored document: what the readers look at, and
// nothing else, built from the parser's events while the schema validates
// them.
//
// A document of many services holds mostly elements with attributes; kept
// here, an element is one small node and its attributes one block of their
// values, all in a few large blocks of memory freed at once, instead of the
// parser's tree with a node for every attribute and every value. Names are
// kept once for the document (namespace URI and local name), texts and
// values as the parser hands them over (entity and character references
// replaced). The tree is only read: its nodes are const.
//
// Elements are matched by namespace URI and local name, as the loader's
// lookups on the library's tree did, so the prefix a document uses (or a
// default namespace) does not matter; attributes in a namespace are not
// matched by name.
#ifndef CORVANTA_XML_LOADTREE_H
#define CORVANTA_XML_LOADTREE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace loadtree {

// A namespace URI (empty: none) and a local name.
struct Name {
  std::string uri;
  std::string local;
};

enum class Kind : std::uint8_t { kElement, kText, kCData, kComment, kInstruction };

struct Node {
  const Node* next = nullptr;
  const Node* firstChild = nullptr;
  // Elements only.
  const Name* name = nullptr;
  // An element's attribute block, or the characters of a text, a CDATA
  // section or a comment.
  const char* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t attributes = 0;
  Kind kind = Kind::kText;
};

// One attribute of an element: its name and its value.
struct Attribute {
  const Name* name;
  std::string_view value;
};

// The attributes of an element in document order.
class Attributes {
 public:
  explicit Attributes(const Node* element)
      : at_(element != nullptr ? element->data : nullptr),
        left_(element != nullptr && element->kind == Kind::kElement ? element->attributes : 0) {}
  // The next attribute, false after the last. An attribute in its
  // element's block: the name, the value's length, the value's bytes.
  bool Next(Attribute& attribute) {
    if (left_ == 0) return false;
    --left_;
    std::uint32_t length = 0;
    std::memcpy(&attribute.name, at_, sizeof attribute.name);
    std::memcpy(&length, at_ + sizeof attribute.name, sizeof length);
    attribute.value = std::string_view(at_ + kHead, length);
    at_ += kHead + length;
    return true;
  }

  // The bytes before an attribute's value in the block.
  static constexpr std::size_t kHead = sizeof(const Name*) + sizeof(std::uint32_t);

 private:
  const char* at_ = nullptr;
  std::uint32_t left_ = 0;
};

class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The root element; null before a parse gave one.
  const Node* Root() const { return root_; }
  // The bytes the tree holds in its blocks (for the benchmarks).
  std::size_t BlockBytes() const { return blockBytes_; }

 private:
  friend class Builder;
  // Memory for nodes, attribute blocks and texts, in blocks that live as
  // long as the document; alignment is a power of two.
  char* Allocate(std::size_t bytes, std::size_t alignment) {
    const std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(free_)) & (alignment - 1);
    if (free_ == nullptr || pad + bytes > left_) return AllocateInNewBlock(bytes, alignment);
    char* at = free_ + pad;
    free_ = at + bytes;
    left_ -= pad + bytes;
    return at;
  }
  char* AllocateInNewBlock(std::size_t bytes, std::size_t alignment);

  std::vector<std::unique_ptr<char[]>> blocks_;
  // For each block, whether it has the size a later document reuses.
  std::vector<bool> largest_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t blockBytes_ = 0;
  std::deque<Name> names_;
  Node* root_ = nullptr;
};

// Builds a document from the parser's events (UTF-8, as the library hands
// them over: names from its dictionary, so that one name is kept once).
class Builder {
 public:
  explicit Builder(Document& document);
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // attributes: for each, local name, prefix, URI, value and the value's
  // end, as the parser's namespace-aware start-tag event gives them.
  void StartElement(const char* localName, const char* uri, int count,
                    const char* const* attributes);
  void EndElement();
  // Characters of a text; false when the run of text the piece belongs to
  // has grown beyond what one text node may hold (the piece is then not
  // kept).
  bool Characters(const char* utf8, std::size_t length);
  void CData(const char* utf8, std::size_t length);
  void Comment(const char* utf8);
  void Instruction();

  // Most bytes one run of text may take: the library's own limit on a text
  // node.
  static constexpr std::size_t kMaxTextBytes = 10000000;

 private:
  struct Open {
    Node* element;
    Node* last;
  };
  // A name met before, by the parser's dictionary pointers.
  struct Recent {
    const void* uri = nullptr;
    const void* local = nullptr;
    const Name* name = nullptr;
  };
  // The name of the parser's dictionary pointers: most are among the names
  // met last, and only the others are looked up.
  const Name* Intern(const char* uri, const char* localName) {
    Recent& recent = recent_[RecentSlot(uri, localName)];
    if (recent.name != nullptr && recent.uri == uri && recent.local == localName)
      return recent.name;
    return InternAgain(recent, uri, localName);
  }
  const Name* InternAgain(Recent& recent, const char* uri, const char* localName);
  static std::size_t RecentSlot(const char* uri, const char* localName) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(localName) >> 3) ^
                                    (reinterpret_cast<std::uintptr_t>(uri) >> 4)) %
           kRecent;
  }
  // Appends a node to the element open last (the document's root when none).
  Node* Append(Kind kind);
  // The text gathered so far becomes a node.
  void Flush();

  struct PairHash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
      return std::hash<const void*>()(p.first) * 31u + std::hash<const void*>()(p.second);
    }
  };

  Document& document_;
  std::vector<Open> open_;
  std::unordered_map<std::pair<const void*, const void*>, const Name*, PairHash> names_;
  // The names met last, by a hash of their dictionary pointers: most
  // lookups end here.
  static constexpr std::size_t kRecent = 64;
  Recent recent_[kRecent];
  // The attribute names met last at each place of a start tag: the records
  // of a document give their attributes in one order, so most attributes
  // find their name here with one comparison of the pointers.
  static constexpr std::size_t kPlaces = 32;
  Recent places_[kPlaces];
  std::string text_;
  Kind textKind_ = Kind::kText;
  bool haveText_ = false;
};

// ---- Lookups -------------------------------------------------------------
// First element child of parent with the namespace URI and local name; null
// when parent is null or there is none.
const Node* FindChild(const Node* parent, const char* nsUri, const char* localName);
// The next element sibling after node with that namespace URI and name.
const Node* FindNext(const Node* node, const char* nsUri, const char* localName);
// First element child of any name; null when there is none.
const Node* FirstElementChild(const Node* parent);
// True when node is an element with that namespace URI and local name.
bool IsElement(const Node* node, const char* nsUri, const char* localName);
// Whether node is a text (not a CDATA section) of white space only.
bool IsWhiteSpaceText(const Node* node);
// The attribute's value and whether it exists; an attribute in a namespace
// is not matched.
bool GetAttr(const Node* node, const char* name, std::string& value);
// The text content: of an element, the texts and CDATA sections inside it
// in document order; of a text or a comment, its characters; empty for
// null.
std::string GetText(const Node* node);
// The same as a view: of the tree's own characters where they stand in one
// piece (the rule), else of scratch, which then holds them.
std::string_view TextView(const Node* node, std::string& scratch);

// Calls fn(name, value) for every attribute without a namespace, in
// document order.
template <class Fn>
void ForEachAttr(const Node* node, Fn&& fn) {
  if (node == nullptr || node->kind != Kind::kElement) return;
  Attributes attributes(node);
  Attribute a{};
  while (attributes.Next(a)) {
    if (!a.name->uri.empty()) continue;
    fn(std::string_view(a.name->local), a.value);
  }
}

}  // namespace loadtree

#endif
