/*
 * Moves a dialog's child widgets when the dialog changes size. Attach records the parent's frame
 * size and each child's rectangle, the SetAnchor methods then store flag words on those records,
 * and Resize lets Place work out new edges from them. Attach must come first and drops anchors set
 * earlier. Positions are computed from the recorded rectangles, not the present ones, so rounding
 * does not add up over many resizes.
 */
#include "print/mirvale/CDialogLayout.h"

#include <QVariant>
#include <QWidget>
#include <cstring>

namespace {

struct Span {
  int start, end;
};

// One axis: the captured span, its flags, the scale and the change in size.
Span PlaceAxis(Span captured, unsigned flags, double scale, int delta) {
  // For a span 10..110 when the parent goes from 400 to 500 (scale 1.25, delta 100): no flags give
  // 12..137, kKeepStart 10..137, kKeepStart with kKeepEnd 10..210, kKeepSize with kKeepEnd
  // 110..210.
  Span out{};
  if (flags & CDialogLayout::kKeepStart) {
    out.start = captured.start;
  } else if ((flags & CDialogLayout::kKeepSize) && (flags & CDialogLayout::kKeepEnd)) {
    out.start = captured.start + delta;
  } else {
    out.start = int(captured.start * scale);
  }
  if (flags & CDialogLayout::kKeepEnd) {
    out.end = captured.end + delta;
  } else if (flags & CDialogLayout::kKeepSize) {
    out.end = captured.end - captured.start + out.start;
  } else {
    out.end = int(captured.end * scale);
  }
  return out;
}

}  // namespace

CDialogLayout::Edges CDialogLayout::Place(const Edges& captured, unsigned fx, unsigned fy,
                                          QSize attached, QSize present) {
  const double sx = attached.width() > 0 ? double(present.width()) / attached.width() : 1.0;
  const double sy = attached.height() > 0 ? double(present.height()) / attached.height() : 1.0;
  const int dx = present.width() - attached.width();
  const int dy = present.height() - attached.height();
  Span h = PlaceAxis({captured.left, captured.right}, fx, sx, dx);
  // Horizontally these two bits override whatever PlaceAxis made of the others: 10..110 with a
  // width change of 100 becomes 60..160.
  if (fx & (kKeepSize | kCentre)) {
    h = {captured.left + dx / 2, captured.right + dx / 2};
  }
  const Span v = PlaceAxis({captured.top, captured.bottom}, fy, sy, dy);
  return {h.start, v.start, h.end, v.end};
}

void CDialogLayout::Attach(QWidget* parent) {
  m_parent = parent;
  m_items.clear();
  if (!parent) return;
  m_attached = parent->frameGeometry().size();
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow()) continue;
    const QRect g = child->geometry();
    // Right and bottom are built from the size because QRect::right() is one less than left plus
    // width. Zero flags make a child scale on both axes until an anchor is set.
    m_items.push_back(
        {{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}, child, 0, 0});
  }
}

bool CDialogLayout::SetAnchor(QWidget* child, unsigned fx, unsigned fy) {
  for (Item& item : m_items) {
    if (item.window == child) {
      item.fx = fx;
      item.fy = fy;
      return true;
    }
  }
  return false;
}

bool CDialogLayout::SetAnchorById(int id, unsigned fx, unsigned fy) {
  if (!m_parent) return false;
  auto* child =
      m_parent->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
  // A child added after Attach is found by name but has no record, so the answer is false.
  return child && SetAnchor(child, fx, fy);
}

int CDialogLayout::SetAnchorByClass(const char* win32Class, unsigned fx, unsigned fy) {
  if (!win32Class) return 0;
  int count = 0;
  for (Item& item : m_items) {
    if (!item.window) continue;
    // Only the first 199 bytes of the property are compared, so a longer class name given by the
    // caller matches nothing.
    const QByteArray name = item.window->property("win32Class").toByteArray().left(199);
    if (name == QByteArray(win32Class)) {
      item.fx = fx;
      item.fy = fy;
      ++count;
    }
  }
  return count;
}

void CDialogLayout::Resize() {
  if (!m_parent) return;
  const QSize present = m_parent->frameGeometry().size();
  for (const Item& item : m_items) {
    // The QPointer turns null when a child is deleted, and its record is then passed over.
    if (!item.window) continue;
    const Edges e = Place(item.rect, item.fx, item.fy, m_attached, present);
    item.window->setGeometry(e.left, e.top, e.right - e.left, e.bottom - e.top);
    item.window->update();
  }
}
