// The memory block of a BSTR, as SysAllocString makes it and SysFreeString
// frees it: a 4-byte byte count, the characters, then a zero ending. The
// BSTR is the address of the first character, the count lies just before
// it and does not take in the ending. A string type that keeps a BSTR's
// count and characters behind a header of its own lays them out so, and
// hands such a block over with comrt_SysStringFromBlock.
#ifndef COMRT_BSTR_BLOCK_HPP
#define COMRT_BSTR_BLOCK_HPP

#include <cstddef>
#include <cstdint>

#include "comrt/types.h"

namespace comrt::bstr_block {

// The byte count before the characters.
using Count = uint32_t;
inline constexpr std::size_t kCountBytes = sizeof(Count);

// The largest byte count of a BSTR, and so its longest text in characters.
inline constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;
inline constexpr std::size_t kMaxChars = kMaxBytes / sizeof(OLECHAR);

// The ending of a BSTR the runtime makes: a zero character and one zero
// byte more, so that a text of an odd byte count is ended as well.
inline constexpr std::size_t kEndBytes = sizeof(OLECHAR) + 1;

// The shortest ending that ends a text of `bytes` bytes: a zero character,
// after an odd count one zero byte first that completes the last character.
// A block handed to comrt_SysStringFromBlock needs no more.
constexpr std::size_t ShortestEndBytes(std::size_t bytes) noexcept {
  return sizeof(OLECHAR) + (bytes & 1);
}

}  // namespace comrt::bstr_block

#endif
