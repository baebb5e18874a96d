// A document base for the tests: keeps its log lines, and the layout-script
// statements the tests write.
#ifndef CORVANTA_TESTS_PRINT_MIRVALEDOCUMENT_H
#define CORVANTA_TESTS_PRINT_MIRVALEDOCUMENT_H

#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "print/mirvale/MirvaleBase.h"

class LoggingDocument : public MirvaleBase {
 public:
  void LogMessage(const char* text) override { messages.emplace_back(text); }
  bool Logged(const std::string& line) const {
    for (const std::string& m : messages) {
      if (m == line) return true;
    }
    return false;
  }
  std::vector<std::string> messages;
};

// One object statement: name, kind, left, top, right, height, the text,
// the table text and the two attribute strings.
inline std::string AddObject(const std::string& name, int kind, int left, int top,
                             const std::string& text, const std::string& table = "",
                             const std::string& attr1 = "", const std::string& attr2 = "") {
  return "\tmv.AddObject \"" + name + "\", " + std::to_string(kind) + ", " + std::to_string(left) +
         ", " + std::to_string(top) + ", 0, 0, \"" + text + "\", \"" + table + "\", \"" + attr1 +
         "\", \"" + attr2 + "\"\r\n";
}

// The text of one page of a PDF, white space at both ends removed.
inline std::string PdfText(const std::string& pdf, int page) {
  QProcess run;
  run.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), QString::fromStdString(pdf), QStringLiteral("-")});
  if (!run.waitForFinished(30000) || run.exitCode() != 0) return "<pdftotext failed>";
  return QString::fromUtf8(run.readAllStandardOutput()).trimmed().toStdString();
}

#endif
