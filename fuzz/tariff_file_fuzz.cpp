// Fuzz target of the tariff-file reader: every input is the text of a
// validator's data file. A file the reader refuses raises its data error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TariffCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tariff::Table::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.tsv");
  } catch (const tariff::DataError&) {
  }
  return 0;
}
