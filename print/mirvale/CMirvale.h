// The wrapper of the layout-script print and preview control: each
// operation is one property get, property put or method call on the
// control's IDispatch, by DISPID, with the control's types (VT_I2, VT_I4,
// VT_BOOL, VT_BSTR; positions in twips).
//
// String arguments are 8-bit text: paths in UTF-8, other texts in the
// system's ANSI code page; string results come back as ANSI text. A failed
// dispatch throws the class library's dispatch exception
// (COleDispatchException*), which the callers' catch clauses take.
#ifndef CORVANTA_PRINT_CMIRVALE_H
#define CORVANTA_PRINT_CMIRVALE_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "comrt/atl.hpp"

class CMirvale {
 public:
  // The control's class identifier.
  static const CLSID& ControlClsid();

  // Binds the wrapper to a control (null unbinds).
  void Attach(IDispatch* control) { m_control = control; }
  IDispatch* Control() const { return m_control.p; }

  // Page and print settings (twips).
  LONG GetPageSize();
  void SetPageSize(LONG v);
  LONG GetMarginLeft();
  void SetMarginLeft(LONG v);
  LONG GetMarginTop();
  void SetMarginTop(LONG v);
  LONG GetMarginRight();
  void SetMarginRight(LONG v);
  LONG GetMarginBottom();
  void SetMarginBottom(LONG v);
  LONG GetDuplex();
  void SetDuplex(LONG v);
  LONG GetPrintQuality();
  void SetPrintQuality(LONG v);
  LONG GetDefaultSource();
  void SetDefaultSource(LONG v);
  SHORT GetCopies();
  void SetCopies(SHORT v);
  LONG GetCollate();
  void SetCollate(LONG v);
  SHORT GetPrintScale();
  void SetPrintScale(SHORT v);
  LONG GetOrientation();
  void SetOrientation(LONG v);
  LONG GetPageWidth();
  void SetPageWidth(LONG v);
  LONG GetPageHeight();
  void SetPageHeight(LONG v);
  LONG GetPrinterSourceInfo();

  // Printers, by their UTF-8 names.
  SHORT GetPrinterCount();
  std::string GetPrinter(SHORT index);
  BOOL SelectPrinter(const char* device);

  // Script and document state.
  SHORT LoadScriptFile(const char* path);
  // The bytes the last LoadScriptFile read from the file it checked.
  std::string GetScriptBytes();
  SHORT GetStatus();
  SHORT ClearDocument();
  SHORT ResetDocument();
  SHORT ResetEngine();
  void SetInitFlag14(LONG v);
  void SetInitFlag52(BOOL v);
  void SetInitFlag61(SHORT v);
  void SetInitFlag79(BOOL v);
  void SetInitFlag82(BOOL v);
  void SetInitFlag301(BOOL v);
  void SetInitValue303(LONG v);
  SHORT InitSpec304(const char* values);

  // Page building.
  SHORT GetObjectEditMode();
  void SetObjectEditMode(SHORT pass);
  SHORT BeginOutput();
  SHORT EndOutput();
  SHORT NewPage();
  SHORT PrintText(LONG x, LONG y, const char* text);
  SHORT PrintText(LONG x, LONG y, std::u16string_view text);
  SHORT DrawPicture(const char* file, LONG x, LONG y, LONG cx, LONG cy);
  SHORT OutputObjects();
  void RefreshObjects();
  SHORT PlaceSection(const char* name);
  SHORT StoreSection(SHORT mode, const char* name);
  SHORT EndDocument();

  // Output.
  SHORT GetPageCount();
  void SetJobName(const char* name);
  void SetPrintFlag47(LONG v);
  SHORT PrintPages(SHORT first, SHORT last);
  SHORT SavePageEmf(const char* file, SHORT page);

  // Preview.
  void SetPreviewPage(SHORT page);
  void SetPreviewZoom(SHORT zoom);
  void RefreshPreview();
  LONG GetPreviewWindow();

  // Layout objects.
  SHORT GetObjectCount();
  std::string GetObjectName(SHORT index);
  // The same, every character kept, written into `into`; the view is of it.
  std::u16string_view GetObjectNameW(SHORT index, std::u16string& into);
  SHORT RemoveObject(const char* name);
  SHORT SelectObject(const char* name);
  // The same for a name of the document's own text, every character kept.
  SHORT RemoveObject(std::u16string_view name);
  SHORT SelectObject(std::u16string_view name);
  LONG GetObjectLeft();
  LONG GetObjectTop();
  LONG GetObjectX2();
  LONG GetObjectY2();
  std::string GetObjectText();
  // The object's text as the engine holds it, every character kept, written
  // into `into` (whose room serves again); the view is of it.
  std::u16string_view GetObjectTextW(std::u16string& into);
  void SetObjectText(const char* text);
  std::string GetObjectTableText();
  void SetObjectTableText(const char* text);
  std::string GetObjectAttributes1();
  std::string GetObjectAttributes2();
  // The selected object's table text and attributes as the engine holds
  // them, written into `into` (whose room serves again); the view is of it.
  std::u16string_view GetObjectTableTextW(std::u16string& into);
  std::u16string_view GetObjectAttributes1W(std::u16string& into);
  std::u16string_view GetObjectAttributes2W(std::u16string& into);
  SHORT SetObjectText(const char* name, const char* text);
  // A document's text goes to the engine as it is: every character, whatever
  // the ANSI code page holds.
  SHORT SetObjectText(const char* name, std::u16string_view text);
  SHORT SetObjectText(std::u16string_view name, std::u16string_view text);
  SHORT SetObjectAttributes(const char* name, const char* attributes, SHORT which);
  std::string GetObjectAttribute(const char* name, const char* key);
  // The texts as the document holds them, every character kept.
  SHORT ModifyObject(const char* name, LONG v1, LONG v2, LONG v3, LONG v4, std::u16string_view text,
                     std::u16string_view text2, std::u16string_view text3,
                     std::u16string_view text4, LONG kind, LONG option);
  SHORT AdjustObjectX(const char* name, LONG left);
  SHORT AdjustObjectY(const char* name, LONG top);
  void SetGlobalShiftX(LONG v);
  void SetGlobalShiftY(LONG v);

  // Attributes of the drawing state.
  void SetPenWidth(LONG v);
  void SetPenStyle(LONG v);
  void SetObjectBorderStyle(LONG v);
  void SetObjectBorderColor(LONG v);
  void SetObjectBKColor(LONG v);
  void SetObjectAlign(LONG v);
  void SetObjectMarginHorz(LONG v);
  void SetObjectMarginVert(LONG v);
  void SetFontName(LONG v);
  void SetObjectRotation(LONG v);
  void SetLineSpacing(LONG v);
  void SetForeColor(LONG v);
  void SetTextAngle(SHORT v);
  void SetFontSize(SHORT v);
  void SetFontBold(BOOL v);
  void SetFontItalic(BOOL v);
  void SetFontStrikeout(BOOL v);
  void SetFontUnderline(BOOL v);
  void SetTableSep(const char* v);
  void SetObjectFontName(const char* v);

  // Table cells.
  void SetTableValue101(LONG v);
  void SetTableClipBottom(LONG v);
  LONG GetTableValue102();
  void SetTableValue102(LONG v);
  void SetTableText38(const char* text);
  void SetTableText67(const char* text);
  void SetTableText35(const char* text);
  void SetTableText64(const char* text);
  // The same with UTF-16 text, which reaches the control as the 8-bit
  // forms bring it (what the ANSI code page lacks as "?", up to a NUL)
  // without being converted there and back.
  void SetObjectTableText(std::u16string_view text);
  void SetTableText38(std::u16string_view text);
  void SetTableText67(std::u16string_view text);
  void SetTableText35(std::u16string_view text);
  void SetTableText64(std::u16string_view text);

  // Saved object states.
  SHORT SaveObjectState(const char* name, const char* state);
  SHORT ClearSavedObjects();
  SHORT GetSavedObjectCount();
  std::string GetSavedObjectName(SHORT index);
  SHORT RestoreObjectState(const char* name, const char* state);
  SHORT BeginRestorePage();

  // Connects and disconnects a receiver of the error event (DISPID -608).
  void AdviseEvents(IDispatch* sink);
  void UnadviseEvents(IDispatch* sink);

 private:
  // One dispatch call: arguments in call order; the result coerced to
  // `result` (VT_EMPTY: none).
  CComVariant Invoke(DISPID id, WORD flags, VARTYPE result,
                     std::initializer_list<CComVariant> args = {}) {
    return Invoke(id, flags, result, args.begin(), args.size());
  }
  CComVariant Invoke(DISPID id, WORD flags, VARTYPE result, const CComVariant* args,
                     std::size_t count);
  LONG GetLong(DISPID id);
  SHORT GetShort(DISPID id);
  std::string GetString(DISPID id);
  void Put(DISPID id, CComVariant value);
  // A put of a text, and a method of one name (8-bit text), without a
  // string made for the call.
  void PutText(DISPID id, std::u16string_view text);
  SHORT CallWithName(DISPID id, const char* name);
  SHORT CallWithName(DISPID id, std::u16string_view name);
  std::u16string_view GetTextInto(DISPID id, std::u16string& into);
  SHORT Call(DISPID id, std::initializer_list<CComVariant> args = {});
  std::string CallString(DISPID id, std::initializer_list<CComVariant> args);

  CComPtr<IDispatch> m_control;
};

#endif
