// The anchoring of a dialog's children: each child keeps, per axis, its
// start edge, its end edge's distance to the parent's end edge, its size,
// or scales with the parent, as its two flag words say. Resize moves every
// captured child for the parent's present size.
//
// Children are found by their object name "ctl<id>" and by the window
// class they stand for, the property "win32Class" ("Static", "Button",
// "Edit", ...).
#ifndef CORVANTA_PRINT_CDIALOGLAYOUT_H
#define CORVANTA_PRINT_CDIALOGLAYOUT_H

#include <QPointer>
#include <QSize>
#include <vector>

class QWidget;

class CDialogLayout {
 public:
  // Flag bits, for each axis.
  enum Flag : unsigned {
    kKeepSize = 1,   // the end edge follows the start edge (horizontally it also centres)
    kKeepStart = 2,  // the start edge stays where it was
    kKeepEnd = 4,    // the end edge keeps its distance to the parent's end edge
    kCentre = 8,     // horizontally: shifted by half the width change
  };

  // A rectangle as captured: right and bottom are exclusive.
  struct Edges {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Edges&) const = default;
  };

  // Where a child captured at `captured` goes when the parent has grown
  // from `attached` to `present`.
  static Edges Place(const Edges& captured, unsigned fx, unsigned fy, QSize attached,
                     QSize present);

  void Attach(QWidget* parent);
  bool SetAnchor(QWidget* child, unsigned fx, unsigned fy);
  bool SetAnchorById(int id, unsigned fx, unsigned fy);
  int SetAnchorByClass(const char* win32Class, unsigned fx, unsigned fy);
  void Resize();

 private:
  struct Item {
    Edges rect;
    QPointer<QWidget> window;
    unsigned fx = 0, fy = 0;
  };
  QPointer<QWidget> m_parent;
  QSize m_attached;
  std::vector<Item> m_items;
};

#endif
