// What the invoice form printer uses of the layout-script document base:
// the error state of a job (the first error wins; Reset clears it) and the
// two log hooks. The document base of the layout-script engine has these
// members under the same names and signatures, so the invoice document can
// stand on it instead without a change in the form printer.
#ifndef CORVANTA_PRINT_LAYOUTDOCUMENTBASE_H
#define CORVANTA_PRINT_LAYOUTDOCUMENTBASE_H

#include "common/CBstrEx.h"
#include "comrt/types.h"

class LayoutDocumentBase {
 public:
  LayoutDocumentBase() = default;
  virtual ~LayoutDocumentBase() = default;
  LayoutDocumentBase(const LayoutDocumentBase&) = delete;
  LayoutDocumentBase& operator=(const LayoutDocumentBase&) = delete;

  void Reset() {
    m_dwError = 0;
    m_nErrorLine = -1;
    m_bControlError = 0;
    m_nControlError = 0;
    m_bstrControlError = CBstrEx();
  }
  // The first error of a job wins; later ones are dropped.
  void SetError(DWORD code, int location) {
    if (m_dwError != 0) return;
    m_dwError = code;
    m_nErrorLine = location;
  }

  virtual void LogMessage(const char* text) { (void)text; }
  virtual void LogScriptLine(const char* text) { (void)text; }

  // A Win32 code and the place that recorded it.
  DWORD m_dwError = 0;
  int m_nErrorLine = -1;
  // The control's own error event, when it raised one.
  BOOL m_bControlError = 0;
  SHORT m_nControlError = 0;
  CBstrEx m_bstrControlError;
};

#endif
