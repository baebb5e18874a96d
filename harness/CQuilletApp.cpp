#include "CQuilletApp.h"

#include <QFileInfo>
#include <cstdio>

#include "CQuilletDlg.h"
#include "PrintTemplate.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/format.hpp"
#include "comrt/ui.hpp"

namespace {

constexpr const char* kUsage =
    "usage: quillet                                    the dialog\n"
    "       quillet --test NN --xml [--out FILE]       XML of built-in test invoice NN\n"
    "       quillet --file STORED.xml --xml [--out FILE]   XML of a stored document\n"
    "       quillet --test NN --print TEMPLATE [--forms DIR]   prints test invoice NN\n"
    "       quillet --file STORED.xml --print TEMPLATE [--forms DIR]   prints a stored document\n"
    "       each with [--language german|french|italian]\n"
    "       quillet --help                             this text\n";

void Say(const std::string& text) { std::fprintf(stderr, "quillet: %s\n", text.c_str()); }

std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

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

bool CQuilletApp::ParseBatchArguments(const QStringList& arguments, BatchOptions* options) {
  BatchOptions o;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    const bool noItem = o.test == 0 && o.file.isEmpty();
    if (a == QStringLiteral("--xml") && !o.xml) {
      o.xml = true;
    } else if (a == QStringLiteral("--test") && hasValue && noItem) {
      bool ok = false;
      o.test = arguments[++i].toInt(&ok);
      if (!ok || o.test <= 0) return false;
    } else if (a == QStringLiteral("--file") && hasValue && noItem && !arguments[i + 1].isEmpty()) {
      o.file = arguments[++i];
    } else if (a == QStringLiteral("--out") && hasValue && o.out.isEmpty()) {
      o.out = arguments[++i];
      if (o.out.isEmpty()) return false;
    } else if (a == QStringLiteral("--print") && hasValue && !o.print) {
      o.print = true;
      o.printTemplate = arguments[++i];
    } else if (a == QStringLiteral("--forms") && hasValue && o.forms.isEmpty()) {
      o.forms = arguments[++i];
      if (o.forms.isEmpty()) return false;
    } else if (a == QStringLiteral("--language") && hasValue && o.language.isEmpty()) {
      o.language = QString::fromStdString(quillet::AsciiLower(arguments[++i].toStdString()));
      if (o.language != QStringLiteral("german") && o.language != QStringLiteral("french") &&
          o.language != QStringLiteral("italian"))
        return false;
    } else {
      return false;
    }
  }
  // One item and one job: the XML with its output, or the print with its
  // forms folder.
  if (o.test == 0 && o.file.isEmpty()) return false;
  if (o.xml == o.print) return false;
  if (o.xml && !o.forms.isEmpty()) return false;
  if (o.print && !o.out.isEmpty()) return false;
  *options = o;
  return true;
}

bool CQuilletApp::PreparePrint(const BatchOptions& options, std::string* printTemplate,
                               quillet::TemplateParts* templateParts) {
  if (!options.forms.isEmpty()) {
    const QFileInfo forms(options.forms);
    if (!forms.isDir()) {
      Say("the forms folder " + Local(options.forms) + " was not found");
      return false;
    }
    m_strFormsDir = forms.absoluteFilePath().toStdString();
    if (m_strFormsDir.back() != '/') m_strFormsDir += '/';
  }
  // A layout named without its folder is one of the forms folder's.
  *printTemplate = quillet::ResolveLayout(options.printTemplate.toStdString(), m_strFormsDir);
  const quillet::TemplateParts parts = quillet::ParseTemplate(*printTemplate);
  if (!parts.layout.empty() && !QFileInfo(QString::fromStdString(parts.layout)).isFile()) {
    Say("the layout " + parts.layout + " was not found");
    return false;
  }
  // The component leaves a PDF that is there already as it is: the run
  // would end with the old file in place of this one. The first job's
  // target is known now; whether there is a second job (the default set
  // of a tiers garant invoice) is known once the invoice is built.
  if (!parts.pdfJob1.empty() && QFileInfo::exists(QString::fromStdString(parts.pdfJob1))) {
    Say("the PDF " + parts.pdfJob1 + " is there already; it is not written over");
    return false;
  }
  *templateParts = parts;
  return true;
}

int CQuilletApp::RunBatch(const QStringList& arguments) {
  if (arguments.size() == 2 &&
      (arguments[1] == QStringLiteral("--help") || arguments[1] == QStringLiteral("-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  BatchOptions options;
  if (!ParseBatchArguments(arguments, &options)) {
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

  std::string printTemplate;
  quillet::TemplateParts parts;
  if (options.print && !PreparePrint(options, &printTemplate, &parts)) return 1;
  const bool secondThere =
      !parts.pdfJob2.empty() && QFileInfo::exists(QString::fromStdString(parts.pdfJob2));
  bool tiersGarant = false;

  Apartment apartment;
  bool done = false;
  std::string written;
  {
    CQuilletDlg dialog(*this);
    dialog.SetBatchRun();
    if (options.xml) {
      if (!options.out.isEmpty())
        dialog.SetXmlOutput(QFileInfo(options.out).absoluteFilePath().toStdString(), false);
      else
        dialog.SetXmlOutput(dialog.XmlOutputPath(), false);
    } else {
      dialog.SetPrintTemplate(printTemplate);
    }
    dialog.OnInitDialog();
    if (!options.language.isEmpty()) dialog.SelectLanguage(options.language);
    bool selected = true;
    // An empty list (no component) is left to the action, which reports it.
    if (options.test > 0 && dialog.TestEntryCount() > 0 && !dialog.SelectTest(options.test)) {
      Say(comrt::format("the test list holds no test %02d", options.test));
      selected = false;
      ++messages;
    }
    if (!options.file.isEmpty()) {
      const QFileInfo stored(options.file);
      // What exists is the component's to judge: it refuses a folder, a
      // FIFO or a device with its own text, in the chosen language.
      if (!stored.exists()) {
        Say("the file " + Local(options.file) + " was not found");
        selected = false;
        ++messages;
      } else {
        selected = dialog.OpenXmlFile(stored.absoluteFilePath().toStdString());
      }
    }
    if (selected) done = options.xml ? dialog.OnXml() : dialog.OnPrint();
    written = dialog.XmlOutputPath();
    tiersGarant = dialog.RequestPaymentMode() == enPaymentGarant;
  }
  CoFreeUnusedLibraries();
  if (options.xml && done && !QFileInfo::exists(QString::fromStdString(written))) {
    Say(written + " was not written");
    done = false;
  }
  // Every PDF of a job the template made must be there afterwards, and not
  // one that was there before.
  if (options.print) {
    for (const std::string& target : parts.PdfTargets(tiersGarant)) {
      if (target == parts.pdfJob2 && target != parts.pdfJob1 && secondThere) {
        Say("the PDF " + target + " is there already; it is not written over");
        done = false;
      } else if (!QFileInfo::exists(QString::fromStdString(target))) {
        Say("the PDF " + target + " was not written");
        done = false;
      }
    }
  }
  return done && messages == 0 ? 0 : 1;
}
