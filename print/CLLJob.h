// One job of the report engine for list and label projects (.lst, .lbl):
// the project, the owner window of the engine's dialogs and the job handle,
// and the five operations through which the derived form printer defines
// and fills its fields and variables and prints its rows.
//
// The job's opening, designer and print run, and the binding of the engine
// library, are the wrapper's part of the print road; until a job is open
// m_hJob is 0 and m_pEngine null.
//
// The same source holds the three value formatters every field and variable
// fill uses; none depends on the process locale.
#ifndef CORVANTA_PRINT_CLLJOB_H
#define CORVANTA_PRINT_CLLJOB_H

#include "common/CBstrEx.h"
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

  // The job's run on the report engine: 0 when the project's job is open,
  // else a failure value with the abort info set; Close ends an open job.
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
