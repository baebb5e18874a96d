/*
 * Cuts a coding line at its first ">" and first "+" into four pieces that, joined in order, give
 * the whole line again, and hands them out by index. A separate test on the slip type tells
 * callers whether to print the pieces at all.
 */
#include "print/jobs/EsrLineParts.h"

#include <algorithm>
#include <string_view>

#include "Corvanta400.h"

namespace {

constexpr bool AllNamed(const auto& names) {
  for (const std::u16string_view name : names)
    if (name.empty()) return false;
  return true;
}
// A name left out of either array would be an empty view and stops the build here.
static_assert(AllNamed(EsrLineParts::kPieceObjects) && AllNamed(EsrLineParts::kPieceVariables),
              "every piece has its object and its variable");

}  // namespace

const CBstrEx& EsrLineParts::Piece(std::size_t index) const {
  const std::array<const CBstrEx*, kPieceCount> pieces = {&line1, &line2, &line3, &line4};
  return *pieces.at(index);
}

EsrLineParts EsrLineParts::Split(const CBstrEx& codingLine) {
  // The printed coding line's last reference block.
  constexpr std::size_t kLastBlockDigits = 13;
  const std::u16string_view line = codingLine.View();
  EsrLineParts parts{CBstrEx(u""), CBstrEx(u""), CBstrEx(u""), CBstrEx(u"")};
  const std::size_t amountEnd = line.find(u'>');
  const std::size_t plus = line.find(u'+');
  if (amountEnd == std::u16string_view::npos || plus == std::u16string_view::npos ||
      plus < amountEnd) {
    parts.line1 = CBstrEx(line);
    return parts;
  }
  const std::u16string_view reference = line.substr(amountEnd + 1, plus - amountEnd - 1);
  // A 27-digit reference gives head 14, so line2 takes 14 digits and line3 the last 13 plus the
  // "+"; with 13 digits or fewer head is 0 and line2 stays empty.
  const std::size_t head = reference.size() - std::min(kLastBlockDigits, reference.size());
  parts.line1 = CBstrEx(line.substr(0, amountEnd + 1));
  parts.line2 = CBstrEx(reference.substr(0, head));
  parts.line3 = CBstrEx(line.substr(amountEnd + 1 + head, plus - amountEnd - head));
  parts.line4 = CBstrEx(line.substr(plus + 1));
  return parts;
}

bool EsrLineParts::PrintsInPieces(LONG esrType) { return esrType == en9to16or27; }
