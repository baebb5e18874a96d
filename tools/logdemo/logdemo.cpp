// logdemo --folder <folder>
//
// Writes the session log "Corvanta400.log.txt" into the folder as the
// component does: two invoice-base objects, traced COM calls (one of them
// failing with an exception) and a multi-line abort text. Used to check the
// log's form by hand and in the tests.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/AbortInfo.h"
#include "common/ComMethodFrame.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "common/SEH_Exception.h"
#include "comrt/format.hpp"

namespace {

int Usage() {
  std::fputs("usage: logdemo --folder <folder>\n", stderr);
  return 2;
}

// One traced method of the manager's interface.
HRESULT Call(InvoiceBase& log, const char* method, const std::string& argument, bool fail) {
  const LONG task = 0;
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    if (fail) throw SEH_Exception(0xC0000094u);
    hr = S_OK;
  });
  return frame.Finish(
      nullptr, [](HRESULT code) { return code; }, &log, task,
      [&] { return comrt::format("%d\tICorvanta\t%s\t%s", frame.hr, method, argument); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--folder") != 0) return Usage();
  SetModuleFolder(argv[2]);
  InstallSeTranslator(0, 0);

  InvoiceBase first;
  {
    InvoiceBase second;
    Call(first, "put_ModuleLanguage", "2", false);
    Call(second, "put_Modus", "<test & \"quotes\" 'and' more>", false);
    Call(first, "get_CreateMDInvoiceRequest", std::string(1500, 'x') + "\t400\t0", false);
    Call(second, "Send", "####\tline one\r\nline two -- end", true);
    // The exception's lines, one abort text of several lines.
    first.LogMessage(GetAbortText(), AbortInfo::lastCode);
    second.SetAbortInfo(1, 113, "-1", "first line\nsecond line <--> third");
    first.SetAbortInfoText(CBstrEx(u"mailbox says:\r\n  -- no connection --\r\n"), 0x201);
  }
  first.LogText("<!-- raw line of the print road -->\n");
  return 0;
}
