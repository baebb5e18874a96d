// Fuzz target of the request loader: every input is handed to the loader as
// the text of a stored request document, in a load mode taken from its size.
// One manager lives for the whole run; every load resets its request, so
// memory does not grow from input to input. Each input is loaded a second
// time with the memory running out part way (the allocations from one the
// input's bytes choose among those the first load made on fail): a load
// that met a failed allocation must not answer success.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CMDInvoiceRequest.h"
#include "tests/FailingAllocator.h"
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
  // A caller's text reaches the loader as the caller gave it, as the manager
  // hands it over.
  auto load = [&] {
    MDInvoiceResponseXml loader;
    return loader.LoadRequest(&ManagerTestAccess::Context(g_manager),
                              ManagerTestAccess::Request(g_manager), text.View(), mode);
  };
  long count = 0;
  {
    failing_allocator::Armed counting(0);
    load();
    count = failing_allocator::Disarm();
  }
  if (count == 0) return 0;
  unsigned long hash = 0;
  for (size_t i = 0; i < size; ++i) hash = hash * 31 + data[i];
  LONG answer = 0;
  long refused = 0;
  {
    failing_allocator::Armed armed(static_cast<long>(1 + hash % static_cast<unsigned long>(count)));
    answer = load();
    refused = failing_allocator::Refused();
  }
  if (refused > 0 && answer == 0) __builtin_trap();
  return 0;
}
