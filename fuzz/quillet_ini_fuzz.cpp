// Fuzz target of quillet's settings file: every input is a Quillet.ini,
// read for the values the program reads from it.
#include <cstddef>
#include <cstdint>

#include "FuzzFile.h"
#include "QuilletIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteFuzzFile(data, size)) return 0;
  quillet::ReadIniText(FuzzFilePath(), "MAILBOX", "RECIPIENT", "7601000000000");
  quillet::ReadIniText(FuzzFilePath(), "MAILBOX", "SENDER", "7601000000000");
  return 0;
}
