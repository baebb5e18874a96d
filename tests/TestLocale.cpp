// Linked into a test program that is run again under a host's locale: when
// CORVANTA_TEST_LOCALE names one (de_DE.UTF-8), the program sets it for the
// whole process before any test runs, as a host program that follows its
// user's locale does. A locale that is not installed ends the program, so
// that such a run never passes without having tried.
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

const bool g_hostLocale = [] {
  const char* wanted = std::getenv("CORVANTA_TEST_LOCALE");
  if (wanted == nullptr || *wanted == '\0') return false;
  if (std::setlocale(LC_ALL, wanted) == nullptr) {
    std::fprintf(stderr, "the locale %s is not installed (scripts/setup.sh generates it)\n",
                 wanted);
    std::exit(1);
  }
  return true;
}();

}  // namespace
