// Fuzz target of the request loader: every input is handed to the loader as
// the text of a stored request document, in a load mode taken from its size.
// One manager lives for the whole run; every load resets its request, so
// memory does not grow from input to input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CMDInvoiceRequest.h"
#include "tests/model/ManagerTestAccess.h"
#include "xml/loader/MDInvoiceResponseXml.h"

namespace {
ICorvanta* g_manager = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The staged schema lies in the build's module folder.
  SetModuleFolder(CORVANTA_BIN_DIR);
  g_manager = ManagerTestAccess::New();
  if (g_manager == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_manager == nullptr || ManagerTestAccess::Request(g_manager) == nullptr) return 0;
  const CBstrEx text = FuzzInputText(data, size);
  // Modes 0 to 8 cover every row of the mode table.
  const LONG mode = static_cast<LONG>(size % 9);
  MDInvoiceResponseXml loader;
  // A caller's text reaches the loader as the caller gave it, as the manager
  // hands it over.
  loader.LoadRequest(&ManagerTestAccess::Context(g_manager), ManagerTestAccess::Request(g_manager),
                     text.View(), mode);
  return 0;
}
