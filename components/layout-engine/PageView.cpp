/*
 * Shows one page at a zoom, sizing the widget and scaling the painter by the same twips-to-pixels
 * factor.
 */
#include "PageView.h"

#include <QPainter>

namespace layout {

PageView::PageView() {
  setObjectName(QStringLiteral("MirvalePreview"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageView::Show(const Page* page, int zoom_percent) {
  page_ = page;
  zoom_ = zoom_percent;
  resize(sizeHint());
  update();
}

// Pixels per twip: 100 percent at 96 dpi gives 1/15, so 12240 twips span about 816 pixels.
double PageView::Scale() const { return zoom_ / 100.0 * logicalDpiX() / double(kTwipsPerInch); }

QSize PageView::sizeHint() const {
  if (!page_) return QSize(1, 1);
  return QSize(int(page_->width * Scale()) + 1, int(page_->height * Scale()) + 1);
}

void PageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Qt does not clear a WA_OpaquePaintEvent widget first, so the background is filled here even
  // without a page.
  painter.fillRect(rect(), page_ ? Qt::white : palette().window().color());
  if (!page_) return;
  painter.scale(Scale(), Scale());
  PaintPage(painter, *page_, true);
}

}  // namespace layout
