// The system calls of one TG detail form against the bare writer's
// (bench/forms_calls.sh runs it under strace -f): the form of N services
// (10 when not given: one page) printed once and the bare writer's PDF of
// its texts drawn once, both untimed and uncounted, so that what a first
// call does once (fonts, caches, the log's opening) stays out; then the
// form once more and the bare writer once more, each between two marker
// calls, access("@forms-calls:form") or access("@forms-calls:bare") before
// and access("@forms-calls:end") after, that the script cuts the trace at.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/FormsRun.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

void Mark(const char* what) {
  const std::string name = std::string("@forms-calls:") + what;
  static_cast<void>(::access(name.c_str(), F_OK));
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10;
  if (n <= 0) {
    std::fprintf(stderr, "usage: forms_calls [SERVICES]\n");
    return 2;
  }
  forms::Environment& env = forms::Env();
  ICorvanta* manager = ManagerTestAccess::New();
  if (manager == nullptr) return 1;
  forms::FillRequest(*ManagerTestAccess::Request(manager), n);
  bool ok = false;
  {
    ManagerPrinting printing(ManagerTestAccess::Context(manager));
    const std::string formPdf = env.dir + "/form.pdf", barePdf = env.dir + "/bare.pdf";
    const std::vector<std::string> files = forms::PrintForm(&printing, formPdf);
    const std::vector<std::vector<forms::TextItem>> texts = forms::CollectTexts(files);
    ok = !files.empty() && forms::DrawBare(texts, barePdf);
    Mark("form");
    ok = !forms::PrintForm(&printing, formPdf).empty() && ok;
    Mark("end");
    Mark("bare");
    ok = forms::DrawBare(texts, barePdf) && ok;
    Mark("end");
  }
  manager->Release();
  std::printf(ok ? "printed\n" : "not printed\n");
  return ok ? 0 : 1;
}
