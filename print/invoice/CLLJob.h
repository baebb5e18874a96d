// One job of the report engine for list and label projects (.lst, .lbl):
// the project, the owner window of the engine's dialogs and the job handle,
// and the five operations through which the derived form printer defines
// and fills its fields and variables and prints its rows.
//
// Open binds the engine library (ReportEngineLibrary.h) on its first call;
// until then m_pEngine is null, and while no job is open m_hJob is 0. A
// failure of Open, Design or Print closes the job; a cancel leaves it open
// until Close or the destructor.
//
// The same source holds the three value formatters every field and variable
// fill uses; none depends on the process locale.
#ifndef CORVANTA_PRINT_CLLJOB_H
#define CORVANTA_PRINT_CLLJOB_H

#include <string_view>

#include "common/CBstrEx.h"
#include "common/LanguageType.h"
#include "comrt/types.h"

class ReportEngine;

class CLLJob {
 public:
  static constexpr int kProjectLabel = 1;
  static constexpr int kProjectList = 2;
  static constexpr int kMaxPathChars = 260;

  CLLJob(HWND hParent, int projectType);
  virtual ~CLLJob();
  CLLJob(const CLLJob&) = delete;
  CLLJob& operator=(const CLLJob&) = delete;

  // Answer of Design and Print after an exception.
  static constexpr int kErrorException = -999;
  // Open's answers when the engine cannot be bound (ERROR_MOD_NOT_FOUND,
  // ERROR_PROC_NOT_FOUND) or the path does not fit (ERROR_BUFFER_OVERFLOW);
  // the abort info then says why.
  static constexpr int kErrorEngineNotInstalled = 126;
  static constexpr int kErrorEngineIncomplete = 127;
  static constexpr int kErrorPathTooLong = 111;

  // The project's job on the report engine (an empty path becomes the mask
  // "*.lst" or "*.lbl"): 0 when it is open, else a failure value; an
  // engine already set in m_pEngine is used as it is, else the configured
  // library is bound. Close ends an open job.
  int Open(const char* projectPath);
  void Close();
  // The engine's designer on the project: 0 or the engine's error code.
  int Design();
  // 0 after a finished or a cancelled run, else the engine's error code.
  int Print(int bPrintDialog, int bPreview, int copies);

  virtual int DefineFields(LONG job) = 0;
  virtual int DefineVariables(LONG job) = 0;
  virtual int FillFields(LONG job) = 0;
  virtual int FillVariables(LONG job) = 0;
  virtual int PrintRecords(LONG job, LONG lastPage, int copies) = 0;

  // The project path, 0-terminated.
  char m_szProjectPath[kMaxPathChars] = {};
  HWND m_hParent = 0;
  int m_nProjectType = kProjectList;
  // The engine's default language.
  int m_nLanguage = -1;
  LONG m_hJob = 0;
  // The engine's functions for the open job; not owned.
  ReportEngine* m_pEngine = nullptr;

 protected:
  // Sets the abort info of a failure the wrapper reports itself: message id
  // of the message tables with its inserts. Here in German on this thread's
  // abort info; the form printer sets it through its owner's log, in the
  // caller's language.
  virtual void SetAbortMessage(LONG code, UINT messageId, std::u16string_view insert1,
                               std::u16string_view insert2);
  // The message in the language (a language without a table takes the UI
  // language's) with %1 and %2 replaced.
  static CBstrEx MessageText(LanguageType language, UINT messageId, std::u16string_view insert1,
                             std::u16string_view insert2);

 private:
  // Copies a path into m_szProjectPath; false, with the abort info set,
  // when it does not fit.
  bool StoreProjectPath(std::string_view path);
  // The engine's file dialog on the project path: 0, or its negative
  // answer, or kErrorPathTooLong.
  int ChooseProject();
  // The variable and field definitions, then the fill of the variables.
  void DefineAndFill(bool fill);
  // Runs body under the short catch set: its answer, kErrorException after
  // an exception. A nonzero answer ends an open print and closes the job.
  template <class Body>
  int Guarded(bool& printing, Body&& body);
};

// "%02d.%02d.%04d" (day, month, year) of an OLE date, the time of day
// dropped; empty when the date's magnitude is below 1e-7 or it is no
// calendar date.
CBstrEx FormatDateText(DATE date);
// The number by a printf format (8-bit), "%.2f" giving "12.50" in every
// locale.
CBstrEx FormatDoubleText(double value, const char* format);
CBstrEx FormatLongText(LONG value, const char* format);

#endif
