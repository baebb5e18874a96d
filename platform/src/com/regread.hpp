// Private: reading text values of the class registrations.
#ifndef COMRT_SRC_COM_REGREAD_HPP
#define COMRT_SRC_COM_REGREAD_HPP

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "comrt/registry.h"

namespace comrt::detail {

// What tells whether the registry store's committed content is still what
// it was: the store file's path and identity, and the header of its
// write-ahead log's index (the "-shm" file beside it), whose change count,
// last frame and salts every commit of any connection moves. Two equal
// stamps mean that nothing was committed in between.
struct RegistryStamp {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t index_dev = 0;
  ino_t index_ino = 0;
  std::string index_header;
  bool operator==(const RegistryStamp& o) const;
};

// The store's stamp now; false when none can be given: no store open in
// this process yet, a group of calls open (its changes are not yet
// committed), an index being written (its two copies of the header differ)
// or a store that cannot be looked at.
bool registry_stamp(RegistryStamp* stamp) noexcept;

// The default value of root\path when it is a text value.
bool read_default_text(HKEY root, const std::u16string& path, std::u16string* text);

// "CLSID\{...}" of a class id.
std::u16string clsid_key_path(const GUID& clsid);

}  // namespace comrt::detail

#endif
