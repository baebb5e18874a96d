// The two catch sets of the system.
//
// The full set guards every COM method body and every main step that must
// not let an exception out: five clauses in a fixed order (class-library
// exception, structured exception, COM error, Win32 error, anything else),
// each clearing the abort info and logging the exception with the place of
// the clause. Execution goes on after the guarded body.
//
// The short set guards the getters of the abort info, the trace and log
// members and the log files, which must not write abort text: it only stores
// the exception's code in AbortInfo::lastCode (-1 for an unidentified one).
//
//   RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { ... });
//   RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, hr, [&] { ... });
//   RunUnderCatchSetPassingMemory(CORVANTA_CATCH_SITE, [&] { ... });
//   RunUnderShortCatchSet([&] { ... });
#ifndef CORVANTA_COMMON_CATCHSET_H
#define CORVANTA_COMMON_CATCHSET_H

#include <new>

#include "common/AbortInfo.h"
#include "common/CException.h"
#include "common/CWin32Error.h"
#include "common/ExceptionLog.h"
#include "common/SEH_Exception.h"
#include "comrt/comdef.hpp"

// Where a catch clause stands: the time stamp of its source file (its last
// change, "Wed Sep 23 07:21:28 2009"), the source file and the line.
struct CatchSite {
  const char* timestamp;
  const char* file;
  int line;
};

#define CORVANTA_CATCH_SITE (CatchSite{__TIMESTAMP__, __FILE__, __LINE__})

// Runs body under the full catch set. Returns true when it ran to its end,
// false when an exception was caught and logged.
template <class Body>
bool RunUnderCatchSet(const CatchSite& site, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (CException* e) {
    ClearAbortInfo();
    LogMfcException(e, site.timestamp, site.file, site.line);
  } catch (SEH_Exception& e) {
    ClearAbortInfo();
    LogSehException(e, site.timestamp, site.file, site.line);
  } catch (_com_error& e) {
    ClearAbortInfo();
    LogComError(e, site.timestamp, site.file, site.line);
  } catch (CWin32Error& e) {
    ClearAbortInfo();
    LogWin32Error(e, site.timestamp, site.file, site.line);
  } catch (...) {
    ClearAbortInfo();
    LogUnknownException(site.timestamp, site.file, site.line);
    // The logger leaves the code alone; without this the caller would read
    // "no abort" after a call that failed.
    AbortInfo::lastCode = -1;
  }
  return false;
}

// Runs body under the full catch set like RunUnderCatchSet; a body that ran
// out of memory leaves E_OUTOFMEMORY in result, so that the caller learns
// why even when no abort text could be written any more.
template <class Result, class Body>
bool RunUnderCatchSetNotingMemory(const CatchSite& site, Result& result, Body&& body) noexcept {
  return RunUnderCatchSet(site, [&] {
    try {
      body();
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
      throw;
    } catch (const _com_error& e) {
      if (e.Error() == E_OUTOFMEMORY) result = E_OUTOFMEMORY;
      throw;
    }
  });
}

// Runs body under the full catch set like RunUnderCatchSet, but a body that
// ran out of memory is not taken as done: after logging, the call goes on
// with _com_error(E_OUTOFMEMORY), for the enclosing frame to answer. For
// the inner steps whose other failures the caller may pass over.
template <class Body>
bool RunUnderCatchSetPassingMemory(const CatchSite& site, Body&& body) {
  HRESULT noted = S_OK;
  const bool ran = RunUnderCatchSetNotingMemory(site, noted, body);
  if (noted == E_OUTOFMEMORY) _com_issue_error(E_OUTOFMEMORY);
  return ran;
}

// Runs body under the short catch set. Returns true when it ran to its end,
// false when an exception was caught (its code is then in lastCode).
template <class Body>
bool RunUnderShortCatchSet(Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (CException* e) {
    AbortInfo::lastCode = GetMfcExceptionCode(e);
    if (e) e->Delete();
  } catch (SEH_Exception& e) {
    AbortInfo::lastCode = GetSehExceptionCode(e);
  } catch (_com_error& e) {
    AbortInfo::lastCode = GetComErrorCode(e);
  } catch (CWin32Error& e) {
    AbortInfo::lastCode = GetWin32ErrorCode(e);
  } catch (...) {
    AbortInfo::lastCode = -1;
  }
  return false;
}

#endif
