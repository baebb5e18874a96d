// The document base's class: construction, the window and its control, and
// the document cycle (choosing and resolving the script and its settings
// file, loading the script, showing a page, releasing the document). The
// layout objects are in MirvaleObjects.cpp, the print run in
// MirvalePrintRun.cpp, the preview in MirvaleBasePreview.cpp, the object
// adjustment in MirvaleBaseAdjustment.cpp.
#include "print/mirvale/MirvaleBase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/AsciiText.h"
#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "comrt/widgets.hpp"
#include "print/jobs/PrintMessages.h"
#include "print/jobs/PrintPath.h"
#include "print/mirvale/MirvaleEventSink.h"

namespace {

constexpr DWORD kErrInvalidHandle = 6;
constexpr DWORD kErrInvalidData = 13;
constexpr DWORD kErrAccessDenied = 5;

// The abort info of a layout the user cannot trust; 0 for one that may be
// read, or that is missing or unreadable (the engine says so).
UINT LayoutRefusal(comrt::FileDistrust distrust) {
  using namespace print_message;
  switch (distrust) {
    case comrt::FileDistrust::kLink:
      return kLayoutIsLink;
    case comrt::FileDistrust::kNotRegular:
      return kLayoutNotRegular;
    case comrt::FileDistrust::kOtherUser:
      return kLayoutOfOtherUser;
    case comrt::FileDistrust::kOthersMayWrite:
      return kLayoutOthersMayWrite;
    case comrt::FileDistrust::kFolderOfOtherUser:
      return kLayoutInFolderOfOtherUser;
    default:
      return 0;
  }
}
constexpr DWORD kErrInvalidParameter = 87;
constexpr DWORD kErrOpenFailed = 110;
constexpr DWORD kErrBufferOverflow = 111;
constexpr DWORD kErrCanNotComplete = 1003;
constexpr std::size_t kMaxPath = 260;
constexpr int kScriptReadBuffer = 1999;
constexpr std::size_t kScriptLogPiece = 1000;

bool SameNoCase(const std::string& a, const std::string& b) { return ascii::EqualNoCase(a, b); }

// A script's bytes as the log takes them: lines of at most
// kScriptReadBuffer - 1 bytes with their line end, each up to a NUL, one
// longer than kScriptLogPiece cut there and ended with CR LF.
std::vector<std::string> ScriptLogPieces(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    end = std::min(end, at + std::size_t(kScriptReadBuffer - 1));
    std::string piece = bytes.substr(at, end - at);
    if (const std::size_t nul = piece.find('\0'); nul != std::string::npos) piece.resize(nul);
    if (piece.size() > kScriptLogPiece) piece = piece.substr(0, kScriptLogPiece) + "\r\n";
    pieces.push_back(std::move(piece));
    at = end;
  }
  return pieces;
}

// Both "\" and "/" separate folders on input; "/" is written.
std::string Slashed(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

CBstrEx Wide(const std::string& utf8) {
  return CBstrEx(std::u16string_view(comrt::from_utf8(utf8)));
}

// The script file as resolved: the path, the extension in force, the path
// without its extension and the name.
struct Resolved {
  std::string script, extension, base, name;
};

// A chosen path: its extension counts when it lies inside the text and at
// least two characters after the start of the file name.
Resolved FromChosen(const std::string& chosen, const std::string& extension) {
  Resolved r{chosen, extension, chosen, {}};
  const std::size_t slash = chosen.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = chosen.rfind('.');
  if (dot != std::string::npos && dot >= name + 1 && dot + 1 < chosen.size()) {
    r.extension = chosen.substr(dot + 1);
    r.base = chosen.substr(0, dot);
  }
  const std::size_t baseSlash = r.base.rfind('/');
  r.name = baseSlash == std::string::npos ? r.base : r.base.substr(baseSlash + 1);
  return r;
}

// A given path: without an extension the default one is appended.
Resolved FromGiven(const std::string& path, const std::string& extension) {
  Resolved r{path, extension, path, {}};
  const std::size_t slash = path.rfind('/');
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < from) {
    r.script = path + "." + extension;
    r.name = path.substr(from);
    return r;
  }
  r.extension = path.substr(dot + 1);
  r.base = path.substr(0, dot);
  r.name = path.substr(from, dot - from);
  return r;
}

}  // namespace

// Dialog 111: its ending, resizing and the modal run's filter are the
// document's.
class MirvaleBase::DialogWindow : public QDialog {
 public:
  DialogWindow(MirvaleBase& document, QWidget* parent) : QDialog(parent), m_document(document) {
    setObjectName(QStringLiteral("dlg111"));
    setWindowTitle(QStringLiteral("Preview"));
  }
  void accept() override { m_document.accept(); }
  void reject() override { m_document.reject(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    m_document.OnResize();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    return m_document.FilterEvent(watched, event) || QDialog::eventFilter(watched, event);
  }

 private:
  MirvaleBase& m_document;
};

QDialog& MirvaleBase::Window() {
  if (!m_window) m_window = std::make_unique<DialogWindow>(*this, m_pParentWidget);
  return *m_window;
}

QDialog* MirvaleBase::MadeWindow() const { return m_window.get(); }

// The dialog, when it is made, needs the application object.
MirvaleBase::MirvaleBase(QWidget* parent) : m_pParentWidget(parent) {
  comrt::EnsureApplication();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen && screen->size().height() > 0) {
    const double ratio = double(screen->size().width()) / screen->size().height();
    m_bNot43Screen = std::fabs(ratio - 1.3333333333333333) < 1e-6 ? 0 : 1;
  } else {
    m_bNot43Screen = 1;
  }
  Reset();
}

MirvaleBase::~MirvaleBase() {
  if (m_spMirvale && m_bWindow) DestroyWindow();
  ReleaseControl();
  m_spMirvale = nullptr;
}

void MirvaleBase::Reset() {
  m_nErrorLine = -1;
  m_nPreviewResult = 1;
  m_nPrinterDialogKind = 1;
  m_dwError = 0;
  m_bControlError = 0;
  m_nControlError = 0;
  m_lDocumentOption = 0;
  m_nPreviewButtons = 0;
  m_bCancelled = 0;
  m_nPage = m_nPageCount = m_nZoom = m_nPrintFrom = m_nPrintTo = 0;
  m_sizeMin[0] = m_sizeMin[1] = 0;
  std::memset(&m_printerSwitch, 0, sizeof m_printerSwitch);
  if (m_spMirvale) {
    m_spMirvale->ClearSavedObjects();
    m_spMirvale->ResetDocument();
    m_spMirvale->ResetEngine();
    m_spMirvale->ClearDocument();
  }
  m_webStamp = WebStamp{};
  m_bNoPrint = 0;
  m_bstrEmfPrefix = CBstrEx();
  m_emfFiles.clear();
  m_nPaperJobs = 0;
  m_nUnansweredJobs = 0;
  m_nCauseMessage = 0;
  m_strCauseInsert.clear();
  m_causeDetail = {};
}

void MirvaleBase::SetError(DWORD code, int location) {
  if (m_dwError != 0) return;
  m_dwError = code;
  m_nErrorLine = location;
}

void MirvaleBase::LogMessage(const char*) {}
void MirvaleBase::LogScriptLine(const char*) {}

BOOL MirvaleBase::OnPrepareDocument(CMirvale* engine, LONG) {
  engine->BeginOutput();
  engine->PrintText(0, 0, "Mirvale");
  engine->EndOutput();
  return 1;
}

BOOL MirvaleBase::OnTableRow(BOOL, LONG, void*) { return 0; }

// ---- The window and the control ---------------------------------------------------

BOOL MirvaleBase::CreateHidden() { return CreateDialogWindow(0); }

BOOL MirvaleBase::CreateDialogWindow(BOOL modal) {
  if (m_bWindow) return TRUE;
  m_bInModal = modal;
  if (!CreateControl()) return FALSE;
  m_bWindow = 1;
  return OnInitDialog();
}

void MirvaleBase::DestroyWindow() {
  if (m_window) m_window->hide();
  ReleaseControl();
  m_spMirvale = nullptr;
  m_bWindow = 0;
}

BOOL MirvaleBase::OnInitDialog() {
  m_spMirvale = &m_mirvale;
  if (!m_bInModal) return TRUE;
  return OnInitPreview();
}

BOOL MirvaleBase::CreateControl() {
  if (m_control) return TRUE;
  if (!comrt::EnsureApplication()) return FALSE;
  CComPtr<IDispatch> control;
  m_hrControlCreate = CoCreateInstance(CMirvale::ControlClsid(), nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IDispatch, reinterpret_cast<void**>(&control));
  if (FAILED(m_hrControlCreate)) return FALSE;
  m_pSink = MirvaleEventSink::Create(
      [this](SHORT number, const std::u16string& text) { OnControlError(number, text); });
  const bool ready = RunUnderShortCatchSet([&] {
    m_mirvale.Attach(control);
    if (m_pSink) m_mirvale.AdviseEvents(m_pSink);
  });
  if (!ready) {
    m_mirvale.Attach(nullptr);
    if (m_pSink) m_pSink->Release();
    m_pSink = nullptr;
    return FALSE;
  }
  m_control = control;
  return TRUE;
}

void MirvaleBase::ReleaseControl() {
  if (!m_control) return;
  // The surface belongs to the control: hand it back before the control goes.
  if (QWidget* surface = m_host ? m_host->takeWidget() : nullptr) {
    surface->hide();
    surface->setParent(nullptr);
  }
  if (m_pSink) {
    RunUnderShortCatchSet([&] { m_mirvale.UnadviseEvents(m_pSink); });
    m_pSink->Release();
    m_pSink = nullptr;
  }
  m_mirvale.Attach(nullptr);
  m_control.Release();
}

bool MirvaleBase::HostPreviewSurface() {
  if (!m_host) {
    m_host = new QScrollArea(&Window());
    m_host->setObjectName(QStringLiteral("ctl201"));
    m_host->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(&Window());
    layout->addWidget(m_host);
  }
  if (m_host->widget() || !m_control) return true;
  return RunUnderShortCatchSet([&] {
    if (QWidget* surface = comrt::WidgetFromHandle(HWND(m_mirvale.GetPreviewWindow()))) {
      m_host->setWidget(surface);
    }
  });
}

void MirvaleBase::OnControlError(SHORT number, const std::u16string& description) {
  if (m_bControlError) return;
  m_bControlError = 1;
  m_nControlError = number;
  m_bstrControlError = CBstrEx(std::u16string_view(description));
  // The control's own words go to the log; the caller is told in its own
  // language what the event means.
  LogMessage(comrt::format("%s: %d %s", "control error", int(number), comrt::to_utf8(description))
                 .c_str());
}

// ---- The document -------------------------------------------------------------------

int MirvaleBase::RunOpenFileDialog(const std::string& startPath, const std::string& filterName,
                                   const std::string& extension, std::string& chosen) {
  const QString filter = QString::fromStdString(filterName + " (*." + extension + ")");
  const QString path =
      QFileDialog::getOpenFileName(m_hParent, QString(), QString::fromStdString(startPath), filter);
  if (path.isEmpty()) return 0;
  chosen = path.toStdString();
  return 1;
}

BOOL MirvaleBase::DefineDocument(const char* layoutPath, BOOL choose, LONG documentOption,
                                 const char* defaultExtension, const char* iniExtension,
                                 const char* iniPath, LONG timestamp, LONG number) {
  Resolved doc;
  std::string ini;
  // The settings file was found one the user can trust as it was resolved.
  bool iniTrusted = false;
  BOOL answer = -1;  // -1: go on storing
  const bool resolved = RunUnderCatchSet(CatchSiteAt(kLocResolveCatch), [&] {
    m_bCancelled = 0;
    std::string extension = defaultExtension && *defaultExtension ? defaultExtension : "mvs";
    const std::string iniExt = iniExtension && *iniExtension ? iniExtension : "mvd";
    if (choose) {
      const std::string start = layoutPath ? layoutPath : "";
      if (start.size() >= kMaxPath) {
        SetError(kErrBufferOverflow, kLocPathTooLong);
        answer = 0;
        return;
      }
      if (extension.size() + 20 >= kMaxPath) {
        SetError(kErrBufferOverflow, kLocFilterTooLong);
        answer = 0;
        return;
      }
      std::string chosen;
      const int rc = RunOpenFileDialog(start, "Mirvale Document", extension, chosen);
      if (rc == 0) {
        m_bCancelled = 1;
        answer = 1;
        return;
      }
      if (rc < 0) {
        SetError(kErrOpenFailed, kLocDialogFailed);
        answer = 0;
        return;
      }
      doc = FromChosen(Slashed(chosen), extension);
    } else {
      if (!layoutPath || !*layoutPath) {
        SetError(kErrInvalidParameter, kLocNoPath);
        answer = 0;
        return;
      }
      doc = FromGiven(Slashed(layoutPath), extension);
    }
    if (SameNoCase(doc.extension, iniExt)) {
      SetError(kErrInvalidParameter, kLocSameExtension);
      answer = 0;
      return;
    }
    ini = doc.base + "." + iniExt;
    if (iniPath && *iniPath) ini = Slashed(iniPath);
    // The road hands the settings file in lower case: the file as it is
    // spelt on disk, or the profile reads nothing from it.
    ini = PrintPath::Resolve(CBstrEx::FromUtf8(ini), &iniTrusted);
  });
  if (!resolved) {
    SetError(kErrCanNotComplete, kLocResolve);
    return 0;
  }
  if (answer != -1) return answer;

  const bool stored = RunUnderCatchSet(CatchSiteAt(kLocStoreCatch), [&] {
    m_bstrScriptPath = Wide(doc.script);
    m_bstrIniPath = Wide(ini);
    const long long stamp = timestamp != 0 ? timestamp : static_cast<long long>(std::time(nullptr));
    std::string job = doc.name + "_";
    if (number > 0) job += std::to_string(number) + "_";
    job += std::to_string(stamp);
    m_bstrJobName = Wide(job);
    m_lDocumentOption = documentOption;
    LogMessage(("in DefineDocument: " + FileStatusText(ini.c_str())).c_str());
    if (const std::string why = iniTrusted ? std::string() : PrintPath::Distrusted(ini);
        !why.empty())
      LogMessage(("settings not used: " + why).c_str());
  });
  if (!stored) {
    m_bstrScriptPath = CBstrEx();
    m_bstrIniPath = CBstrEx();
    m_bstrJobName = CBstrEx();
    SetError(kErrCanNotComplete, kLocStore);
    return 0;
  }
  return 1;
}

std::string MirvaleBase::FileStatusText(const char* path) {
  const char* p = path ? path : "";
  struct statx st {};
  if (statx(AT_FDCWD, p, 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return comrt::format("#%s#ERR#", p);
  }
  const long long created = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
  return comrt::format("#%s#%d#%d#%d#", p, LONG(created), LONG(st.stx_mtime.tv_sec),
                       LONG(st.stx_size));
}

void MirvaleBase::LoadScript(const std::u16string& scriptPath) {
  // The print road keeps layout paths in lower case; the file is found
  // whatever its spelling on disk.
  bool trusted = false;
  const std::string path = PrintPath::Resolve(CBstrEx(std::u16string_view(scriptPath)), &trusted);
  // A layout another user may have put there or changed prints nothing:
  // the abort info names it and says why. The engine reads it only after
  // its own check of the file it opened.
  std::string why;
  if (const UINT refusal = trusted ? 0 : LayoutRefusal(comrt::CheckTrustedFile(path, &why))) {
    LogMessage(("layout not used: " + why).c_str());
    CauseDetail complete;
    complete.complete = true;
    SetErrorWithCause(kErrAccessDenied, kLocScriptNotLoaded, refusal, path, complete);
    throw int(-1);
  }
  SHORT passes = 0;
  bool good = false;
  if (m_spMirvale) {
    const SHORT loaded = m_spMirvale->LoadScriptFile(path.c_str());
    passes = m_spMirvale->GetStatus();
    good = loaded != 0 && !m_bControlError && passes <= kMaxPasses;
  }
  if (good && m_bNot43Screen) {
    const SHORT current = m_spMirvale->GetObjectEditMode();
    if (current != 1) m_spMirvale->SetObjectEditMode(1);
    const std::string font = m_spMirvale->GetObjectAttribute("ESR_CODINGLINE", "ObjectFontName");
    if (!font.empty()) {
      m_spMirvale->SetObjectAttributes("ESR_CODINGLINE", "FontWidthFactor=0.6;", 1);
      m_spMirvale->RefreshObjects();
    }
    if (current != 1) m_spMirvale->SetObjectEditMode(current);
  }
  if (good) return;

  LogMessage(comrt::format("open script #%d%s", passes, FileStatusText(path.c_str())).c_str());
  // The lines logged are the bytes the control read from the file it
  // checked: the name may lead elsewhere by now.
  if (m_spMirvale) {
    std::string bytes;
    RunUnderShortCatchSet([&] { bytes = m_spMirvale->GetScriptBytes(); });
    for (const std::string& piece : ScriptLogPieces(bytes)) LogScriptLine(piece.c_str());
    CleanDoc();
  }
  SetError(kErrInvalidData, kLocScriptNotLoaded);
  throw int(-1);
}

BOOL MirvaleBase::ShowPage(SHORT page, SHORT zoom) {
  if (!m_spMirvale) {
    SetError(kErrInvalidHandle, kLocShowPageNoControl);
    return 0;
  }
  if (page < 1) page = 1;
  if (zoom < 0) zoom = 100;
  HostPreviewSurface();
  const bool done = RunUnderCatchSet(CatchSiteAt(kLocShowPageCatch), [&] {
    m_spMirvale->SetPreviewPage(page);
    m_spMirvale->SetPreviewZoom(zoom);
    m_spMirvale->RefreshPreview();
  });
  if (!done) {
    SetError(kErrCanNotComplete, kLocShowPage);
    return 0;
  }
  return 1;
}

BOOL MirvaleBase::CleanDoc() {
  if (!m_spMirvale) {
    SetError(kErrInvalidHandle, kLocCleanDocNoControl);
    return 0;
  }
  const bool done = RunUnderCatchSet(CatchSiteAt(kLocCleanDocCatch), [&] {
    m_spMirvale->ClearSavedObjects();
    m_spMirvale->ResetDocument();
  });
  if (!done) {
    SetError(kErrCanNotComplete, kLocCleanDoc);
    return 0;
  }
  return 1;
}

void MirvaleBase::SetEmfOutput(uint8_t noPrint, const std::u16string& prefix) {
  m_bNoPrint = noPrint;
  m_bstrEmfPrefix = CBstrEx(std::u16string_view(prefix));
  m_emfFiles.clear();
  m_nPaperJobs = 0;
  m_nUnansweredJobs = 0;
}
