// The exception loggers: each writes a caught exception into the abort info
// as readable lines (kind, source file, line, the source file's time stamp
// and the exception's details), and the code getters of the short catch
// clauses. The harness links these routines too, so they hold no server
// code.
//
// Loggers never throw: what their own work raises becomes one more line.
#ifndef CORVANTA_COMMON_EXCEPTIONLOG_H
#define CORVANTA_COMMON_EXCEPTIONLOG_H

#include <cstddef>

#include "comrt/types.h"

class CException;
class SEH_Exception;
class CWin32Error;
class _com_error;

// Offset of the file-name part of a path: one past the last '\' or '/', 0
// when there is none (or no path).
size_t FileNameOffset(const char* path) noexcept;

// The catch-clause loggers: the head line, "\tFile: %s", "\tLine: #%d",
// "\tTime: %s", then the detail logger. The class-library exception is
// deleted.
void LogMfcException(CException* e, const char* timestamp, const char* file, int line) noexcept;
void LogSehException(const SEH_Exception& e, const char* timestamp, const char* file,
                     int line) noexcept;
void LogComError(const _com_error& e, const char* timestamp, const char* file, int line) noexcept;
void LogWin32Error(const CWin32Error& e, const char* timestamp, const char* file,
                   int line) noexcept;
// Leaves AbortInfo::lastCode as it is.
void LogUnknownException(const char* timestamp, const char* file, int line) noexcept;

// The detail loggers: AbortInfo::lastCode = -1, then the exception's code
// and detail lines; the message box while AbortInfo::showMessageBox is 1.
// LogMfcExceptionDetails deletes the exception.
void LogMfcExceptionDetails(CException* e) noexcept;
void LogSehExceptionDetails(const SEH_Exception& e) noexcept;
void LogComErrorDetails(const _com_error& e) noexcept;
void LogWin32ErrorDetails(const CWin32Error& e) noexcept;

// The codes the short catch clauses store in AbortInfo::lastCode. They do
// not delete the class-library exception.
LONG GetMfcExceptionCode(CException* e) noexcept;
LONG GetSehExceptionCode(const SEH_Exception& e) noexcept;
LONG GetComErrorCode(const _com_error& e) noexcept;
LONG GetWin32ErrorCode(const CWin32Error& e) noexcept;

// The name and description of a structured-exception code; null for a code
// the system does not know.
const char* SehExceptionName(unsigned int code) noexcept;
const char* SehExceptionDescription(unsigned int code) noexcept;

#endif
