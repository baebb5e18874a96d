// QPdfWriter alone, the baseline of the peak-memory comparison of printing:
// draws the texts forms_memory stored, page by page, into a PDF in A4 pages
// at twips resolution, as forms_bench's bare side does.
//   bare_pdf_memory TEXTS PDF
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextStream>
#include <QTransform>
#include <cstdio>

namespace {

// Replays a line-based text file as a PDF: a P line begins a page, a T line draws one text with
// its own transform, position and font. Lines are read and drawn one by one, so this code keeps no
// list of texts.
constexpr int kTwipsPerInch = 1440;

// Each backslash consumes the character after it, so an escaped backslash followed by t stays a
// backslash and a t, not a tab; a lone final backslash is kept.
QString Unescaped(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      const QChar c = text[++i];
      out += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bare_pdf_memory TEXTS PDF\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QFile in(QString::fromUtf8(argv[1]));
  QFile pdf(QString::fromUtf8(argv[2]));
  if (!in.open(QIODevice::ReadOnly) || !pdf.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return 1;
  QTextStream texts(&in);
  int pages = 0;
  {
    QPdfWriter writer(&pdf);
    writer.setResolution(kTwipsPerInch);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    QString line;
    while (texts.readLineInto(&line)) {
      if (line == QStringLiteral("P")) {
        // The writer starts on its first page, so three P lines need two newPage calls.
        if (pages++ > 0) writer.newPage();
        continue;
      }
      const QStringList f = line.split(u'\t');
      // T, six transform values, x, y, font and text make 11 fields; a raw tab in the text would
      // make 12.
      if (f.size() != 11 || f[0] != QStringLiteral("T")) return 1;
      painter.setTransform(QTransform(f[1].toDouble(), f[2].toDouble(), f[3].toDouble(),
                                      f[4].toDouble(), f[5].toDouble(), f[6].toDouble()));
      QFont font;
      font.fromString(f[9]);
      painter.setFont(font);
      painter.drawText(QPointF(f[7].toDouble(), f[8].toDouble()), Unescaped(f[10]));
    }
  }
  std::printf("%d pages\n", pages);
  return pages > 0 ? 0 : 1;
}
