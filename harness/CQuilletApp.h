// The application object: program folder, forms folder, settings file, and
// the start of the program, with the dialog or as a batch run.
#pragma once

#include <QStringList>
#include <string>

class CQuilletApp {
 public:
  // programDir ends with "/".
  explicit CQuilletApp(std::string programDir);

  // Runs the program on its arguments (the program name first); the exit
  // status. Without arguments the dialog runs; with them, one batch job:
  //   --test NN --xml [--out FILE]    builds test invoice NN and writes its XML
  //   --file STORED.xml --xml [--out FILE]   loads a stored document and does the same
  int InitInstance(const QStringList& arguments);

  std::string m_strProgramDir;
  std::string m_strIniPath;
  std::string m_strFormsDir;

 private:
  int RunBatch(const QStringList& arguments);
};
