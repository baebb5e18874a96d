// The preview of the layout-script document: dialog 111 run modally, with
// its toolbar (paging, zoom, refresh, print and the closing buttons), the
// status line for a failed preparation and the anchoring of its controls.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <memory>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/widgets.hpp"
#include "print/mirvale/CPrintProgressDlg.h"
#include "print/mirvale/MirvaleBase.h"
#include "print/preview/PreviewRules.h"
#include "print/printers/SystemCause.h"

namespace {

constexpr DWORD kErrInvalidFunction = 1;
constexpr DWORD kErrPrinting = 63;
constexpr DWORD kErrCanNotComplete = 1003;
constexpr DWORD kErrClassDoesNotExist = 1411;
constexpr int kLocAttached = 1405;
constexpr int kLocPreviewCatch = 1432;
constexpr int kLocPreview = 1434;
constexpr int kLocPreviewNotReady = 1440;
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

// Each control carries its number in the object name and a window class in a property. The
// anchoring in OnInitPreview names the same numbers and classes, so change them together; group
// boxes share the class Button with push buttons.
template <class W>
W* Make(QWidget* parent, int id, const char* win32Class, const QRect& rect) {
  auto* w = new W(parent);
  w->setObjectName(QStringLiteral("ctl%1").arg(id));
  w->setProperty("win32Class", QByteArray(win32Class));
  w->setGeometry(rect);
  return w;
}

std::string Text(const QLineEdit* edit) {
  return edit ? edit->text().toStdString() : std::string();
}

}  // namespace

// ---- The preview road ---------------------------------------------------------------

BOOL MirvaleBase::PreviewDocument(SHORT, SHORT) {
  // A return of 1 means that the modal run ended in order, not that something was printed. A
  // cancelled preview also returns 1, with m_bCancelled set, unless the control reported an error.
  BOOL result = 1;
  DWORD code = 0;
  m_bCancelled = 0;
  if (m_spMirvale) {
    SetError(kErrInvalidFunction, kLocAttached);
    return 0;
  }
  const bool ran = RunUnderCatchSet(CatchSiteAt(kLocPreviewCatch), [&] {
    const int outcome = DoModal();
    if (outcome == kDialogCancel) {
      m_bCancelled = 1;
    } else if (outcome != kDialogOk) {
      result = 0;
      // An error recorded during the run is kept: only a run that ended without one gets
      // kErrClassDoesNotExist, and a code of 0 skips the SetError below.
      if (m_dwError == 0) code = kErrClassDoesNotExist;
    }
    if (m_bControlError) {
      m_bControlError = 0;
      code = kErrPrinting;
      result = 0;
    }
  });
  if (!ran) {
    code = kErrCanNotComplete;
    result = 0;
  }
  if (result == 0 && code != 0) SetError(code, kLocPreview);
  if (HasWindow()) DestroyWindow();
  m_spMirvale = nullptr;
  return result;
}

int MirvaleBase::DoModal() {
  // accept, OnResize and FilterEvent do nothing unless this flag is set, so it spans the making of
  // the window as well as exec.
  m_bInModal = 1;
  int outcome = -1;
  try {
    if (CreateDialogWindow(1)) {
      // A filter on the application sees the events of the child widgets too. It must come off on
      // both ways out, or it would go on receiving events after the run.
      qApp->installEventFilter(&Window());
      outcome = Window().exec();
      qApp->removeEventFilter(&Window());
    }
  } catch (...) {
    // The exception may have come before the window was made, hence the test. Taking off a filter
    // that was never installed has no effect in Qt.
    if (m_window) qApp->removeEventFilter(MadeWindow());
    outcome = -1;
  }
  m_bInModal = 0;
  return outcome;
}

BOOL MirvaleBase::InitializePreviewDocument() { return InitializeDoc(); }

BOOL MirvaleBase::PreparePreviewDocument(SHORT& pageCount) { return PrepareDoc(pageCount, 1); }

BOOL MirvaleBase::PrintPreviewPages(SHORT from, SHORT to) {
  if (!m_spMirvale) return 0;
  // As a direct print: PDF_NOPRINT sends nothing to a printer and writes the
  // PDF's pages only.
  if (m_bNoPrint) {
    LogMessage("printing turned off by PDF_NOPRINT");
    bool saved = false;
    const bool ran = RunUnderCatchSet(CatchSiteAt(kLocPreviewCatch),
                                      [&] { saved = SavePageFiles(m_nPageCount); });
    return ran && saved ? 1 : 0;
  }
  BOOL printed = 0;
  RunUnderCatchSet(CatchSiteAt(kLocPreviewCatch), [&] {
    // The switch record names the printer and tray the print run chose:
    // on the engine's own printer when it knows it, else through this
    // process's default printer, switched for the time of the print.
    PrinterSwitch& sw = m_printerSwitch;
    const bool switched = sw.DeviceName[0] != '\0';
    bool throughDefault = false;
    std::string oldDefault;
    SHORT oldSource = 0;
    if (switched) {
      throughDefault = sw.bForceMSPrint || m_spMirvale->SelectPrinter(sw.DeviceName) != 1;
      if (throughDefault) {
        // The former default is read before it is replaced, and SetPrinterDevice gets oldSource to
        // fill, so that both can be put back after the print.
        oldDefault = GetMSDefaultPrinter();
        m_spMirvale->SelectPrinter("");
        SetMSDefaultPrinter(sw.DeviceName);
        if (sw.bNewDefaultSource) SetPrinterDevice(sw.DeviceName, sw.NewSource, &oldSource);
      } else if (sw.bNewDefaultSource) {
        m_spMirvale->SetDefaultSource(sw.NewSource);
      }
    }
    const std::string job =
        comrt::to_utf8(std::u16string_view(m_bstrJobName.c_str(), m_bstrJobName.Length()));
    m_spMirvale->SetJobName(job.c_str());
    m_spMirvale->SetCopies(1);
    m_spMirvale->SetPrintFlag47(1);
    printed = PrintPagesOnPrinter(from, to, kLocPreviewNotReady) > 0;
    // The switch is undone in reverse order, the tray first and then the default printer. An empty
    // former default leaves nothing to go back to.
    if (throughDefault) {
      if (sw.bNewDefaultSource) SetPrinterDevice(sw.DeviceName, oldSource, nullptr);
      if (!oldDefault.empty()) SetMSDefaultPrinter(oldDefault.c_str());
    }
  });
  // The PDF's pages go with a print that reached the printer.
  if (printed) {
    bool saved = false;
    RunUnderCatchSet(CatchSiteAt(kLocPreviewCatch), [&] { saved = SavePageFiles(m_nPageCount); });
    // The result stands for printing and saving together, so a failed save returns 0 although the
    // print itself succeeded.
    if (!saved) printed = 0;
  }
  return printed;
}

// ---- The start-up -------------------------------------------------------------------

void MirvaleBase::BuildPreviewControls() {
  // The page field doubles as the mark that the controls exist, so a second call leaves them
  // alone.
  if (m_preview.page) return;
  // The controls are placed by hand and anchored; the hidden window's layout goes.
  QDialog& window = Window();
  // Deleting a layout does not delete the widgets it arranged, so m_host lives on and is placed by
  // hand below.
  delete window.layout();
  window.setFont(comrt::DialogFont());
  const comrt::DialogUnits du(window.font());
  window.resize(du.Size(581, 326));
  auto group = [&](int id, int x, int w) {
    Make<QGroupBox>(&window, id, "Button", du.Rect(x, 0, w, 24));
  };
  auto label = [&](int id, const char* text, int x, int w, int y = 9, int h = 8) {
    QLabel* l = Make<QLabel>(&window, id, "Static", du.Rect(x, y, w, h));
    l->setText(QString::fromUtf8(text));
    return l;
  };
  auto edit = [&](int id, int x, int w) {
    return Make<QLineEdit>(&window, id, "Edit", du.Rect(x, 7, w, 12));
  };
  auto button = [&](int id, const char* text, int x, int w) {
    QPushButton* b = Make<QPushButton>(&window, id, "Button", du.Rect(x, 7, w, 12));
    b->setText(QString::fromUtf8(text));
    // Push buttons in a QDialog are auto-default, so Enter would press the one with the focus.
    // With this off, Enter goes to Close, the one button made default.
    b->setAutoDefault(false);
    return b;
  };
  group(219, 4, 200);
  group(220, 208, 150);
  group(221, 362, 215);
  m_preview.status = label(234, "", 4, 573, 27, 8);
  m_preview.printFrom = edit(215, 150, 20);
  m_preview.printTo = edit(217, 176, 20);
  // These two stay hidden but still hold the print range, which OnPrint reads back through
  // ExchangePrintRange.
  m_preview.printFrom->hide();
  m_preview.printTo->hide();
  QPushButton* previous = button(203, "<", 10, 16);
  m_preview.pageLabel = label(208, "Page", 30, 24);
  m_preview.page = edit(206, 56, 30);
  m_preview.page->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]*")), m_preview.page));
  label(211, "/", 90, 6);
  m_preview.pageCount = edit(212, 98, 30);
  m_preview.pageCount->setReadOnly(true);
  QPushButton* next = button(205, ">", 132, 16);
  label(207, "Zoom %", 214, 30);
  m_preview.zoom = Make<QComboBox>(&window, 209, "ComboBox", du.Rect(246, 7, 40, 12));
  m_preview.zoom->setEditable(true);
  m_preview.zoom->setInsertPolicy(QComboBox::NoInsert);
  m_preview.refresh = button(213, "Refresh", 290, 62);
  m_preview.ok = button(1, "Close", 368, 50);
  m_preview.ok->setDefault(true);
  m_preview.print = button(210, "Print", 420, 50);
  m_preview.quit = button(214, "Quit", 472, 50);
  m_preview.postpone = button(218, "Postpone", 524, 50);
  m_host->setGeometry(du.Rect(4, 38, 573, 284));

  QObject::connect(next, &QPushButton::clicked, &window, [this] { OnNextPage(); });
  QObject::connect(previous, &QPushButton::clicked, &window, [this] { OnPreviousPage(); });
  QObject::connect(m_preview.refresh, &QPushButton::clicked, &window, [this] { OnRefresh(); });
  QObject::connect(m_preview.postpone, &QPushButton::clicked, &window, [this] { OnPostpone(); });
  QObject::connect(m_preview.quit, &QPushButton::clicked, &window, [this] { OnQuit(); });
  QObject::connect(m_preview.print, &QPushButton::clicked, &window, [this] { OnPrint(); });
  QObject::connect(m_preview.ok, &QPushButton::clicked, &window, [this] { accept(); });
  // activated comes only from the user's choice, so filling the list or setting its text from code
  // does not start a redraw.
  QObject::connect(m_preview.zoom, &QComboBox::activated, &window, [this] { OnZoomSelChange(); });
  // Focus, keys and the wheel reach the dialog through the filter that the
  // modal run puts on the application.
}

BOOL MirvaleBase::OnInitPreview() {
  // Only a missing preview surface stops the dialog here. When the preparation fails later, the
  // method still returns TRUE and the window opens with a question mark for the page count.
  if (!HostPreviewSurface()) return FALSE;
  BuildPreviewControls();
  const PreviewRules::Buttons shown = PreviewRules::ButtonsFor(m_nPreviewButtons, 1);
  m_preview.postpone->setVisible(shown.postpone);
  m_preview.quit->setVisible(shown.quit);
  // 1 stands for Close and stays unless OnPostpone sets 0 or OnQuit sets -1.
  m_nPreviewResult = 1;
  const PreviewRules::Captions captions = PreviewRules::CaptionsFor(m_eLanguage, m_nPreviewButtons);
  m_preview.pageLabel->setText(QString::fromUtf8(captions.page));
  m_preview.refresh->setText(QString::fromUtf8(captions.refresh));
  m_preview.print->setText(QString::fromUtf8(captions.print));
  m_preview.quit->setText(QString::fromUtf8(captions.quit));
  m_preview.postpone->setText(QString::fromUtf8(captions.postpone));
  m_preview.ok->setText(QString::fromUtf8(captions.close));
  QDialog& window = Window();
  m_sizeMin[0] = window.width();
  m_sizeMin[1] = window.height();
  window.setMinimumSize(m_sizeMin[0], m_sizeMin[1]);
  m_layout.Attach(&window);
  m_layout.SetAnchorById(209, 3, 3);
  m_layout.SetAnchorById(201, 2, 0);
  m_layout.SetAnchorByClass("Static", 9, 3);
  m_layout.SetAnchorByClass("Button", 9, 3);
  m_layout.SetAnchorByClass("Edit", 9, 3);
  FillZoomList();

  bool good = false;
  const bool initialized = InitializePreviewDocument();
  // [Miscellaneous] PrintFromPreview is known once the document's settings
  // are read.
  if (!m_bPrintFromPreview) {
    // This overrides the choice of ButtonsFor: Quit goes away even if it was shown above, while
    // Postpone and Close keep their state.
    m_preview.print->hide();
    m_preview.quit->hide();
    m_preview.printFrom->hide();
    m_preview.printTo->hide();
  }
  if (initialized) {
    std::unique_ptr<CPrintProgressDlg> progress;
    if (m_bShowProgress) {
      progress = std::make_unique<CPrintProgressDlg>();
      progress->Create(m_hParent);
      progress->SetText(u"Preparing...\r\n");
    }
    SHORT pageCount = 0;
    if (PreparePreviewDocument(pageCount)) {
      m_nPageCount = pageCount;
      // A document without pages counts as a success: page 0 at 100 per cent, with no ShowPage
      // call.
      if (pageCount <= 0) {
        m_nPage = 0;
        m_nZoom = 100;
        good = true;
      } else {
        if (progress) progress->SetText(u"Previewing...\r\n");
        m_nPage = 1;
        m_nZoom = 100;
        good = ShowPage(1, 100) != 0;
      }
    }
    progress.reset();
  }
  // CleanDoc runs after a failed start as well, and its own failure makes a good preview count as
  // failed.
  if (!CleanDoc()) good = false;
  if (good) {
    m_nPrintFrom = m_nPage;
    m_nPrintTo = m_nPageCount;
  } else {
    // A count of -1 marks the failure. Paging, Refresh and Print test for a count above 0 and so
    // neither show nor print a page, and ExchangePageAndZoom shows a question mark.
    m_nPageCount = -1;
    m_nPage = m_nZoom = m_nPrintFrom = m_nPrintTo = 0;
  }
  ExchangePageAndZoom(false);
  ExchangePrintRange(false);
  window.setWindowState(window.windowState() | Qt::WindowMaximized);
  // The anchoring runs again once the window has its maximised size.
  QTimer::singleShot(0, &window, [this] { m_layout.Resize(); });
  return TRUE;
}

void MirvaleBase::FillZoomList() {
  m_preview.zoom->clear();
  for (const char* item : {"100", "75", "50", "25"})
    m_preview.zoom->addItem(QString::fromLatin1(item));
}

// ---- Page and zoom ------------------------------------------------------------------

void MirvaleBase::ExchangePageAndZoom(bool read, bool* taken) {
  if (read) {
    // Both fields are read before the results are joined, so a refused page does not keep the zoom
    // from being read. The caller gets true only if both were accepted.
    const bool page = PreviewRules::ReadPage(Text(m_preview.page), m_nPageCount, m_nPage);
    const bool zoom = PreviewRules::ReadZoom(m_preview.zoom->currentText().toStdString(), m_nZoom);
    if (taken) *taken = page && zoom;
    return;
  }
  m_preview.page->setText(QString::number(m_nPage));
  if (m_nPageCount >= 0) {
    m_preview.pageCount->setText(QString::number(m_nPageCount));
  } else {
    m_preview.pageCount->setText(QStringLiteral("?"));
    if (m_dwError != 0) {
      const std::u16string code = SystemCause::ErrorText(static_cast<LanguageType>(m_eLanguage),
                                                         m_dwError, m_nErrorLine, m_nControlError);
      // What happened first, as the abort text says it.
      m_preview.status->setText(QString::fromStdU16String(ReportText(m_eLanguage, code)));
    }
  }
  m_preview.zoom->setEditText(QString::number(m_nZoom));
}

bool MirvaleBase::ExchangePrintRange(bool read) {
  if (read) {
    const bool from = PreviewRules::ReadPage(Text(m_preview.printFrom), m_nPageCount, m_nPrintFrom);
    const bool to = PreviewRules::ReadPage(Text(m_preview.printTo), m_nPageCount, m_nPrintTo);
    return from && to;
  }
  m_preview.printFrom->setText(QString::number(m_nPrintFrom));
  m_preview.printTo->setText(QString::number(m_nPrintTo));
  return true;
}

void MirvaleBase::UpdatePreview(bool forced, bool fromList) {
  // The page is shown anew only if both texts were accepted. The fields are written from the
  // members in either case, which replaces a text that was refused.
  if (m_nPageCount > 0 && PreviewRules::IsChanged(forced, Text(m_preview.page),
                                                  m_preview.zoom->currentText().toStdString(),
                                                  m_nPageCount, m_nPage, m_nZoom)) {
    bool taken = false;
    ExchangePageAndZoom(true, &taken);
    if (taken) {
      const int index = m_preview.zoom->currentIndex();
      if (fromList && index >= 0) {
        PreviewRules::ReadZoomItem(m_preview.zoom->itemText(index).toStdString(), m_nZoom);
      }
      ShowPage(m_nPage, m_nZoom);
    }
  }
  ExchangePageAndZoom(false);
  m_layout.Resize();
}

// Refresh and a picked zoom pass forced as true; leaving a field passes false, so IsChanged has
// the texts and the current values to decide by.
void MirvaleBase::OnRefresh() { UpdatePreview(true, false); }
void MirvaleBase::OnZoomSelChange() { UpdatePreview(true, true); }
void MirvaleBase::OnPageOrZoomKillFocus() { UpdatePreview(false, false); }

void MirvaleBase::OnNextPage() {
  // Stops at the last page, and does nothing when the count is 0 or -1. The step starts from
  // m_nPage, so a number typed but not yet taken is overwritten.
  if (m_nPageCount <= 0 || m_nPage >= m_nPageCount) return;
  ++m_nPage;
  ShowPage(m_nPage, m_nZoom);
  m_preview.page->setText(QString::number(m_nPage));
}

void MirvaleBase::OnPreviousPage() {
  if (m_nPageCount <= 0 || m_nPage <= 1) return;
  --m_nPage;
  ShowPage(m_nPage, m_nZoom);
  m_preview.page->setText(QString::number(m_nPage));
}

void MirvaleBase::OnPrint() {
  // Printing itself is the third condition: it runs only if there are pages and the range was
  // read. The status line is set just when printing fails with a cause recorded.
  if (m_nPageCount > 0 && ExchangePrintRange(true) &&
      !PrintPreviewPages(m_nPrintFrom, m_nPrintTo) && m_nCauseMessage != 0) {
    // The user learns at once why nothing was printed, not only when the
    // preview ends.
    m_preview.status->setText(QString::fromStdU16String(CauseText(m_eLanguage)));
  }
  ExchangePrintRange(false);
}

// ---- Ending the preview -------------------------------------------------------------

// Enter, Escape, the close box and button 1 all end the preview with OK.
void MirvaleBase::accept() {
  // done makes exec in DoModal return kDialogOk; outside a modal run there is no exec to end, so
  // nothing happens.
  if (m_bInModal && m_window) MadeWindow()->done(kDialogOk);
}

void MirvaleBase::reject() { accept(); }

void MirvaleBase::OnPostpone() {
  m_nPreviewResult = 0;
  accept();
}

void MirvaleBase::OnQuit() {
  m_nPreviewResult = -1;
  accept();
}

// ---- Messages -----------------------------------------------------------------------

void MirvaleBase::OnResize() {
  if (m_bInModal) m_layout.Resize();
}

bool MirvaleBase::FilterEvent(QObject* watched, QEvent* event) {
  if (!m_bInModal || !m_window) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sits on the application and sees other windows' events as well. isAncestorOf holds
  // only within one window, so the popup list of the zoom box is not counted and keeps its own
  // keys and wheel.
  const bool mine = widget && (widget == MadeWindow() || MadeWindow()->isAncestorOf(widget));
  if (!mine) return false;
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // The zero timer turns the page after the filter has returned, and the window as its
        // context drops the call if the window is gone by then. Returning true keeps the key from
        // the focused control.
        QTimer::singleShot(0, MadeWindow(), [this, key] {
          if (key == Qt::Key_PageUp)
            OnPreviousPage();
          else
            OnNextPage();
        });
        return true;
      }
      break;
    }
    case QEvent::Wheel: {
      const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
      QScrollBar* bar = m_host->verticalScrollBar();
      QTimer::singleShot(0, bar, [bar, delta] {
        // One wheel event moves a whole page step whatever its size: a delta of 120 goes up, -120
        // goes down.
        bar->triggerAction(delta >= 1 ? QAbstractSlider::SliderPageStepSub
                                      : QAbstractSlider::SliderPageStepAdd);
      });
      return true;
    }
    case QEvent::FocusOut:
      // The focus may sit on the combo box or on its inner line edit, so both are tested. The
      // event is not consumed, as the widget still has to handle losing the focus.
      if (watched == m_preview.page || watched == m_preview.zoom ||
          (m_preview.zoom && watched == m_preview.zoom->lineEdit())) {
        OnPageOrZoomKillFocus();
      }
      break;
    default:
      break;
  }
  return false;
}
