#include "common/CBstrEx.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/AsciiText.h"
#include "comrt/bstr_block.hpp"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"

// The header of a text block. The characters follow it directly, so that
// the BSTR is the address just past the header and its byte count is the
// header's last member, where SysStringLen and SysStringByteLen read it (the
// block of a BSTR, comrt/bstr_block.hpp, behind a header of this type's).
struct CBstrEx::Block {
  std::atomic<char*> ansi{nullptr};
  std::atomic<uint32_t> refs{1};
  comrt::bstr_block::Count bytes = 0;

  char* Text() noexcept { return reinterpret_cast<char*>(this + 1); }
  BSTR Bstr() noexcept { return reinterpret_cast<BSTR>(this + 1); }
};

namespace {

// A BSTR that cannot be made is an unexpected failure: it travels as the
// platform's COM error and the calling COM method's catch clauses log it.
[[noreturn]] void ThrowOutOfMemory() { _com_issue_error(E_OUTOFMEMORY); }

// The longest text in characters, and the largest byte count a block takes
// over from a BSTR: the platform's own limits.
constexpr std::size_t kMaxChars = comrt::bstr_block::kMaxChars;
constexpr std::size_t kMaxBytes = comrt::bstr_block::kMaxBytes;

std::size_t TerminatedLength(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::u16string_view ViewOf(const OLECHAR* text) {
  return text ? std::u16string_view(text, TerminatedLength(text)) : std::u16string_view();
}

}  // namespace

// ---- Blocks -------------------------------------------------------------------

std::size_t CBstrEx::BlockSize(std::size_t bytes) noexcept {
  // The shortest ending a BSTR's text may have.
  return sizeof(Block) + bytes + comrt::bstr_block::ShortestEndBytes(bytes);
}

void CBstrEx::Terminate(Block* block) noexcept {
  std::memset(block->Text() + block->bytes, 0, comrt::bstr_block::ShortestEndBytes(block->bytes));
}

CBstrEx::Block* CBstrEx::NewBlock(std::size_t bytes) {
  // Members lie in declaration order; without padding the count ends the
  // header, and 16 bytes keep the characters aligned as malloc aligns the
  // block.
  static_assert(sizeof(Block) == sizeof(std::atomic<char*>) + sizeof(std::atomic<uint32_t>) +
                                     comrt::bstr_block::kCountBytes);
  static_assert(sizeof(Block) == 16);
  static_assert(std::atomic<char*>::is_always_lock_free &&
                std::atomic<uint32_t>::is_always_lock_free);
  if (bytes > kMaxBytes) ThrowOutOfMemory();
  void* memory = std::malloc(BlockSize(bytes));
  if (!memory) ThrowOutOfMemory();
  Block* block = new (memory) Block;
  block->bytes = static_cast<comrt::bstr_block::Count>(bytes);
  Terminate(block);
  return block;
}

void CBstrEx::FreeBlock(Block* block) noexcept {
  delete[] block->ansi.load(std::memory_order_relaxed);
  block->~Block();
  std::free(block);
}

// ---- Construction and ownership -------------------------------------------

CBstrEx CBstrEx::Make(const OLECHAR* text, std::size_t length) {
  if (length > kMaxChars) ThrowOutOfMemory();
  Block* block = NewBlock(length * sizeof(OLECHAR));
  if (length > 0) std::memcpy(block->Text(), text, length * sizeof(OLECHAR));
  return CBstrEx(block);
}

CBstrEx::CBstrEx(const char* ansi) {
  if (!ansi) return;
  *this = CBstrEx(std::string_view(ansi));
}

CBstrEx::CBstrEx(std::string_view ansi) {
  const std::u16string wide = comrt::from_ansi(ansi);
  *this = Make(wide.data(), wide.size());
}

CBstrEx::CBstrEx(const OLECHAR* text) {
  if (!text) return;
  *this = Make(text, TerminatedLength(text));
}

CBstrEx::CBstrEx(std::u16string_view text) { *this = Make(text.data(), text.size()); }

CBstrEx::CBstrEx(BSTR bstr, bool copy) {
  if (!bstr) return;
  if (copy) {
    *this = Make(bstr, SysStringLen(bstr));
    return;
  }
  Attach(bstr);
}

CBstrEx::CBstrEx(const CBstrEx& other) noexcept : block_(other.block_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

void CBstrEx::Reset(Block* block) noexcept {
  Block* old = block_;
  block_ = block;
  if (old && old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeBlock(old);
}

CBstrEx& CBstrEx::operator=(const CBstrEx& other) noexcept { return Assign(other); }

CBstrEx& CBstrEx::operator=(CBstrEx&& other) noexcept {
  if (this != &other) {
    Reset(other.block_);
    other.block_ = nullptr;
  }
  return *this;
}

CBstrEx& CBstrEx::operator=(const char* ansi) { return *this = CBstrEx(ansi); }

CBstrEx& CBstrEx::operator=(const OLECHAR* text) { return *this = CBstrEx(text); }

CBstrEx& CBstrEx::Assign(const CBstrEx& other) noexcept {
  if (other.block_) other.block_->refs.fetch_add(1, std::memory_order_relaxed);
  Reset(other.block_);
  return *this;
}

CBstrEx CBstrEx::FromUtf8(std::string_view utf8) {
  // A short text (most values a document holds) is decoded on the stack:
  // the BSTR is its one allocation.
  constexpr std::size_t kShortBytes = 256;
  if (utf8.size() <= kShortBytes) {
    char16_t wide[kShortBytes];
    return Make(wide, comrt::from_utf8(utf8, wide));
  }
  const std::u16string wide = comrt::from_utf8(utf8);
  return Make(wide.data(), wide.size());
}

std::string CBstrEx::ToUtf8() const { return comrt::to_utf8(View()); }

void CBstrEx::Attach(BSTR bstr) {
  if (!bstr) {
    Reset(nullptr);
    return;
  }
  // The text moves into a block of its own; the byte count stays as it was,
  // an odd one included.
  const UINT bytes = SysStringByteLen(bstr);
  Block* block = NewBlock(bytes);
  std::memcpy(block->Text(), bstr, bytes);
  SysFreeString(bstr);
  Reset(block);
}

BSTR CBstrEx::Detach() {
  if (!block_) return nullptr;
  // The acquire pairs with the release of the last other holder's drop, so
  // that its reads of the block are done before the block changes hands.
  if (block_->refs.load(std::memory_order_acquire) == 1) {
    // This string's block alone: the platform makes a BSTR of it in place,
    // with no copy of the text (the document's text is handed out so).
    Block* block = block_;
    block_ = nullptr;
    delete[] block->ansi.load(std::memory_order_relaxed);
    block->~Block();
    // The count is the header's last member (see NewBlock); lying past the
    // block's start, it leaves the platform no need to grow the block, so
    // this cannot fail.
    return comrt_SysStringFromBlock(block, sizeof(Block) - comrt::bstr_block::kCountBytes);
  }
  // A shared block stays with its other holders: the caller gets a copy.
  BSTR out = SysAllocStringByteLen(block_->Text(), block_->bytes);
  if (!out) ThrowOutOfMemory();
  Reset(nullptr);
  return out;
}

// ---- Access ------------------------------------------------------------------

int CBstrEx::Length() const noexcept {
  return block_ ? static_cast<int>(block_->bytes / sizeof(OLECHAR)) : 0;
}

BSTR CBstrEx::GetBSTR() const noexcept { return block_ ? block_->Bstr() : nullptr; }

const OLECHAR* CBstrEx::c_str() const noexcept { return block_ ? block_->Bstr() : u""; }

std::u16string_view CBstrEx::View() const noexcept {
  if (!block_) return {};
  return std::u16string_view(block_->Bstr(), block_->bytes / sizeof(OLECHAR));
}

const char* CBstrEx::GetAnsi() const {
  if (!block_) return "";
  char* ansi = block_->ansi.load(std::memory_order_acquire);
  if (ansi) return ansi;
  const std::string narrow = comrt::to_ansi(View());
  char* made = new char[narrow.size() + 1];
  std::memcpy(made, narrow.c_str(), narrow.size() + 1);
  // Another holder of the block may have made the copy meanwhile; keep theirs.
  if (!block_->ansi.compare_exchange_strong(ansi, made, std::memory_order_acq_rel)) {
    delete[] made;
    return ansi;
  }
  return made;
}

BSTR CBstrEx::Copy() const {
  if (!block_) return nullptr;
  const std::u16string_view text = View();
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) ThrowOutOfMemory();
  return copy;
}

// ---- Comparisons ---------------------------------------------------------------

int CBstrEx::Compare(const CBstrEx& other) const noexcept {
  const int c = View().compare(other.View());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CBstrEx::CompareNoCase(const CBstrEx& other) const noexcept {
  if (!block_ || !other.block_) return 0;
  const std::u16string_view a = View();
  const std::u16string_view b = other.View();
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = ascii::ToLower(a[i]);
    const int cb = ascii::ToLower(b[i]);
    if (ca != cb) return ca - cb;
  }
  // The shorter text sorts first, as its terminator meets a character.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -static_cast<int>(ascii::ToLower(b[n]))
                             : static_cast<int>(ascii::ToLower(a[n]));
}

CBstrEx& CBstrEx::operator+=(const CBstrEx& other) {
  if (!other.block_) return *this;
  if (!block_) return Assign(other);
  std::u16string joined(View());
  joined.append(other.View());
  return *this = Make(joined.data(), joined.size());
}

// ---- Searching -------------------------------------------------------------------

int CBstrEx::Find(const OLECHAR* text) const noexcept { return FindFrom(text, 0); }

int CBstrEx::FindFrom(const OLECHAR* text, int start) const noexcept {
  const std::u16string_view hay = View();
  const std::u16string_view needle = ViewOf(text);
  if (start < 0) start = 0;
  if (needle.empty() || static_cast<std::size_t>(start) >= hay.size()) return -1;
  const std::size_t at = hay.find(needle, static_cast<std::size_t>(start));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int CBstrEx::FindChar(OLECHAR ch) const noexcept { return FindCharFrom(ch, 0); }

int CBstrEx::FindCharFrom(OLECHAR ch, int start) const noexcept {
  const std::u16string_view hay = View();
  if (start < 0) start = 0;
  if (static_cast<std::size_t>(start) >= hay.size()) return -1;
  const std::size_t at = hay.find(ch, static_cast<std::size_t>(start));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int CBstrEx::ReverseFindChar(OLECHAR ch) const noexcept {
  const std::size_t at = View().rfind(ch);
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

// ---- Cutting -----------------------------------------------------------------------

CBstrEx CBstrEx::Mid(int start, int count) const {
  const int length = Length();
  const int64_t len = count != 0 ? count : int64_t{length} - start;
  if (start == 0 && len >= length) return *this;
  // A negative start or count names no characters; without this guard a start
  // past the end with count 0 would ask for a negative number of them.
  if (start < 0 || len < 0) return CBstrEx();
  if (start + len <= length) return Make(GetBSTR() + start, static_cast<std::size_t>(len));
  return CBstrEx();
}

CBstrEx CBstrEx::Left(int n) const { return Mid(0, n); }

CBstrEx CBstrEx::Right(int n) const {
  const int length = Length();
  if (length < n) return *this;
  if (n < 0) return CBstrEx();
  return Mid(length - n, n);
}

// ---- Changing ------------------------------------------------------------------------

int CBstrEx::Replace(const OLECHAR* oldText, const OLECHAR* newText) {
  if (!block_) return 0;
  const std::u16string_view text = View();
  const std::u16string_view from = ViewOf(oldText);
  const std::u16string_view to = ViewOf(newText);
  if (from.empty()) return 0;
  std::u16string out;
  int count = 0;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::u16string_view::npos;) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text.substr(pos));
  *this = Make(out.data(), out.size());
  return count;
}

int CBstrEx::Insert(int pos, const OLECHAR* text) {
  if (!block_) return 0;
  const std::u16string_view add = ViewOf(text);
  const std::u16string_view old = View();
  if (add.empty()) return static_cast<int>(old.size());
  const std::size_t at = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(old.size()));
  std::u16string out;
  out.reserve(old.size() + add.size());
  out.append(old.substr(0, at)).append(add).append(old.substr(at));
  *this = Make(out.data(), out.size());
  return Length();
}

int CBstrEx::Delete(int pos, int count) {
  if (!block_) return 0;
  const int length = Length();
  if (count <= 0 || pos < 0 || pos >= length) return length;
  std::u16string out(View().substr(0, static_cast<std::size_t>(pos)));
  if (int64_t{pos} + count < length)
    out.append(View().substr(static_cast<std::size_t>(pos) + count));
  *this = Make(out.data(), out.size());
  return Length();
}

int CBstrEx::RemoveChar(OLECHAR ch) {
  if (!block_ || ch == 0) return 0;
  std::u16string out(View());
  const std::size_t before = out.size();
  std::erase(out, ch);
  const int removed = static_cast<int>(before - out.size());
  if (removed > 0) *this = Make(out.data(), out.size());
  return removed;
}

void CBstrEx::TrimLeft() {
  const std::u16string_view text = View();
  std::size_t i = 0;
  while (i < text.size() && ascii::IsSpace(text[i])) ++i;
  if (i > 0) *this = Make(text.data() + i, text.size() - i);
}

void CBstrEx::TrimLeftChar(OLECHAR ch) {
  const std::u16string_view text = View();
  std::size_t i = 0;
  while (i < text.size() && text[i] == ch) ++i;
  if (i > 0) *this = Make(text.data() + i, text.size() - i);
}

void CBstrEx::TrimRight() {
  const std::u16string_view text = View();
  std::size_t n = text.size();
  while (n > 0 && ascii::IsSpace(text[n - 1])) --n;
  if (n < text.size()) *this = Make(text.data(), n);
}

void CBstrEx::MakeUpper() {
  if (!block_) return;
  std::u16string out(View());
  for (char16_t& c : out) c = ascii::ToUpper(c);
  *this = Make(out.data(), out.size());
}

void CBstrEx::MakeLower() {
  if (!block_) return;
  std::u16string out(View());
  for (char16_t& c : out) c = ascii::ToLower(c);
  *this = Make(out.data(), out.size());
}

// ---- Formatting ----------------------------------------------------------------------

std::size_t CBstrEx::FormatBufferChars(std::size_t chars) noexcept {
  std::size_t size = kFormatFirstChars;
  std::size_t step = kFormatFirstChars;
  while (chars > size && step < kFormatLastStep) {
    step += kFormatFirstChars;
    size += step;
  }
  return size;
}

void CBstrEx::FormatV(const OLECHAR* format, std::span<const comrt::FormatArg> args) {
  const std::u16string_view fmt = ViewOf(format);
  if (fmt.empty()) return;
  std::u16string out = comrt::vformat16(fmt, args);
  const std::size_t buffer = FormatBufferChars(out.size());
  if (out.size() > buffer) out.resize(buffer);
  *this = Make(out.data(), out.size());
}

// ---- Builder --------------------------------------------------------------------------

CBstrEx::Builder::~Builder() {
  if (block_) FreeBlock(block_);
}

bool CBstrEx::Builder::Reserve(std::size_t chars) noexcept {
  if (chars <= Capacity()) return true;
  if (chars > kMaxChars) return false;
  // The block is the builder's alone: realloc may grow it where it lies (a
  // large one by remapping its pages) and copies the characters otherwise.
  void* memory = std::realloc(block_, BlockSize(chars * sizeof(OLECHAR)));
  if (!memory) return false;
  // A header of its own for the moved block: no 8-bit copy, one holder.
  block_ = new (memory) Block;
  block_->bytes = static_cast<comrt::bstr_block::Count>(chars * sizeof(OLECHAR));
  return true;
}

OLECHAR* CBstrEx::Builder::Data() noexcept { return block_ ? block_->Bstr() : nullptr; }

const OLECHAR* CBstrEx::Builder::Data() const noexcept { return block_ ? block_->Bstr() : nullptr; }

std::size_t CBstrEx::Builder::Capacity() const noexcept {
  return block_ ? block_->bytes / sizeof(OLECHAR) : 0;
}

CBstrEx CBstrEx::Builder::Take(std::size_t length) noexcept {
  if (!block_ || length == 0) {
    if (block_) FreeBlock(block_);
    block_ = nullptr;
    return CBstrEx();
  }
  const std::size_t bytes = std::min(length, Capacity()) * sizeof(OLECHAR);
  Block* block = block_;
  block_ = nullptr;
  // Cut to the text; should realloc refuse, the larger block serves as well.
  if (void* memory = std::realloc(block, BlockSize(bytes))) block = new (memory) Block;
  block->bytes = static_cast<comrt::bstr_block::Count>(bytes);
  Terminate(block);
  return CBstrEx(block);
}
