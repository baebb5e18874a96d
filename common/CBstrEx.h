// CBstrEx: the system's wide string, a shared, reference-counted BSTR text.
//
// A string is one pointer to a shared text block: one allocation holding a
// 16-byte header (the lazily made Windows-1252 copy, the reference count and,
// as its last 4 bytes, the BSTR's byte count) followed directly by the
// characters and a zero character, so the address just past the header is a
// BSTR of this platform. The null pointer is the empty string of a
// default-constructed object; a block may also hold a text of length zero,
// which the members treat like any other text (that is where CompareNoCase,
// Insert and the rest tell the two apart).
//
// Copies share the block. Every operation that changes the text builds a new
// block and then replaces this string's pointer, so other holders of the old
// block keep the old text. A BSTR taken over (Attach) is copied into a block
// and freed; one handed out (Detach) is the block itself, made a BSTR in
// place, when no other string holds it, and a separate copy otherwise.
// Lengths and positions count 16-bit characters from 0; members that answer a
// position or count answer -1 for "not found".
//
// The reference count is atomic, and so is the publication of the 8-bit copy,
// so strings may be copied across threads; one string object itself is not
// meant to be changed by two threads at once.
//
// Case mapping and white-space tests are ASCII only and ignore the process
// locale (see AsciiText.h).
#ifndef CORVANTA_COMMON_CBSTREX_H
#define CORVANTA_COMMON_CBSTREX_H

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "comrt/format.hpp"
#include "comrt/oleauto.h"
#include "comrt/types.h"

class CBstrEx {
 public:
  // Sizes of the formatting buffer: FormatV starts with kFormatFirstChars and
  // grows by a step that itself grows by kFormatFirstChars while it is below
  // kFormatLastStep, so the buffers run 2048, 6144, 12288, 20480, 30720 and
  // 43008 characters; longer output is cut to the last buffer.
  static constexpr std::size_t kFormatFirstChars = 2048;
  static constexpr std::size_t kFormatLastStep = 12288;
  static constexpr std::size_t kFormatMaxChars = 43008;

  CBstrEx() noexcept = default;
  // 8-bit text in the ANSI code page (Windows-1252); a null pointer gives the
  // null string.
  CBstrEx(const char* ansi);
  explicit CBstrEx(std::string_view ansi);
  // A zero-terminated wide text, copied; a null pointer gives the null string.
  CBstrEx(const OLECHAR* text);
  explicit CBstrEx(std::u16string_view text);
  // A BSTR with its own length (embedded zeros kept). With copy false the
  // string takes ownership of bstr as Attach does; a null bstr gives the
  // null string.
  CBstrEx(BSTR bstr, bool copy);

  CBstrEx(const CBstrEx& other) noexcept;
  // Inline: records move their texts and drop the moved-from ones in bulk.
  CBstrEx(CBstrEx&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ~CBstrEx() {
    if (block_ != nullptr) Reset(nullptr);
  }

  CBstrEx& operator=(const CBstrEx& other) noexcept;
  CBstrEx& operator=(CBstrEx&& other) noexcept;
  CBstrEx& operator=(const char* ansi);
  CBstrEx& operator=(const OLECHAR* text);

  // Shares the other's block.
  CBstrEx& Assign(const CBstrEx& other) noexcept;

  static CBstrEx FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;

  // ---- Access ------------------------------------------------------------
  int Length() const noexcept;
  // True only for the null string (no block at all).
  bool IsNull() const noexcept { return block_ == nullptr; }
  // True for the null string and for a block holding a zero-length text.
  bool IsEmpty() const noexcept { return Length() == 0; }
  // The shared BSTR (null for the null string). It belongs to the block:
  // never free or change it; use Copy for an out-parameter.
  BSTR GetBSTR() const noexcept;
  operator BSTR() const noexcept { return GetBSTR(); }
  // The text, never null (u"" for the null string).
  const OLECHAR* c_str() const noexcept;
  std::u16string_view View() const noexcept;
  // The lazily made Windows-1252 copy (characters it lacks become '?'), never
  // null; it lives as long as the block.
  const char* GetAnsi() const;
  // A new BSTR with the text for the caller to free (null for the null
  // string).
  BSTR Copy() const;
  // Takes ownership of bstr, dropping the current text: its bytes (an odd
  // count and embedded zeros kept) are copied into a new block and bstr is
  // freed.
  void Attach(BSTR bstr);
  // Hands out a BSTR with the text's bytes, which the caller then owns, and
  // leaves this string null: the text's own block, with no copy, when no
  // other string shares it; a new BSTR otherwise.
  BSTR Detach();

  // ---- Comparisons ---------------------------------------------------------
  // Ordinal comparison of the 16-bit characters; the null string compares
  // like a zero-length text.
  int Compare(const CBstrEx& other) const noexcept;
  // Case-insensitive comparison (negative, 0, positive) after lower-casing
  // both sides; 0 also when either side is the null string.
  int CompareNoCase(const CBstrEx& other) const noexcept;

  friend bool operator==(const CBstrEx& a, const CBstrEx& b) noexcept { return a.Compare(b) == 0; }
  friend bool operator==(const CBstrEx& a, const OLECHAR* b) noexcept {
    return a.View() == std::u16string_view(b ? b : u"");
  }
  friend bool operator<(const CBstrEx& a, const CBstrEx& b) noexcept { return a.Compare(b) < 0; }

  CBstrEx& operator+=(const CBstrEx& other);
  friend CBstrEx operator+(const CBstrEx& a, const CBstrEx& b) {
    CBstrEx sum(a);
    sum += b;
    return sum;
  }

  // ---- Searching -----------------------------------------------------------
  int Find(const OLECHAR* text) const noexcept;
  // From start on (a negative start counts as 0); -1 when start >= length.
  int FindFrom(const OLECHAR* text, int start) const noexcept;
  int FindChar(OLECHAR ch) const noexcept;
  int FindCharFrom(OLECHAR ch, int start) const noexcept;
  int ReverseFindChar(OLECHAR ch) const noexcept;

  // ---- Cutting -------------------------------------------------------------
  // count 0 means "to the end"; a range that leaves the text, or a negative
  // start or count, gives the null string.
  CBstrEx Mid(int start, int count) const;
  // The first n characters; n = 0 and n >= length both give the whole text.
  CBstrEx Left(int n) const;
  // The last n characters; the whole text when it is shorter than n.
  CBstrEx Right(int n) const;

  // ---- Changing ------------------------------------------------------------
  // Replaces every occurrence of oldText, left to right without overlaps;
  // returns the number of replacements. An empty oldText replaces nothing.
  int Replace(const OLECHAR* oldText, const OLECHAR* newText);
  // Inserts text before pos (clamped to 0..length); returns the new length.
  // The null string stays null and gives 0.
  int Insert(int pos, const OLECHAR* text);
  // Removes count characters at pos (or all from pos when that reaches the
  // end); returns the new length. A negative pos or count changes nothing.
  int Delete(int pos, int count);
  // Removes every ch; returns how many were removed.
  int RemoveChar(OLECHAR ch);
  void TrimLeft();
  void TrimLeftChar(OLECHAR ch);
  void TrimRight();
  void MakeUpper();
  void MakeLower();

  // ---- Formatting ----------------------------------------------------------
  // printf-style formatting with typed arguments (see comrt/format.hpp):
  // %s and %ls both take a wide or 8-bit text, numbers ignore the locale.
  // An empty format leaves the string unchanged.
  template <class... Args>
  void Format(const OLECHAR* format, const Args&... args) {
    const std::array<comrt::FormatArg, sizeof...(Args)> packed{comrt::FormatArg(args)...};
    FormatV(format, packed);
  }
  void FormatV(const OLECHAR* format, std::span<const comrt::FormatArg> args);
  // The size of the buffer FormatV ends with for an output of `chars`
  // characters (the count of characters it keeps is the smaller of the two).
  static std::size_t FormatBufferChars(std::size_t chars) noexcept;

 private:
  struct Block;

 public:
  // A text written in place, for a writer that does not know its length
  // ahead: one block that only the builder holds, grown with realloc, and
  // handed out as a string at the end without a copy.
  class Builder {
   public:
    Builder() noexcept = default;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder();

    // Room for at least `chars` characters, those written kept; false when
    // memory or the length limit refuse it (the builder is unchanged then).
    bool Reserve(std::size_t chars) noexcept;
    // The characters (null before the first Reserve).
    OLECHAR* Data() noexcept;
    const OLECHAR* Data() const noexcept;
    std::size_t Capacity() const noexcept;
    // The first `length` characters (at most the capacity) as a string, the
    // null string for none; the builder is empty after.
    CBstrEx Take(std::size_t length) noexcept;

   private:
    Block* block_ = nullptr;
  };

 private:
  explicit CBstrEx(Block* block) noexcept : block_(block) {}
  // The bytes a block of a text of `bytes` bytes takes, header and
  // termination included.
  static std::size_t BlockSize(std::size_t bytes) noexcept;
  // A block for `bytes` bytes of text, terminated, the characters left for
  // the caller to fill.
  static Block* NewBlock(std::size_t bytes);
  static void Terminate(Block* block) noexcept;
  static void FreeBlock(Block* block) noexcept;
  static CBstrEx Make(const OLECHAR* text, std::size_t length);
  void Reset(Block* block) noexcept;

  Block* block_ = nullptr;
};

#endif
