/*
 * Drives an invoice dialog over a COM component: the user picks a built-in test or an opened XML
 * file, and the buttons write its XML, preview it, print it, or set up and adjust a form. The
 * constructor only lays out widgets and connections; OnInitDialog must follow, since it fills the
 * forms list and probes the component that later actions use. XML, preview and print go through
 * RunItemAction, which reads the selected label to decide between building a test and loading a
 * file. Both ways leave a current request in the manager, which the output step then writes or
 * prints. Failures are shown in a message and come back as false.
 */
#include "CQuilletDlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CAboutDlg.h"
#include "CQuilletApp.h"
#include "GuardedCall.h"
#include "Invoice400_01.h"
#include "Invoice400_02.h"
#include "Invoice400_03.h"
#include "Invoice400_04.h"
#include "Invoice400_05.h"
#include "Invoice400_06.h"
#include "PrintTemplate.h"
#include "QuilletIcon.h"
#include "QuilletIni.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "comrt/registry.h"
#include "comrt/widgets.hpp"

using quillet::Check;

namespace {

// The version 3.00 component: not part of this system, only probed.
constexpr CLSID kClsidCorvanta300 = {
    0x6C193AFF, 0x2681, 0x42BD, {0x90, 0x26, 0x00, 0x60, 0x97, 0x17, 0x0B, 0xBA}};
// ProbeComponent asks for this interface through QueryInterface, but keeps the result as a plain
// IUnknown because no methods of it are declared here.
constexpr IID kIidCorvanta300 = {
    0x4F570D3E, 0xBA56, 0x40B5, {0xB2, 0x06, 0x00, 0x60, 0x97, 0x17, 0x0B, 0xBA}};

// OnTestSelection recognises the entry by this text, so the list and the comparison have to use
// the same constant.
constexpr const char* kOpenXmlLabel = "open XML file...";
// The component's library, beside the program in the build and in an
// installed tree, and the language of the program's own messages.
constexpr const char* kComponentLibrary = "libCorvanta400.so";
constexpr LANGID kLangEnglish = 0x0409;
// Passed as the fallback for both the RECIPIENT and the SENDER entry of the settings.
constexpr const char* kDefaultEan = "2000000000000";

// Shows the wait cursor for the life of a scope, also when an exception leaves it. Qt keeps
// override cursors on a stack, so nesting works: XmlTest holds one while BuildSelectedTest sets
// and restores its own. Copying is deleted because a copy would restore once too often.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Copies by length in UTF-16 units, so surrogate pairs and embedded nulls come through unchanged.
std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

std::u16string ToU16(const std::string& utf8) { return comrt::from_utf8(utf8); }

// The leading decimal digits of text from pos; -1 when there are none.
int LeadingNumber(const QString& text, qsizetype pos, qsizetype* end = nullptr) {
  // Starting at -1 keeps "no digits" apart from a real 0: "00" gives 0, while "x" gives -1. The
  // first digit switches the running value from -1 to 0 before it is added.
  int value = -1;
  qsizetype i = pos;
  // QChar::isDigit also accepts digits of other scripts, whose code minus '0' would be no digit
  // value; the bound of 128 limits the loop to ASCII.
  for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i)
    value = (value < 0 ? 0 : value) * 10 + (text[i].unicode() - '0');
  // The position after the last digit, or pos itself when there was none. Callers use it to look
  // at the following character and to count the digits.
  if (end) *end = i;
  return value;
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  // Takes ownership of fd. A negative value from a failed open is accepted and is never closed by
  // the destructor.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; false when the close reports an error.
  bool Close() {
    // The member is cleared before the close, so the destructor can't close the same number again,
    // which by then might belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the loop goes on from done until all are written. An
// interrupted call is repeated; a result of 0 counts as failure, as the loop might otherwise never
// end. Empty input succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes bytes to path through a temporary file beside it (created 0600,
// as the document holds patient data): every write, the sync and the close
// are checked before the rename, so that a failure leaves the previous file
// whole. The folder is synced after the rename. On failure *error names the
// cause and no temporary file is left.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* error) {
  // mkostemp replaces the six X in place, so temp holds the real name afterwards for the rename or
  // the unlink. Lying beside the target keeps both names in one folder, as rename can't move a
  // file between file systems.
  std::string temp = path + ".XXXXXX";
  Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    *error = std::strerror(errno);
    return false;
  }
  // The sync runs only when all bytes were written. Its errno, or that of the write, is saved on
  // the next line because the close below may change it.
  const bool written = WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  const int writeErrno = errno;
  // Close stands first in the condition so that it runs even when the write failed. The message
  // then takes the write's saved errno if the write failed, and the close's own otherwise.
  if (!file.Close() || !written) {
    *error = std::strerror(written ? errno : writeErrno);
    ::unlink(temp.c_str());
    return false;
  }
  // rename puts the new file in place of the old one in a single step, so a reader sees either the
  // whole old document or the whole new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    *error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable. Its outcome does not change the result,
  // because the new file is already in place under its name.
  const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace

// Creates the widgets and connections but reads no settings and does not touch the component; that
// is left to OnInitDialog. The widgets are children of the dialog, so Qt deletes them with it.
CQuilletDlg::CQuilletDlg(CQuilletApp& app, QWidget* parent)
    : QDialog(parent),
      m_app(app),
      m_strXmlOutput(app.m_strProgramDir + "MDInvoiceRequest_400.xml") {
  setWindowTitle(QStringLiteral("Invoice report utility"));
  // The program icon as the big and the small window icon.
  setWindowIcon(quillet::ProgramIcon());
  // The layout is in dialog units of the dialog's font.
  setFont(comrt::DialogFont());
  // Has to come after setFont, since the units are taken from font(); with the earlier font the
  // sizes and positions would not fit the text.
  const comrt::DialogUnits units(font());
  auto Units = [&units](int x, int y, int w, int h) { return units.Rect(x, y, w, h); };
  setFixedSize(units.Size(207, 146));

  // The numeric id becomes the object name, by which a child widget can be found. Auto-default is
  // switched off because push buttons in a QDialog have it on by default, and Enter could then
  // press one of them instead of reaching keyPressEvent.
  auto button = [this](int id, const char* text, QRect place) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::number(id));
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* quit = button(2, "Quit", Units(150, 126, 50, 14));
  QPushButton* preview = button(1000, "Print preview", Units(7, 100, 50, 14));
  QPushButton* xml = button(1012, "XML", Units(7, 26, 50, 14));
  QPushButton* store = button(1013, "Store", Units(150, 42, 50, 14));
  QPushButton* send = button(1014, "Send", Units(150, 26, 50, 14));
  m_cbForms = new QComboBox(this);
  m_cbForms->setObjectName(QStringLiteral("1017"));
  m_cbForms->setGeometry(Units(7, 59, 193, 12));
  QPushButton* browse = button(1018, "...", Units(181, 78, 16, 14));
  QPushButton* setup = button(1019, "Print setup", Units(79, 99, 50, 14));
  QPushButton* adjust = button(1020, "Print adjust", Units(150, 99, 50, 14));
  m_strFormsPath = new QLineEdit(this);
  m_strFormsPath->setObjectName(QStringLiteral("1015"));
  m_strFormsPath->setReadOnly(true);
  m_strFormsPath->setGeometry(Units(7, 78, 170, 14));
  auto* formsLabel = new QLabel(QStringLiteral("Invoice forms in selected path"), this);
  formsLabel->setGeometry(Units(7, 49, 116, 10));
  QPushButton* print = button(1001, "  Print 2 printer  ", Units(7, 126, 52, 14));
  m_cbTests = new QComboBox(this);
  m_cbTests->setObjectName(QStringLiteral("1021"));
  m_cbTests->setGeometry(Units(7, 6, 193, 12));
  m_cbLanguage = new QComboBox(this);
  m_cbLanguage->setObjectName(QStringLiteral("1022"));
  m_cbLanguage->setGeometry(Units(71, 127, 72, 12));
  QPushButton* pdf = button(1016, "PDF", Units(78, 26, 50, 14));
  for (QPushButton* hidden : {store, send, pdf}) {
    hidden->setVisible(false);
    hidden->setEnabled(false);
  }

  // These texts are parsed, not just shown: VersionOfLabel and TestNumberOfLabel read the version
  // and the test from them. "Corvanta V4.00:  Test 05 Storno" gives 400 and 5, and 5 picks the
  // case in BuildSelectedTest. A changed wording must keep "Corvanta V" and "Test " followed by
  // their numbers.
  for (const char* label :
       {"Corvanta V4.00:  Test 01", "Corvanta V4.00:  Test 02", "Corvanta V4.00:  Test 03",
        "Corvanta V4.00:  Test 04", "Corvanta V4.00:  Test 05 Storno",
        "Corvanta V4.00:  Test 06 neg. AmountDue", "", kOpenXmlLabel})
    m_cbTests->addItem(QString::fromUtf8(label));
  // LanguageOf matches these words, and SelectLanguage finds entries by them; a new language needs
  // a branch in LanguageOf or it would be treated as German.
  for (const char* language : {"german", "french", "italian"})
    m_cbLanguage->addItem(QString::fromUtf8(language));

  // The info dialog, reached through the dialog's context menu.
  auto* info = new QAction(QString::fromUtf8("Inf&o über Quillet..."), this);
  addAction(info);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(info, &QAction::triggered, this, &CQuilletDlg::ShowAbout);

  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
  connect(xml, &QPushButton::clicked, this, [this] { OnXml(); });
  connect(preview, &QPushButton::clicked, this, [this] { OnPreview(); });
  connect(print, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(setup, &QPushButton::clicked, this, [this] { OnPrintSetup(); });
  connect(adjust, &QPushButton::clicked, this, [this] { OnPrintAdjust(); });
  connect(browse, &QPushButton::clicked, this, &CQuilletDlg::BrowseFormsFolder);
  // activated: only a user's choice, not a selection made by the program.
  connect(m_cbTests, &QComboBox::activated, this, &CQuilletDlg::OnTestSelection);
}

// Releasing by hand fixes the order, the receiver address before the managers, whatever the order
// of the members in the class.
CQuilletDlg::~CQuilletDlg() {
  m_pReceiverAddress.Release();
  m_pManager.Release();
  m_pManager300.Release();
}

// Return without modifiers accepts the dialog when the focus is on something other than a push
// button, such as a combo box. Other keys, and Return on a button, keep QDialog's handling,
// including Escape.
void CQuilletDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier &&
      !qobject_cast<QPushButton*>(QApplication::focusWidget())) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

HWND CQuilletDlg::Owner() { return comrt::HandleFromWidget(this); }

void CQuilletDlg::Report(std::u16string_view text) { quillet::ShowMessage(Owner(), text); }

// Must run before the actions are used: PruneTestList makes the first probe, and
// ReportMissingManager relies on its result without probing again. The two list steps have a guard
// each, so they are run as separate calls.
void CQuilletDlg::OnInitDialog() {
  m_strFormsPath->setText(QString::fromStdString(m_app.m_strFormsDir));
  ReadMailboxSettings();
  QUILLET_GUARDED(Owner(), [&] { FillFormsList(); });
  QUILLET_GUARDED(Owner(), [&] { PruneTestList(); });
  m_cbLanguage->setCurrentIndex(0);
}

void CQuilletDlg::ReadMailboxSettings() {
  // Only the two EAN parties are read: no action of the program uses the
  // mailbox account, so its name, password and class are left in the file.
  const std::string& ini = m_app.m_strIniPath;
  // A file another user may have put there or changed reads as empty (the
  // profile functions take only a trusted file); standard error says why.
  std::string why;
  // A missing file is an ordinary case and stays silent; other reasons go to standard error. The
  // two reads below run either way, with the default EAN as their fallback.
  const comrt::FileDistrust distrust = comrt::CheckTrustedFile(ini, &why);
  if (distrust != comrt::FileDistrust::kNone && distrust != comrt::FileDistrust::kMissing)
    std::fprintf(stderr, "quillet: the settings are not read: %s\n", why.c_str());
  m_bstrRecipient =
      CComBSTR(comrt::from_ansi(quillet::ReadIniText(ini, "MAILBOX", "RECIPIENT", kDefaultEan)));
  m_bstrSender =
      CComBSTR(comrt::from_ansi(quillet::ReadIniText(ini, "MAILBOX", "SENDER", kDefaultEan)));
}

// Runs at start and again after a change of folder, hence the clear. The first entry is blank and
// is selected, so no form is chosen until the user picks one.
void CQuilletDlg::FillFormsList() {
  m_cbForms->clear();
  m_cbForms->addItem(QString());
  QDir dir(QString::fromStdString(m_app.m_strFormsDir));
  QStringList names =
      dir.entryList({QStringLiteral("*.mvs")}, QDir::Files | QDir::Hidden, QDir::NoSort);
  // The names come from QDir unsorted; comparing without case puts "a.mvs" before "B.mvs", where a
  // comparison by code would put the capital first.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  m_cbForms->addItems(names);
  if (m_cbForms->count() > 0) m_cbForms->setCurrentIndex(0);
}

// Keeps the entries the installed component can serve. With version 400 present the whole list
// stays, including the blank and the open-file entry, whose version is 0. Without it, an entry
// survives only if its label says 300 and that component was found.
void CQuilletDlg::PruneTestList() {
  const int n = m_cbTests->count();
  if (n <= 0) return;
  const bool ok300 = ProbeComponent(300);
  const bool ok400 = ProbeComponent(400);
  // Going from the end to the start keeps the indices still to be visited valid after a removal.
  for (int i = n - 1; i >= 0; --i) {
    const int v = VersionOfLabel(m_cbTests->itemText(i));
    if (!((v == 300 && ok300) || ok400)) m_cbTests->removeItem(i);
  }
  // An emptied list gets index -1, which GetItemVersion turns into 0 and EnsureManager then
  // reports.
  m_cbTests->setCurrentIndex(m_cbTests->count() > 0 ? 0 : -1);
}

// Gives the version as hundredths, or 0 when the label names none. The search text "corvanta v"
// has 10 characters, so the four characters after it are read: "4.00" splits into 4 and 00, which
// makes 4 * 100 + 0 = 400.
int CQuilletDlg::VersionOfLabel(const QString& label) {
  const QString lower = label.toLower();
  const qsizetype at = lower.indexOf(QStringLiteral("corvanta v"));
  if (at < 0) return 0;
  // The version with two decimals: "4.00" gives 400.
  const QString digits = lower.mid(at + 10, 4);
  qsizetype end = 0;
  const int whole = LeadingNumber(digits, 0, &end);
  if (whole < 0) return 0;
  int hundredths = 0;
  if (end < digits.size() && digits[end] == u'.') {
    qsizetype fracEnd = 0;
    const QString fraction = digits.mid(end + 1, 2);
    const int f = LeadingNumber(fraction, 0, &fracEnd);
    // A single decimal means tenths: "4.5:" has fraction 5 with one digit read, so 50 is added and
    // the result is 450, while "4.05" has two digits and gives 405.
    if (f >= 0) hundredths = fracEnd == 1 ? f * 10 : f;
  }
  return whole * 100 + hundredths;
}

// Reads the number after the first "test ", five characters on: "Test 06 neg. AmountDue" gives 6.
// Both a label without the word and one without digits give 0, which is no test number in
// BuildSelectedTest.
int CQuilletDlg::TestNumberOfLabel(const QString& label) {
  const QString lower = label.toLower();
  const qsizetype at = lower.indexOf(QStringLiteral("test "));
  if (at < 0) return 0;
  return std::max(0, LeadingNumber(lower, at + 5));
}

int CQuilletDlg::GetItemVersion() const {
  return m_cbTests->currentIndex() < 0 ? 0 : VersionOfLabel(m_cbTests->currentText());
}

int CQuilletDlg::GetItemTestNumber() const {
  return m_cbTests->currentIndex() < 0 ? 0 : TestNumberOfLabel(m_cbTests->currentText());
}

std::string CQuilletDlg::GetLanguageText() const {
  const QString text = m_cbLanguage->currentIndex() < 0 ? QString() : m_cbLanguage->currentText();
  return text.isEmpty() ? std::string("german") : text.toStdString();
}

// Case does not matter, and any text other than the two named here, an empty one included, means
// German.
LanguageType CQuilletDlg::LanguageOf(const std::string& text) {
  const std::string lower = quillet::AsciiLower(text);
  if (lower == "french") return enFrench;
  if (lower == "italian") return enItalian;
  return enGerman;
}

// Only the success of reading the "root" value counts; its content is not looked at. The key is
// closed before the result is judged, so it is not left open on either outcome.
bool CQuilletDlg::IsValidatorInstalled(const char* name) {
  const std::string key = std::string("SOFTWARE\\Pemb\\Velqor\\") + name + "\\";
  HKEY hkey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &hkey) != ERROR_SUCCESS)
    return false;
  BYTE buffer[260];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(hkey, "root", nullptr, &type, buffer, &size);
  RegCloseKey(hkey);
  return result == ERROR_SUCCESS;
}

// Creates the component for version 400 or 300 once and keeps it in a member. Success is
// remembered, so later calls return at once; a failure is tried anew on the next call. Any other
// version gives false.
bool CQuilletDlg::ProbeComponent(int version) {
  if (version != 400 && version != 300) return false;
  if (version == 400 && m_pManager) return true;
  if (version == 300 && m_pManager300) return true;
  const CLSID& clsid = version == 400 ? CLSID_Corvanta : kClsidCorvanta300;
  const IID& iid = version == 400 ? IID_ICorvanta : kIidCorvanta300;
  IUnknown* unknown = nullptr;
  const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                           reinterpret_cast<void**>(&unknown));
  // The loader's own text is stored first, and the step below fills the string only while it is
  // empty, so a precise load error is not replaced by the registration hint.
  if (created == HRESULT_FROM_WIN32(ERROR_CANTREAD) && *comrt_LastLoadError())
    m_strProbeFailure = comrt_LastLoadError();
  // A store that does not register the component (a new user's, or a moved
  // installation's old one) is named, with the command that registers it.
  if (version == 400 && m_strProbeFailure.empty())
    m_strProbeFailure = comrt_ServerNotRegisteredText(kLangEnglish, kComponentLibrary, created);
  if (FAILED(created) || !unknown) return false;
  // In-process objects run once they exist, so there is nothing to start.
  void* wanted = nullptr;
  // QueryInterface hands out a reference of its own, so the first pointer is released whether or
  // not the interface was found. Attach then takes over the new reference without adding another,
  // which leaves the member as its owner.
  const HRESULT hr = unknown->QueryInterface(iid, &wanted);
  unknown->Release();
  if (hr != S_OK || !wanted) return false;
  if (version == 400)
    m_pManager.Attach(static_cast<ICorvanta*>(wanted));
  else
    m_pManager300.Attach(static_cast<IUnknown*>(wanted));
  return true;
}

// Tests the pointer but does not probe, so it depends on an earlier ProbeComponent(400) both for
// the manager and for the reason shown.
bool CQuilletDlg::ReportMissingManager() {
  if (m_pManager) return true;
  // A stored file is loaded by the component: without it the action fails,
  // and says why rather than ending without a word.
  Report(m_strProbeFailure.empty() ? comrt::format16(u"Version %d of Corvanta not implemented", 400)
                                   : comrt::from_utf8(m_strProbeFailure));
  return false;
}

// Returns the selected entry's version, 400 or 300, with that component held, or leaves by an
// exception. Where a message was already shown it throws -1; a missing pointer without a stored
// reason raises E_POINTER. Callers therefore belong inside a QUILLET_GUARDED call.
int CQuilletDlg::EnsureManager() {
  const int v = GetItemVersion();
  if (v == 400) {
    if (!m_pManager) {
      ProbeComponent(400);
      if (!m_pManager && !m_strProbeFailure.empty()) {
        Report(comrt::from_utf8(m_strProbeFailure));
        throw -1;
      }
      if (!m_pManager) _com_issue_error(E_POINTER);
      // Asked only right after the manager was created here, so a message from that stage is shown
      // once and not at each action.
      CComBSTR abort;
      VARIANT_BOOL ok = VARIANT_FALSE;
      Check(m_pManager->GetAbortInfo(&abort, &ok));
      if (abort.Length() > 0) Report(abort.view());
    }
    return v;
  }
  if (v == 300) {
    // The older component's interface is not known here: it can be probed,
    // not driven.
    if (!m_pManager300) ProbeComponent(300);
    if (!m_pManager300) _com_issue_error(E_POINTER);
    return v;
  }
  // A store that could not be read removed every test entry; say so rather
  // than blame the version.
  if (!m_strProbeFailure.empty()) {
    Report(comrt::from_utf8(m_strProbeFailure));
    throw -1;
  }
  Report(comrt::format16(u"Version %d of Corvanta not implemented", v));
  throw -1;
}

// The version check keeps opened files out: "01: test 3.xml" would give test number 3, but its
// version is 0. Setting the index from code does not emit activated, so OnTestSelection does not
// run.
bool CQuilletDlg::SelectTest(int number) {
  for (int i = 0; i < m_cbTests->count(); ++i) {
    const QString label = m_cbTests->itemText(i);
    if (VersionOfLabel(label) == 400 && TestNumberOfLabel(label) == number) {
      m_cbTests->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

int CQuilletDlg::TestEntryCount() const { return m_cbTests->count(); }

// MatchFixedString compares the whole text without regard to case, so "French" finds "french". An
// unknown language leaves the selection as it was.
bool CQuilletDlg::SelectLanguage(const QString& language) {
  const int index = m_cbLanguage->findText(language, Qt::MatchFixedString);
  if (index < 0) return false;
  m_cbLanguage->setCurrentIndex(index);
  return true;
}

void CQuilletDlg::SetXmlOutput(const std::string& path, bool open) {
  m_strXmlOutput = path;
  m_bOpenXml = open;
}

// Takes apart the labels made by OpenXmlFile: at least two digits, a colon and a blank. In "01:
// a.xml" the digits end at 2, the colon is there, and the name starts at 4, giving 1 and "a.xml".
// The built-in labels start with a letter and fail at once, with the outputs untouched.
bool CQuilletDlg::ParseFileItem(const QString& label, int* number, QString* name) {
  qsizetype end = 0;
  const int n = LeadingNumber(label, 0, &end);
  if (n < 0 || end < 2 || end >= label.size() || label[end] != u':') return false;
  if (number) *number = n;
  if (name) *name = label.mid(end + 2);
  return true;
}

// Takes a zero-based index and gives the stored path only if it ends in the name on the label and
// has something before it. For "/data/a.xml" and "a.xml" the name is found at 6, and 6 + 5 equals
// the length 11. A mismatch gives an empty path.
std::string CQuilletDlg::GetOpenedFilePath(int index, const QString& name) const {
  if (index < 0 || index >= static_cast<int>(m_arrXmlFiles.size())) return {};
  const std::string& path = m_arrXmlFiles[static_cast<size_t>(index)];
  const std::string wanted = name.toStdString();
  const size_t at = path.find(wanted);
  if (wanted.empty() || at == std::string::npos || at == 0 || at + wanted.size() != path.size())
    return {};
  return path;
}

// Common path of the XML, preview and print buttons. A label that reads as a file item calls file
// with its stored path, or does nothing when the path is not found; any other label calls test.
// The result is true only if the guarded call ended cleanly and the action itself succeeded.
bool CQuilletDlg::RunItemAction(const std::function<bool()>& test,
                                const std::function<bool(const std::string&)>& file) {
  bool done = false;
  const bool clean = QUILLET_GUARDED(Owner(), [&] {
    const QString label = m_cbTests->currentIndex() < 0 ? QString() : m_cbTests->currentText();
    int number = 0;
    QString name;
    if (ParseFileItem(label, &number, &name)) {
      // Labels count from 1, the array from 0.
      const std::string path = GetOpenedFilePath(number - 1, name);
      if (!path.empty()) done = file(path);
      return;
    }
    done = test();
  });
  return clean && done;
}

bool CQuilletDlg::OnXml() {
  return RunItemAction([this] { return XmlTest(); },
                       [this](const std::string& path) { return XmlFile(path); });
}

bool CQuilletDlg::OnPreview() {
  return RunItemAction([this] { return PreviewTest(); },
                       [this](const std::string& path) { return PreviewFile(path); });
}

bool CQuilletDlg::OnPrint() {
  return RunItemAction([this] { return PrintTest(); },
                       [this](const std::string& path) { return PrintFile(path); });
}

bool CQuilletDlg::OnPrintSetup() {
  bool done = false;
  const bool clean = QUILLET_GUARDED(Owner(), [&] { done = RunPrintSetup(); });
  return clean && done;
}

bool CQuilletDlg::OnPrintAdjust() {
  bool done = false;
  const bool clean = QUILLET_GUARDED(Owner(), [&] { done = RunPrintAdjust(); });
  return clean && done;
}

namespace {

// The payment mode a stored document names: its tiers_garant or
// tiers_payant element; -1 when it names neither.
int PaymentModeOfDocument(const std::string& path) {
  // The first matching element in document order decides. QXmlStreamReader::name is the local
  // name, so a namespace prefix does not matter. Malformed XML ends the loop as well, because
  // atEnd turns true on an error, and gives -1 if nothing was found before it.
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("tiers_garant")) return enPaymentGarant;
    if (xml.name() == QLatin1String("tiers_payant")) return enPaymentPayant;
  }
  return -1;
}

}  // namespace

// Builds the invoice of the selected test in the manager. The fields reset first are shared with
// the printing step, so values from an earlier build can't slip into this one. False covers an
// unlisted test number, version 300, a failed build and a stop by EnsureManager.
bool CQuilletDlg::BuildSelectedTest() {
  m_nRequestPaymentMode = -1;
  m_bSortServices = 0;
  m_bstrSenderID.Empty();
  m_pReceiverAddress.Release();
  WaitCursor wait;
  bool built = false;
  QUILLET_GUARDED(Owner(), [&] {
    const int v = EnsureManager();
    const int t = GetItemTestNumber();
    if (v == 300) return;  // the older component's test invoices are not part of this program
    std::unique_ptr<Invoice400> invoice;
    // Past the check for 300 the version is 400, and EnsureManager has made sure that the manager
    // exists. The invoice object lives only until the end of this block; the request it built is
    // used through the manager.
    ICorvanta* manager = m_pManager.get();
    switch (t) {
      case 1:
        invoice = std::make_unique<Invoice400_01>(this, manager);
        break;
      case 2:
        invoice = std::make_unique<Invoice400_02>(this, manager);
        break;
      case 3:
        invoice = std::make_unique<Invoice400_03>(this, manager);
        break;
      case 4:
        invoice = std::make_unique<Invoice400_04>(this, manager);
        break;
      case 5:
        invoice = std::make_unique<Invoice400_05>(this, manager);
        break;
      case 6:
        invoice = std::make_unique<Invoice400_06>(this, manager);
        break;
      default:
        return;
    }
    built = invoice->BuildInvoice();
    if (built) m_nRequestPaymentMode = invoice->PaymentMode();
  });
  return built;
}

bool CQuilletDlg::XmlTest() {
  WaitCursor wait;
  // A build that failed was reported; the action stops, so that nothing of
  // the previous request is output.
  if (!BuildSelectedTest()) return false;
  // Confirms the version from the selected label; after a successful build the manager is already
  // held, so no new probe takes place.
  if (EnsureManager() != 400) return false;
  return WriteXmlContent();
}

// Writes whatever request the manager currently holds, so a build or a load must have succeeded
// just before. A validation code other than 0 stops it ahead of the file, and the previous output
// stays as it was.
bool CQuilletDlg::WriteXmlContent() {
  CComBSTR xml;
  LONG validationError = 0;
  LONG timestamp = 0;
  comrt::com_ptr<IMDInvoiceResult> result;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_pManager->GetXmlContent(&xml, &validationError, &timestamp, &result, &ok));
  result.Release();
  if (validationError != 0) {
    CComBSTR abort;
    Check(m_pManager->GetAbortInfo(&abort, &ok));
    if (abort.Length() > 0)
      Report(abort.view());
    else  // a refusal without a text must not pass unnoticed either
      Report(
          comrt::format16(u"The XML document was not made (validation code %d).", validationError));
    return false;
  }
  return WriteAndOpenXml(xml);
}

// Makes the stored file the manager's request. The caller owns the reference returned in *request
// and holds it until the output is done. The language is set before the load, and only S_OK counts
// as accepted: another success code is treated as a refusal.
bool CQuilletDlg::LoadOpenedFile(const std::string& path, LanguageType* language,
                                 IMDInvoiceRequest** request) {
  // Cleared before anything can fail, so a refused file does not keep the payment mode of an
  // earlier request.
  m_nRequestPaymentMode = -1;
  if (!ReportMissingManager()) return false;
  *language = LanguageOf(GetLanguageText());
  Check(m_pManager->put_ModuleLanguage(*language));
  const HRESULT hr = Check(
      m_pManager->get_CreateMDInvoiceRequest(*language, CComBSTR(ToU16(path)), 400, 0, request));
  if (hr == S_OK) {
    m_nRequestPaymentMode = PaymentModeOfDocument(path);
    return true;
  }
  // The file was refused (it may have changed since it was opened): the
  // manager's request is not this file's, so the action stops.
  CComBSTR abort;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_pManager->GetAbortInfo(&abort, &ok));
  Report(abort.Length() > 0 ? abort.view() : u"The XML file was not accepted.");
  return false;
}

bool CQuilletDlg::XmlFile(const std::string& path) {
  WaitCursor wait;
  LanguageType language = enGerman;
  comrt::com_ptr<IMDInvoiceRequest> request;
  if (!LoadOpenedFile(path, &language, &request)) return false;
  Check(m_pManager->put_ModuleLanguage(language));
  return WriteXmlContent();
}

// Uses a flag of its own, so even an empty template counts as given. The flag also suppresses the
// printer dialog in PrintCurrentRequest.
void CQuilletDlg::SetPrintTemplate(const std::string& printTemplate) {
  m_strBatchTemplate = printTemplate;
  m_bBatchTemplate = true;
}

std::string CQuilletDlg::GetFormTemplate(bool withPrefix) const {
  const QString form = m_cbForms->currentIndex() < 0 ? QString() : m_cbForms->currentText();
  return quillet::FormTemplate(m_app.m_strFormsDir, form.toStdString(), withPrefix);
}

bool CQuilletDlg::PreviewTest() { return PrintTestWith(true); }

bool CQuilletDlg::PrintTest() { return PrintTestWith(false); }

bool CQuilletDlg::PreviewFile(const std::string& path) { return PrintFileWith(path, true); }

bool CQuilletDlg::PrintFile(const std::string& path) { return PrintFileWith(path, false); }

bool CQuilletDlg::PrintTestWith(bool previewAction) {
  WaitCursor wait;
  // As for the XML: a build that failed was reported, and the previous
  // request is not printed in its place. The language is the build's.
  if (!BuildSelectedTest()) return false;
  if (EnsureManager() != 400) return false;
  return PrintCurrentRequest(previewAction, nullptr);
}

bool CQuilletDlg::PrintFileWith(const std::string& path, bool previewAction) {
  WaitCursor wait;
  LanguageType language = enGerman;
  comrt::com_ptr<IMDInvoiceRequest> request;
  if (!LoadOpenedFile(path, &language, &request)) return false;
  return PrintCurrentRequest(previewAction, &language);
}

// Prints the request that a test build or LoadOpenedFile has just left in the manager.
// fileLanguage is null for a test, whose build has already set the language.
bool CQuilletDlg::PrintCurrentRequest(bool previewAction, const LanguageType* fileLanguage) {
  const quillet::PrintSettings settings = quillet::ReadPrintSettings(m_app.m_strIniPath);
  // Later sources win: the form selected in the list, then a template named in the settings, then
  // the batch template.
  std::string printTemplate = GetFormTemplate(true);
  if (!settings.printTemplate.empty()) printTemplate = settings.printTemplate;
  if (m_bBatchTemplate) printTemplate = m_strBatchTemplate;
  // Only the preview action shows the preview or starts a designer; the
  // print action prints at once.
  const bool preview = previewAction && settings.preview;
  // Print takes this by address, so it has to be a variable. With preview switched on in the
  // settings, the print action still gets enNo above and the normal mode here.
  LONG code = previewAction ? settings.PreviewCode() : quillet::kPrintModeNormal;
  Check(m_pManager->put_PrintPreview(preview ? enYes : enNo));
  Check(m_pManager->put_PrintCopies(1));
  if (fileLanguage) Check(m_pManager->put_ModuleLanguage(*fileLanguage));
  comrt::com_ptr<IMDInvoiceResult> result;
  VARIANT_BOOL status = VARIANT_FALSE;
  // A batch run asks for no printer dialog: nobody is there to answer it.
  const bool setup = settings.setup && !m_bBatchTemplate;
  Check(m_pManager->Print(CComBSTR(ToU16(printTemplate)), setup ? enYes : enNo,
                          m_bSortServices ? enYes : enNo, m_bstrSenderID, m_pReceiverAddress.get(),
                          Owner(), &code, &result, &status));
  result.Release();
  CComBSTR abort;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_pManager->GetAbortInfo(&abort, &ok));
  if (abort.Length() > 0) Report(abort.view());
  // An abort text counts as failure even when the status is true, so both have to be good.
  return status == VARIANT_TRUE && abort.Length() == 0;
}

bool CQuilletDlg::RunPrintSetup() { return RunPrintSetupOrAdjust(false); }

bool CQuilletDlg::RunPrintAdjust() { return RunPrintSetupOrAdjust(true); }

bool CQuilletDlg::RunPrintSetupOrAdjust(bool adjust) {
  // Print setup names the print key with the form, print adjust the bare
  // form; both take the request type and the language from its path.
  const std::string form = GetFormTemplate(!adjust);
  // Without a form there is nothing to set up, and the action ends with no message.
  if (form.empty()) return false;
  // A form of this version needs no test item to tell the component's.
  const size_t version = form.find("400");
  // A "400" anywhere but at the very start of the form's path settles the version, as in "x400",
  // found at 1. Not found, or found at 0, the selected test entry has to say 400 instead.
  if ((version == std::string::npos || version == 0) && EnsureManager() != 400) return false;
  // Needed because a form that names the version skips EnsureManager, so nothing has checked the
  // pointer on that path.
  if (!m_pManager) _com_issue_error(E_POINTER);
  const RequestType type = quillet::RequestTypeOfForm(form);
  const LanguageType language = quillet::LanguageOfForm(form);
  VARIANT_BOOL status = VARIANT_FALSE;
  const CComBSTR noIniPath(u"");
  if (adjust)
    Check(m_pManager->PrintAdjust(type, language, noIniPath, &status));
  else
    Check(m_pManager->PrintSetup(type, language, noIniPath, &status));
  if (status == VARIANT_TRUE) return true;
  CComBSTR abort;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_pManager->GetAbortInfo(&abort, &ok));
  Report(abort.view());
  return false;
}

// Loads the file just to learn whether the component accepts it; the request is released on
// return. LoadOpenedFile loads it again when an action runs.
bool CQuilletDlg::CheckXmlFile(const std::string& path) {
  if (!ReportMissingManager()) return false;
  const LanguageType language = LanguageOf(GetLanguageText());
  // A refusal speaks the language chosen for the file.
  Check(m_pManager->put_ModuleLanguage(language));
  comrt::com_ptr<IMDInvoiceRequest> request;
  // Not wrapped in Check, so a failing code reaches the messages below, which show it to the user.
  const HRESULT hr =
      m_pManager->get_CreateMDInvoiceRequest(language, CComBSTR(ToU16(path)), 400, 0, &request);
  if (hr == S_OK) return true;
  CComBSTR abort;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The result is left unchecked on purpose of the order below: if no text arrives, the message
  // with the code from the load is still shown.
  m_pManager->GetAbortInfo(&abort, &ok);
  if (abort.Length() > 0)
    Report(abort.view());
  else if (FAILED(hr))
    Report(comrt::format16(u"The XML file could not be loaded (error 0x%08x).", hr));
  else  // a refusal without a text must not pass unnoticed either
    Report(comrt::format16(u"The XML file could not be loaded (code %d).", hr));
  return false;
}

// Adds an accepted file to the test list and selects it. After a refusal the selection goes back
// to the first entry, so the open-file entry does not stay chosen.
bool CQuilletDlg::OpenXmlFile(const std::string& path) {
  bool accepted = false;
  QUILLET_GUARDED(Owner(), [&] { accepted = CheckXmlFile(path); });
  if (!accepted) {
    if (m_cbTests->count() > 0) m_cbTests->setCurrentIndex(0);
    return false;
  }
  // The path goes in first, as the new size is the number in the label: the first file becomes
  // "01: name". Labels and array have to stay in step, because GetOpenedFilePath uses that number
  // less one as the index.
  m_arrXmlFiles.push_back(path);
  const QString name = QFileInfo(QString::fromStdString(path)).fileName();
  m_cbTests->addItem(QString::fromStdString(
      comrt::format("%2.2d: %s", static_cast<int>(m_arrXmlFiles.size()), name.toStdString())));
  m_cbTests->setCurrentIndex(m_cbTests->count() - 1);
  return true;
}

// Runs for a user's choice. The blank entry acts as a separator and passes the selection to the
// one above it: in the full list, index 6 becomes 5, Test 06. The open-file entry starts the file
// dialog; other entries need no action here.
void CQuilletDlg::OnTestSelection(int index) {
  QUILLET_GUARDED(Owner(), [&] {
    const QString label = m_cbTests->itemText(index);
    if (label.isEmpty()) {
      m_cbTests->setCurrentIndex(std::max(0, index - 1));
      return;
    }
    if (label.compare(QString::fromUtf8(kOpenXmlLabel), Qt::CaseInsensitive) != 0) return;
    const QString chosen = QFileDialog::getOpenFileName(
        nullptr, QString(), QString(), QStringLiteral("XML files (*.xml);;All Files (*)"));
    if (chosen.isEmpty()) return;
    OpenXmlFile(chosen.toStdString());
  });
}

// A null xml is taken as empty text. The length comes from SysStringLen, so the copy does not stop
// at an embedded null character.
bool CQuilletDlg::WriteAndOpenXml(BSTR xml) {
  // The document text carries its UTF-8 bytes as 8-bit characters.
  const std::string bytes =
      comrt::to_ansi(std::u16string_view(xml ? xml : u"", xml ? SysStringLen(xml) : 0));
  const QString path = QString::fromStdString(m_strXmlOutput);
  const QString folder = QFileInfo(path).absolutePath();
  // mkdir makes one level only. If the folder still does not exist, the write below fails and its
  // message tells the user.
  if (!QFileInfo::exists(folder)) QDir().mkdir(folder);
  std::string error;
  if (!WriteFileReplacing(m_strXmlOutput, bytes, &error)) {
    Report(ToU16(QStringLiteral("The XML file %1 could not be written: %2")
                     .arg(path, QString::fromLocal8Bit(error.c_str()))));
    return false;
  }
  // Opening the file in the desktop's viewer is an extra: it needs a screen, and its outcome does
  // not affect the result, since the file is already written.
  if (m_bOpenXml && comrt::HasScreen()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  return true;
}

// The user picks a form file, but only its folder is used; the list is then refilled from there.
void CQuilletDlg::BrowseFormsFolder() {
  const QString chosen =
      QFileDialog::getOpenFileName(nullptr, QString(), QString::fromStdString(m_app.m_strFormsDir),
                                   QStringLiteral("*.mvs (*.mvs)"));
  if (!chosen.isEmpty()) {
    const QFileInfo info(QFileInfo(chosen).absolutePath());
    if (info.isDir()) {
      std::string folder = info.absoluteFilePath().toStdString();
      // Keeps the folder ending in one slash: "/forms" becomes "/forms/", while the root "/" stays
      // as it is.
      if (folder.empty() || folder.back() != '/') folder += '/';
      m_app.m_strFormsDir = folder;
      QUILLET_GUARDED(Owner(), [&] { FillFormsList(); });
    } else {
      QApplication::beep();
    }
  }
  // Also runs after a cancel or an unusable choice, so the field shows the folder in force.
  m_strFormsPath->setText(QString::fromStdString(m_app.m_strFormsDir));
}

void CQuilletDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}
