/*
 * Filters and counts the digits and letters of identifier text, keeping no state between calls.
 * Each switchable check reads its switch first and returns before touching its output. The
 * normalisers then copy the input, empty the output, gather the characters that count and let
 * Conclude pick the gathered text or the copy. ZSR scans for itself, because there the letter must
 * come before the digits; the others gather through CollectDigits.
 */
#include "common/Identifiers.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "common/AsciiText.h"

namespace {

// The decimal digits of text, at most `limit` of them kept; `total` receives
// how many there were in all.
std::u16string CollectDigits(std::u16string_view text, std::size_t limit, std::size_t* total) {
  std::u16string digits;
  std::size_t count = 0;
  for (const char16_t c : text) {
    if (!ascii::IsDigit(c)) continue;
    ++count;
    // Counting goes on past the limit, so NormalizeSsn can refuse 14 digits although only 13 are
    // kept.
    if (digits.size() < limit) digits.push_back(c);
  }
  if (total) *total = count;
  return digits;
}

// The common ending of the normalisers: the normalised form on success, the
// input unchanged on failure.
bool Conclude(bool ok, const CBstrEx& input, std::u16string_view normalised, CBstrEx& out) {
  out = ok ? CBstrEx(normalised) : input;
  return ok;
}

}  // namespace

bool CheckEanParty(const CBstrEx& ean, bool allowUnknown, const IdentifierCheckSwitches& checks) {
  if (!checks.checkEan) return true;
  const std::u16string_view text = ean.View();
  if (allowUnknown && text == u"unknown") return true;
  if (text.size() != 13) return false;
  if (!text.starts_with(u"20") && !text.starts_with(u"76") && !text.starts_with(u"123")) {
    return false;
  }
  for (const char16_t c : text) {
    if (!ascii::IsDigit(c)) return false;
  }
  return true;
}

bool NormalizeZsr(const CBstrEx& zsr, CBstrEx& out, const IdentifierCheckSwitches& checks) {
  if (!checks.checkZsr) return true;
  // Copied before out is emptied, so that zsr and out may be the same object.
  const CBstrEx input(zsr);
  out = CBstrEx();
  std::u16string result;
  bool ok = true;
  for (const char16_t raw : input.View()) {
    const char16_t c = ascii::ToUpper(raw);
    if (ascii::IsUpper(c)) {
      if (!result.empty()) {
        ok = false;
        break;
      }
      result.push_back(c);
    } else if (ascii::IsDigit(c)) {
      // A digit needs the letter before it, and a full result takes no more: "A1234567" stops at
      // the 7 and fails.
      if (result.empty() || result.size() == 7) {
        ok = false;
        break;
      }
      result.push_back(c);
    }
  }
  return Conclude(ok && result.size() == 7, input, result, out);
}

bool NormalizeNif(const CBstrEx& nif, CBstrEx& out, const IdentifierCheckSwitches& checks) {
  if (!checks.checkNif) return true;
  const CBstrEx input(nif);
  out = CBstrEx();
  const std::u16string digits = CollectDigits(input.View(), 7, nullptr);
  // Surplus digits are dropped without failing: "123456789" gives "1234567".
  return Conclude(!digits.empty(), input, digits, out);
}

bool NormalizeSsn(const CBstrEx& ssn, CBstrEx& out, bool strict,
                  const IdentifierCheckSwitches& checks) {
  if (!checks.checkSsn) return true;
  const CBstrEx input(ssn);
  out = CBstrEx();
  std::size_t total = 0;
  const std::u16string digits = CollectDigits(input.View(), 13, &total);
  bool ok = !digits.empty() && digits[0] != u'0' && total <= 13;
  ok = ok && (total == 13 || (!strict && total == 11));
  return Conclude(ok, input, digits, out);
}

bool NormalizeIvgCaseId(const CBstrEx& caseId, CBstrEx& out) {
  const CBstrEx input(caseId);
  out = CBstrEx();
  const std::u16string digits = CollectDigits(input.View(), 14, nullptr);
  const std::size_t n = digits.size();
  // 15 or more digits are cut to 14 and pass, while 11 to 13 fail.
  return Conclude(n == 14 || n == 10 || n == 9 || n == 6, input, digits, out);
}
