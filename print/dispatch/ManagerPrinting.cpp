// The work of the manager's print calls and the dispatcher behind them:
// Print, PrintAdjust and PrintSetup end in PrintInvoice, which finalises
// the request, parses the template into jobs, runs each job on a form
// printer (ExecutePrintJob) and hands the page files to the PDF export.
#include "print/dispatch/ManagerPrinting.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/AbortInfo.h"
#include "common/AsciiText.h"
#include "common/FileHelpers.h"
#include "common/MessageNumbers.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/comdef.hpp"
#include "comrt/printers.hpp"
#include "comrt/private_files.hpp"
#include "comrt/profile.h"
#include "comrt/widgets.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "print/dispatch/PdfExport.h"
#include "print/invoice/LLInvoice.h"
#include "print/jobs/LayoutVariants.h"
#include "print/jobs/PrintMessages.h"
#include "print/jobs/PrintPath.h"
#include "print/jobs/PrintTempFolder.h"
#include "print/jobs/PrintTemplate.h"
#include "print/printers/PrinterDocument.h"
#include "print/printers/SystemCause.h"

namespace {

// Message numbers of the string table.
constexpr LONG kMsgTemplateNotDecoded = 301;  // abort code 814
constexpr LONG kMsgOtherApartment = 330;
constexpr LONG kMsgNoPageFileFolder = 331;
constexpr UINT kMsgReceiverRole = 4081;

// The timestamp codes a caller or PrintAdjust hands in.
constexpr LONG kCodeDesignerProject = -42;
constexpr LONG kCodeDesignerScript = -21;
constexpr LONG kCodePreviewMode1 = -123456781;
constexpr LONG kCodePreviewMode2 = -123456782;

constexpr char16_t kIniName[] = u"Corvanta.ini";

std::u16string Lower(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) c = ascii::ToLower(c);
  return lower;
}

// Whether text holds part after its first character.
bool HoldsAfterFirst(std::u16string_view text, std::u16string_view part) {
  return text.size() > 1 && text.find(part, 1) != std::u16string_view::npos;
}

bool IsTimestampCode(LONG value) {
  return value == kCodeDesignerProject || value == kCodeDesignerScript ||
         value == kCodePreviewMode1 || value == kCodePreviewMode2;
}

UINT IniInt(const std::u16string& section, const char16_t* key, const std::u16string& ini) {
  return GetPrivateProfileIntW(reinterpret_cast<LPCWSTR>(section.c_str()),
                               reinterpret_cast<LPCWSTR>(key), 0,
                               reinterpret_cast<LPCWSTR>(ini.c_str()));
}

// How long the print server may take in one call, in milliseconds:
// [PRINT] SERVER_TIMEOUT of Corvanta.ini, whole seconds from 1 to 600, else
// the platform's default. A value given but not taken is said in the
// session log once a call, so that the practice sees why its value does
// not hold.
int ServerPatienceMs(const std::u16string& ini, InvoiceBase& log) {
  constexpr unsigned kMostSeconds = 600;
  constexpr DWORD kChars = 64;
  char16_t text[kChars] = {};
  const char16_t kMissing[] = u"\x01";
  GetPrivateProfileStringW(u"PRINT", u"SERVER_TIMEOUT", kMissing, reinterpret_cast<LPWSTR>(text),
                           kChars, reinterpret_cast<LPCWSTR>(ini.c_str()));
  const std::u16string_view value(text);
  if (value == kMissing) return comrt::kPrintServerPatienceMs;
  std::u16string_view digits = value;
  while (!digits.empty() && (digits.front() == u' ' || digits.front() == u'\t'))
    digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == u' ' || digits.back() == u'\t'))
    digits.remove_suffix(1);
  unsigned seconds = 0;
  bool number = !digits.empty() && digits.size() <= 3;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') number = false;
    if (number) seconds = seconds * 10 + unsigned(c - u'0');
  }
  if (number && seconds >= 1 && seconds <= kMostSeconds) return int(seconds * 1000);
  log.LogMessage("[PRINT] SERVER_TIMEOUT=" + comrt::to_utf8(value) +
                     " is no number of seconds from 1 to 600: " +
                     std::to_string(comrt::kPrintServerPatienceMs / 1000) + " seconds are taken",
                 11);
  return comrt::kPrintServerPatienceMs;
}

// A page-file prefix without a folder names files in the process's private
// folder; each job has its own, so two jobs of one layout keep their pages.
std::u16string NextPageFilePrefix() {
  static std::atomic<unsigned> jobs{0};
  const std::string number = std::to_string(++jobs);
  return u"pdf" + std::u16string(number.begin(), number.end()) + u"_";
}

// How one job runs, from the call, the manager's properties and
// Corvanta.ini: the preview's buttons, the designer, the preview, the
// printer dialog, and whether it is a direct print.
struct JobSwitches {
  int engineMode = 0;
  int designer = 0;
  int preview = 0;
  int printDialog = 0;
  bool direct = false;
  // Without a screen the preview only Corvanta.ini asks for is left out:
  // the job counts as direct and prints as one.
  bool previewDropped = false;
  // A window the job would wait on that nobody can answer: the message
  // that refuses the job, else 0.
  UINT refusal = 0;
};

// The designer switch of every job of a call: [PRINT] DESIGNER, else 1 for
// the designer codes.
int DesignerOf(LONG code, const std::u16string& iniPath) {
  const int designer = int(IniInt(u"PRINT", u"DESIGNER", iniPath));
  if (designer == 0 && (code == kCodeDesignerProject || code == kCodeDesignerScript)) return 1;
  return designer;
}

std::u16string IniPath() { return std::u16string(GetModuleFolder().View()) + kIniName; }

JobSwitches SwitchesOf(const ManagerContext& manager, const PrintJob& job, int printSetup,
                       LONG code, const std::u16string& iniPath) {
  using namespace print_message;
  JobSwitches s;
  s.engineMode = code == kCodePreviewMode1 ? 1 : code == kCodePreviewMode2 ? 2 : 0;
  s.designer = DesignerOf(code, iniPath);
  s.preview = manager.PrintPreview() == enYes ? 1 : int(IniInt(u"PRINT", u"PREVIEW", iniPath));
  s.printDialog = printSetup ? printSetup : int(IniInt(u"PRINT", u"PRINTDLG", iniPath));
  if (s.printDialog) s.preview = 0;
  s.direct = manager.PrintPreview() == 0 && s.designer == 0 &&
             !LLInvoice::IsReportProject(job.bstrLayoutFile.ToUtf8());
  if (comrt::WindowsAnswered()) return s;
  if (s.direct && s.preview) {
    s.preview = 0;
    s.previewDropped = true;
  }
  // A call that prints no copy shows no preview and no printer dialog.
  const bool copies = manager.PrintCopies() > 0;
  if (s.designer)
    s.refusal = kNoScreenForDesigner;
  else if (s.printDialog && copies)
    s.refusal = kNoScreenForPrinterDialog;
  else if (s.preview && copies)
    s.refusal = kNoScreenForPreview;
  return s;
}

// Whether the job sends its pages to paper without asking anybody: a
// direct print of a layout script, no PDF_NOPRINT, no printer dialog and
// no preview, at least one copy.
bool PrintsPaperUnasked(const ManagerContext& manager, const PrintJob& job, const JobSwitches& s) {
  return s.direct && !s.preview && !s.printDialog && !job.bNoPrint && manager.PrintCopies() > 0;
}

// The form a practice program knows a job by: its print key and layout.
std::string FormName(const PrintJob& job, const CBstrEx& layout) {
  const std::string file = PrintPath::FileName(layout).ToUtf8();
  if (job.bstrPrintKey.IsEmpty()) return file;
  return job.bstrPrintKey.ToUtf8() + " (" + file + ")";
}

// The job's variables are the printing's for the job's run only.
class JobScope {
 public:
  JobScope(ManagerPrinting& printing, PrintJob& job) : m_printing(printing) {
    m_printing.m_bEsrPatchActive = 0;
    m_printing.m_pJobVariables = &job.variables;
  }
  ~JobScope() {
    m_printing.m_bEsrPatchActive = 0;
    m_printing.m_pJobVariables = nullptr;
  }
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  ManagerPrinting& m_printing;
};

}  // namespace

ManagerPrinting::ManagerPrinting(ManagerContext& manager) : PrintContext(manager) {}

ManagerPrinting::~ManagerPrinting() = default;

LLInvoice* ManagerPrinting::CreatePrintForm(HWND, int, int) { return nullptr; }

// ---- The print calls -------------------------------------------------------------

HRESULT ManagerPrinting::Print(std::u16string_view printTemplate, YesNoType ePrintSetup,
                               YesNoType eSortServices, std::u16string_view senderId,
                               IAddress* pIReceiverAddress, HWND window, LONG& timestamp) {
  if (!IsTimestampCode(timestamp)) timestamp = 0;
  // An invoice without services would print as a blank slip; the designer
  // prints nothing and may work on an empty request.
  const CMDInvoiceRequest* request = m_manager.Request();
  if (request == nullptr) _com_issue_error(E_POINTER);
  if (!request->HasServices() && DesignerOf(timestamp, IniPath()) == 0)
    return m_manager.Log().SetAbortInfo(0, kMsgNoServices);
  m_receiver.bstrSenderID = CBstrEx(u"");
  m_receiver.party.Clear();
  m_receiver.bstrSenderID = CBstrEx(senderId);
  // An incomplete receiver leaves its abort info and printing goes on.
  if (pIReceiverAddress)
    m_manager.CopyAddressChecked(CBstrEx(u"IAddress_Receiver"), pIReceiverAddress, m_receiver.party,
                                 1, m_manager.Log().GetLanguageString(kMsgReceiverRole));
  return PrintInvoice(CBstrEx(printTemplate), ePrintSetup == enYes ? 1 : 0,
                      eSortServices == enYes ? 1 : 0, window, &timestamp);
}

namespace {

// The request's payment mode and language, put back when a print
// adjustment or setup ends, whichever way.
class KeptRequestSettings {
 public:
  explicit KeptRequestSettings(ManagerContext& manager)
      : m_manager(manager),
        m_eMode(Request(manager).Header().m_ePaymentMode),
        m_eLanguage(Request(manager).Language()) {}
  ~KeptRequestSettings() {
    m_manager.SetPaymentMode(m_eMode);
    m_manager.SetRequestLanguage(m_eLanguage);
  }
  KeptRequestSettings(const KeptRequestSettings&) = delete;
  KeptRequestSettings& operator=(const KeptRequestSettings&) = delete;

 private:
  static const CMDInvoiceRequest& Request(const ManagerContext& manager) {
    if (manager.Request() == nullptr) _com_issue_error(E_POINTER);
    return *manager.Request();
  }

  ManagerContext& m_manager;
  const PaymentModeType m_eMode;
  const LanguageType m_eLanguage;
};

// PrintAdjust and PrintSetup: the template from the request type or the
// project path, the request's payment mode and language for the call only.
HRESULT AdjustOrSetup(ManagerPrinting& printing, bool adjust, RequestType eRequestType,
                      LanguageType eLanguage, std::u16string_view iniPath) {
  ManagerContext& manager = printing.m_manager;
  const KeptRequestSettings kept(manager);
  if (HoldsAfterFirst(iniPath, u".lst")) {
    if (!adjust) manager.ResetRequest();
    LONG code = adjust ? kCodeDesignerProject : 0;
    return printing.PrintInvoice(CBstrEx(iniPath), 1, 0, HWND(0), &code);
  }
  std::u16string printTemplate;
  switch (eRequestType) {
    case enRequestSummary:
      printTemplate = u"patSummary";
      break;
    case enRequestDetailTP:
      printTemplate = u"hcDetail";
      manager.SetPaymentMode(enPaymentPayant);
      break;
    case enRequestDetailTG:
      printTemplate = u"hcDetail";
      manager.SetPaymentMode(enPaymentGarant);
      break;
    default:
      // The call fails as it always did, now with a text that says why.
      manager.Log().SetAbortInfo(0, print_message::kUnknownRequestType,
                                 std::to_string(int(eRequestType)));
      return E_FAIL;
  }
  manager.SetRequestLanguage(eLanguage);
  if (!iniPath.empty()) {
    printTemplate += u"#INIPATH=";
    printTemplate += iniPath;
  }
  LONG code = adjust ? kCodeDesignerScript : 0;
  return printing.PrintInvoice(CBstrEx(std::u16string_view(printTemplate)), 1, 0, HWND(0), &code);
}

}  // namespace

HRESULT ManagerPrinting::PrintAdjust(RequestType eRequestType, LanguageType eLanguage,
                                     std::u16string_view iniPath) {
  return AdjustOrSetup(*this, true, eRequestType, eLanguage, iniPath);
}

HRESULT ManagerPrinting::PrintSetup(RequestType eRequestType, LanguageType eLanguage,
                                    std::u16string_view iniPath) {
  return AdjustOrSetup(*this, false, eRequestType, eLanguage, iniPath);
}

// ---- The dispatcher ------------------------------------------------------------------

LONG ManagerPrinting::PrintInvoice(const CBstrEx& printTemplate, int printSetup, int sortServices,
                                   HWND window, LONG* plTimestamp) {
  InvoiceBase& log = m_manager.Log();
  // The forms and dialogs need the process's application object, which
  // lives on the thread that made it: another apartment cannot print.
  if (!comrt::EnsureApplication()) return log.SetAbortInfo(0, kMsgOtherApartment);
  // The checks before the first form read the component's settings at
  // every step: once is enough for them. The forms read theirs afresh (a
  // preview waits on the user).
  std::optional<comrt::ProfileReadScope> settings(std::in_place);
  const std::u16string iniPath = IniPath();
  // A Corvanta.ini that another user may have put there or changed reads
  // as empty (the profile functions take only a trusted file); the log says
  // why its switches are not obeyed.
  std::string why;
  const comrt::FileDistrust distrust = comrt::CheckTrustedFile(comrt::to_utf8(iniPath), &why);
  if (distrust != comrt::FileDistrust::kNone && distrust != comrt::FileDistrust::kMissing)
    log.LogMessage("settings not used: " + why, 11);
  // A print server that takes requests and never answers costs the call
  // this long at most, however many requests the call makes.
  const comrt::PrintServerCall serverCall(ServerPatienceMs(iniPath, log));
  // What print runs of this user left when they were killed.
  PrintTempFolder::SweepStale();
  const YesNoType force = m_manager.ForceOutput() ? enYes : enNo;
  const LONG finalized = m_manager.FinalizeInvoice(&force);
  if (!m_manager.Request()->FinalizedForOutput(finalized, force == enYes)) return finalized;
  // What the document road refuses goes neither to paper nor into a PDF:
  // such a slip no reader takes. The designer prints nothing, and a print
  // of a request without services (the reset request of a project's
  // printer setup) is no invoice.
  if (DesignerOf(*plTimestamp, iniPath) == 0 && m_manager.Request()->HasServices())
    if (const LONG refused = m_manager.CheckFinalizedDocument()) return refused;

  PrintTemplate parser(m_manager);
  PrintJobChain jobs;
  const std::u16string lower = Lower(printTemplate.View());
  if (HoldsAfterFirst(lower, u".lst")) {
    std::optional<PrintJob> job = parser.BuildPrintJob(
        CBstrEx(u""), CBstrEx(std::u16string_view(lower)), CBstrEx(u""), CBstrEx(u""), 1);
    if (!job) return log.SetAbortInfo(0, kMsgTemplateNotDecoded);
    jobs.push_back(std::move(*job));
  } else if (parser.fillPrintSpecs(printTemplate, jobs) == 1) {
    return log.SetAbortInfo(0, kMsgTemplateNotDecoded);
  }

  // A window nobody can answer refuses the whole call before any job
  // prints; it would wait for ever.
  for (const PrintJob& job : jobs)
    if (const UINT refusal = SwitchesOf(m_manager, job, printSetup, *plTimestamp, iniPath).refusal)
      return log.SetAbortInfo(0, LONG(refusal));

  // A call that would make nothing is no success: no copy at all, or a
  // form that PDF_NOPRINT sends neither to paper nor into a PDF (an empty
  // target, "PDF_NOPRINT=" or the second form of "PDF_NOPRINT=a.pdf,").
  // The designer makes no output and needs neither.
  if (DesignerOf(*plTimestamp, iniPath) == 0) {
    using namespace print_message;
    if (m_manager.PrintCopies() < 1)
      return log.SetAbortInfo(0, kNoCopies, std::to_string(m_manager.PrintCopies()));
    for (const PrintJob& job : jobs)
      if (job.bNoPrint && !job.bPdfWanted && job.nPdfRefusal == 0)
        return log.SetAbortInfo(0, kNoPrintWithoutPdf, FormName(job, job.bstrLayoutFile));
  }

  // Every PDF target is checked before anything is printed, and so is the
  // PDF component: a caller that retries after a refusal must not get the
  // invoice on paper twice.
  for (const PrintJob& job : jobs) {
    if (job.nPdfRefusal == 0) continue;
    const int error = job.nPdfRefusalErrno;
    return log.SetAbortInfo(
        0, LONG(job.nPdfRefusal), job.bstrPdfRefusal.ToUtf8(),
        error != 0 ? PdfWriteCause(log, comrt::HresultOfFileError(error), error) : "");
  }
  const auto pdfJob =
      std::find_if(jobs.begin(), jobs.end(), [](const PrintJob& job) { return job.bPdfWanted; });
  HRESULT whyNotReady = S_OK;
  if (pdfJob != jobs.end() && !PdfComponentReady(whyNotReady)) {
    const LONG refused =
        log.SetAbortInfo(0, print_message::kPdfComponentNotReady, pdfJob->bstrPdfFile.ToUtf8());
    log.AddNotRegisteredInfo("libPagewright.so", whyNotReady);
    return refused;
  }

  // Every printer that is to get paper without a question is asked before
  // the first page goes to paper: a stopped, refusing or missing printer of
  // a later form would leave the earlier forms printed, and a retry would
  // print them twice.
  for (const PrintJob& job : jobs) {
    const JobSwitches switches = SwitchesOf(m_manager, job, printSetup, *plTimestamp, iniPath);
    if (!PrintsPaperUnasked(m_manager, job, switches)) continue;
    if (const LONG refused = RefuseUnreadyPrinter(job)) return refused;
  }

  settings.reset();
  m_bFailureTold = false;
  LONG result = 0;
  const LONG kept = *plTimestamp;
  const LayoutVariants variants(m_manager);
  std::vector<EmfGroup> groups;
  // What became of the jobs on paper: confirmed by the print server, or
  // taken by it without an answer (they may print once it answers again).
  std::string onPaper;
  std::string maybeOnPaper;
  m_bJobsSent = false;
  try {
    for (PrintJob& job : jobs) {
      *plTimestamp = kept;
      const std::string form = FormName(job, job.bstrLayoutFile);
      job.bstrLayoutFile =
          variants.SelectAddressZoneLayout(job.bstrLayoutFile, job.bstrSettingsFile);
      JobScope scope(*this, job);
      if (HoldsAfterFirst(Lower(job.bstrLayoutFile.View()), u"invoicerequest400_summary"))
        m_bEsrPatchActive = variants.PatchEsrLayout(job) ? 1 : 0;
      // Targets that differ in case are two files here, so two groups.
      std::size_t group = 0;
      while (group < groups.size() && groups[group].bstrPdfFile.View() != job.bstrPdfFile.View())
        ++group;
      if (group == groups.size()) groups.push_back(EmfGroup{job.bstrPdfFile, {}});
      const LONG r = ExecutePrintJob(job, printSetup, sortServices, window, plTimestamp,
                                     groups[group].emfFiles);
      if (job.bPageFilesAsked) groups[group].bPagesAsked = true;
      if (job.bOnPaper) {
        groups[group].bPaperPrinted = true;
        onPaper += (onPaper.empty() ? "" : ", ") + form;
      }
      if (job.bMaybeOnPaper) maybeOnPaper += (maybeOnPaper.empty() ? "" : ", ") + form;
      if (job.bOnPaper || job.bMaybeOnPaper) m_bJobsSent = true;
      if (r != 0) {
        result = r;
        m_bFailureTold = true;
      }
    }
  } catch (...) {
    for (EmfGroup& g : groups) RemovePageFiles(g.emfFiles);
    throw;
  }
  const LONG exported = WritePdf(groups);
  if (exported != 0) result = exported;
  // A call that fails after forms went to paper says which, so that the
  // caller does not print them again; and which the print server took
  // without an answer, so that the caller looks before it prints them again.
  if (result != 0) {
    const auto tell = [&log](UINT n, const std::string& forms) {
      if (forms.empty()) return;
      const std::string line = log.GetLanguageString(LONG(n), forms).ToUtf8();
      AddAbortLine(line);
      log.LogMessage(line, AbortInfo::lastCode);
    };
    tell(print_message::kMaybeOnPaper, maybeOnPaper);
    tell(print_message::kPrintedOnPaper, onPaper);
  }
  m_bJobsSent = false;
  return result;
}

LONG ManagerPrinting::RefuseUnreadyPrinter(const PrintJob& job) {
  PrinterDocument settings;
  const std::string ini =
      job.bstrSettingsFile.IsEmpty() ? std::string() : PrintPath::Resolve(job.bstrSettingsFile);
  std::string name;
  comrt::ServerFault server;
  const UINT cause =
      PrinterDocument::DiagnosePrinter(settings.JobPrinter(ini.c_str()), name, &server);
  if (cause == 0) return 0;
  InvoiceBase& log = m_manager.Log();
  const LanguageType language = log.m_eLanguage;
  std::u16string text(log.GetLanguageString(LONG(cause), name).View());
  const CBstrEx detail = SystemCause::OfServer(language, server);
  if (!detail.IsEmpty()) text += u" (" + std::u16string(detail.View()) + u")";
  // The silent server's text says already that nothing was printed.
  if (cause != print_message::kPrintServerSilent) {
    text += u" ";
    text += log.GetLanguageString(print_message::kNothingPrinted).View();
  }
  return log.SetAbortInfoText(CBstrEx(std::u16string_view(text)), LONG(cause) + 513);
}

LONG ManagerPrinting::ExecutePrintJob(PrintJob& job, int printSetup, int sortServices, HWND window,
                                      LONG* plTimestamp, std::vector<CBstrEx>& emfFiles) {
  const ManagerContext& manager = m_manager;
  const std::u16string ini(GetModuleFolder().View());
  const std::u16string iniPath = ini + kIniName;
  // The job's switches come from one reading of the settings.
  std::optional<comrt::ProfileReadScope> settings(std::in_place);
  int resultLine = 0;
  int layoutMode = 0;
  const int nameStart = PrintPath::FileNameStart(job.bstrLayoutFile);
  if (nameStart > 0) {
    const std::u16string section(job.bstrLayoutFile.View().substr(std::size_t(nameStart)));
    resultLine = int(IniInt(section, u"RESULT_LINE", iniPath));
    const int layout = int(IniInt(section, u"LAYOUT", iniPath));
    layoutMode = layout == 1 || layout == 2 ? layout : 0;
  }
  const JobSwitches switches = SwitchesOf(manager, job, printSetup, *plTimestamp, iniPath);
  settings.reset();
  if (switches.refusal) return manager.Log().SetAbortInfo(0, LONG(switches.refusal));
  if (switches.previewDropped)
    manager.Log().LogMessage("no screen: the preview of Corvanta.ini is left out", 11);
  const int engineMode = switches.engineMode;
  const int designer = switches.designer;
  const int preview = switches.preview;
  const int printDialog = switches.printDialog;
  const bool direct = switches.direct;

  const auto makeForm = [&](HWND parent) {
    LLInvoice* form = CreatePrintForm(parent, resultLine, layoutMode);
    return form ? form : new LLInvoice(parent, this, resultLine, layoutMode);
  };
  // The page files of a PDF go into the process's private folder, never
  // elsewhere: without it the job fails.
  if ((direct || preview) && designer == 0 && !printDialog && job.bPdfWanted) {
    if (PrintTempFolder::Path().empty()) {
      const int error = errno;
      // A base another user may change is refused for that, not for a
      // lack of permission: say which folder and why.
      const LanguageType language = manager.Log().m_eLanguage;
      const comrt::UnsafeFolder unsafe = comrt::UnsafeTempBaseFolder();
      const CBstrEx cause = unsafe.folder.empty() ? SystemCause::OfErrno(language, error)
                            : unsafe.otherUsersFolder
                                ? SystemCause::OfOtherUsersFolder(language, unsafe.folder)
                                : SystemCause::OfOthersMayWrite(language, unsafe.folder);
      const std::string why = comrt::ProcessTempBase() + std::string(": ") + cause.ToUtf8();
      return manager.Log().SetAbortInfo(0, kMsgNoPageFileFolder, why);
    }
  }
  // A layout script's job that sends nothing to paper (PDF_NOPRINT) asks
  // the print server nothing: its printer is the one its settings name.
  std::optional<comrt::PrintServerUnused> paperless;
  if (job.bNoPrint && (direct || preview) && designer == 0 && !printDialog &&
      !LLInvoice::IsReportProject(job.bstrLayoutFile.ToUtf8()))
    paperless.emplace();
  std::unique_ptr<LLInvoice> own;
  LLInvoice* form = nullptr;
  if (direct) {
    if (m_pPrintForm == nullptr)
      m_pPrintForm.reset(makeForm(HWND(0)));
    else
      m_pPrintForm->Init(HWND(0), this, resultLine, layoutMode);
    form = m_pPrintForm.get();
  } else {
    own.reset(makeForm(window));
    form = own.get();
  }

  LONG result = form->Open(job.bstrLayoutFile.ToUtf8().c_str(),
                           job.bstrSettingsFile.ToUtf8().c_str(), manager.Request()->Timestamp());
  if (result == 0) {
    form->SetSortServices(sortServices);
    form->SetLanguage(int(manager.ModuleLanguage()));
    if (designer) {
      // The object adjustment's answer counts (a confirmed adjustment that
      // could not be saved is a failure); the report designer's does not.
      const int designed = form->Design();
      if (form->IsLayoutScript()) result = designed;
    } else {
      // The page files go into the process's private folder, not beside
      // the PDF: that folder may be shared, and nobody else may swap a page.
      // A preview honours the job as a direct print does: its Print button
      // prints no paper for PDF_NOPRINT and writes the PDF's pages.
      const bool pageFiles = (direct || preview) && !printDialog && form->IsLayoutScript();
      const std::u16string prefix = pageFiles && job.bPdfWanted ? NextPageFilePrefix() : u"";
      form->SetEmfOutput(pageFiles ? job.bNoPrint : 0, prefix);
      for (LONG copy = 0; copy < manager.PrintCopies() && result == 0; ++copy) {
        form->SetPreviewButtons(engineMode);
        form->SetLanguage(int(manager.ModuleLanguage()));
        result = form->doPrint(printDialog, preview, 1);
        *plTimestamp = form->PreviewResult();
        // A preview the user postponed or quit asks for no pages.
        if (!prefix.empty() && result == 0 && (!preview || form->PreviewResult() > 0))
          job.bPageFilesAsked = 1;
      }
      if (form->PaperJobs() > 0) job.bOnPaper = 1;
      if (form->UnansweredJobs() > 0) job.bMaybeOnPaper = 1;
      if (result == 0) {
        if (*plTimestamp > 0) *plTimestamp = manager.Request()->Timestamp();
        // The pages move into the target's list, which takes its memory
        // first: a page file is always listed somewhere to be removed.
        std::vector<CBstrEx> written = form->TakePageFiles();
        try {
          emfFiles.reserve(emfFiles.size() + written.size());
        } catch (...) {
          RemovePageFiles(written);
          throw;
        }
        std::move(written.begin(), written.end(), std::back_inserter(emfFiles));
      } else {
        // A failed job's pages reach no PDF: they are not left on disk.
        std::vector<CBstrEx> written = form->TakePageFiles();
        RemovePageFiles(written);
      }
    }
  }
  if (direct && result == 0) m_pPrintForm.reset();
  return result;
}
