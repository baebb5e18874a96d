// The preview surface: one page at a zoom, painted from its display list
// (with the preview-only font width factor).
#ifndef LAYOUTENGINE_PAGEVIEW_H
#define LAYOUTENGINE_PAGEVIEW_H

#include <QWidget>

#include "PageModel.h"

namespace layout {

class PageView : public QWidget {
 public:
  PageView();
  // The page stays owned by the engine; null shows an empty surface.
  void Show(const Page* page, int zoom_percent);
  const Page* CurrentPage() const { return page_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double Scale() const;
  const Page* page_ = nullptr;
  int zoom_ = 100;
};

}  // namespace layout

#endif
