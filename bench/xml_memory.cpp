// The component's side of the peak-memory comparison of the request
// document (bench/memory.sh runs it under /usr/bin/time -v):
//   xml_memory N          builds an invoice of N services and writes its
//                         document once with GetXmlContent;
//   xml_memory N FILE     the same, and stores the document's UTF-8 bytes in
//                         FILE for libxml_memory (not a measured run);
//   xml_memory N --built  builds the invoice alone, no document written
//                         (what the write's peak is measured above).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BenchInvoice.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: xml_memory SERVICES [FILE | --built]\n");
    return 2;
  }
  SetModuleFolder(CORVANTA_BIN_DIR);
  bench::Manager manager = bench::BuildInvoice(std::atoi(argv[1]));
  if (argc > 2 && std::strcmp(argv[2], "--built") == 0) return manager != nullptr ? 0 : 1;
  BSTR xml = nullptr;
  LONG validation = 0, timestamp = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &ok);
  const UINT length = SysStringLen(xml);
  if (argc > 2) {
    const std::string bytes = comrt::to_ansi(std::u16string_view(xml, length));
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  }
  SysFreeString(xml);
  std::printf("%u characters, validation %d\n", length, static_cast<int>(validation));
  return validation == 0 && length > 0 ? 0 : 1;
}
