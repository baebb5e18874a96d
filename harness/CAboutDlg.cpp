#include "CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Dialog units of the layout to pixels.
QRect Units(int x, int y, int w, int h) {
  return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Info über Quillet"));
  setFixedSize(Units(0, 0, 235, 55).size());
  auto* version = new QLabel(QStringLiteral("Quillet Version 1.0"), this);
  version->setGeometry(Units(40, 10, 130, 8));
  auto* line = new QLabel(QStringLiteral("Test program for the Corvanta 4.00 component"), this);
  line->setGeometry(Units(40, 25, 130, 8));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(Units(178, 7, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
