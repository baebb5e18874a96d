// The ESR coding line in the four pieces that the ESR-patched summary
// layout prints as ESR_LINE1 to ESR_LINE4, for printers that need the line
// in parts: the amount part with its ">", the reference without its last 13
// digits, the last 13 digits (fewer for a shorter reference) with the "+",
// and what follows the "+" (the blank, the participant number and ">").
// Also the names of the layout objects that print the line, whole or in
// pieces: the patch writes the piece objects by them, and every copy of a
// form blanks every one of them, as a paying office reads that line alone.
#ifndef CORVANTA_PRINT_ESRLINEPARTS_H
#define CORVANTA_PRINT_ESRLINEPARTS_H

#include <array>
#include <cstddef>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

struct EsrLineParts {
  static constexpr std::size_t kPieceCount = 4;
  // The whole line's object of the forms and the variable it prints.
  static constexpr std::u16string_view kLineObject = u"ESR_CODINGLINE";
  static constexpr std::u16string_view kLineVariable = u"ESR_LINE";
  // The patched layout's object of each piece and the variable it prints.
  static constexpr std::array<std::u16string_view, kPieceCount> kPieceObjects = {
      u"ESR_CODINGLINE1", u"ESR_CODINGLINE2", u"ESR_CODINGLINE3", u"ESR_CODINGLINE4"};
  static constexpr std::array<std::u16string_view, kPieceCount> kPieceVariables = {
      u"ESR_LINE1", u"ESR_LINE2", u"ESR_LINE3", u"ESR_LINE4"};
  // Every object that prints the line in one form or another: what a copy
  // blanks.
  static constexpr std::array<std::u16string_view, kPieceCount + 1> kLineObjects = [] {
    std::array<std::u16string_view, kPieceCount + 1> all{kLineObject};
    for (std::size_t i = 0; i < kPieceCount; ++i) all[i + 1] = kPieceObjects[i];
    return all;
  }();

  CBstrEx line1;
  CBstrEx line2;
  CBstrEx line3;
  CBstrEx line4;

  // The piece of an index below kPieceCount.
  const CBstrEx& Piece(std::size_t index) const;

  // A line without a ">" followed later by a "+" goes whole into line1.
  static EsrLineParts Split(const CBstrEx& codingLine);

  // Whether the slip of an ESR type prints its line in pieces under the
  // patch: only the line of type 0 (9-digit participant, 16- or 27-digit
  // reference) is split. The patch and the slip's fill both ask this, so a
  // layout is patched only for a line that fills its pieces; every other
  // type prints the whole line from the unpatched layout.
  static bool PrintsInPieces(LONG esrType);
};

#endif
