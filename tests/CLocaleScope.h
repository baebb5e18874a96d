// While alive, the thread reads and writes numbers in the "C" locale,
// whatever the process's locale is: for a test's own checks with libxml2's
// schema layer, which reads xs:double values with sscanf and would refuse
// "0.5" under a decimal-comma locale as the component's own calls would.
#pragma once

#include <locale.h>

namespace corvanta_test {

class CLocaleScope {
 public:
  CLocaleScope() : saved_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(saved_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t saved_;
};

}  // namespace corvanta_test
