#include "xml/base/LoadTree.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>

namespace loadtree {

namespace {

// The first block is small (a short document stays small); the later ones
// grow, but stay below the size the allocator maps afresh for each block,
// so that one load after another reuses the same memory.
constexpr std::size_t kFirstBlockBytes = 16u * 1024u;
constexpr std::size_t kLargestBlockBytes = 64u * 1024u;

// The blocks of the largest size that documents gave back, kept for the
// next document. A large tree's blocks freed together are the top of the
// allocator's heap, which it hands back to the system; the next load of as
// large a document then takes every page of them afresh, a page fault for
// every 4 KB. Kept here, one load after another writes into memory already
// mapped. At most as many bytes are kept as the largest document the loader
// takes (what a load of it held anyway); the rest is freed.
class BlockReserve {
 public:
  static BlockReserve& Instance() {
    // Never destroyed: a document may be freed while the program ends.
    static BlockReserve* const reserve = new BlockReserve;
    return *reserve;
  }

  // A block of kLargestBlockBytes, kept or new.
  std::unique_ptr<char[]> Take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!blocks_.empty()) {
        std::unique_ptr<char[]> block = std::move(blocks_.back());
        blocks_.pop_back();
        return block;
      }
    }
    // Left as the allocator gives it: only what is written is touched.
    return std::make_unique_for_overwrite<char[]>(kLargestBlockBytes);
  }

  // Keeps the blocks of kLargestBlockBytes among blocks while there is room;
  // all others are freed with blocks.
  void Give(std::vector<std::unique_ptr<char[]>>& blocks, const std::vector<bool>& largest) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (!largest[i] || blocks_.size() >= kMaxKeptBlocks) continue;
      blocks_.push_back(std::move(blocks[i]));
    }
  }

 private:
  static constexpr std::size_t kMaxKeptBlocks = (64u * 1024u * 1024u) / kLargestBlockBytes;

  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;
};

constexpr std::size_t kAttributeHead = Attributes::kHead;

// Whether any byte of the word is "&".
inline bool HasAmpersand(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t v = word ^ (kOnes * '&');
  return ((v - kOnes) & ~v & (kOnes * 0x80)) != 0;
}

// Copies n bytes, at least the size of Word and at most twice that, as two
// words that may overlap, and says whether they hold an "&".
template <class Word>
inline bool CopyTwoWords(const char* from, std::size_t n, char* to) {
  Word head = 0, tail = 0;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
  return sizeof(Word) == 8 ? HasAmpersand(head) || HasAmpersand(tail)
                           : HasAmpersand(std::uint64_t{head} | std::uint64_t{tail} << 32);
}

// Copies an attribute's value and says whether it holds an "&". A value is
// short: up to sixteen bytes it is moved in two words (or fewer bytes) that
// may overlap, and looked at in them, without a call.
inline bool CopyFindingAmpersand(const char* from, std::size_t n, char* to) {
  if (n > 16) {
    std::memcpy(to, from, n);
    return std::memchr(from, '&', n) != nullptr;
  }
  if (n >= 8) return CopyTwoWords<std::uint64_t>(from, n, to);
  if (n >= 4) return CopyTwoWords<std::uint32_t>(from, n, to);
  if (n == 0) return false;
  // One to three bytes: the first, the middle and the last cover them.
  const char first = from[0], middle = from[n / 2], last = from[n - 1];
  to[0] = first;
  to[n / 2] = middle;
  to[n - 1] = last;
  return first == '&' || middle == '&' || last == '&';
}

// Copies a value that holds an "&" and gives its length: the parser hands a
// value's "&" over as "&#38;", for the tree builder to read again; every
// other reference it has replaced.
std::size_t CopyReferences(const char* from, std::size_t n, char* to) {
  std::size_t length = 0;
  for (std::size_t k = 0; k < n;) {
    if (n - k >= 5 && std::memcmp(from + k, "&#38;", 5) == 0) {
      to[length++] = '&';
      k += 5;
    } else {
      to[length++] = from[k++];
    }
  }
  return length;
}

void AppendText(std::string& out, const Node* node) {
  for (const Node* n = node->firstChild; n != nullptr; n = n->next) {
    switch (n->kind) {
      case Kind::kText:
      case Kind::kCData:
        out.append(n->data, n->size);
        break;
      case Kind::kElement:
        AppendText(out, n);
        break;
      default:
        break;
    }
  }
}

}  // namespace

// ---- Document --------------------------------------------------------------

Document::Document() = default;
Document::~Document() { BlockReserve::Instance().Give(blocks_, largest_); }

char* Document::AllocateInNewBlock(std::size_t bytes, std::size_t alignment) {
  const std::size_t grown =
      blocks_.empty() ? kFirstBlockBytes : std::min(kLargestBlockBytes, blockBytes_);
  const std::size_t size = std::max(grown, bytes + alignment);
  const bool largest = size == kLargestBlockBytes;
  // The two lists stay of one length even when memory runs out between
  // them: the document's end reads them side by side.
  largest_.push_back(largest);
  try {
    // Left as the allocator gives it: only what is written is touched.
    blocks_.push_back(largest ? BlockReserve::Instance().Take()
                              : std::make_unique_for_overwrite<char[]>(size));
  } catch (...) {
    largest_.pop_back();
    throw;
  }
  free_ = blocks_.back().get();
  left_ = size;
  blockBytes_ += size;
  const std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(free_)) & (alignment - 1);
  char* at = free_ + pad;
  free_ = at + bytes;
  left_ -= pad + bytes;
  return at;
}

// ---- Builder ---------------------------------------------------------------

Builder::Builder(Document& document) : document_(document) {}

const Name* Builder::InternAgain(Recent& recent, const char* uri, const char* localName) {
  const auto key =
      std::make_pair(static_cast<const void*>(uri), static_cast<const void*>(localName));
  auto it = names_.find(key);
  const Name* found = nullptr;
  if (it != names_.end()) {
    found = it->second;
  } else {
    Name& name = document_.names_.emplace_back();
    name.uri = uri != nullptr ? uri : "";
    name.local = localName != nullptr ? localName : "";
    names_.emplace(key, &name);
    found = &name;
  }
  recent = {uri, localName, found};
  return found;
}

Node* Builder::Append(Kind kind) {
  auto* node = new (document_.Allocate(sizeof(Node), alignof(Node))) Node;
  node->kind = kind;
  if (open_.empty()) {
    // Only the root element stands outside every element in the tree.
    if (kind == Kind::kElement && document_.root_ == nullptr) document_.root_ = node;
    return node;
  }
  Open& parent = open_.back();
  if (parent.last == nullptr)
    parent.element->firstChild = node;
  else
    parent.last->next = node;
  parent.last = node;
  return node;
}

void Builder::Flush() {
  if (!haveText_) return;
  haveText_ = false;
  if (open_.empty()) {
    text_.clear();
    return;
  }
  Node* node = Append(textKind_);
  char* data = document_.Allocate(text_.size(), 1);
  std::memcpy(data, text_.data(), text_.size());
  node->data = data;
  node->size = static_cast<std::uint32_t>(text_.size());
  text_.clear();
}

void Builder::StartElement(const char* localName, const char* uri, int count,
                           const char* const* attributes) {
  Flush();
  Node* element = Append(Kind::kElement);
  element->name = Intern(uri, localName);
  if (count > 0) {
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
      const char* const* a = attributes + 5 * i;
      bytes += kAttributeHead + static_cast<std::size_t>(a[4] - a[3]);
    }
    char* block = document_.Allocate(bytes, 1);
    char* at = block;
    for (int i = 0; i < count; ++i) {
      const char* const* a = attributes + 5 * i;
      const Name* name = nullptr;
      if (static_cast<std::size_t>(i) < kPlaces) {
        Recent& place = places_[i];
        // A place not met yet holds no local name, and every attribute has one.
        if (place.local != a[0] || place.uri != a[2]) place = {a[2], a[0], Intern(a[2], a[0])};
        name = place.name;
      } else {
        name = Intern(a[2], a[0]);
      }
      const char* const raw = a[3];
      const auto rawLength = static_cast<std::size_t>(a[4] - a[3]);
      char* const value = at + kAttributeHead;
      std::size_t length = rawLength;
      if (CopyFindingAmpersand(raw, rawLength, value))
        length = CopyReferences(raw, rawLength, value);
      const auto stored = static_cast<std::uint32_t>(length);
      std::memcpy(at, &name, sizeof name);
      std::memcpy(at + sizeof name, &stored, sizeof stored);
      at = value + length;
    }
    element->data = block;
    element->size = static_cast<std::uint32_t>(at - block);
    element->attributes = static_cast<std::uint32_t>(count);
  }
  open_.push_back({element, nullptr});
}

void Builder::EndElement() {
  Flush();
  if (!open_.empty()) open_.pop_back();
}

bool Builder::Characters(const char* utf8, std::size_t length) {
  if (haveText_ && textKind_ != Kind::kText) Flush();
  // The library's tree builder refuses a run of text that grows beyond its
  // limit; the first piece of a run is taken whole.
  if (haveText_ && text_.size() + length > kMaxTextBytes) return false;
  text_.append(utf8, length);
  textKind_ = Kind::kText;
  haveText_ = true;
  return true;
}

void Builder::CData(const char* utf8, std::size_t length) {
  if (haveText_ && textKind_ != Kind::kCData) Flush();
  text_.append(utf8, length);
  textKind_ = Kind::kCData;
  haveText_ = true;
}

void Builder::Comment(const char* utf8) {
  Flush();
  if (open_.empty()) return;  // before or after the root: no reader looks there
  Node* node = Append(Kind::kComment);
  const std::size_t length = utf8 != nullptr ? std::strlen(utf8) : 0;
  char* data = document_.Allocate(length, 1);
  if (length > 0) std::memcpy(data, utf8, length);
  node->data = data;
  node->size = static_cast<std::uint32_t>(length);
}

void Builder::Instruction() {
  Flush();
  if (!open_.empty()) Append(Kind::kInstruction);
}

// ---- Lookups -------------------------------------------------------------------

bool IsElement(const Node* node, const char* nsUri, const char* localName) {
  if (node == nullptr || node->kind != Kind::kElement) return false;
  return node->name->local == localName && node->name->uri == (nsUri != nullptr ? nsUri : "");
}

const Node* FindChild(const Node* parent, const char* nsUri, const char* localName) {
  if (parent == nullptr) return nullptr;
  for (const Node* n = parent->firstChild; n != nullptr; n = n->next)
    if (IsElement(n, nsUri, localName)) return n;
  return nullptr;
}

const Node* FindNext(const Node* node, const char* nsUri, const char* localName) {
  if (node == nullptr) return nullptr;
  for (const Node* n = node->next; n != nullptr; n = n->next)
    if (IsElement(n, nsUri, localName)) return n;
  return nullptr;
}

const Node* FirstElementChild(const Node* parent) {
  if (parent == nullptr) return nullptr;
  for (const Node* n = parent->firstChild; n != nullptr; n = n->next)
    if (n->kind == Kind::kElement) return n;
  return nullptr;
}

bool IsWhiteSpaceText(const Node* node) {
  if (node == nullptr || node->kind != Kind::kText) return false;
  return std::all_of(node->data, node->data + node->size,
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool GetAttr(const Node* node, const char* name, std::string& value) {
  value.clear();
  Attributes attributes(node);
  Attribute a{};
  while (attributes.Next(a)) {
    if (!a.name->uri.empty() || a.name->local != name) continue;
    value.assign(a.value);
    return true;
  }
  return false;
}

std::string_view TextView(const Node* node, std::string& scratch) {
  if (node == nullptr) return {};
  if (node->kind != Kind::kElement) return std::string_view(node->data, node->size);
  const Node* only = node->firstChild;
  if (only == nullptr) return {};
  if (only->next == nullptr && (only->kind == Kind::kText || only->kind == Kind::kCData))
    return std::string_view(only->data, only->size);
  scratch.clear();
  AppendText(scratch, node);
  return scratch;
}

std::string GetText(const Node* node) {
  std::string scratch;
  const std::string_view text = TextView(node, scratch);
  return text.data() == scratch.data() ? std::move(scratch) : std::string(text);
}

}  // namespace loadtree
