// The catch clauses that every action of the program runs under: whatever
// escapes is shown in one message box, with the source file and line of the
// handler. The program writes no log file.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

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

// Builds the report of a caught exception: "<file>(<line>): <what>".
std::u16string ExceptionReport(const char* file, int line, std::u16string_view what);
std::u16string ComErrorText(const _com_error& error);

// Runs body under the five clauses, in the order the program has always
// used: framework exceptions (none exist here), translated structured
// exceptions (std::exception stands for them), COM errors, memory
// exhaustion, anything else. Returns false when an exception was reported.
template <class Body>
bool Guarded(HWND owner, const char* file, int line, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const _com_error& e) {
    ShowMessage(owner, ExceptionReport(file, line, ComErrorText(e)));
  } catch (const std::bad_alloc&) {
    ShowMessage(owner, ExceptionReport(file, line, u"out of memory"));
  } catch (const std::exception& e) {
    std::u16string what;
    for (const char* p = e.what(); *p; ++p)
      what += static_cast<char16_t>(static_cast<unsigned char>(*p));
    ShowMessage(owner, ExceptionReport(file, line, what));
  } catch (...) {
    ShowMessage(owner, ExceptionReport(file, line, u"unidentified exception"));
  }
  return false;
}

}  // namespace quillet

#define QUILLET_GUARDED(owner, body) ::quillet::Guarded((owner), __FILE__, __LINE__, (body))
