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
// PDF targets this computer cannot take: a Windows path with a drive, a
// file name too long for the export's own partial file beside it.
inline constexpr UINT kPdfWindowsPath = 362;  // %1 the target
inline constexpr UINT kPdfNameTooLong = 363;  // %1 the target
// The causes of a file, a folder or a connection that failed, in the
// component's own words (print/printers/SystemCause.h).
inline constexpr UINT kCauseNoPermission = 345;
inline constexpr UINT kCauseReadOnly = 346;
inline constexpr UINT kCauseDiskFull = 347;
inline constexpr UINT kCauseFileTooLarge = 370;
inline constexpr UINT kCauseNameTooLong = 371;
inline constexpr UINT kCauseNotFound = 372;
inline constexpr UINT kCauseExists = 373;
inline constexpr UINT kCauseIoError = 374;
inline constexpr UINT kCauseSystem = 375;             // %1 the number (and name)
inline constexpr UINT kCauseConnectionRefused = 376;  // %1 the server
inline constexpr UINT kCauseHostUnreachable = 377;    // %1 the server
inline constexpr UINT kCauseUnknownHost = 378;        // %1 the server
inline constexpr UINT kCauseNoAnswer = 379;           // %1 the server
inline constexpr UINT kCauseNoServerLibrary = 380;    // %1 the library
inline constexpr UINT kCauseNoServerNamed = 381;
inline constexpr UINT kCauseNotAFolder = 382;
inline constexpr UINT kCauseNoServerSocket = 383;  // %1 the socket
// A folder on the way to a folder of this user's own that others may
// write into (the user's print folder, the temporary base of the page
// files).
inline constexpr UINT kCauseOthersMayWrite = 357;  // %1 the folder
// A folder on that way that belongs to another user.
inline constexpr UINT kCauseOtherUsersFolder = 344;  // %1 the folder

// The print road's own error codes and the print control's error events,
// in words (SystemCause::ErrorText).
inline constexpr UINT kErrNoControl = 384;
inline constexpr UINT kErrLayout = 385;
inline constexpr UINT kErrBadPath = 386;
inline constexpr UINT kErrNotCompleted = 387;
inline constexpr UINT kErrNoValidPrinter = 388;
inline constexpr UINT kErrPrinterNotReady = 389;
inline constexpr UINT kErrNoMemory = 390;
inline constexpr UINT kErrScript = 391;
inline constexpr UINT kErrPageLimit = 392;
inline constexpr UINT kErrPageFile = 393;
inline constexpr UINT kErrControlPrint = 394;

// A call that failed after forms went to paper names them, so that the
// caller does not print them again; a printer that cannot print refuses
// the whole call before any paper, and that is said.
inline constexpr UINT kPrintedOnPaper = 360;  // %1 the forms
inline constexpr UINT kNothingPrinted = 361;
// Forms whose job the print server took without an answer: they may be on
// paper, and are to be checked before they are printed again.
inline constexpr UINT kMaybeOnPaper = 358;  // %1 the forms
// The print server stopped answering after a job of the call reached it:
// 318 would say that nothing was printed.
inline constexpr UINT kPrintServerSilentAfterJobs = 359;  // %1 the print server

// A call that would make nothing: no copy, or a form that PDF_NOPRINT
// sends neither to paper nor into a PDF.
inline constexpr UINT kNoCopies = 355;           // %1 the number of copies
inline constexpr UINT kNoPrintWithoutPdf = 356;  // %1 the form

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
// The print job's document cannot be made in the user's print folder.
inline constexpr UINT kPrintFolderNotMade = 364;  // %1 the folder, %2 the cause

// A layout the user cannot trust (another user may have put it there or
// changed it), refused before it is read, by why.
inline constexpr UINT kLayoutIsLink = 365;               // %1 the layout
inline constexpr UINT kLayoutNotRegular = 366;           // %1 the layout
inline constexpr UINT kLayoutOfOtherUser = 367;          // %1 the layout
inline constexpr UINT kLayoutOthersMayWrite = 368;       // %1 the layout
inline constexpr UINT kLayoutInFolderOfOtherUser = 369;  // %1 the layout

}  // namespace print_message

#endif
