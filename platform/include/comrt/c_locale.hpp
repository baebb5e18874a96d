// While a CLocaleScope is alive, the calling thread reads and writes
// numbers in the "C" locale, whatever the process's locale is (one a host
// set, or Qt's application object): for C library code that formats or
// parses numbers with the locale, such as libxml2's schema layer, which
// reads xs:double values with sscanf. The process's locale and other
// threads are left as they are.
#pragma once

#include <locale.h>

#include "comrt/comdef.hpp"

namespace comrt {

class CLocaleScope {
 public:
  CLocaleScope() : saved_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(saved_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t CLocale() {
    // Made once and kept for the process; the "C" locale always exists.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) _com_issue_error(E_OUTOFMEMORY);
    return c;
  }
  locale_t saved_;
};

}  // namespace comrt
