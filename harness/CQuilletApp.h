// The application object: program folder, forms folder, settings file, and
// the start of the program, with the dialog or as a batch run.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "PrintTemplate.h"

// One batch job, as the command line names it.
struct BatchOptions {
  int test = 0;        // --test NN: built-in test invoice NN; 0 when none
  QString file;        // --file STORED.xml: a stored document
  QString language;    // --language: german, french or italian; empty: german
  bool xml = false;    // --xml: write the document
  QString out;         // --out FILE: where the document goes
  bool print = false;  // --print TEMPLATE: print with that template
  QString printTemplate;
  QString forms;  // --forms DIR: the forms folder
};

class CQuilletApp {
 public:
  // programDir ends with "/".
  explicit CQuilletApp(std::string programDir);

  // Runs the program on its arguments (the program name first); the exit
  // status. Without arguments the dialog runs; with them, one batch job:
  //   --test NN --xml [--out FILE]    builds test invoice NN and writes its XML
  //   --file STORED.xml --xml [--out FILE]   loads a stored document and does the same
  //   --test NN | --file STORED.xml  --print TEMPLATE [--forms DIR]   prints it
  // with --language german|french|italian for the invoice's or the file's
  // language.
  int InitInstance(const QStringList& arguments);

  // The batch job of a command line; false for a command line that names
  // none or names one wrongly.
  static bool ParseBatchArguments(const QStringList& arguments, BatchOptions* options);

  std::string m_strProgramDir;
  std::string m_strIniPath;
  std::string m_strFormsDir;

 private:
  int RunBatch(const QStringList& arguments);
  // Checks a print job before it runs and makes its template: the forms
  // folder, the layout file, PDF targets that are already there.
  bool PreparePrint(const BatchOptions& options, std::string* printTemplate,
                    quillet::TemplateParts* parts);
};
