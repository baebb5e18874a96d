// The frame of every COM method of the component:
//
//   HRESULT CAddress::put_Name(BSTR bstrName) {
//     ComMethodFrame frame;                       // start time, abort info cleared
//     frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
//       ...                                       // rule violation: hr = m_pLog->SetAbortInfo(...)
//       hr = S_OK;
//     });
//     return frame.Finish(nullptr, [this](HRESULT c) { return ReportError(c); }, m_pLog, m_lTask,
//                         [&] { return comrt::format_utf8("%d\tIAddress\tput_Name\t%ls", frame.hr,
//                                                    bstrName); });
//   }
//
// The body runs under the full catch set; after a caught exception the
// result keeps the value it had when the exception came (E_FAIL when the
// body had set none). Finish sets the status (true only for 0), reports a
// negative result as COM error info (E_FAIL and the abort text) and writes
// the trace entry while the object's log is on. (The component's described
// methods take the trace text from their description: model/MethodTrace.h.)
#ifndef CORVANTA_COMMON_COMMETHODFRAME_H
#define CORVANTA_COMMON_COMMETHODFRAME_H

#include <ctime>
#include <string>

#include "common/CatchSet.h"
#include "common/InvoiceBase.h"
#include "comrt/com.h"
#include "comrt/types.h"

// The error reporter behind each COM class's ReportError: a code of 0
// becomes GetAbortHResult, and E_FAIL when that is not negative; the
// thread's error info gets the interface IID as its GUID, the ProgID
// registered for the CLSID as its source (none when there is none) and the
// joined abort text as its description. Returns the code.
HRESULT ReportAbortError(HRESULT code, REFIID iid, REFCLSID clsid);

// The GetAbortInfo method of every interface: the joined abort text while
// lastCode is not 0 (S_OK, status true), else an empty text (S_FALSE,
// status false). It leaves the abort info as it is. An exception stores its
// code in lastCode only; the result is then E_FAIL with status false and
// report(E_FAIL) sets the error info. Null out-parameters give E_POINTER.
template <class Report>
HRESULT GetAbortInfoFramed(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus, Report&& report);

class ComMethodFrame {
 public:
  enum class Entry { ClearAbortInfo, KeepAbortInfo };

  // The library's module state needs no switch on this platform; the frame
  // takes the start time and clears the abort info (unless told to keep
  // it, for the few plain getters that must not).
  explicit ComMethodFrame(Entry entry = Entry::ClearAbortInfo) : start(std::time(nullptr)) {
    if (entry == Entry::ClearAbortInfo) ClearAbortInfo();
  }

  // Runs body(hr) under the full catch set; a method may run several
  // bodies, each with the place of its own clause. True when the body ran
  // to its end. A body that ran out of memory ends with E_OUTOFMEMORY: the
  // caller learns why even when no abort text could be written any more.
  template <class Body>
  bool Run(const CatchSite& site, Body&& body) {
    return RunUnderCatchSetNotingMemory(site, hr, [&] { body(hr); });
  }

  // Status, error info; returns the result code.
  template <class Report>
  HRESULT Finish(VARIANT_BOOL* pbStatus, Report&& report) {
    if (pbStatus) *pbStatus = hr == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    if (hr < 0) RunUnderShortCatchSet([&] { report(E_FAIL); });
    return hr;
  }

  // The same and then the trace entry: trace() builds the TAB-separated
  // trace text and is called only when log is set and logging is on.
  template <class Report, class Trace>
  HRESULT Finish(VARIANT_BOOL* pbStatus, Report&& report, InvoiceBase* log, const LONG& taskValue,
                 Trace&& trace) {
    Finish(pbStatus, report);
    if (log != nullptr && log->m_bLogging)
      RunUnderShortCatchSet([&] { log->TraceCall(std::string(trace()), start, taskValue); });
    return hr;
  }

  HRESULT hr = E_FAIL;
  const time_t start;
};

// ---- Implementation ------------------------------------------------------------

// Hands the current abort text out as a new BSTR (empty when there is none).
bool CopyAbortTextOut(BSTR* pbstrAbort);

template <class Report>
HRESULT GetAbortInfoFramed(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus, Report&& report) {
  if (pbstrAbort == nullptr || pbStatus == nullptr) return E_POINTER;
  *pbstrAbort = nullptr;
  *pbStatus = VARIANT_FALSE;
  HRESULT hr = E_FAIL;
  const bool ran = RunUnderShortCatchSet([&] {
    const bool hasText = CopyAbortTextOut(pbstrAbort);
    hr = hasText ? S_OK : S_FALSE;
    *pbStatus = hasText ? VARIANT_TRUE : VARIANT_FALSE;
  });
  if (!ran) {
    hr = E_FAIL;
    *pbStatus = VARIANT_FALSE;
    RunUnderShortCatchSet([&] { report(E_FAIL); });
  }
  return hr;
}

#endif
