// The printer side of a layout-script document: the printer settings of
// its print job, kept per computer in the job's settings file; the printer
// dialogs; the default printer and paper source switches of this process;
// and handing the settings to the print engine control.
//
// The settings file holds one printer section per computer (named after
// the computer, else [PrinterSetup]) and the common section [PrinterSetup].
// A computer whose printer is gone takes [PrinterSetup], else the section
// of another computer whose printer is installed here too (the same share
// or network port), else no printer.
//
// The document keeps an error state in which the first error wins: a
// system error code and the location number of the failing place.
#ifndef CORVANTA_PRINT_PRINTERDOCUMENT_H
#define CORVANTA_PRINT_PRINTERDOCUMENT_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/AsciiText.h"
#include "common/CatchSet.h"
#include "comrt/printers.hpp"
#include "comrt/types.h"
#include "comrt/win32.h"
#include "print/printers/JobSettings.h"
#include "print/printers/PrinterSettings.h"
#include "print/printers/PrinterSwitch.h"

class QWidget;

// Whether the printer system knows a printer of that name.
BOOL PrinterExists(const char* name);
// The default printer of this process; empty when there is none.
std::string GetMSDefaultPrinter();
// Replaces the target section with the source section, when the source
// fits 1024 bytes; equal names copy nothing.
BOOL CopyProfileSection(const char* iniPath, const char* source, const char* target);
// Text from a printer or object name may become a section, key or value
// of a settings file only without CR, LF and "]".
bool IsSafeProfileText(const char* text);

// What the report of an error with a cause says of its reason, worded in
// the caller's language when the report is made: a print server that does
// not answer and why, or an errno (the cause's second insert).
struct CauseDetail {
  comrt::ServerFault server;
  int error = 0;
  // The cause's message says why itself: no system reason is added after
  // it (a layout refused as another user's is no lack of permission).
  bool complete = false;
  // A folder on the way that other users may write into (UTF-8), when
  // that is the reason and no errno is.
  std::string othersMayWrite;
};

class PrinterDocument {
 public:
  enum Location : int {
    kLocSetupNoIni = 1062,
    kLocPageSetupBlocks = 1598,
    kLocPageSetupFailed = 1637,
    kLocPageSetupName = 1657,
    kLocPrintSetupBlocks = 1721,
    kLocPrintSetupFailed = 1761,
    kLocPrintSetupName = 1781,
    kLocMiscNoIni = 3531,
    kLocProfileNoIni = 3602,
    kLocProfileName = 3615,
    kLocProfileWriteName = 3675,
    kLocProfileWriteFirstKey = 3682,  // 3682 to 3761, one per key
    kLocReadName = 5101,
    kLocResolveName = 5119,
    kLocUnknownPrinter = 5390,
    kLocPrtAttrCatch = 5554,
    kLocPrtAttr = 5557,
  };
  static constexpr const char* kCommonSection = "PrinterSetup";
  static constexpr DWORD kErrorInvalidName = 123;
  static constexpr DWORD kErrorInvalidPrinterName = 1801;
  static constexpr DWORD kErrorDispatch = 1003;

  virtual ~PrinterDocument() = default;

  // The first error wins; later ones are dropped.
  virtual void SetError(DWORD code, int location);
  // An error with what a practice user is told about it: a message of the
  // string table (print/jobs/PrintMessages.h) and its insert, which the report
  // gives in place of the error code's Windows text. Only the first error
  // keeps a cause. The detail's errno is the message's second insert; a
  // print server's fault follows the cause in parentheses.
  void SetErrorWithCause(DWORD code, int location, UINT message, const std::string& insert,
                         const CauseDetail& detail = {});
  // The cause of the error that is about to be recorded by a caller.
  void NoteCause(UINT message, const std::string& insert, const CauseDetail& detail = {});
  // The cause in a language (LanguageType); empty when there is none.
  std::u16string CauseText(int language) const;
  // What a practice user is told of the recorded error: the cause in the
  // language with, in parentheses, why the print server does not answer
  // or the cause of a system error code the profile functions gave
  // (print/printers/SystemCause.h), none for a code of this road's own; codeText
  // (the error code's own text) alone without a cause.
  std::u16string ReportText(int language, std::u16string_view codeText) const;
  // Why a printer cannot print, as such a message (0 when it can): no
  // print server, no printer at all, no default printer (for the empty
  // name), the printer removed, stopped or not accepting jobs. `name`
  // receives the printer the answer is about, `server` (when given) why a
  // print server could not be reached.
  static UINT DiagnosePrinter(const std::string& printer, std::string& name,
                              comrt::ServerFault* server = nullptr);
  // The printer a direct print of a job with this settings file takes, as
  // PreparePrinter chooses it: this computer's record, else the default
  // printer; empty when there is neither.
  std::string JobPrinter(const char* iniPath);
  // One line of the document's log; the base drops it.
  virtual void LogMessage(const char* text);

  // ---- Printer dialogs ----------------------------------------------------------------
  // Shows the page-setup dialog (kind 0) or the print-setup dialog (any
  // other kind) for the record, or with returnDefault fills it from the
  // default printer without showing anything. A cancel answers true with
  // *cancelled set and the record unchanged.
  BOOL RunPrinterDialog(PrinterSettings& record, BOOL* cancelled, BOOL returnDefault, int kind);
  // `prepared` holds the record's settings for the dialog, or is null.
  BOOL RunPageSetupDialog(PrinterSettings& record, const JobSettings* prepared, BOOL returnDefault,
                          BOOL* cancelled);
  BOOL RunPrintSetupDialog(PrinterSettings& record, const JobSettings* prepared, BOOL returnDefault,
                           BOOL* cancelled);

  // ---- Default printer and paper source of this process -------------------------------
  BOOL SetMSDefaultPrinter(const char* name);
  BOOL SetPrinterDevice(const char* name, SHORT newSource, SHORT* oldSource);

  // [Miscellaneous] ShowProgress and PrintFromPreview: TRUE in any case
  // sets a switch, any other value clears it, none leaves it.
  BOOL ReadMiscellaneousSettings(const char* iniPath);

  // ---- The printer per computer -------------------------------------------------------
  // The short host name, whole (the same rule as the layout variants').
  virtual std::string GetComputerNameText();
  // The computer's section: its name, else [PrinterSetup].
  std::string ComputerSection();
  // read 1: from the settings file into the record; 0: the record into it.
  BOOL PrinterSettingsProfile(PrinterSettings& record, const char* iniPath, BOOL read);
  BOOL ReadDeviceName(const char* iniPath, const char* section, DWORD size, char* buffer);
  BOOL ResolveDeviceName(const char* iniPath, const char* section, DWORD size, char* buffer);
  BOOL WriteDeviceName(const char* iniPath, const char* section, const char* name);
  void WritePrinterDetails(const char* iniPath, const char* name, const char* section);
  std::string FindMatchingPrinter(const char* iniPath, const char* section);
  BOOL MatchPrinterSection(const char* iniPath, const char* section,
                           const comrt::PrinterInfo& printer);
  // Read, dialog, and written back only after OK.
  BOOL PrinterSetup(BOOL returnDefault, const char* iniPath);

  // ---- The print engine control (CMirvale, or a test's stand-in) ----------------------
  template <class Control>
  BOOL SetMirvalePrtAttr(Control* control, PrinterSettings& record);
  template <class Control>
  BOOL SetMirvalePrinter(Control* control, const char* name);

  // The record keeps the orientation as 0 portrait and 1 landscape, the
  // engine control as 1 portrait and 2 landscape; this is the one place
  // that turns the one into the other.
  static constexpr LONG EngineOrientation(LONG recordOrientation) {
    return recordOrientation == 1 ? 2 : 1;
  }

  // Whether no printer at all is installed (a print server that only
  // writes PDF files).
  static bool NoPrinterInstalled();

  QWidget* m_hParent = nullptr;
  DWORD m_dwError = 0;
  int m_nErrorLine = -1;
  BOOL m_bCancelled = 0;
  int m_nPrinterDialogKind = 1;
  BOOL m_bShowProgress = 0;
  BOOL m_bPrintFromPreview = 1;
  uint8_t m_bNoPrint = 0;
  UINT m_nCauseMessage = 0;
  std::string m_strCauseInsert;
  CauseDetail m_causeDetail;
  PrinterSwitch m_printerSwitch{};

 protected:
  // The dialog itself, on the job's settings: 1 confirmed, 0 cancelled,
  // -1 not shown (no printer to choose).
  virtual int ShowPrinterDialog(JobSettings& job, bool pageSetup);
  // The language the printer dialog speaks (LanguageType; 0 English).
  virtual int DialogLanguage() const { return 0; }
  void Log(const char* label, const char* value);
  void Log(const char* label, long value);

 private:
  BOOL RunSetupDialog(PrinterSettings& record, const JobSettings* prepared, BOOL returnDefault,
                      BOOL* cancelled, bool pageSetup);
};

// ---- The control road -----------------------------------------------------------------

// Runs a call whose failure only changes the road: false when it threw.
template <class Call>
bool IgnoringFailure(Call&& call) noexcept {
  try {
    call();
    return true;
  } catch (CException* e) {
    if (e) e->Delete();
  } catch (...) {
  }
  return false;
}

template <class Control>
BOOL PrinterDocument::SetMirvalePrinter(Control* control, const char* name) {
  const std::string wanted = name ? name : "";
  Log("SetMirvalePrinter default", control->GetPrinter(0).c_str());
  std::string found;
  for (SHORT i = 1; i <= control->GetPrinterCount(); ++i) {
    const std::string listed = control->GetPrinter(i);
    if (ascii::EqualNoCase(listed, wanted)) {
      found = listed;
      break;
    }
    Log(("SetMirvalePrinter - getprinter strDeviceName=" + listed).c_str(), long(i));
  }
  if (!found.empty()) {
    const BOOL ok = control->SelectPrinter(found.c_str()) == 1;
    Log(("SetMirvalePrinter set: strDeviceName=" + found).c_str(), long(ok));
    if (ok) return TRUE;
  }
  const BOOL ok = control->SelectPrinter(wanted.c_str()) == 1;
  Log(("ERR - SetMirvalePrinter begin: strDeviceName=" + wanted).c_str(), long(ok));
  return ok;
}

template <class Control>
BOOL PrinterDocument::SetMirvalePrtAttr(Control* control, PrinterSettings& r) {
  Log("SetMirvalePrtAttr: begin", r.DeviceName);
  PrinterSwitch& sw = m_printerSwitch;
  DWORD error = 0;
  const bool ran = RunUnderCatchSet(CatchSite{__TIMESTAMP__, __FILE__, kLocPrtAttrCatch}, [&] {
    // A print that sends nothing to paper selects no printer: it needs
    // only the settings, and no print server is asked.
    if (!sw.bForceMSPrint && !comrt::PrintServerIsUnused() &&
        !SetMirvalePrinter(control, r.DeviceName)) {
      control->SelectPrinter("");
      if (!PrinterExists(r.DeviceName)) {
        // A server without printers may still write PDF files.
        if (m_bNoPrint && !r.DeviceName[0] && NoPrinterInstalled()) {
          Log("SetMirvalePrtAttr: no printer installed, printing turned off", "PDF_NOPRINT");
        } else {
          Log("ERR SetMirvalePrtAttr: PrinterExist", "ERROR_INVALID_PRINTER_NAME");
          std::string name;
          CauseDetail detail;
          const UINT cause = DiagnosePrinter(r.DeviceName, name, &detail.server);
          SetErrorWithCause(kErrorInvalidPrinterName, kLocUnknownPrinter, cause, name, detail);
          error = kErrorInvalidPrinterName;
          return;
        }
      } else {
        sw.bForceMSPrint = 1;
      }
    }
    Log("SetMirvalePrtAttr: bForceMSPrint", long(sw.bForceMSPrint));

    const SHORT source = SHORT(r.DefaultSource & 0xFFFF);
    BOOL setSource = 1;
    if (source < 0 || source > 15) {
      if (!IgnoringFailure([&] { control->GetPrinterSourceInfo(); })) setSource = 0;
    }
    if (sw.bForceMSPrint) setSource = 0;
    Log("SetMirvalePrtAttr: bSetMirvaleSource", long(setSource));

    if (!setSource) {
      IgnoringFailure([&] { control->SetDefaultSource(0); });
      sw.bNewDefaultSource = 1;
      sw.NewSource = sw.OldSource = source;
      std::snprintf(sw.DeviceName, sizeof sw.DeviceName, "%s", r.DeviceName);
      Log("SetMirvalePrtAttr: Microsoft for printing = printer name", sw.DeviceName);
      Log("SetMirvalePrtAttr: Microsoft for printing = default source", long(source));
      return;
    }

    const LONG engineSource = source == 14 ? 12 : source == 15 ? 13 : source;
    control->SetDefaultSource(engineSource);
    control->SetOrientation(EngineOrientation(r.Orientation));
    control->SetPageSize(r.PageSize);
    // A paper of its own size needs the size; a standard paper brings its own.
    if (r.PageSize == kCustomPaper) {
      control->SetPageHeight(r.PageHeight);
      control->SetPageWidth(r.PageWidth);
    }
    control->SetMarginLeft(r.MarginLeft);
    control->SetMarginRight(r.MarginRight);
    control->SetMarginTop(r.MarginTop);
    control->SetMarginBottom(r.MarginBottom);
    control->SetCopies(r.Copies);
    control->SetCollate(r.Collate);
    control->SetDuplex(r.Duplex);
    control->SetPrintQuality(r.PrintQuality);
    control->SetPrintScale(r.PrintScale);
    sw.DeviceName[0] = '\0';
    sw.bNewDefaultSource = 0;
    sw.NewSource = 0;
    sw.OldSource = 0;

    Log("!!in SetMirvalePrtAttr Settings - GetPrinter", control->GetPrinter(0).c_str());
    auto check = [&](const char* property, long expected, long actual) {
      char value[64];
      std::snprintf(value, sizeof value, "%s(set/get) %ld/%ld", expected == actual ? "OK" : "ERR",
                    expected, actual);
      Log((std::string("!!in SetMirvalePrtAttr Settings - Get") + property).c_str(), value);
    };
    check("DefaultSource", engineSource, control->GetDefaultSource());
    check("Orientation", EngineOrientation(r.Orientation), control->GetOrientation());
    check("PageSize", r.PageSize, control->GetPageSize());
    check("PageHeight", r.PageHeight, control->GetPageHeight());
    check("PageWidth", r.PageWidth, control->GetPageWidth());
    check("MarginLeft", r.MarginLeft, control->GetMarginLeft());
    check("MarginRight", r.MarginRight, control->GetMarginRight());
    check("MarginTop", r.MarginTop, control->GetMarginTop());
    check("MarginBottom", r.MarginBottom, control->GetMarginBottom());
    check("Copies", SHORT(r.Copies), SHORT(control->GetCopies()));
    check("Collate", r.Collate, control->GetCollate());
    check("Duplex", r.Duplex, control->GetDuplex());
    check("PrintQuality", r.PrintQuality, control->GetPrintQuality());
    check("PrintScale", SHORT(r.PrintScale), SHORT(control->GetPrintScale()));
  });
  if (!ran) error = kErrorDispatch;
  if (error != 0) {
    Log("ERR SetMirvalePrtAttr:dwError!=ERROR_SUCCESS", long(error));
    SetError(error, kLocPrtAttr);
    return FALSE;
  }
  Log("SetMirvalePrtAttr: end", "OK");
  return TRUE;
}

#endif
