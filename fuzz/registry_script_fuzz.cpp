// Fuzz target of the registry-script parser: every input is a script,
// checked with the variables a server library gives; the store is never
// touched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comrt/registrar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const comrt::RegistryScriptVars vars = {{"MODULE", "/opt/corvanta/libServer's.so"}};
  std::string message;
  comrt::ParseRegistryScript(std::string_view(reinterpret_cast<const char*>(data), size), vars,
                             &message);
  return 0;
}
