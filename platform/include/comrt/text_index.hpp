// An index of texts that live elsewhere (the names of a list, say) by
// their text: an open-addressed table of positions in that list, with a
// hash of each text beside its position. It makes no node and no copy per
// text: adding a text costs no allocation until the table grows, and
// clearing it keeps its room. The caller gives the text at a position
// (`textAt`) and keeps those texts unchanged while they are in the index.
#ifndef CORVANTA_COMRT_TEXT_INDEX_HPP
#define CORVANTA_COMRT_TEXT_INDEX_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "comrt/text16.hpp"

namespace comrt {

class TextIndex {
 public:
  static constexpr std::size_t npos = std::size_t(-1);

  // Forgets every text; the room stays.
  void clear() noexcept {
    if (count_ == 0) return;
    for (Slot& s : slots_) s = Slot{};
    count_ = 0;
  }
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // Room for n texts without growing.
  void reserve(std::size_t n) {
    if (n * 2 > slots_.size()) Grow(n);
  }

  // The position held for `text`, or npos.
  template <class TextAt>
  std::size_t find(std::u16string_view text, const TextAt& textAt) const noexcept {
    if (count_ == 0) return npos;
    const uint32_t hash = Hash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.position == 0) return npos;
      if (s.hash == hash && same16(textAt(s.position - 1), text)) return s.position - 1;
    }
  }

  // Holds `position` for `text` from now on and answers the position held
  // for it before (npos when the text is new). Throws std::bad_alloc when
  // the table cannot grow, the index then as it was.
  template <class TextAt>
  std::size_t put(std::u16string_view text, std::size_t position, const TextAt& textAt) {
    if ((count_ + 1) * 2 > slots_.size()) Grow(count_ + 1);
    const uint32_t hash = Hash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.position == 0) {
        s = Slot{uint32_t(position + 1), hash};
        ++count_;
        return npos;
      }
      if (s.hash == hash && same16(textAt(s.position - 1), text)) {
        const std::size_t before = s.position - 1;
        s.position = uint32_t(position + 1);
        return before;
      }
    }
  }

 private:
  struct Slot {
    uint32_t position = 0;  // the position plus one; 0: empty
    uint32_t hash = 0;
  };

  // Eight bytes of the text at a time, mixed by multiplication, and the
  // whole mixed again so that the low bits, which pick the slot, depend on
  // every byte.
  static uint32_t Hash(std::u16string_view text) noexcept {
    constexpr uint64_t kMul = 0x9FB21C651E98DF25ull;
    const char* p = reinterpret_cast<const char*>(text.data());
    std::size_t bytes = text.size() * sizeof(char16_t);
    uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes;
    for (; bytes >= 8; bytes -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 28;
    }
    if (bytes > 0) {
      uint64_t w = 0;
      std::memcpy(&w, p, bytes);
      h = (h ^ w) * kMul;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return uint32_t(h);
  }

  // A table for at least n texts at half load, the slots held moved over
  // by their hashes alone.
  void Grow(std::size_t n) {
    std::size_t size = 16;
    while (size < n * 2) size *= 2;
    std::vector<Slot> grown(size);
    const std::size_t mask = size - 1;
    for (const Slot& s : slots_) {
      if (s.position == 0) continue;
      std::size_t i = s.hash & mask;
      while (grown[i].position != 0) i = (i + 1) & mask;
      grown[i] = s;
    }
    slots_.swap(grown);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace comrt

#endif
