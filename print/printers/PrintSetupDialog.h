// The print-setup dialog (and, with the margins, the page-setup dialog)
// over the printer system: printer, paper, orientation, tray, sides,
// copies and collation of one job's settings.
//
// What the user leaves alone comes back exactly as it went in, so a setup
// confirmed again changes nothing. The dialog speaks the caller's language
// (LanguageType: 1 German, 2 French, 3 Italian, any other English) and
// names papers as people do ("A4"), not by their media keywords.
#ifndef CORVANTA_PRINT_PRINTSETUPDIALOG_H
#define CORVANTA_PRINT_PRINTSETUPDIALOG_H

#include <QDialog>
#include <vector>

#include "comrt/printers.hpp"
#include "print/printers/JobSettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class PrintSetupDialog : public QDialog {
 public:
  PrintSetupDialog(QWidget* parent, const JobSettings& job, bool pageSetup, int language = 0);

  // A paper's name for people: the printer's own label when it has one,
  // else the standard name of its size ("A4"), else its size in mm.
  static QString PaperLabel(const comrt::PrinterPaper& paper);

  // The settings as the dialog shows them.
  JobSettings Settings() const;

 private:
  void LoadPrinter(int index);
  QSizeF ChosenPaper() const;

  JobSettings m_job;
  bool m_bPageSetup;
  int m_eLanguage;
  QSizeF m_ownSize;  // the size of the paper item that no printer paper matches
  std::vector<comrt::PrinterInfo> m_printers;
  std::vector<comrt::PrinterPaper> m_papers;
  std::vector<comrt::PrinterTray> m_trays;
  int m_nFirstPrinter = -1;
  QComboBox* m_printer;
  QComboBox* m_paper;
  QComboBox* m_orientation;
  QComboBox* m_tray;
  QComboBox* m_duplex;
  QSpinBox* m_copies;
  QCheckBox* m_collate;
  QDoubleSpinBox* m_margins[4] = {};
  double m_shownMargins[4] = {};
};

#endif
