// The component's side of the peak-memory comparison of printing
// (bench/memory.sh runs it under /usr/bin/time -v):
//   forms_memory N          lays out the TG detail form of N services,
//                           writes its page files and the PDF of them;
//   forms_memory N TEXTS    the same, and stores the texts of the page files
//                           in TEXTS for bare_pdf_memory (not a measured run);
//   forms_memory N --built  the same environment and invoice, not printed:
//                           what the print adds is the difference.
// TEXTS holds a line "P" for each page and a line for each text: "T", the
// text's transform (m11 m12 m21 m22 dx dy), its origin (x y), its font
// (QFont::toString) and the text with backslash, tab and line feed escaped,
// separated by tabs.
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/FormsRun.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

QString Escaped(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == u'\\')
      out += QStringLiteral("\\\\");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else
      out += c;
  }
  return out;
}

bool WriteTexts(const std::vector<std::string>& files, const char* path) {
  QFile file(QString::fromUtf8(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  // One page at a time, as the bare program draws them.
  for (const std::string& name : files) {
    out << "P\n";
    const std::vector<std::vector<forms::TextItem>> page =
        forms::CollectTexts(std::vector<std::string>{name});
    for (const forms::TextItem& t : page.front()) {
      const QTransform& m = t.transform;
      out << "T\t" << m.m11() << '\t' << m.m12() << '\t' << m.m21() << '\t' << m.m22() << '\t'
          << m.dx() << '\t' << m.dy() << '\t' << t.origin.x() << '\t' << t.origin.y() << '\t'
          << t.font.toString() << '\t' << Escaped(t.text) << '\n';
    }
  }
  out.flush();
  return out.status() == QTextStream::Ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: forms_memory SERVICES [TEXTS | --built]\n");
    return 2;
  }
  forms::Environment& env = forms::Env();
  ICorvanta* manager = ManagerTestAccess::New();
  if (manager == nullptr) return 1;
  forms::FillRequest(*ManagerTestAccess::Request(manager), std::atoi(argv[1]));
  if (argc > 2 && std::string(argv[2]) == "--built") {
    manager->Release();
    std::printf("built\n");
    return 0;
  }
  std::vector<std::string> files;
  {
    ManagerPrinting printing(ManagerTestAccess::Context(manager));
    files = forms::PrintForm(&printing, env.dir + "/form.pdf");
  }
  manager->Release();
  if (files.empty()) {
    std::fprintf(stderr, "the form was not printed\n");
    return 1;
  }
  if (argc > 2 && !WriteTexts(files, argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%zu pages\n", files.size());
  return 0;
}
