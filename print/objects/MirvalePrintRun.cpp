// The print road of the document base and the document cycle it shares
// with the preview: InitializeDoc (start values and the preview switches),
// PrepareDoc (printer, script, adjustments, the page layout), PrintDoc
// (the page range to the printer, every page to a page file) and
// PrintDocument, which runs them on the hidden dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/profile.h"
#include "print/jobs/PrintMessages.h"
#include "print/jobs/PrintTempFolder.h"
#include "print/mirvale/CPrintProgressDlg.h"
#include "print/mirvale/MirvaleBase.h"

namespace {

constexpr DWORD kErrInvalidHandle = 6;
constexpr DWORD kErrInvalidData = 13;
constexpr DWORD kErrNotReady = 21;
constexpr DWORD kErrControl = 63;
constexpr DWORD kErrBadPath = 123;
constexpr DWORD kErrCanNotComplete = 1003;
constexpr DWORD kErrNoPrinter = 1801;
constexpr SHORT kMaxPages = 32767;
// The control's error events for a refused print folder: a symlink, or
// another user's; the event's text is the folder.
constexpr SHORT kControlFolderLink = 5;
constexpr SHORT kControlFolderOthers = 6;
// The control's error event for a job's document that cannot be made in
// the print folder (the folder itself or the file in it); its text is
// "<errno> <folder>".
constexpr SHORT kControlFolderNotMade = 7;
// The control's error event for a job the print server took without an
// answer; its text is the server.
constexpr SHORT kControlJobUnanswered = 8;
// The control's error event for a folder on the way to the print folder
// that other users may write into; its text is "<length> <folder>", the
// folder refused being the first <length> bytes of the folder named.
constexpr SHORT kControlFolderOthersMayWrite = 9;

struct FolderFailure {
  int error = 0;
  std::string folder;
  static FolderFailure Parse(const std::string& text) {
    FolderFailure f;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && f.error < 100000)
      f.error = f.error * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == ' ') ++i;
    f.folder = text.substr(i);
    return f;
  }
};

std::u16string U16(const CBstrEx& s) {
  return s.IsNull() ? std::u16string() : std::u16string(s.c_str(), std::size_t(s.Length()));
}

// Where the page files go: a prefix without a folder names files in the
// process's own temporary folder; empty when there is none (never the
// working folder).
std::string PageFilePrefix(const CBstrEx& prefix) {
  const std::string utf8 = prefix.ToUtf8();
  if (utf8.find('/') != std::string::npos) return utf8;
  const std::string folder = PrintTempFolder::Path();
  return folder.empty() ? std::string() : folder + utf8;
}

// Removes an old page file of that name: the name itself (unlink removes
// a symlink, never what it points at, and never a folder).
void RemoveOldPageFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

BOOL MirvaleBase::PreparePrinter(BOOL preview) {
  const std::string ini = m_bstrIniPath.ToUtf8();
  const char* iniPath = m_bstrIniPath.IsNull() ? nullptr : ini.c_str();
  PrinterSettings record;
  InitPrinterSettings(record);
  if (!PrinterSettingsProfile(record, iniPath, 1)) return 0;
  // Without a printer of its own the job takes the default printer; a
  // preview also when its printer is not installed here.
  const bool paperless = comrt::PrintServerIsUnused();
  if (!record.DeviceName[0] || (preview && !paperless && !PrinterExists(record.DeviceName))) {
    InitPrinterSettings(record);
    // A server without any printer still writes page files: a job that
    // prints no paper goes on with the record's A4 values and no printer.
    const bool withoutPrinter = m_bNoPrint && NoPrinterInstalled();
    if (!withoutPrinter && !RunPrinterDialog(record, &m_bCancelled, 1, m_nPrinterDialogKind)) {
      SetError(kErrNoPrinter, kLocPrepareNoPrinter);
      return 0;
    }
  }
  LogMessage(comrt::format("%s: %d", "before SetMirvalePrtAttr: preview", int(preview)).c_str());
  if (!SetMirvalePrtAttr(m_spMirvale, record)) {
    LogMessage("ERR after SetMirvalePrtAttr: ERR");
    return 0;
  }
  LogMessage("after SetMirvalePrtAttr: OK");
  return 1;
}

BOOL MirvaleBase::ApplyObjectAdjustments() {
  std::vector<ObjectAdjustment> adjustments;
  const std::string ini = m_bstrIniPath.ToUtf8();
  if (!AdjustmentProfile(adjustments, ini.c_str(), 1)) return 0;
  return AdjustObjects(m_spMirvale, adjustments, -1, -1);
}

void MirvaleBase::SwitchPrinter() {
  PrinterSwitch& sw = m_printerSwitch;
  m_strKeptDefaultPrinter = GetMSDefaultPrinter();
  LogMessage(
      comrt::format("%s: %s", "PrintDocument: GetMSDefaultPrinter", m_strKeptDefaultPrinter.c_str())
          .c_str());
  SetMSDefaultPrinter(sw.DeviceName);
  SetPrinterDevice(sw.DeviceName, sw.NewSource, &sw.OldSource);
}

BOOL MirvaleBase::RestorePrinter() {
  PrinterSwitch& sw = m_printerSwitch;
  if (!m_strKeptDefaultPrinter.empty()) SetMSDefaultPrinter(m_strKeptDefaultPrinter.c_str());
  m_strKeptDefaultPrinter.clear();
  SHORT replaced = sw.OldSource;
  SetPrinterDevice(sw.DeviceName, sw.OldSource, &replaced);
  return replaced == sw.NewSource;
}

BOOL MirvaleBase::InitializeDoc() {
  if (!m_spMirvale) {
    SetError(kErrInvalidHandle, kLocInitNoControl);
    return 0;
  }
  BOOL read = 0;
  const bool done = RunUnderCatchSet(CatchSiteAt(kLocInitCatch), [&] {
    m_bControlError = 0;
    m_nControlError = 0;
    m_bstrControlError = CBstrEx();
    CMirvale& mv = *m_spMirvale;
    mv.SetInitFlag301(FALSE);
    mv.SetInitFlag79(FALSE);
    mv.SetInitFlag82(TRUE);
    mv.SetInitFlag52(TRUE);
    mv.SetInitValue303(0);
    mv.InitSpec304("0,0,0,0,0");
    mv.SetInitFlag61(0);
    mv.SetInitFlag14(1);
    mv.ClearDocument();
    read = ReadMiscellaneousSettings(m_bstrIniPath.IsNull() ? nullptr
                                                            : m_bstrIniPath.ToUtf8().c_str());
  });
  if (!done || !read) {
    SetError(kErrCanNotComplete, kLocInit);
    return 0;
  }
  return 1;
}

BOOL MirvaleBase::PrepareDoc(SHORT& pageCount, BOOL preview) {
  pageCount = 0;
  if (!m_spMirvale) {
    SetError(kErrInvalidHandle, kLocPrepareNoControl);
    return 0;
  }
  if (m_bstrScriptPath.IsEmpty()) {
    SetError(kErrBadPath, kLocPrepareNoScript);
    return 0;
  }
  BOOL answer = 0;
  const bool done = RunUnderCatchSet(CatchSiteAt(kLocPrepareCatch), [&] {
    LogMessage("in PrepareDoc: ");
    if (!PreparePrinter(preview)) return;
    LoadScript(U16(m_bstrScriptPath));
    if (!ApplyObjectAdjustments()) return;
    LogMessage(
        comrt::format("%s: %d", "before OnPrepareDocument", int(m_spMirvale->GetStatus())).c_str());
    if (!OnPrepareDocument(m_spMirvale, m_lDocumentOption)) {
      SetError(kErrInvalidData, kLocPrepareLayout);
      LogMessage("ERR after OnPrepareDocument: ERR=ERROR_INVALID_DATA");
      return;
    }
    pageCount = m_spMirvale->GetPageCount();
    // At the control's page limit the rest of the document was dropped
    // (the control says so with its error event): not a document to print.
    if (pageCount >= kMaxPages && m_bControlError) {
      SetError(kErrInvalidData, kLocPrepareLayout);
      LogMessage("ERR after OnPrepareDocument: ERR=ERROR_INVALID_DATA");
      pageCount = 0;
      return;
    }
    LogMessage("after OnPrepareDocument: OK");
    answer = 1;
  });
  if (!done) {
    SetError(kErrCanNotComplete, kLocPrepare);
    return 0;
  }
  return answer;
}

int MirvaleBase::PrintPagesOnPrinter(SHORT first, SHORT last, int location) {
  using namespace print_message;
  CMirvale& mv = *m_spMirvale;
  std::string name;
  CauseDetail detail;
  const UINT cause = DiagnosePrinter(mv.GetPrinter(0), name, &detail.server);
  // Only a printer that is there and would keep or refuse the job stops it
  // here; any other trouble shows when the engine prints, and is told then.
  if (cause == kPrinterStopped || cause == kPrinterNotAccepting || cause == kPrintServerSilent) {
    LogMessage(comrt::format("%s: %s", "ERR PrintDoc: printer not ready", name.c_str()).c_str());
    SetErrorWithCause(kErrNotReady, location, cause, name, detail);
    return -1;
  }
  if (mv.PrintPages(first, last) != 0) {
    ++m_nPaperJobs;
    return 1;
  }
  // The control refused this user's print folder, or could not make the
  // job's document in it: that says it all.
  if (m_bControlError &&
      (m_nControlError == kControlFolderLink || m_nControlError == kControlFolderOthers)) {
    NoteCause(m_nControlError == kControlFolderLink ? kPrintFolderIsLink : kPrintFolderOfOtherUser,
              m_bstrControlError.ToUtf8());
    return 0;
  }
  if (m_bControlError && m_nControlError == kControlFolderNotMade) {
    const FolderFailure failure = FolderFailure::Parse(m_bstrControlError.ToUtf8());
    NoteCause(kPrintFolderNotMade, failure.folder, CauseDetail{{}, failure.error, false, {}});
    return 0;
  }
  if (m_bControlError && m_nControlError == kControlFolderOthersMayWrite) {
    // The same parse: the number is the length of the folder refused.
    const FolderFailure failure = FolderFailure::Parse(m_bstrControlError.ToUtf8());
    const std::size_t length = std::min(std::size_t(failure.error), failure.folder.size());
    NoteCause(kPrintFolderNotMade, failure.folder,
              CauseDetail{
                  {}, 0, false, failure.folder.substr(0, length > 0 ? length : std::string::npos)});
    return 0;
  }
  // Taken without an answer: the job may be on paper, and is not to be
  // told as refused or as nothing printed.
  if (m_bControlError && m_nControlError == kControlJobUnanswered) {
    ++m_nUnansweredJobs;
    NoteCause(kPrintServerSilentAfterJobs, m_bstrControlError.ToUtf8());
    return 0;
  }
  std::string now;
  CauseDetail said;
  const UINT after = DiagnosePrinter(name, now, &said.server);
  // The answer names what it is about: the printer, or the print server
  // that does not answer.
  NoteCause(after != 0 ? after : kPrinterRefused, after != 0 ? now : name, said);
  return 0;
}

bool MirvaleBase::SavePageFiles(SHORT count) {
  if (m_bstrEmfPrefix.IsEmpty()) return true;
  CMirvale& mv = *m_spMirvale;
  const std::string folder = PageFilePrefix(m_bstrEmfPrefix);
  if (folder.empty()) {
    LogMessage("ERR PrintDoc: no private folder for the page files");
    return false;
  }
  const std::string prefix = folder + m_bstrJobName.ToUtf8();
  // Every page file written is listed, to be drawn and removed: the list
  // and the name take their memory before the file is written.
  if (count > 0) m_emfFiles.reserve(m_emfFiles.size() + std::size_t(count));
  for (SHORT page = 1; page <= count && page > 0; ++page) {
    const std::string file = prefix + std::to_string(page) + ".emf";
    CBstrEx listed = CBstrEx::FromUtf8(file);
    RemoveOldPageFile(file);
    mv.SavePageEmf(file.c_str(), page);
    m_emfFiles.push_back(std::move(listed));
  }
  return true;
}

BOOL MirvaleBase::PrintDoc(SHORT firstPage, SHORT lastPage, SHORT copies, BOOL printFlag) {
  if (!m_spMirvale) {
    LogMessage("ERR PrintDoc (m_spMirvale == NULL: ERROR_INVALID_HANDLE");
    SetError(kErrInvalidHandle, kLocPrintDocNoControl);
    return 0;
  }
  bool noFolder = false;
  bool refused = false;
  const bool done = RunUnderCatchSet(CatchSiteAt(kLocPrintDocCatch), [&] {
    CMirvale& mv = *m_spMirvale;
    const SHORT count = mv.GetPageCount();
    if (firstPage < 1) firstPage = 1;
    if (lastPage < 1 || lastPage > count) lastPage = count;
    const std::string job = comrt::to_ansi(U16(m_bstrJobName));
    if (!m_bNoPrint) {
      mv.SetJobName(job.c_str());
      if (copies >= 0) mv.SetCopies(copies);
      mv.SetPrintFlag47(printFlag ? 1 : 0);
      // A printer that cannot print gets no job, and the job no PDF.
      const int printed = PrintPagesOnPrinter(firstPage, lastPage, kLocPrintDocNotReady);
      if (printed < 0) {
        refused = true;
        return;
      }
      LogMessage(comrt::format("%s: %d", "STATUS PrintDoc result", printed).c_str());
    } else {
      LogMessage("printing turned off by PDF_NOPRINT");
    }
    if (!SavePageFiles(count)) noFolder = true;
  });
  if (refused) return 0;
  if (!done) {
    LogMessage(
        comrt::format("%s: %d", "ERR PrintDoc dwError!=ERROR_SUCCESS", int(kErrCanNotComplete))
            .c_str());
    SetError(kErrCanNotComplete, kLocPrintDoc);
    return 0;
  }
  if (noFolder) {
    SetError(kErrBadPath, kLocPrintDoc);
    return 0;
  }
  return 1;
}

BOOL MirvaleBase::PrintDocument(SHORT firstPage, SHORT lastPage, SHORT copies) {
  BOOL result = 0;
  m_bCancelled = 0;
  m_printerSwitch.bNewDefaultSource = 0;
  DWORD code = 0;
  bool switched = false;
  bool noControl = false;
  const bool ran = RunUnderCatchSet(CatchSiteAt(kLocPrintCatch), [&] {
    LogMessage("start PrintDocument: ");
    if (!m_spMirvale) {
      if (!CreateHidden()) {
        LogMessage("ERR PrintDocument CREATE: ERR=ERROR_INVALID_HANDLE");
        SetError(kErrInvalidHandle, kLocPrintCreate);
        m_spMirvale = nullptr;
        noControl = true;
        return;
      }
      if (!m_spMirvale) {
        SetError(kErrInvalidHandle, kLocPrintNoControl);
        LogMessage("ERR PrintDocument m_spMirvale == NULL: ERR=ERROR_INVALID_HANDLE");
        noControl = true;
        return;
      }
    }
    LogMessage("PrintDocument: before InitializeDoc: ");
    if (!InitializeDoc()) {
      LogMessage("ERR PrintDocument: InitializeDoc: ERR");
      return;
    }
    LogMessage("PrintDocument: InitializeDoc: OK");
    std::unique_ptr<CPrintProgressDlg> progress;
    if (m_bShowProgress) {
      progress = std::make_unique<CPrintProgressDlg>();
      progress->Create(m_hParent);
      progress->SetText(u"Preparing...\r\n");
    }
    LogMessage("PrintDocument: befor PrepareDoc: ");
    SHORT pages = 0;
    if (!PrepareDoc(pages, 0)) {
      LogMessage("ERR PrintDocument: PrepareDoc: ERR");
      return;
    }
    LogMessage("PrintDocument: PrepareDoc: OK");
    if (pages <= 0) {
      result = 1;
      return;
    }
    if (progress) progress->SetText(u"Printing...\r\n");
    CMirvale& mv = *m_spMirvale;
    if (!m_printerSwitch.bNewDefaultSource && !m_printerSwitch.bForceMSPrint) {
      const auto log = [&](const char* name, long value) {
        LogMessage(comrt::format("%s: %d",
                                 (std::string("!!before PrintDoc Settings - ") + name).c_str(),
                                 int(value))
                       .c_str());
      };
      log("GetDefaultSource", mv.GetDefaultSource());
      log("GetOrientation", mv.GetOrientation());
      log("GetPageSize", mv.GetPageSize());
      log("GetPageHeight", mv.GetPageHeight());
      log("GetPageWidth", mv.GetPageWidth());
      log("GetMarginLeft", mv.GetMarginLeft());
      log("GetMarginRight", mv.GetMarginRight());
      log("GetMarginTop", mv.GetMarginTop());
      log("GetMarginBottom", mv.GetMarginBottom());
      log("GetCopies", mv.GetCopies());
      log("GetCollate", mv.GetCollate());
      log("GetDuplex", mv.GetDuplex());
      log("GetPrintQuality", mv.GetPrintQuality());
      log("GetPrintScale", mv.GetPrintScale());
    } else {
      LogMessage(comrt::format("%s: %d", "MSPRINT!! PrintDocument: bNewDefaultSouce",
                               int(m_printerSwitch.bNewDefaultSource))
                     .c_str());
      SwitchPrinter();
      switched = true;
    }
    LogMessage("PrintDocument: before PrintDoc: ");
    result = PrintDoc(firstPage, lastPage, copies, 0);
    LogMessage(comrt::format("%s: %d", "PrintDocument: after PrintDoc", int(result)).c_str());
  });
  if (noControl) return 0;
  if (!ran) code = kErrCanNotComplete;
  if (m_bControlError) {
    m_bControlError = 0;
    code = kErrControl;
  }
  if (code != 0) {
    SetError(code, kLocPrint);
    LogMessage(comrt::format("%s: %d", "ERR PrintDocument: CATCH_AND_LOGE", int(code)).c_str());
    result = 0;
  }
  LogMessage(
      comrt::format("%s: %d", "PrintDocument: reset real default printer", int(result)).c_str());
  if (switched) {
    BOOL replacedNew = 0;
    RunUnderCatchSet(CatchSiteAt(kLocPrintCatch), [&] { replacedNew = RestorePrinter(); });
    LogMessage(comrt::format("%s: %d", "ERR_IF_VALUE_0??? PrintDocument: reset default printer Err",
                             replacedNew ? -1 : 0)
                   .c_str());
  }
  if (!CleanDoc()) {
    LogMessage("ERR PrintDocument: CleanDoc: Err=FALSE");
    result = 0;
  }
  LogMessage(comrt::format("%s: %d", "PrintDocument: status", int(result)).c_str());
  return result;
}
