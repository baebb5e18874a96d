// The names of the per-family sums of the invoice form: a stem, the
// family's suffix (cantonal, laboratory, drug, MiGeL, physiotherapy,
// unclassified, in the order of sums::Family) and a tail, as in
// "INVOICE_CHARGE_LAB_OBLIGATION".
#ifndef CORVANTA_PRINT_FAMILYNAMES_H
#define CORVANTA_PRINT_FAMILYNAMES_H

#include <algorithm>
#include <string>
#include <string_view>

#include "model/SumLayout.h"

inline constexpr const char16_t* kFamilySuffixes[sums::kFamilyCount] = {
    u"CANTONAL", u"LAB", u"DRUG", u"MIGEL", u"PHYSIO", u"UNCLASSIFIED",
};

// One such name, put together on the stack (a longer one than the form's
// own goes to the heap); it lives as long as the object.
class FamilyName {
 public:
  FamilyName(std::u16string_view stem, std::size_t family, std::u16string_view tail) {
    const std::u16string_view suffix = kFamilySuffixes[family];
    const std::size_t size = stem.size() + suffix.size() + tail.size();
    if (size > kRoom) {
      m_long.reserve(size);
      m_long.append(stem).append(suffix).append(tail);
      m_name = m_long;
      return;
    }
    char16_t* out = std::copy(stem.begin(), stem.end(), m_text);
    out = std::copy(suffix.begin(), suffix.end(), out);
    std::copy(tail.begin(), tail.end(), out);
    m_name = std::u16string_view(m_text, size);
  }
  FamilyName(const FamilyName&) = delete;
  FamilyName& operator=(const FamilyName&) = delete;

  operator std::u16string_view() const { return m_name; }

 private:
  static constexpr std::size_t kRoom = 48;
  char16_t m_text[kRoom];
  std::u16string m_long;
  std::u16string_view m_name;
};

#endif
