// The text of a fuzz input, as a file of outside input is read: UTF-8 when
// it is valid UTF-8, else the ANSI code page.
#ifndef CORVANTA_FUZZ_FUZZINPUT_H
#define CORVANTA_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/codepage.h"

inline CBstrEx FuzzInputText(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  return CBstrEx(std::u16string_view(comrt::is_valid_utf8(bytes) ? comrt::from_utf8(bytes)
                                                                 : comrt::from_ansi(bytes)));
}

#endif
