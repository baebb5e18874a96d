// The report engine's library: the file that Corvanta.ini beside the
// component names ([PRINT] REPORT_ENGINE; a path without a leading "/" lies
// in the component's folder), loaded with dlopen when the first job opens
// and never before, its functions looked up by name. A library that loaded
// and had every function stays bound for the rest of the process, as the
// engine keeps state between jobs.
#ifndef CORVANTA_PRINT_REPORTENGINELIBRARY_H
#define CORVANTA_PRINT_REPORTENGINELIBRARY_H

#include <string>

#include "comrt/types.h"

class ReportEngine;

namespace report_engine {

// Why no engine could be bound.
struct BindFailure {
  // ERROR_MOD_NOT_FOUND (126): nothing configured or the library did not
  // load; ERROR_PROC_NOT_FOUND (127): a function is missing.
  LONG code = 0;
  // The library's path, empty when none is configured.
  std::string library;
  // The loader's reason, or the missing function's name.
  std::string detail;
};

inline constexpr LONG kErrorModuleNotFound = 126;
inline constexpr LONG kErrorProcNotFound = 127;

// The library's path as configured; empty when Corvanta.ini names none.
std::string ConfiguredPath();

// The engine of the library at path, bound on the first call for that path;
// null with the reason when it cannot be bound (a failed library is not
// kept, so the next call tries again).
ReportEngine* Bind(const std::string& path, BindFailure& failure);

}  // namespace report_engine

#endif
