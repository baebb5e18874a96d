// The print-setup dialog (and, with the margins, the page-setup dialog)
// over the printer system: printer, paper, orientation, tray, sides,
// copies and collation of one job's settings.
//
// What the user leaves alone comes back exactly as it went in, so a setup
// confirmed again changes nothing.
#ifndef CORVANTA_PRINT_PRINTSETUPDIALOG_H
#define CORVANTA_PRINT_PRINTSETUPDIALOG_H

#include <QDialog>
#include <vector>

#include "comrt/printers.hpp"
#include "print/JobSettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class PrintSetupDialog : public QDialog {
 public:
  PrintSetupDialog(QWidget* parent, const JobSettings& job, bool pageSetup);

  // The settings as the dialog shows them.
  JobSettings Settings() const;

 private:
  void LoadPrinter(int index);
  QSizeF ChosenPaper() const;

  JobSettings job_;
  bool pageSetup_;
  QSizeF ownSize_;  // the size of the paper item that no printer paper matches
  std::vector<comrt::PrinterInfo> printers_;
  std::vector<comrt::PrinterPaper> papers_;
  std::vector<comrt::PrinterTray> trays_;
  int firstPrinter_ = -1;
  QComboBox* printer_;
  QComboBox* paper_;
  QComboBox* orientation_;
  QComboBox* tray_;
  QComboBox* duplex_;
  QSpinBox* copies_;
  QCheckBox* collate_;
  QDoubleSpinBox* margins_[4] = {};
  double shownMargins_[4] = {};
};

#endif
