// The layout-script loader: every input is taken as the bytes of a script
// file. A script that parses must keep within the loader's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "LayoutScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const layout::ScriptLimits limits;
  layout::Script script;
  const layout::ScriptError error = layout::ParseScript(
      std::string_view(reinterpret_cast<const char*>(data), size), script, limits);
  if (error) {
    if (!script.objects.empty() || script.passes != 0) abort();
    return 0;
  }
  if (script.passes < 0 || script.passes > limits.max_passes) abort();
  if (script.objects.size() > limits.max_objects) abort();
  for (const layout::ScriptObject& o : script.objects) {
    if (o.pass < 1 || o.pass > script.passes || o.name.empty()) abort();
  }
  return 0;
}
