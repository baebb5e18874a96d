/*
 * Builds a small fixed-size info dialog entirely in its constructor; the labels and the button are
 * children of the dialog, so Qt deletes them with it.
 */
#include "CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "QuilletIcon.h"
#include "comrt/widgets.hpp"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Info über Quillet"));
  // The layout is in dialog units of the dialog's font.
  setFont(comrt::DialogFont());
  // Must follow setFont, since the units are derived from the font the dialog has now.
  const comrt::DialogUnits units(font());
  auto Units = [&units](int x, int y, int w, int h) { return units.Rect(x, y, w, h); };
  setFixedSize(units.Size(235, 55));
  const QIcon icon = quillet::ProgramIcon();
  setWindowIcon(icon);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("icon"));
  picture->setPixmap(icon.pixmap(32, 32));
  // Only the position scales with the font; the size stays 32 by 32 to match the pixmap.
  const QRect place = Units(11, 17, 20, 20);
  picture->setGeometry(place.x(), place.y(), 32, 32);
  auto* version = new QLabel(QStringLiteral("Quillet Version 1.0"), this);
  version->setGeometry(Units(40, 10, 130, 8));
  auto* line = new QLabel(QStringLiteral("Test program for the Corvanta 4.00 component"), this);
  // Below the OK button the line may run to the dialog's right margin.
  line->setGeometry(Units(40, 25, 188, 8));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // Ends at 178 + 50 = 228 of 235 units, level with the text line's right edge.
  ok->setGeometry(Units(178, 7, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
