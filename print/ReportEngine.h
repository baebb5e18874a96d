// The report engine's definition calls, as the invoice form printer makes
// them: one variable, one field, one typed field of the open job. Names and
// values are UTF-16 all the way to the engine. The job wrapper binds this to
// the engine library when it opens a job; each answer is the engine's (0 or
// a negative error code).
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

  virtual int DefineVariable(LONG job, std::u16string_view name, std::u16string_view value) = 0;
  virtual int DefineField(LONG job, std::u16string_view name, std::u16string_view value) = 0;
  virtual int DefineFieldExt(LONG job, std::u16string_view name, std::u16string_view value,
                             LONG fieldType) = 0;

 protected:
  ~ReportEngine() = default;
};

#endif
