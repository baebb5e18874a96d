// Rules of the Swiss orange payment slip (ESR): check digits, reference
// numbers, the coding line and the grouping of references for print.
//
// The ESR type is taken as a plain number, as callers also pass values that
// are no EsrType (4, negative and larger values have rules of their own):
// 0 en9to16or27, 1 en9to16or27plus, 2 en5to15, 3 en5to15plus.
#ifndef CORVANTA_COMMON_ESRRULES_H
#define CORVANTA_COMMON_ESRRULES_H

#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

// The Modulo 10 recursive check digit (0-9) over the characters first to last
// (0-based, inclusive) of text; 0 for an empty range (first > last). A
// character that is no decimal digit, or a range that leaves the text, gives
// -1: no check digit exists, so every check built on it fails.
int CalcMod10Recursive(int first, int last, std::string_view text);

// The Modulo 11 check number (0-10) over the characters first to last of
// text, weighting the digits 2 to 7 from the right; other characters are
// skipped, and so is any part of the range outside the text.
int CalcMod11(int first, int last, std::string_view text);

// True when the last character is the Modulo 10 check digit of all before it.
// An empty text, or one with a non-digit, fails.
bool CheckMod10Digit(const CBstrEx& text);

// Checks a reference number by type and length (16 or 27 characters with
// their check digit) and completes a 15- or 26-character number with its check
// digit. Types 2 and 3 accept any reference unchanged. A reference whose
// checked part is not all digits fails.
bool CheckEsrReference(LONG esrType, CBstrEx& reference);

// Whether a type is one of the four the document and the slip know (0-3).
bool EsrTypeKnown(LONG esrType);

// The number of digits a participant number has in a known type's coding
// line (9 for types 0 and 1, 5 for types 2 and 3); 0 for other types.
int EsrParticipantDigits(LONG esrType);

// The digits a reference of a known type has with its check digit, as a
// message inserts them: "16/27" for types 0 and 1 (one of 15 or 26 digits
// is completed), "15" for types 2 and 3.
const char* EsrReferenceDigitsText(LONG esrType);

// Whether a participant number is all digits of its known type's length.
bool EsrParticipantFitsType(LONG esrType, const CBstrEx& participant);

// Whether a reference is all digits of a length its known type takes: 15,
// 16, 26 or 27 for types 0 and 1 (the short ones completed later with their
// check digit), 15 for types 2 and 3.
bool EsrReferenceFitsType(LONG esrType, const CBstrEx& reference);

// The participant number as the document writes it: the five digits for
// types 2 and 3; for types 0 and 1 the nine digits as "01-162-8" (the two
// leading digits, the middle six without their leading zeros, the check
// digit). Empty when the number does not fit the type.
CBstrEx EsrParticipantDocumentForm(LONG esrType, const CBstrEx& participant);

// Whether the coding line of a type can carry a transaction code: an empty
// one (the type's default) or one of decimal digits only; type 3, whose line
// carries none, takes any.
bool EsrTransactionCodeFits(LONG esrType, const CBstrEx& code);

// The largest amount the amount field of a type's coding line holds:
// 9,999,999.99 for type 0, 999,999.99 for type 2; infinity for the types
// whose lines carry no amount.
double EsrLargestAmount(LONG esrType);

// Builds the coding line of the payment slip into line and copies reference
// into referenceOut. An empty prefix takes the type's default transaction
// code. A negative, NaN or infinite amount leaves the line empty (true).
// False, with an empty line, when a Modulo 10 check digit cannot be computed
// over the prefix because it holds a non-digit (the types other than 2 and 3,
// whose lines carry that digit), when a type 2 prefix holds a non-digit, or
// when the amount has more digits than the type's amount field holds (above
// EsrLargestAmount).
bool BuildEsrCodingLine(LONG esrType, double amount, const CBstrEx& reference,
                        const CBstrEx& participant, const CBstrEx& prefix, CBstrEx& line,
                        CBstrEx& referenceOut);

// Blocks of five characters counted from the right, separated by one blank.
CBstrEx FormatEsrReference(const CBstrEx& reference);

// A text of more than 20 characters goes into first (characters 1-14) and
// second (16 to the end, the 15th dropped); a shorter one goes whole into
// first. Both parts start empty.
void SplitEsrReference(const CBstrEx& text, CBstrEx& first, CBstrEx& second);

#endif
