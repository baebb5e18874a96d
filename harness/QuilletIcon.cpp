/*
 * Paints the program icon from vector shapes instead of loading an image; ProgramIcon calls Draw
 * once for each size, so each pixmap is rendered at its own resolution rather than scaled.
 */
#include "QuilletIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillet {
namespace {

QPixmap Draw(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Shapes are laid out on a 16-unit grid; s is 1, 2 or 3 for the three sizes.
  const qreal s = size / 16.0;
  // The sheet, with a folded corner.
  QPainterPath sheet;
  sheet.moveTo(2.5 * s, 1 * s);
  sheet.lineTo(10 * s, 1 * s);
  sheet.lineTo(13.5 * s, 4.5 * s);
  sheet.lineTo(13.5 * s, 15 * s);
  sheet.lineTo(2.5 * s, 15 * s);
  sheet.closeSubpath();
  // The lower bound keeps the outline at least one pixel wide.
  p.setPen(QPen(QColor(0x1F, 0x4E, 0x96), std::max(1.0, 0.8 * s)));
  p.setBrush(QColor(0xF4, 0xF7, 0xFC));
  p.drawPath(sheet);
  // Lines of text.
  p.setPen(QPen(QColor(0x1F, 0x4E, 0x96), std::max(1.0, 0.7 * s)));
  for (int row = 0; row < 3; ++row) {
    // The rows lie at 6, 8.2 and 10.4 units.
    const qreal y = (6 + 2.2 * row) * s;
    p.drawLine(QPointF(4.5 * s, y), QPointF(11.5 * s, y));
  }
  // The check mark.
  p.setPen(QPen(QColor(0xC8, 0x1E, 0x1E), std::max(1.5, 1.4 * s), Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
  p.drawPolyline(
      QPolygonF({QPointF(5.5 * s, 12 * s), QPointF(7.5 * s, 13.8 * s), QPointF(11.5 * s, 10 * s)}));
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(Draw(size));
  return icon;
}

}  // namespace quillet
