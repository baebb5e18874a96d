// The layout-script document base: dialog 111 ("Preview") hosting the
// print and preview control as control 201, and the document cycle of one
// layout script on it: choosing and resolving the script and its settings
// file, loading the script, showing a page, releasing the document state,
// the page-file output settings, and the error state in which the first
// error of a job wins (a Win32 code and a location number).
//
// The control is attached (m_spMirvale set) exactly while the document's
// window is open: CreateHidden opens it without showing anything, as the
// print road needs it; DestroyWindow ends it. The dialog itself (Window())
// is made only when something is to be shown on it, a page or the
// preview: a document that only prints never makes one.
#ifndef CORVANTA_PRINT_MIRVALEBASE_H
#define CORVANTA_PRINT_MIRVALEBASE_H

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/CBstrEx.h"
#include "common/CatchSet.h"
#include "comrt/types.h"
#include "print/jobs/PrintVariable.h"
#include "print/mirvale/CDialogLayout.h"
#include "print/mirvale/CMirvale.h"
#include "print/mirvale/ObjectAdjustment.h"
#include "print/mirvale/ObjectAttributes.h"
#include "print/mirvale/ObjectInfo.h"
#include "print/mirvale/ObjectModification.h"
#include "print/mirvale/TableInfo.h"
#include "print/printers/PrinterDocument.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// A pending web-stamp picture: object name and picture path, and the
// rectangle in twips.
struct WebStamp {
  CBstrEx bstrName;
  CBstrEx bstrPath;
  LONG left = 0, top = 0, width = 0, height = 0;
};

// The printer side of the document (the printer settings, dialogs and
// switches, the error state) is its PrinterDocument base.
class MirvaleBase : public PrinterDocument {
  class DialogWindow;
  // The dialog once made: the first member, so that it goes after all the
  // others (whatever they hold of its widgets), as a base class would.
  std::unique_ptr<DialogWindow> m_window;

 public:
  // Location numbers of the error state.
  enum Location : int {
    kLocPathTooLong = 856,
    kLocFilterTooLong = 866,
    kLocDialogFailed = 894,
    kLocNoPath = 911,
    kLocSameExtension = 948,
    kLocResolveCatch = 956,
    kLocResolve = 958,
    kLocStoreCatch = 980,
    kLocStore = 982,
    kLocShowPageNoControl = 2325,
    kLocShowPageCatch = 2342,
    kLocShowPage = 2344,
    kLocCleanDocNoControl = 2373,
    kLocCleanDocCatch = 2382,
    kLocCleanDoc = 2384,
    kLocScriptNotLoaded = 5323,
  };
  static constexpr int kMaxPasses = 12;
  static constexpr const char* kSourceStamp = "Thu Jul 23 15:03:09 2009";
  // The catch site of a place in the document base's files, as their log
  // lines name it.
  static CatchSite CatchSiteAt(int location) {
    return CatchSite{kSourceStamp, "MirvaleBase", location};
  }

  explicit MirvaleBase(QWidget* parent = nullptr);
  ~MirvaleBase() override;

  void Reset();
  BOOL DefineDocument(const char* layoutPath, BOOL choose, LONG documentOption,
                      const char* defaultExtension, const char* iniExtension, const char* iniPath,
                      LONG timestamp, LONG number);
  BOOL IsCancelled() const { return m_bCancelled; }
  // Throws int(-1) after setting the error state when the script is not loaded.
  void LoadScript(const std::u16string& scriptPath);
  BOOL ShowPage(SHORT page, SHORT zoom);
  BOOL CleanDoc();
  void SetEmfOutput(uint8_t noPrint, const std::u16string& prefix);
  static std::string FileStatusText(const char* path);

  // The dialog window: made hidden (the control attached, nothing shown),
  // and ended.
  BOOL CreateHidden();
  void DestroyWindow();
  BOOL HasWindow() const { return m_bWindow; }
  // Dialog 111 ("Preview"), made at the first call; a document that only
  // prints never makes it.
  QDialog& Window();
  // The dialog when it was made, else null.
  QDialog* MadeWindow() const;

  // The first error wins; later ones are dropped.
  void SetError(DWORD code, int location) override;

  // Hooks of the derived classes.
  void LogMessage(const char* text) override;
  virtual void LogScriptLine(const char* text);
  virtual BOOL OnPrepareDocument(CMirvale* engine, LONG option);
  // Puts the values of row rowNumber (0: the first) into the variable list
  // (a PrintVariableList) and answers nonzero; 0 when no row is left.
  virtual BOOL OnTableRow(BOOL firstFetchOnPage, LONG rowNumber, void* variables);

  // ---- Layout objects, attributes and the web stamp (MirvaleObjects.cpp) --------------
  // Placeholders: "{NAME}" takes the value of NAME (the first entry of that
  // name), "{{" is a literal "{". Answers the number of placeholders
  // replaced; *pageFlag (when given) is set when "{$PAGE}" stays unfilled.
  // The first two characters of remove are taken out of every value.
  int ReplVars(const CBstrEx& text, CBstrEx& result, const PrintVariableList& variables,
               int* pageFlag = nullptr, const CBstrEx& remove = CBstrEx());
  // The entry a placeholder takes: the first of its name.
  virtual const PrintVariable* FindPlaceholder(const PrintVariableList& variables,
                                               std::u16string_view name) const;
  // The text without its lines whose placeholders are all known and empty
  // (a line without placeholders stays).
  std::u16string DropEmptyLines(std::u16string_view text, const PrintVariableList& variables) const;
  // The same, true only when a line went: kept then holds what stays.
  bool LeaveOutEmptyLines(std::u16string_view text, const PrintVariableList& variables,
                          std::u16string& kept) const;
  void ReplaceVariables(CMirvale* control, std::vector<CBstrEx>& pageObjects,
                        const PrintVariableList& variables);
  BOOL ReadObjectInfo(CMirvale* control, const CBstrEx& name, ObjectInfo& info);
  // The lowest bottom of the current pass's wrapped text boxes that begin
  // above `above`: a box's declared height, or without one the height of
  // its text; 0 without any.
  LONG WrappedTextBottom(CMirvale* control, LONG above);
  void GetObjectInfoArray(CMirvale* control, const std::vector<CBstrEx>& names,
                          std::vector<ObjectInfo>& infos);
  void SetPageObjectInfoArray(CMirvale* control, const std::vector<ObjectInfo>& infos, LONG page);
  void GetTableInfo(CMirvale* control, const CBstrEx& table, TableInfo& info);
  void GetTableBounds(CMirvale* control, const CBstrEx& table, LONG& top, LONG& bottom);
  static void SetTableBounds(LONG top, LONG bottom, TableInfo& info);
  // Draws the rows from rowNumber on, whole, with the header on top of the
  // page. 1: no rows left; 0: the page is full and rowNumber is the row
  // that did not fit, whose values stay in the list (pass rowPending on
  // the next page). A row that opens the page and does not fit its area
  // moves to the next page when that page's empty area (laterArea, its
  // height) is higher; only a row that no later area holds better is drawn
  // clipped to this one.
  BOOL DrawTable(CMirvale* control, const TableInfo& table, LONG& rowNumber,
                 PrintVariableList* variables, BOOL rowPending, LONG laterArea = 0);
  void SaveCurrentObjectPage(CMirvale* control);
  void RestoreCurrentObjectPage(CMirvale* control);
  // The process-wide separator pair ("|" and ";" at start): a one-character
  // value replaces the first, a longer one both; empty changes nothing.
  static std::u16string TableSeparators(const CBstrEx& value);
  static std::u16string_view SeparatorPrefix(std::u16string_view text, std::u16string_view pair);
  void GetObjectAttributes(const CBstrEx& attributes, ObjectAttributes& out);
  void GetObjectAttributes(std::u16string_view attributes, ObjectAttributes& out);
  static void ApplyObjectAttributes(CMirvale* control, const ObjectAttributes& attributes);
  // "RGB(r,g,b)" with parts 0..255 as the control's colour; any other text
  // is black (0).
  static LONG ParseColor(const CBstrEx& text);
  BOOL ModifyObjects(CMirvale* control, const std::vector<ObjectModification>& changes,
                     SHORT firstPass, SHORT lastPass);
  void SetWebStamp(CMirvale* control, const CBstrEx& name);
  void FlushWebStamp(CMirvale* control);
  static constexpr LONG kWebStampWidth = 4195;   // twips
  static constexpr LONG kWebStampHeight = 1984;  // twips
  static constexpr int kLocModifyObjectsCatch = 4278;
  static constexpr int kLocModifyObjects = 4280;

  // ---- The print run (MirvalePrintRun.cpp) --------------------------------------------
  // Prints the document without showing it: the hidden dialog, then
  // InitializeDoc, PrepareDoc and PrintDoc, and CleanDoc. Negative copies
  // keep the settings file's.
  BOOL PrintDocument(SHORT firstPage, SHORT lastPage, SHORT copies);
  BOOL InitializeDoc();
  BOOL PrepareDoc(SHORT& pageCount, BOOL preview);
  BOOL PrintDoc(SHORT firstPage, SHORT lastPage, SHORT copies, BOOL printFlag);
  // The printer of the run: reads the printer record of this computer from
  // the settings file, falls back to the default printer (for a preview
  // also when the record's printer is not installed) and applies the
  // record to the control, filling m_printerSwitch.
  virtual BOOL PreparePrinter(BOOL preview);
  // The object adjustments of the settings file, for all passes.
  virtual BOOL ApplyObjectAdjustments();
  // The printer switch of the print road (m_printerSwitch): this process's
  // default printer and its paper source switched to the switch record's
  // for the time of the print, and the undo, which answers whether the
  // source it replaced was the new one.
  virtual void SwitchPrinter();
  virtual BOOL RestorePrinter();
  // The pages on the control's printer, refused before anything is sent
  // when that printer is stopped or accepts no jobs (a stopped queue would
  // keep the job without a word), recorded at `location` with its cause; a
  // print the engine fails gets its cause noted for the report. 1 printed,
  // 0 failed in the engine (its error event tells), -1 refused.
  int PrintPagesOnPrinter(SHORT first, SHORT last, int location);
  // Every page of the document as a page file under the job's prefix;
  // false when there is no private folder for them.
  bool SavePageFiles(SHORT pageCount);
  enum PrintRunLocation : int {
    kLocPrintCreate = 1231,
    kLocPrintNoControl = 1238,
    kLocPrintCatch = 1317,
    kLocPrint = 1319,
    kLocInitNoControl = 2061,
    kLocInitCatch = 2091,
    kLocInit = 2093,
    kLocPrepareNoControl = 2131,
    kLocPrepareNoScript = 2142,
    kLocPrepareNoPrinter = 2161,
    kLocPrepareLayout = 2200,
    kLocPrepareCatch = 2210,
    kLocPrepare = 2212,
    kLocPrintDocNoControl = 2255,
    kLocPrintDocNotReady = 2270,
    kLocPrintDocCatch = 2292,
    kLocPrintDoc = 2295,
  };

  // ---- The document's settings and what its runs left ---------------------------------
  // The language of the preview and of the printer dialogs.
  int Language() const { return m_eLanguage; }
  void SetLanguage(int language) { m_eLanguage = language; }
  // The preview's buttons (the engine mode of the call) and how the last
  // preview ended (1 closed or accepted, 0 postponed, -1 quit).
  int PreviewButtons() const { return m_nPreviewButtons; }
  void SetPreviewButtons(int buttons) { m_nPreviewButtons = buttons; }
  int PreviewResult() const { return m_nPreviewResult; }
  // The settings file of the document.
  const CBstrEx& IniPath() const { return m_bstrIniPath; }
  // The page files written since SetEmfOutput; Take hands them to the
  // caller, who then owns them, and leaves none.
  const std::vector<CBstrEx>& PageFiles() const { return m_emfFiles; }
  std::vector<CBstrEx> TakePageFiles() {
    std::vector<CBstrEx> files;
    files.swap(m_emfFiles);
    return files;
  }
  // The print jobs sent to paper, and those the print server took without
  // an answer, since SetEmfOutput.
  int PaperJobs() const { return m_nPaperJobs; }
  int UnansweredJobs() const { return m_nUnansweredJobs; }
  // The number of the control's last error event, and why the last attempt
  // to create the control failed (S_OK while none did).
  SHORT ControlError() const { return m_nControlError; }
  HRESULT ControlCreateResult() const { return m_hrControlCreate; }

  // The printer dialogs speak the document's language, as the preview does.
  int DialogLanguage() const override { return m_eLanguage; }

  // ---- The preview: dialog 111 run modally (MirvaleBasePreview.cpp) ---------
  // Runs the preview; m_nPreviewResult then says how it ended (1 closed or
  // accepted, 0 postponed, -1 quit).
  BOOL PreviewDocument(SHORT first, SHORT last);
  // The modal run: m_bInModal is set while it lasts; -1 on an exception.
  int DoModal();
  // The preparation the preview shares with the print run: the document's
  // start values, then the document laid out for the preview with its page
  // count: the print run's InitializeDoc and PrepareDoc, with the printer
  // steps of a preview.
  virtual BOOL InitializePreviewDocument();
  virtual BOOL PreparePreviewDocument(SHORT& pageCount);
  // Prints pages from the preview, on the printer and tray of the printer
  // switch whenever one is set.
  virtual BOOL PrintPreviewPages(SHORT from, SHORT to);

  // ---- Object adjustment per printer (MirvaleBaseAdjustment.cpp) ---------
  BOOL RunObjectAdjustment();
  BOOL SetObjectAdjustments(BOOL& cancelled);
  BOOL AdjustmentProfile(std::vector<ObjectAdjustment>& list, const char* path, BOOL bRead);
  BOOL AdjustObjects(CMirvale* control, const std::vector<ObjectAdjustment>& list, SHORT first,
                     SHORT last);

  // The library of the print and preview control.
  static constexpr const char* kControlLibrary = "libLayoutEngine.so";

 protected:
  // The dialog's start-up: attaches the control; a hidden window needs no more.
  virtual BOOL OnInitDialog();
  // The system open-file dialog: 1 chosen (path set), 0 cancelled, -1 failed.
  virtual int RunOpenFileDialog(const std::string& startPath, const std::string& filterName,
                                const std::string& extension, std::string& chosen);
  // The control raised its error event.
  void OnControlError(SHORT number, const std::u16string& description);
  // Makes the window with the control attached; modal or hidden.
  BOOL CreateDialogWindow(BOOL modal);

  // The preview's handlers (MirvaleBasePreview.cpp).
  BOOL OnInitPreview();
  void BuildPreviewControls();
  void OnNextPage();
  void OnPreviousPage();
  void OnRefresh();
  void OnPostpone();
  void OnQuit();
  void OnPrint();
  void OnZoomSelChange();
  void OnPageOrZoomKillFocus();
  void UpdatePreview(bool forced, bool fromList);
  void ExchangePageAndZoom(bool read, bool* taken = nullptr);
  bool ExchangePrintRange(bool read);
  void FillZoomList();
  // The dialog's ending (Enter, Escape, the close box, button 1), its
  // resizing, and what the modal run's filter on the application passes
  // to it: true when the event was taken.
  void accept();
  void reject();
  void OnResize();
  bool FilterEvent(QObject* watched, QEvent* event);

 private:
  friend struct FormTestAccess;

  BOOL CreateControl();
  void ReleaseControl();
  // The preview surface (control 201) with the control's page view in it,
  // made when a page is first shown: a document that only prints has none.
  bool HostPreviewSurface();

  // ---- The members of the document (see the class comment) ---------------------------
  CMirvale m_mirvale;
  BOOL m_bInModal = 0;
  SHORT m_nPage = 0, m_nPageCount = 0, m_nZoom = 0, m_nPrintFrom = 0, m_nPrintTo = 0;
  CMirvale* m_spMirvale = nullptr;
  BOOL m_bControlError = 0;
  SHORT m_nControlError = 0;
  CBstrEx m_bstrControlError;
  int m_nPreviewResult = 1;
  int m_nPreviewButtons = 0;
  int m_eLanguage = 1;
  uint8_t m_bNot43Screen = 0;
  CBstrEx m_bstrJobName;
  CBstrEx m_bstrScriptPath;
  CBstrEx m_bstrIniPath;
  LONG m_lDocumentOption = 0;
  int m_sizeMin[2] = {0, 0};
  WebStamp m_webStamp;
  std::vector<CBstrEx> m_emfFiles;
  CBstrEx m_bstrEmfPrefix;
  // The print jobs this document sent to paper since SetEmfOutput: what a
  // later failure of the call must name as printed.
  int m_nPaperJobs = 0;
  // The print jobs the print server took without an answer since
  // SetEmfOutput: they may be on paper.
  int m_nUnansweredJobs = 0;
  // The default printer that SwitchPrinter replaced, for RestorePrinter.
  std::string m_strKeptDefaultPrinter;

  CDialogLayout m_layout;
  // Why the last attempt to create the control failed (S_OK while none did).
  HRESULT m_hrControlCreate = S_OK;

  BOOL m_bWindow = 0;
  // The parent the dialog is made for.
  QWidget* m_pParentWidget = nullptr;
  QScrollArea* m_host = nullptr;  // control 201: the preview surface
  CComPtr<IDispatch> m_control;
  IDispatch* m_pSink = nullptr;

  // The preview's controls, made by its first modal start-up.
  struct PreviewControls {
    QLabel* status = nullptr;
    QLineEdit *page = nullptr, *pageCount = nullptr, *printFrom = nullptr, *printTo = nullptr;
    QComboBox* zoom = nullptr;
    QPushButton *ok = nullptr, *print = nullptr, *quit = nullptr, *postpone = nullptr;
    QLabel* pageLabel = nullptr;
    QPushButton* refresh = nullptr;
  } m_preview;
};

#endif
