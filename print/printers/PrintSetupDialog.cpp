/*
 * Shows the print or page setup of one job in a Qt dialog and gives back the changed settings. The
 * constructor builds the widgets, lists the installed printers and lets LoadPrinter() fill the
 * paper and tray lists, which it does again whenever another printer is picked. Settings() then
 * reads the widgets over a copy of the job, so what the dialog does not show passes through.
 * Paper, tray and duplex items carry their meaning as item data rather than by position. Sizes and
 * margins are held in points and shown in millimetres, and what counts as unchanged is decided
 * against the job's values, so that rounding for display does not creep into the settings.
 */
#include "print/printers/PrintSetupDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "common/AsciiText.h"

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;

// Paper item data: an index into the printer's papers, or one of these.
constexpr int kCurrentPaper = -1;
// Tray item data: a paper-bin code.

// A paper's portrait size in points.
QSizeF PaperOf(const comrt::PrinterPaper& p) {
  // Printer papers are measured in hundredths of a millimetre, 2540 to the inch: a width of 21000
  // gives 21000 * 72 / 2540 = 595.28 points.
  return QSizeF(p.width * 72.0 / 2540.0, p.length * 72.0 / 2540.0);
}

// Within a millimetre.
bool SameSize(const QSizeF& a, const QSizeF& b) {
  // Width is compared with width and height with height, so a landscape size does not match its
  // portrait twin. A job size of 595 x 842 points matches A4 at 595.28 x 841.89.
  return std::abs(a.width() - b.width()) < 2.83 && std::abs(a.height() - b.height()) < 2.83;
}

// Papers for a printer that names none.
std::vector<comrt::PrinterPaper> StandardPapers() {
  std::vector<comrt::PrinterPaper> papers;
  for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::A5, QPageSize::A3, QPageSize::Letter,
                                   QPageSize::Legal, QPageSize::C5E, QPageSize::DLE}) {
    const QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
    // The sizes are stored in the unit PaperOf() and PaperLabel() divide by: 210 mm becomes 21000.
    // Rounding comes before the cast, which alone would cut 20999.99 to 20999.
    papers.push_back({QPageSize::key(id).toStdString(), QPageSize::name(id).toStdString(),
                      int32_t(std::lround(mm.width() * 100)),
                      int32_t(std::lround(mm.height() * 100))});
  }
  return papers;
}

// The dialog's texts, by language.
enum Text {
  kPrintSetup,
  kPageSetup,
  kPortrait,
  kLandscape,
  kOneSide,
  kLongEdge,
  kShortEdge,
  kCollate,
  kPrinter,
  kPaper,
  kOrientation,
  kSource,
  kSides,
  kCopies,
  kMargins,
  kLeft,
  kTop,
  kRight,
  kBottom,
  kCancel,
  kPrinterDefault,
  kSourceNumber,
  kTextCount
};
// Each row must follow the order of the Text enum, since Say() uses the enum value as the column.
// A text added to the enum needs an entry at the same place in all four rows; a row left short
// still compiles and ends in null pointers.
constexpr const char* kTexts[4][kTextCount] = {
    {"Print Setup",
     "Page Setup",
     "Portrait",
     "Landscape",
     "One side",
     "Both sides, long edge",
     "Both sides, short edge",
     "Collate",
     "Printer",
     "Paper",
     "Orientation",
     "Paper source",
     "Sides",
     "Copies",
     "Margins (mm)",
     "Left",
     "Top",
     "Right",
     "Bottom",
     "Cancel",
     "Printer default",
     "Paper source %1"},
    {"Druckeinrichtung",
     "Seite einrichten",
     "Hochformat",
     "Querformat",
     "Einseitig",
     "Beidseitig, lange Kante",
     "Beidseitig, kurze Kante",
     "Sortieren",
     "Drucker",
     "Papier",
     "Ausrichtung",
     "Papierzufuhr",
     "Seiten",
     "Exemplare",
     "Ränder (mm)",
     "Links",
     "Oben",
     "Rechts",
     "Unten",
     "Abbrechen",
     "Vorgabe des Druckers",
     "Papierzufuhr %1"},
    {"Configuration de l'impression",
     "Mise en page",
     "Portrait",
     "Paysage",
     "Recto",
     "Recto verso, bord long",
     "Recto verso, bord court",
     "Assembler",
     "Imprimante",
     "Papier",
     "Orientation",
     "Alimentation",
     "Faces",
     "Copies",
     "Marges (mm)",
     "Gauche",
     "Haut",
     "Droite",
     "Bas",
     "Annuler",
     "Choix de l'imprimante",
     "Alimentation %1"},
    {"Impostazione di stampa",
     "Imposta pagina",
     "Verticale",
     "Orizzontale",
     "Solo fronte",
     "Fronte retro, lato lungo",
     "Fronte retro, lato corto",
     "Fascicola",
     "Stampante",
     "Carta",
     "Orientamento",
     "Alimentazione",
     "Lati",
     "Copie",
     "Margini (mm)",
     "Sinistro",
     "Superiore",
     "Destro",
     "Inferiore",
     "Annulla",
     "Predefinito della stampante",
     "Alimentazione %1"},
};

// Any language outside 1 to 3 takes row 0, English, so the row index cannot leave the table.
QString Say(int language, Text text) {
  const int row = language >= 1 && language <= 3 ? language : 0;
  return QString::fromUtf8(kTexts[row][text]);
}

}  // namespace

QString PrintSetupDialog::PaperLabel(const comrt::PrinterPaper& paper) {
  // A label that is only the media keyword again ("iso_a4_210x297mm") is
  // no name for people.
  if (!paper.label.empty() && paper.label != paper.name) return QString::fromStdString(paper.label);
  const QSizeF mm(paper.width / 100.0, paper.length / 100.0);
  // The fuzzy match forgives small rounding differences in what a printer reports. A size it
  // cannot place is written in whole millimetres, width first: 12340 by 5670 becomes "123 x 57
  // mm".
  const QPageSize::PageSizeId id = QPageSize::id(mm, QPageSize::Millimeter, QPageSize::FuzzyMatch);
  if (id != QPageSize::Custom) return QPageSize::name(id);
  return QStringLiteral("%1 x %2 mm").arg(mm.width(), 0, 'f', 0).arg(mm.height(), 0, 'f', 0);
}

PrintSetupDialog::PrintSetupDialog(QWidget* parent, const JobSettings& job, bool pageSetup,
                                   int language)
    : QDialog(parent),
      m_job(job),
      m_bPageSetup(pageSetup),
      m_eLanguage(language),
      m_ownSize(job.paperSize) {
  const auto say = [language](Text text) { return Say(language, text); };
  setWindowTitle(pageSetup ? say(kPageSetup) : say(kPrintSetup));
  auto* form = new QFormLayout;
  m_printer = new QComboBox(this);
  m_printer->setObjectName("printer");
  m_paper = new QComboBox(this);
  m_paper->setObjectName("paper");
  m_orientation = new QComboBox(this);
  m_orientation->setObjectName("orientation");
  m_orientation->addItem(say(kPortrait));
  m_orientation->addItem(say(kLandscape));
  m_tray = new QComboBox(this);
  m_tray->setObjectName("tray");
  m_duplex = new QComboBox(this);
  m_duplex->setObjectName("duplex");
  // The data is the job's duplex code, and the list order differs from the code order: the second
  // item holds 3 and the third holds 2. Selection and reading must therefore go through the data,
  // not the index.
  m_duplex->addItem(say(kOneSide), 1);
  m_duplex->addItem(say(kLongEdge), 3);
  m_duplex->addItem(say(kShortEdge), 2);
  m_copies = new QSpinBox(this);
  m_copies->setObjectName("copies");
  // The upper end also keeps the cast to SHORT in Settings() within range.
  m_copies->setRange(1, 9999);
  m_collate = new QCheckBox(say(kCollate), this);
  m_collate->setObjectName("collate");
  form->addRow(say(kPrinter), m_printer);
  form->addRow(say(kPaper), m_paper);
  form->addRow(say(kOrientation), m_orientation);
  form->addRow(say(kSource), m_tray);
  form->addRow(say(kSides), m_duplex);
  form->addRow(say(kCopies), m_copies);
  form->addRow(QString(), m_collate);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  // The margin boxes exist for the page setup alone. Otherwise m_margins stays null, which is why
  // Settings() tests m_bPageSetup before it touches them.
  if (pageSetup) {
    auto* group = new QGroupBox(say(kMargins), this);
    auto* grid = new QFormLayout(group);
    const char* names[4] = {"marginLeft", "marginTop", "marginRight", "marginBottom"};
    const QString labels[4] = {say(kLeft), say(kTop), say(kRight), say(kBottom)};
    const double points[4] = {job.margins.left(), job.margins.top(), job.margins.right(),
                              job.margins.bottom()};
    for (int i = 0; i < 4; ++i) {
      m_margins[i] = new QDoubleSpinBox(group);
      m_margins[i]->setObjectName(names[i]);
      m_margins[i]->setDecimals(1);
      m_margins[i]->setRange(0, 500);
      m_margins[i]->setValue(points[i] * kMmPerPoint);
      // The value is read back from the box because the box has rounded it to one decimal and held
      // it to its range. A margin of 20 points is 7.056 mm but shows as 7.1, and 7.1 is what
      // Settings() must compare with.
      m_shownMargins[i] = m_margins[i]->value();
      grid->addRow(labels[i], m_margins[i]);
    }
    layout->addWidget(group);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(say(kCancel));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  m_printers = comrt::Printers().Installed();
  const std::string fallback = comrt::Printers().DefaultPrinter();
  int chosen = 0, byDefault = -1;
  for (std::size_t i = 0; i < m_printers.size(); ++i) {
    m_printer->addItem(QString::fromStdString(m_printers[i].name));
    if (ascii::EqualNoCase(m_printers[i].name, job.printer)) m_nFirstPrinter = int(i);
    if (m_printers[i].name == fallback) byDefault = int(i);
  }
  // The job's printer comes first, then the default printer, then the first in the list. When the
  // job's printer is not installed, m_nFirstPrinter stays -1 and no entry counts as the job's own.
  chosen = m_nFirstPrinter >= 0 ? m_nFirstPrinter : std::max(byDefault, 0);
  m_printer->setCurrentIndex(chosen);
  LoadPrinter(chosen);
  // Connected only now, because adding the first item to an empty combo box already changes its
  // current index and would run LoadPrinter() before m_nFirstPrinter is settled.
  connect(m_printer, &QComboBox::currentIndexChanged, this, [this](int i) { LoadPrinter(i); });

  m_orientation->setCurrentIndex(job.orientation == QPageLayout::Landscape ? 1 : 0);
  // findData() gives -1 for a duplex code that is not in the list; the dialog then shows one side.
  m_duplex->setCurrentIndex(std::max(m_duplex->findData(int(job.duplex)), 0));
  m_copies->setValue(std::max<int>(job.copies, 1));
  m_collate->setChecked(job.collate);
}

// Refills the paper and tray lists for the printer at this index and carries the chosen paper size
// over by comparing sizes, since paper indexes mean nothing across printers.
void PrintSetupDialog::LoadPrinter(int index) {
  // The test for index >= 0 matters when nothing is selected: both values can then be -1 and would
  // wrongly count as the job's printer.
  const bool own = index == m_nFirstPrinter && index >= 0;
  const std::string name = index >= 0 && std::size_t(index) < m_printers.size()
                               ? m_printers[std::size_t(index)].name
                               : "";
  // The paper chosen so far, looked for among the new printer's papers.
  const QSizeF current = m_paper->count() ? ChosenPaper() : m_job.paperSize;
  // The chosen size had to be read before this point, because the paper items hold indexes into
  // the m_papers replaced here.
  m_papers = name.empty() ? std::vector<comrt::PrinterPaper>() : comrt::Printers().Papers(name);
  if (m_papers.empty()) m_papers = StandardPapers();
  m_trays = name.empty() ? std::vector<comrt::PrinterTray>() : comrt::Printers().Trays(name);

  // The paper: the one of the job when a paper of the printer has its size,
  // else the job's own size, first in the list.
  m_paper->clear();
  int match = -1;
  for (std::size_t i = 0; i < m_papers.size(); ++i) {
    m_paper->addItem(PaperLabel(m_papers[i]), int(i));
    if (match < 0 && SameSize(PaperOf(m_papers[i]), current)) match = int(i);
  }
  // An empty size gets no item of its own; the first paper of the list is selected instead.
  if (match < 0 && !current.isEmpty()) {
    // ChosenPaper() returns this size for the item added below. Putting that item in front shifts
    // the positions of the others but not their data, so their indexes into m_papers stay right.
    m_ownSize = current;
    m_paper->insertItem(0,
                        tr("%1 x %2 mm")
                            .arg(current.width() * kMmPerPoint, 0, 'f', 1)
                            .arg(current.height() * kMmPerPoint, 0, 'f', 1),
                        kCurrentPaper);
    match = 0;
  }
  m_paper->setCurrentIndex(std::max(match, 0));

  // The tray: the printer's own choice, or one of its trays; a paper-bin
  // code of the job's printer that names no tray of it stays as it is.
  m_tray->clear();
  m_tray->addItem(Say(m_eLanguage, kPrinterDefault), 0);
  // Trays are numbered from 256 in the printer's order, so the second one has the code 257; 0 is
  // left for the printer's own choice.
  for (std::size_t i = 0; i < m_trays.size(); ++i)
    m_tray->addItem(QString::fromStdString(m_trays[i].label), int(256 + i));
  int trayIndex = 0;
  // A tray code is kept for the job's own printer alone. Another printer starts at its default,
  // and going back to the first brings the job's tray back.
  if (own && m_job.source != 0) {
    trayIndex = m_tray->findData(int(m_job.source));
    if (trayIndex < 0) {
      m_tray->addItem(Say(m_eLanguage, kSourceNumber).arg(m_job.source), int(m_job.source));
      trayIndex = m_tray->count() - 1;
    }
  }
  m_tray->setCurrentIndex(trayIndex);
}

QSizeF PrintSetupDialog::ChosenPaper() const {
  const int data = m_paper->currentData().toInt();
  // The item for the job's own size and any index outside m_papers both lead to m_ownSize.
  if (data == kCurrentPaper || data < 0 || std::size_t(data) >= m_papers.size()) return m_ownSize;
  return PaperOf(m_papers[std::size_t(data)]);
}

JobSettings PrintSetupDialog::Settings() const {
  JobSettings s = m_job;
  const int index = m_printer->currentIndex();
  if (index >= 0 && std::size_t(index) < m_printers.size())
    s.printer = m_printers[std::size_t(index)].name;
  // The job's own paper stays to the twip unless another size was chosen.
  const QSizeF paper = ChosenPaper();
  // With a job size of 595 x 842 and the printer's A4 chosen, both paperSize and paperCode stay as
  // the job had them; they change together or not at all.
  if (!SameSize(paper, m_job.paperSize)) {
    s.paperSize = paper;
    s.paperCode = JobSettings::PaperCodeFor(paper);
  }
  s.orientation =
      m_orientation->currentIndex() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;
  s.source = SHORT(m_tray->currentData().toInt());
  s.duplex = m_duplex->currentData().toInt();
  s.copies = SHORT(m_copies->value());
  s.collate = m_collate->isChecked();
  if (m_bPageSetup) {
    const QMarginsF m = m_job.margins;
    const double original[4] = {m.left(), m.top(), m.right(), m.bottom()};
    double values[4];
    // Compared with the shown value, not the original: 20 points shown as 7.1 mm would otherwise
    // come back as 20.13.
    for (int i = 0; i < 4; ++i) {
      // A margin left as shown keeps its exact value.
      values[i] = m_margins[i]->value() == m_shownMargins[i] ? original[i]
                                                             : m_margins[i]->value() / kMmPerPoint;
    }
    s.margins = QMarginsF(values[0], values[1], values[2], values[3]);
  }
  return s;
}
