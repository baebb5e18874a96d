// The names of the per-family sums of the invoice form: a stem, the
// family's suffix (cantonal, laboratory, drug, MiGeL, physiotherapy,
// unclassified, in the order of sums::Family) and a tail, as in
// "INVOICE_CHARGE_LAB_OBLIGATION".
#ifndef CORVANTA_PRINT_FAMILYNAMES_H
#define CORVANTA_PRINT_FAMILYNAMES_H

#include <string_view>

#include "model/SumLayout.h"
#include "print/invoice/JoinedName.h"

inline constexpr const char16_t* kFamilySuffixes[sums::kFamilyCount] = {
    u"CANTONAL", u"LAB", u"DRUG", u"MIGEL", u"PHYSIO", u"UNCLASSIFIED",
};

// One such name, put together where it is used.
inline JoinedName FamilyName(std::u16string_view stem, std::size_t family,
                             std::u16string_view tail) {
  return JoinedName({stem, kFamilySuffixes[family], tail});
}

#endif
