// Numbers of the string table's messages that the print road leaves as
// abort info: what went wrong, in words a practice user understands, in
// the caller's language.
#ifndef CORVANTA_PRINT_PRINTMESSAGES_H
#define CORVANTA_PRINT_PRINTMESSAGES_H

#include "comrt/types.h"

namespace print_message {

// PDF targets and the PDF export.
inline constexpr UINT kPdfFolderMissing = 302;     // %1 the folder
inline constexpr UINT kPdfNotWritten = 303;        // %1 the target
inline constexpr UINT kPdfExists = 305;            // %1 the target (PDF_NOPRINT)
inline constexpr UINT kPdfWithoutFolder = 306;     // %1 the target
inline constexpr UINT kPdfWithoutPages = 307;      // %1 the target
inline constexpr UINT kPdfComponentMissing = 308;  // %1 the target
// Before anything is printed: a folder the PDF cannot be written into, the
// PDF component not there.
inline constexpr UINT kPdfFolderNotWritable = 340;  // %1 the folder, %2 the cause
inline constexpr UINT kPdfComponentNotReady = 341;  // %1 the target
// The export failed: nothing on paper, or the paper printed.
inline constexpr UINT kPdfWriteFailed = 342;         // %1 the target, %2 the cause
inline constexpr UINT kPdfWriteFailedPrinted = 343;  // %1 the target, %2 the cause
// The causes of a PDF that cannot be written.
inline constexpr UINT kCauseNoPermission = 345;
inline constexpr UINT kCauseReadOnly = 346;
inline constexpr UINT kCauseDiskFull = 347;

// PrintAdjust and PrintSetup.
inline constexpr UINT kUnknownRequestType = 309;  // %1 the request type
inline constexpr UINT kSettingsNotWritten = 310;  // %1 the settings file

// Printers: what happened, before the system's own detail.
inline constexpr UINT kNoPrintServer = 311;
inline constexpr UINT kNoPrinterInstalled = 312;
inline constexpr UINT kPrinterRemoved = 313;       // %1 the printer
inline constexpr UINT kPrinterStopped = 314;       // %1 the printer
inline constexpr UINT kPrinterNotAccepting = 315;  // %1 the printer
inline constexpr UINT kPrinterRefused = 316;       // %1 the printer
inline constexpr UINT kNoDefaultPrinter = 317;
inline constexpr UINT kPrintServerSilent = 318;  // %1 the print server

// Windows nobody can answer: the process has no screen.
inline constexpr UINT kNoScreenForPreview = 350;
inline constexpr UINT kNoScreenForPrinterDialog = 351;
inline constexpr UINT kNoScreenForDesigner = 352;

// The user's own print folder, refused before a job is sent.
inline constexpr UINT kPrintFolderIsLink = 353;       // %1 the folder
inline constexpr UINT kPrintFolderOfOtherUser = 354;  // %1 the folder

}  // namespace print_message

#endif
