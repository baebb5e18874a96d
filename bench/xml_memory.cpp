// The component's side of the peak-memory comparison of the request
// document (bench/memory.sh runs it under /usr/bin/time -v):
//   xml_memory N            builds an invoice of N services and writes its
//                           document once with GetXmlContent;
//   xml_memory N FILE       the same, and stores the document's UTF-8 bytes
//                           in FILE for libxml_memory (not a measured run);
//   xml_memory N --built    builds the invoice alone, no document written
//                           (what the write's peak is measured above);
//   xml_memory --load-file FILE   a request made from the stored file by
//                           CreateMDInvoiceRequest, as a caller makes it;
//   xml_memory --load-text FILE   the same from the file's text, read first
//                           into the BSTR a caller hands in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchInvoice.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"

namespace {

// A request made from the argument (a path or a document text), which is
// freed after the call: 0 when the document loaded.
int Load(BSTR given) {
  bench::Manager manager = bench::NewManager();
  if (manager == nullptr || given == nullptr) return 1;
  IMDInvoiceRequest* request = nullptr;
  const HRESULT hr = manager->get_CreateMDInvoiceRequest(enGerman, given, 400, 0, &request);
  SysFreeString(given);
  if (request != nullptr) request->Release();
  std::printf("load 0x%08x\n", static_cast<unsigned>(hr));
  return hr == S_OK ? 0 : 1;
}

BSTR Allocated(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// The file's UTF-8 text as a BSTR of its length, decoded straight into it:
// the bytes and the text are all the run holds besides.
BSTR TextOfFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  const std::string bytes = std::move(read).str();
  std::size_t units = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  if (units == 0) return nullptr;
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (text != nullptr && comrt::from_utf8(bytes, text) != units) {
    SysFreeString(text);
    return nullptr;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  SetModuleFolder(CORVANTA_BIN_DIR);
  if (argc == 3 && std::strcmp(argv[1], "--load-file") == 0)
    return Load(Allocated(comrt::from_utf8(argv[2])));
  if (argc == 3 && std::strcmp(argv[1], "--load-text") == 0) return Load(TextOfFile(argv[2]));
  if (argc < 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(
        stderr,
        "usage: xml_memory SERVICES [FILE | --built] | --load-file FILE | --load-text FILE\n");
    return 2;
  }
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
