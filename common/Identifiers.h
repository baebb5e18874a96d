// Format rules of the identifiers an invoice carries: EAN party numbers, ZSR,
// NIF and social security numbers, and IVG case ids.
//
// The normalising functions share one pattern: the output is emptied first;
// on success it receives the normalised form and the answer is true; on
// failure it receives the input unchanged and the answer is false.
//
// The EAN, ZSR, NIF and SSN checks can be switched off per manager. A check
// that is off answers true and leaves its output untouched, so a caller that
// starts from an empty output gets no number.
#ifndef CORVANTA_COMMON_IDENTIFIERS_H
#define CORVANTA_COMMON_IDENTIFIERS_H

#include "common/CBstrEx.h"

// Which of the switchable checks are on; all are on unless a manager says
// otherwise.
struct IdentifierCheckSwitches {
  bool checkEan = true;
  bool checkZsr = true;
  bool checkSsn = true;
  bool checkNif = true;
};

// 13 decimal digits beginning with 20, 76 or 123; with allowUnknown the exact
// text "unknown" passes too.
bool CheckEanParty(const CBstrEx& ean, bool allowUnknown, const IdentifierCheckSwitches& checks);

// One letter followed by six digits, blanks, dots and hyphens dropped, the
// letter upper-cased: "a 123.456" becomes "A123456".
bool NormalizeZsr(const CBstrEx& zsr, CBstrEx& out, const IdentifierCheckSwitches& checks);

// The first seven decimal digits; at least one is needed.
bool NormalizeNif(const CBstrEx& nif, CBstrEx& out, const IdentifierCheckSwitches& checks);

// The decimal digits: 13 (or, unless strict, 11) of them, the first not 0.
bool NormalizeSsn(const CBstrEx& ssn, CBstrEx& out, bool strict,
                  const IdentifierCheckSwitches& checks);

// The first 14 decimal digits; 14, 10, 9 or 6 of them pass. Always checked.
bool NormalizeIvgCaseId(const CBstrEx& caseId, CBstrEx& out);

#endif
