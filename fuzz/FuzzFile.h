// For fuzz targets of readers that take a path: each input is written to one
// file of the run's own, which the reader then reads.
#ifndef CORVANTA_FUZZ_FUZZFILE_H
#define CORVANTA_FUZZ_FUZZFILE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The path of the run's file, made once in TMPDIR (or /tmp) and removed when
// the run ends. The name outlives every exit handler.
inline const std::string& FuzzFilePath() {
  static const std::string& path = *[] {
    const char* dir = std::getenv("TMPDIR");
    auto* name = new std::string(std::string(dir && *dir ? dir : "/tmp") + "/corvanta-fuzz-XXXXXX");
    const int fd = mkstemp(name->data());
    if (fd >= 0) {
      close(fd);
      std::atexit([] { std::remove(FuzzFilePath().c_str()); });
    }
    return name;
  }();
  return path;
}

// Writes the input to the run's file; false when it could not be written.
inline bool WriteFuzzFile(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(FuzzFilePath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

#endif
