/*
 * Takes one report engine job from opening through design or print to closing. Open stores the
 * project path, binds the engine and leaves the handle in m_hJob; Design and Print refuse to start
 * without engine and handle. The work of all three on the job runs through Guarded, which turns an
 * exception into an error value and closes the job on a nonzero answer, so Open must come again
 * after a failure. The derived class supplies definitions, values and records through its virtual
 * methods. The text formatters at the end touch no job state.
 */
#include "print/invoice/CLLJob.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "common/AbortInfo.h"
#include "common/CatchSet.h"
#include "common/DateHelpers.h"
#include "common/MessageTable.h"
#include "comrt/format.hpp"
#include "print/invoice/ReportEngine.h"
#include "print/invoice/ReportEngineLibrary.h"
#include "print/jobs/PrintPath.h"

CLLJob::CLLJob(HWND hParent, int projectType) : m_hParent(hParent), m_nProjectType(projectType) {}

// Close calls none of this class's virtual methods, so it can run here, where the derived part is
// already gone.
CLLJob::~CLLJob() { Close(); }

namespace {

// Messages of the wrapper's own failures.
constexpr UINT kMsgEngineNotConfigured = 395;
constexpr UINT kMsgEngineNotLoaded = 396;
constexpr UINT kMsgEngineIncomplete = 397;
constexpr UINT kMsgProjectPathTooLong = 398;

constexpr char kEngineExtension[] = "cm32l8ex.llx";
// The job options every project relies on, and the list projects' own.
constexpr LONG kJobOption0 = 0;
constexpr LONG kListJobOption20 = 20;
// Copies as the print-options dialog sets them.
constexpr LONG kCopiesFromDialog = -32768;
constexpr LONG kBoxType = 1;
// One more than m_szProjectPath holds: a chosen path of 260 characters arrives whole and
// StoreProjectPath refuses it, where a smaller buffer would cut it to 259 and pass it on.
constexpr LONG kFileDialogBufferSize = CLLJob::kMaxPathChars + 1;
constexpr LONG kOptionStringSize = 256;

std::u16string Wide(std::string_view utf8) {
  return std::u16string(CBstrEx::FromUtf8(utf8).View());
}

}  // namespace

// An empty text counts as missing: the wanted language is tried first, then the UI language, then
// Swiss German.
CBstrEx CLLJob::MessageText(LanguageType language, UINT messageId, std::u16string_view insert1,
                            std::u16string_view insert2) {
  std::u16string_view text = FindMessage(LanguageToLangId(language), messageId);
  if (text.empty()) text = FindMessage(GetUiLanguage(), messageId);
  if (text.empty()) text = FindMessage(kLangIdGermanSwiss, messageId);
  return CBstrEx(FormatMessageInserts(text, insert1, insert2, {}));
}

void CLLJob::SetAbortMessage(LONG code, UINT messageId, std::u16string_view insert1,
                             std::u16string_view insert2) {
  const CBstrEx text = MessageText(enGerman, messageId, insert1, insert2);
  ClearAbortInfo();
  AddAbortLine(text.ToUtf8());
  AbortInfo::lastCode = code;
}

// The longest path accepted has 259 characters, which leaves the last byte for the terminator. A
// refused path leaves the stored one unchanged.
bool CLLJob::StoreProjectPath(std::string_view path) {
  // A longer path is refused: cut, it would name another file.
  if (path.size() >= std::size_t(kMaxPathChars)) {
    SetAbortMessage(kErrorPathTooLong, kMsgProjectPathTooLong, Wide(path), {});
    return false;
  }
  path.copy(m_szProjectPath, path.size());
  m_szProjectPath[path.size()] = '\0';
  return true;
}

// printing is a reference because body changes it while running and its value is needed here even
// after an exception has left body.
template <class Body>
int CLLJob::Guarded(bool& printing, Body&& body) {
  int result = kErrorException;
  if (!RunUnderShortCatchSet([&] { result = body(); })) result = kErrorException;
  if (result != 0) {
    // The print must end before Close, which sets m_hJob to 0. PrintEnd has its own catch set, so
    // an exception from it still lets the job be closed.
    if (printing && m_pEngine && m_hJob != 0)
      RunUnderShortCatchSet([&] { m_pEngine->PrintEnd(m_hJob, 0); });
    printing = false;
    Close();
  }
  return result;
}

int CLLJob::Open(const char* projectPath) {
  // A job still open from an earlier Open would be lost.
  Close();
  std::string_view path = projectPath ? projectPath : "";
  // Declared outside the block because path becomes a view of it and is read further down.
  std::string resolved;
  if (!path.empty() && path.find('*') == std::string_view::npos) {
    resolved = PrintPath::Resolve(CBstrEx::FromUtf8(path));
    path = resolved;
  }
  // Stands after the resolving, so that a path resolved to nothing gets the mask too.
  if (path.empty()) path = m_nProjectType == kProjectLabel ? "*.lbl" : "*.lst";
  if (!StoreProjectPath(path)) return kErrorPathTooLong;

  // Close keeps m_pEngine, so a later Open skips the binding; after a failed binding it stays null
  // and the next Open tries again.
  if (!m_pEngine) {
    report_engine::BindFailure failure;
    m_pEngine = report_engine::Bind(report_engine::ConfiguredPath(), failure);
    if (!m_pEngine) {
      if (failure.library.empty())
        SetAbortMessage(failure.code, kMsgEngineNotConfigured, {}, {});
      else
        SetAbortMessage(
            failure.code,
            failure.code == kErrorEngineIncomplete ? kMsgEngineIncomplete : kMsgEngineNotLoaded,
            Wide(failure.library), Wide(failure.detail));
      return failure.code;
    }
  }

  bool printing = false;
  return Guarded(printing, [&] {
    ReportEngine& engine = *m_pEngine;
    engine.GetVersion(1);
    engine.GetVersion(2);
    const LONG job = engine.JobOpen(m_nLanguage);
    // A handle is positive; 0 would read as "no job".
    if (job <= 0) return job == 0 ? ReportEngine::kErrorNoJob : int(job);
    // Stored before the options are set: if one of those calls throws, Guarded finds the handle
    // and closes the job.
    m_hJob = job;
    engine.SetOptionString(job, ReportEngine::kOptionStringExtension, kEngineExtension);
    engine.SetOption(job, kJobOption0, 1);
    if (m_nProjectType == kProjectList) engine.SetOption(job, kListJobOption20, 1);
    return 0;
  });
}

void CLLJob::Close() {
  if (m_hJob != 0 && m_pEngine) {
    const LONG job = m_hJob;
    RunUnderShortCatchSet([&] { m_pEngine->JobClose(job); });
  }
  // Cleared even when JobClose threw, so that a handle is never closed twice.
  m_hJob = 0;
}

int CLLJob::ChooseProject() {
  char buffer[kFileDialogBufferSize] = {};
  std::string_view(m_szProjectPath).copy(buffer, kMaxPathChars - 1);
  const LONG answer = m_pEngine->SelectFileDlgTitleEx(
      m_hJob, m_hParent, "", m_nProjectType | ReportEngine::kFileDialogFlag, buffer,
      kFileDialogBufferSize);
  if (answer < 0) return int(answer);
  buffer[kFileDialogBufferSize - 1] = '\0';
  return StoreProjectPath(buffer) ? 0 : kErrorPathTooLong;
}

// The answers of the virtual calls are dropped, so a failure in them stops the run only as an
// exception. The designer needs just the names; values are filled for printing alone.
void CLLJob::DefineAndFill(bool fill) {
  m_pEngine->DefineVariableStart(m_hJob);
  DefineVariables(m_hJob);
  if (m_nProjectType == kProjectList) {
    m_pEngine->DefineFieldStart(m_hJob);
    DefineFields(m_hJob);
  }
  if (fill) FillVariables(m_hJob);
}

int CLLJob::Design() {
  if (!m_pEngine || m_hJob == 0) return ReportEngine::kErrorBadJob;
  bool printing = false;
  return Guarded(printing, [&] {
    // The dialog comes up for any path without an existing file, whereas Print asks only when the
    // path holds a '*'.
    if (!PrintPath::Exists(CBstrEx::FromUtf8(m_szProjectPath)))
      if (const int chosen = ChooseProject()) return chosen;
    DefineAndFill(false);
    const LONG answer =
        m_pEngine->DefineLayout(m_hJob, m_hParent, "Designer", m_nProjectType, m_szProjectPath);
    return answer < 0 ? int(answer) : 0;
  });
}

int CLLJob::Print(int bPrintDialog, int bPreview, int copies) {
  if (!m_pEngine || m_hJob == 0) return ReportEngine::kErrorBadJob;
  bool printing = false;
  return Guarded(printing, [&] {
    ReportEngine& engine = *m_pEngine;
    const LONG job = m_hJob;
    if (std::string_view(m_szProjectPath).find('*') != std::string_view::npos)
      if (const int chosen = ChooseProject()) return chosen;
    DefineAndFill(true);

    char destination[kOptionStringSize] = {};
    engine.PrintGetOptionString(job, ReportEngine::kPrintOptionStringDestination, destination,
                                kOptionStringSize);
    const LONG started = engine.PrintWithBoxStart(
        job, m_nProjectType, m_szProjectPath,
        bPreview ? ReportEngine::kDestinationPreview : ReportEngine::kDestinationPrinter, kBoxType,
        m_hParent, "Printing...");
    // A cancel answers 0, so Guarded leaves the job open; printing is still false, as there is no
    // print to end.
    if (started < 0) return ReportEngine::IsCancel(started) ? 0 : int(started);
    printing = true;
    engine.PrintSetOption(job, ReportEngine::kPrintOptionCopies, kCopiesFromDialog);
    engine.PrintSetOption(job, ReportEngine::kPrintOptionFirstPage, 1);

    bool display = bPreview != 0;
    if (bPrintDialog) {
      if (destination[0] == '\0') {
        engine.PrintSetOptionString(job, ReportEngine::kPrintOptionStringDestination,
                                    bPreview ? "PRV" : "PRN");
        engine.PrintGetOptionString(job, ReportEngine::kPrintOptionStringDestination, destination,
                                    kOptionStringSize);
      }
      const LONG chosen = engine.PrintOptionsDialog(job, m_hParent, "Select printing options");
      // The print is ended here because a cancel returns 0 and Guarded then cleans up nothing.
      // Resetting printing keeps Guarded from ending it again after a real error.
      if (chosen < 0) {
        engine.PrintEnd(job, 0);
        printing = false;
        return ReportEngine::IsCancel(chosen) ? 0 : int(chosen);
      }
      engine.PrintGetOptionString(job, ReportEngine::kPrintOptionStringDestination, destination,
                                  kOptionStringSize);
      destination[kOptionStringSize - 1] = '\0';
      engine.PrintSetOptionString(job, ReportEngine::kPrintOptionStringDestination, destination);
      engine.PrintGetOption(job, ReportEngine::kPrintOptionDestinationChosen);
      // The dialog may have changed the destination, so the preview step runs whatever bPreview
      // said.
      display = true;
    }

    // A failure here ends the print in Guarded.
    if (const int printed = PrintRecords(
            job, engine.PrintGetOption(job, ReportEngine::kPrintOptionLastPage), copies))
      return printed;
    // A full page at the end of the table calls for a second PrintFieldsEnd before the print can
    // end.
    if (engine.PrintFieldsEnd(job) == ReportEngine::kPageFull) engine.PrintFieldsEnd(job);
    engine.PrintEnd(job, 0);
    // From here an exception in the preview calls closes the job without a second PrintEnd.
    printing = false;
    if (display) {
      engine.PreviewDisplay(job, m_szProjectPath, "", m_hParent);
      engine.PreviewDeleteFiles(job, m_szProjectPath, "");
    }
    return 0;
  });
}

namespace {

// A format is ASCII; widening it byte by byte keeps it as written.
std::u16string WidenFormat(const char* format) {
  std::u16string wide;
  // The cast stops sign extension: where char is signed, byte 0xE9 would otherwise widen to 0xFFE9
  // instead of 0x00E9.
  for (const char* p = format ? format : ""; *p; ++p)
    wide.push_back(char16_t(static_cast<unsigned char>(*p)));
  return wide;
}

}  // namespace

CBstrEx FormatDateText(DATE date) {
  // Written as a negated comparison so that NaN, which fails every comparison, gives the empty
  // text too.
  if (!(std::fabs(date) >= 1e-7)) return CBstrEx(u"");
  SYSTEMTIME st{};
  // The day alone: a time of day close to midnight must not round into the
  // next day.
  if (!OleDateToSystemTime(std::trunc(date), st)) return CBstrEx(u"");
  return CBstrEx(comrt::format16(u"%02d.%02d.%04d", st.wDay, st.wMonth, st.wYear));
}

CBstrEx FormatDoubleText(double value, const char* format) {
  // "%.Nf", the form of every amount and quantity a form prints, is written
  // straight from the number's digits: std::to_chars gives the C library's.
  if (format && format[0] == '%' && format[1] == '.' && format[2] >= '0' && format[2] <= '9' &&
      format[3] == 'f' && format[4] == '\0' && std::isfinite(value)) {
    // With "%.2f", 12.5 becomes "12.50" here. A value too long for the buffer, such as 1e50 with
    // its 54 characters, makes to_chars report an error and goes to format16 below, as do
    // infinities, NaN and other formats.
    char digits[48];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value,
                                            std::chars_format::fixed, format[2] - '0');
    if (error == std::errc()) {
      char16_t wide[sizeof digits];
      const std::size_t length = std::size_t(end - digits);
      for (std::size_t i = 0; i < length; ++i) wide[i] = char16_t(digits[i]);
      return CBstrEx(std::u16string_view(wide, length));
    }
  }
  return CBstrEx(comrt::format16(WidenFormat(format), value));
}

// The format must hold a conversion that fits a LONG, as it is passed on unchecked; a null format
// counts as an empty one.
CBstrEx FormatLongText(LONG value, const char* format) {
  return CBstrEx(comrt::format16(WidenFormat(format), value));
}
