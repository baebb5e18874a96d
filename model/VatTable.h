// The VAT summary of an invoice: one entry per rate, kept in ascending
// order of the rate by finalisation.
#ifndef CORVANTA_MODEL_VATTABLE_H
#define CORVANTA_MODEL_VATTABLE_H

#include <cstddef>
#include <vector>

struct VatEntry {
  // A fraction (0.076 for 7.6 %).
  double dRate = 0.0;
  // Sum of the shares at this rate, each rounded to the Rappen.
  double dVat = 0.0;
  // Sum of the amounts at this rate, VAT included.
  double dAmount = 0.0;
};

struct VatTable {
  using CompareFunction = int (*)(const VatEntry& a, const VatEntry& b);

  std::vector<VatEntry> entries;
  // Set at the first insertion.
  CompareFunction pfnCompare = nullptr;

  // Inserts count copies of entry where a binary search with pfnCompare
  // places it (before the first entry it does not follow when none compares
  // equal, at an equal one otherwise) and returns that index. Without a
  // compare function the copies go to the end.
  size_t InsertSorted(const VatEntry& entry, size_t count);

  // No entries and the storage given back.
  void RemoveAll() {
    entries.clear();
    entries.shrink_to_fit();
  }
};

#endif
