// BSTR allocation, in the block comrt/bstr_block.hpp lays out.
#include <cstdlib>
#include <cstring>

#include "comrt/bstr_block.hpp"
#include "comrt/oleauto.h"

namespace {

using comrt::bstr_block::Count;
using comrt::bstr_block::kEndBytes;
constexpr size_t kPrefix = comrt::bstr_block::kCountBytes;
constexpr UINT kMaxBytes = comrt::bstr_block::kMaxBytes;

Count& byte_count(BSTR b) {
  return *reinterpret_cast<Count*>(reinterpret_cast<char*>(b) - kPrefix);
}

// Allocates room for `bytes` bytes of text, copies `src` (may be null) and
// terminates it.
BSTR alloc_bytes(const void* src, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + kEndBytes));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  char* text = block + kPrefix;
  if (src) {
    std::memcpy(text, src, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  std::memset(text + bytes, 0, kEndBytes);
  return reinterpret_cast<BSTR>(text);
}

UINT length_of(const OLECHAR* s) {
  UINT n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, length_of(psz));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  if (cch > comrt::bstr_block::kMaxChars) return nullptr;
  return alloc_bytes(pch, cch * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return alloc_bytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (!pbstr) return FALSE;
  // The source may lie inside the old string: copy before freeing.
  BSTR fresh = SysAllocStringLen(psz, cch);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  if (!psz) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(pbstr, psz, length_of(psz));
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(reinterpret_cast<char*>(bstr) - kPrefix);
}

BSTR comrt_SysResizeStringLen(BSTR bstr, UINT cch) {
  if (cch > comrt::bstr_block::kMaxChars) return nullptr;
  const UINT bytes = cch * static_cast<UINT>(sizeof(OLECHAR));
  // realloc moves a large block by remapping its pages, not by copying them.
  void* old = bstr ? reinterpret_cast<char*>(bstr) - kPrefix : nullptr;
  auto* block = static_cast<char*>(std::realloc(old, kPrefix + bytes + kEndBytes));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  std::memset(block + kPrefix + bytes, 0, kEndBytes);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

BSTR comrt_SysStringFromBlock(void* block, size_t countAt) {
  if (!block) return nullptr;
  auto* base = static_cast<char*>(block);
  Count bytes;
  std::memcpy(&bytes, base + countAt, kPrefix);
  // The caller's ending is the shortest; this file's needs one byte more
  // after an even count, which the bytes before the count make room for.
  const size_t held = countAt + kPrefix + bytes + comrt::bstr_block::ShortestEndBytes(bytes);
  const size_t size = kPrefix + bytes + kEndBytes;
  if (size > held) {
    // The count at the very start: only the spare byte is missing.
    base = static_cast<char*>(std::realloc(base, size));
    if (!base) return nullptr;
  } else {
    if (countAt > 0) std::memmove(base, base + countAt, kPrefix + bytes);
    // Should realloc refuse to shrink the block, the larger one serves.
    if (size < held) {
      if (void* smaller = std::realloc(base, size)) base = static_cast<char*>(smaller);
    }
  }
  std::memset(base + kPrefix + bytes, 0, kEndBytes);
  return reinterpret_cast<BSTR>(base + kPrefix);
}

UINT SysStringByteLen(BSTR bstr) { return bstr ? byte_count(bstr) : 0; }

UINT SysStringLen(BSTR bstr) {
  return bstr ? byte_count(bstr) / static_cast<UINT>(sizeof(OLECHAR)) : 0;
}
