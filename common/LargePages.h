// Large pages for a large block that is about to be filled.
#ifndef CORVANTA_COMMON_LARGEPAGES_H
#define CORVANTA_COMMON_LARGEPAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// A block of tens of megabytes (a document's text, a stored file's bytes) is
// one the allocator maps afresh for every call: where the system offers
// large pages on request, the whole 2 MB pages inside the block are asked
// for them before it is filled, so that filling it costs a page fault for
// every 2 MB rather than for every 4 KB. Blocks under 8 MB are left alone;
// a refusal changes nothing.
inline void AskForLargePages(void* data, std::size_t bytes) {
  constexpr std::size_t kLargePage = 2u * 1024u * 1024u;
  if (data == nullptr || bytes < 4 * kLargePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (start + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
  const std::uintptr_t to = (start + bytes) & ~std::uintptr_t(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

#endif
