// The report engine for list and label projects (.lst, .lbl), as the job
// wrapper and the invoice form printer call it: one operation per engine
// function, with the engine's arguments and answers (0 or a negative error
// code unless an operation says otherwise).
//
// The engine is a shared library of its own, bound by name when the first
// job opens (ReportEngineLibrary.h); its functions and their C types are
// listed once in ReportEngineAbi.h. The definition calls take UTF-16 names
// and values, which reach the library as UTF-8; every other text is 8-bit
// and 0-terminated as the library takes it.
#ifndef CORVANTA_PRINT_REPORTENGINE_H
#define CORVANTA_PRINT_REPORTENGINE_H

#include <string_view>

#include "comrt/types.h"

class ReportEngine {
 public:
  // The type of a Boolean field ("TRUE" / "FALSE").
  static constexpr LONG kFieldTypeBoolean = 0x10000000;
  // The engine's answer for a job handle it does not know.
  static constexpr int kErrorBadJob = -1;
  // LlJobOpen's answer when the engine cannot open a job.
  static constexpr int kErrorNoJob = -101;
  // The page is full: the row (or the table footer) was not printed.
  static constexpr int kPageFull = -998;
  // The user cancelled a dialog or the print.
  static constexpr int kUserAborted = -99;
  static constexpr int kCancelled = -12;

  // The file dialog's flag added to the project type.
  static constexpr LONG kFileDialogFlag = 0x8000;
  // Destinations of the print with progress box.
  static constexpr LONG kDestinationPreview = 0x200;
  static constexpr LONG kDestinationPrinter = 0x800;
  // Option numbers.
  static constexpr LONG kOptionStringExtension = 12;
  static constexpr LONG kPrintOptionStringDestination = 2;
  static constexpr LONG kPrintOptionCopies = 0;
  static constexpr LONG kPrintOptionFirstPage = 1;
  static constexpr LONG kPrintOptionLastPage = 6;
  static constexpr LONG kPrintOptionDestinationChosen = 13;

  static constexpr bool IsCancel(int answer) {
    return answer == kUserAborted || answer == kCancelled;
  }

  // ---- The job -------------------------------------------------------------
  // The engine's version item; the first call loads nothing more.
  virtual LONG GetVersion(LONG item) = 0;
  // A job handle > 0, or a negative error code.
  virtual LONG JobOpen(LONG language) = 0;
  virtual void JobClose(LONG job) = 0;
  virtual LONG SetOption(LONG job, LONG option, LONG value) = 0;
  virtual LONG SetOptionString(LONG job, LONG option, const char* value) = 0;
  // The engine's file dialog: buffer holds the path on entry and the chosen
  // one on return; a negative answer is a cancel or an error.
  virtual LONG SelectFileDlgTitleEx(LONG job, HWND parent, const char* title, LONG type,
                                    char* buffer, LONG bufferSize) = 0;

  // ---- Definitions -----------------------------------------------------------
  virtual LONG DefineVariableStart(LONG job) = 0;
  virtual LONG DefineFieldStart(LONG job) = 0;
  virtual int DefineVariable(LONG job, std::u16string_view name, std::u16string_view value) = 0;
  virtual int DefineField(LONG job, std::u16string_view name, std::u16string_view value) = 0;
  virtual int DefineFieldExt(LONG job, std::u16string_view name, std::u16string_view value,
                             LONG fieldType) = 0;
  // The designer on a project.
  virtual LONG DefineLayout(LONG job, HWND parent, const char* title, LONG type,
                            const char* project) = 0;

  // ---- The print run -----------------------------------------------------------
  virtual LONG PrintGetOptionString(LONG job, LONG option, char* buffer, LONG bufferSize) = 0;
  virtual LONG PrintSetOptionString(LONG job, LONG option, const char* value) = 0;
  virtual LONG PrintWithBoxStart(LONG job, LONG type, const char* project, LONG destination,
                                 LONG boxType, HWND parent, const char* title) = 0;
  virtual LONG PrintSetOption(LONG job, LONG option, LONG value) = 0;
  // The option's value.
  virtual LONG PrintGetOption(LONG job, LONG option) = 0;
  virtual LONG PrintOptionsDialog(LONG job, HWND parent, const char* title) = 0;
  virtual LONG PrintGetPrinterInfo(LONG job, char* printer, LONG printerSize, char* port,
                                   LONG portSize) = 0;
  // The progress box's text and percentage.
  virtual LONG PrintSetBoxText(LONG job, const char* text, LONG percent) = 0;
  // Closes the page and starts the next; non-table objects take the values
  // the variables have at that moment.
  virtual LONG Print(LONG job) = 0;
  // One table row; kPageFull when it did not fit.
  virtual LONG PrintFields(LONG job) = 0;
  // Rows go to the enabled tables only.
  virtual LONG PrintEnableObject(LONG job, const char* object, LONG enable) = 0;
  // Rows that still fit into the table on this page.
  virtual LONG PrintGetRemainingItemsPerTable(LONG job, const char* table) = 0;
  // The current page, 1-based.
  virtual LONG PrintGetCurrentPage(LONG job) = 0;
  // The table footers; kPageFull asks for another call.
  virtual LONG PrintFieldsEnd(LONG job) = 0;
  virtual LONG PrintEnd(LONG job, LONG flag) = 0;
  virtual LONG PreviewDisplay(LONG job, const char* project, const char* folder, HWND parent) = 0;
  virtual LONG PreviewDeleteFiles(LONG job, const char* project, const char* folder) = 0;

 protected:
  ~ReportEngine() = default;
};

#endif
