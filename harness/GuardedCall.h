// The catch clauses that every action of the program runs under: whatever
// escapes is logged and shown by the common base's exception loggers, with
// the source file and line of the handler. The program writes no log file.
#pragma once

#include <string_view>
#include <utility>

#include "common/CatchSet.h"
#include "comrt/comdef.hpp"
#include "comrt/types.h"

namespace quillet {

// Shows text in a message box with an OK button (standard error in batch
// runs). owner may be 0.
void ShowMessage(HWND owner, std::u16string_view text);

// Throws a COM error for an HRESULT below 0; positive codes pass.
inline HRESULT Check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
  return hr;
}

// Runs body under the common base's full catch set: a caught exception is
// written into the abort info by the exception loggers, with the kind, file,
// line and time lines and the codes the component gives, and the loggers
// show that text in one message box (a line on standard error in batch
// runs). Returns false when an exception was caught.
template <class Body>
bool Guarded(const CatchSite& site, Body&& body) noexcept {
  return RunUnderCatchSet(site, std::forward<Body>(body));
}

}  // namespace quillet

// owner is the window the action runs for; the loggers' box has none.
#define QUILLET_GUARDED(owner, body) \
  ((void)(owner), ::quillet::Guarded(CORVANTA_CATCH_SITE, (body)))
