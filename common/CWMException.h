// The system's own class-library exception: a code, its source and a
// message. Nothing in the system throws it; the exception logger knows it.
#ifndef CORVANTA_COMMON_CWMEXCEPTION_H
#define CORVANTA_COMMON_CWMEXCEPTION_H

#include <string>

#include "common/CException.h"

class CWMException : public CException {
 public:
  // Schema number of the run-time class information; the class cannot be
  // created dynamically.
  static constexpr UINT kSchema = 0xFFFF;

  CWMException(LONG code, std::string source, std::string message)
      : m_code(code), m_source(std::move(source)), m_message(std::move(message)) {}

  const char* GetRuntimeClassName() const override { return "CWMException"; }

  LONG m_code;
  std::string m_source;
  std::string m_message;
};

#endif
