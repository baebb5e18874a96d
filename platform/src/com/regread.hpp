// Private: reading text values of the class registrations.
#ifndef COMRT_SRC_COM_REGREAD_HPP
#define COMRT_SRC_COM_REGREAD_HPP

#include <string>

#include "comrt/registry.h"

namespace comrt::detail {

// The default value of root\path when it is a text value.
bool read_default_text(HKEY root, const std::u16string& path, std::u16string* text);

// "CLSID\{...}" of a class id.
std::u16string clsid_key_path(const GUID& clsid);

}  // namespace comrt::detail

#endif
