// Where finalisation keeps the 36 per-family sums of a request (m_sums):
// the Tarmed amounts (technical, medical, total), the same three over the
// obligatory records, then per other family in the order of Family the
// amounts, the obligatory amounts, the tax points and the factors, with the
// Tarmed tax points and factors before them. The result object, the writer
// and the loader read the sums by these positions.
#ifndef CORVANTA_MODEL_SUMLAYOUT_H
#define CORVANTA_MODEL_SUMLAYOUT_H

#include <cstddef>

namespace sums {

enum Family : std::size_t { kCantonal, kLab, kDrug, kMigel, kPhysio, kUnclassified, kFamilyCount };

inline constexpr std::size_t kTarmedAmountTT = 0, kTarmedAmountMT = 1, kTarmedAmount = 2;
// The three Tarmed amounts over the obligatory records.
inline constexpr std::size_t kTarmedObligatoryTT = 3, kTarmedObligatoryMT = 4,
                             kTarmedObligatory = 5;
inline constexpr std::size_t kFamilyAmount = 6, kFamilyObligatory = 12;
inline constexpr std::size_t kTarmedPointsTT = 18, kTarmedPointsMT = 19;
inline constexpr std::size_t kTarmedObligatoryPointsTT = 20, kTarmedObligatoryPointsMT = 21;
inline constexpr std::size_t kFamilyPoints = 22;
inline constexpr std::size_t kTarmedFactorTT = 28, kTarmedFactorMT = 29;
inline constexpr std::size_t kFamilyFactor = 30;
inline constexpr std::size_t kCount = kFamilyFactor + kFamilyCount;

}  // namespace sums

#endif
