// Whether the texts of a window's controls fit their controls, measured
// with each control's own font, for the dialog tests.
#ifndef CORVANTA_TESTS_TEXTFITS_H
#define CORVANTA_TESTS_TEXTFITS_H

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <string>
#include <vector>

namespace text_fits {

// A line for every push button, label or combo box item below root whose
// text is wider or taller than the room its control leaves it.
inline std::vector<std::string> CutTexts(const QWidget* root) {
  std::vector<std::string> cut;
  auto check = [&cut](const QWidget* w, QString text, int room, const char* kind) {
    // Blanks around a caption are padding: only what shows must fit.
    text = text.remove(QLatin1Char('&')).trimmed();
    const QFontMetrics metrics(w->font());
    const int width = metrics.horizontalAdvance(text);
    if (width > room || metrics.height() > w->height())
      cut.push_back(std::string(kind) + " \"" + text.toStdString() +
                    "\": " + std::to_string(width) + "x" + std::to_string(metrics.height()) +
                    " in " + std::to_string(room) + "x" + std::to_string(w->height()));
  };
  for (const QPushButton* b : root->findChildren<QPushButton*>()) {
    const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
    check(b, b->text(), b->width() - 2 * margin, "button");
  }
  for (const QLabel* l : root->findChildren<QLabel*>())
    if (l->pixmap().isNull()) check(l, l->text(), l->width(), "label");
  for (const QComboBox* c : root->findChildren<QComboBox*>()) {
    // The drop-down arrow takes about a square of the box's height.
    const int frame = c->style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, nullptr, c);
    for (int i = 0; i < c->count(); ++i)
      check(c, c->itemText(i), c->width() - 2 * frame - c->height(), "combo item");
  }
  return cut;
}

}  // namespace text_fits

#endif
