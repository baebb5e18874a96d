#include "CQuilletApp.h"

#include <QFileInfo>
#include <cstdio>

#include "CQuilletDlg.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/ui.hpp"

namespace {

constexpr const char* kUsage =
    "usage: quillet                                   the dialog\n"
    "       quillet --test NN --xml [--out FILE]      XML of built-in test invoice NN\n"
    "       quillet --file STORED.xml --xml [--out FILE]   XML of a stored document\n";

// Holds the apartment of the thread for the run.
class Apartment {
 public:
  Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Apartment() { CoUninitialize(); }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
};

}  // namespace

CQuilletApp::CQuilletApp(std::string programDir)
    : m_strProgramDir(std::move(programDir)),
      m_strIniPath(m_strProgramDir + "Quillet" + ".ini"),
      m_strFormsDir(m_strProgramDir) {
  if (m_strProgramDir.empty() || m_strProgramDir.back() != '/') {
    m_strProgramDir += '/';
    m_strIniPath = m_strProgramDir + "Quillet.ini";
    m_strFormsDir = m_strProgramDir;
  }
}

int CQuilletApp::InitInstance(const QStringList& arguments) {
  if (arguments.size() > 1) return RunBatch(arguments);
  Apartment apartment;
  CQuilletDlg dialog(*this);
  dialog.OnInitDialog();
  dialog.exec();
  return 0;
}

int CQuilletApp::RunBatch(const QStringList& arguments) {
  int test = -1;
  QString file, out;
  bool xml = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (a == QStringLiteral("--xml")) {
      xml = true;
    } else if (a == QStringLiteral("--test") && hasValue && test < 0 && file.isEmpty()) {
      bool ok = false;
      test = arguments[++i].toInt(&ok);
      if (!ok || test <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else if (a == QStringLiteral("--file") && hasValue && test < 0 && file.isEmpty()) {
      file = arguments[++i];
    } else if (a == QStringLiteral("--out") && hasValue && out.isEmpty()) {
      out = arguments[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!xml || (test < 0 && file.isEmpty())) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Every message of the run, the component's included, goes to standard
  // error; any message makes the run fail.
  int messages = 0;
  comrt_SetBatchMode(TRUE);
  comrt::ScopedMessageBoxHook hook(
      [&messages](HWND, std::u16string_view text, std::u16string_view caption, UINT) {
        ++messages;
        std::string line = comrt::to_utf8(caption) + ": " + comrt::to_utf8(text);
        while (!line.empty() && line.back() == '\n') line.pop_back();
        std::fprintf(stderr, "%s\n", line.c_str());
        return IDOK;
      });

  Apartment apartment;
  bool done = false;
  std::string written;
  {
    CQuilletDlg dialog(*this);
    if (!out.isEmpty())
      dialog.SetXmlOutput(QFileInfo(out).absoluteFilePath().toStdString(), false);
    else
      dialog.SetXmlOutput(dialog.XmlOutputPath(), false);
    dialog.OnInitDialog();
    bool selected = true;
    // An empty list (no component) is left to the action, which reports it.
    if (test > 0 && dialog.TestEntryCount() > 0 && !dialog.SelectTest(test)) {
      std::fprintf(stderr, "quillet: the test list holds no test %02d\n", test);
      selected = false;
      ++messages;
    }
    if (!file.isEmpty()) {
      const QFileInfo stored(file);
      if (!stored.exists()) {
        std::fprintf(stderr, "quillet: the file %s was not found\n",
                     file.toLocal8Bit().constData());
        selected = false;
        ++messages;
      } else if (!stored.isFile()) {
        std::fprintf(stderr, "quillet: %s is not a file\n", file.toLocal8Bit().constData());
        selected = false;
        ++messages;
      } else {
        selected = dialog.OpenXmlFile(stored.absoluteFilePath().toStdString());
      }
    }
    if (selected) done = dialog.OnXml();
    written = dialog.XmlOutputPath();
  }
  CoFreeUnusedLibraries();
  if (done && !QFileInfo::exists(QString::fromStdString(written))) {
    std::fprintf(stderr, "quillet: %s was not written\n", written.c_str());
    done = false;
  }
  return done && messages == 0 ? 0 : 1;
}
