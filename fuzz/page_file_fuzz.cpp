// The page-file reader of the layout engine, as the PDF component uses it
// on the files it is given: every input is taken as the bytes of a page
// file. A page that is read keeps within the file's bounds and is written
// again as a page file that reads back the same.
#include <stdlib.h>

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "PageFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "page_file_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  layout::Page page;
  if (!layout::DecodePage(bytes, page)) {
    if (page.width != 0 || !page.items.empty()) abort();
    return 0;
  }
  if (page.width <= 0 || page.height <= 0 || page.items.size() > size) abort();
  // What was read is written again and reads back as the same page.
  const std::string once = layout::EncodePage(page);
  layout::Page again;
  if (!layout::DecodePage(once, again) || again.items.size() != page.items.size() ||
      layout::EncodePage(again) != once) {
    abort();
  }
  return 0;
}
