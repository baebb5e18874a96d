// The layout-script document of one invoice form, as far as the form
// printer fills it: the variable map whose entries replace the {NAME}
// placeholders of the layout script. The page layout on the engine joins it
// with its own issue.
//
// The map is an ordered list of (name, value) pairs with unique names,
// compared exactly; setting a name again removes its pair and appends the
// new one, so the map's order is the order of the last settings.
#ifndef CORVANTA_PRINT_CINVOICEPRINTDLG_H
#define CORVANTA_PRINT_CINVOICEPRINTDLG_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comrt/types.h"
#include "print/MirvaleBase.h"

class CInvoicePrintDlg : public MirvaleBase {
 public:
  using Variable = std::pair<std::u16string, std::u16string>;

  CInvoicePrintDlg(HWND hParent, BOOL bShowProgress);
  ~CInvoicePrintDlg() override;

  // Resets the document base (its error state among it) and stores the
  // parent window and the show-progress switch there; the map stays as it
  // is.
  void Init(HWND hParent, BOOL bShowProgress);

  // 1, or 0 when the map cannot grow (the pair being replaced is then gone).
  virtual int SetVariable(std::u16string_view name, std::u16string_view value);
  // The value of a name; null when the map has none.
  const std::u16string* FindVariable(std::u16string_view name) const;
  const std::vector<Variable>& Variables() const { return m_variables; }
  void ClearVariables() { m_variables.clear(); }

 private:
  std::vector<Variable> m_variables;
};

#endif
