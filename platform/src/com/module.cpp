// File names of loaded libraries, found from an address inside them.
#include "comrt/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "comrt/codepage.h"
#include "comrt/win32.h"

namespace {

// Finds the file that holds a given address by asking the dynamic loader, and falls back to
// /proc/self/exe for the program itself. path_of does the work and signals failure with an empty
// string. The comrt functions pass that on, while the GetModuleFileName pair turns it into a zero
// return and a last error.
std::string main_program_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink neither terminates the text nor reports truncation, so a completely filled buffer
  // counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// The absolute path of the object containing the address, or "".
std::string path_of(const void* address) {
  // A null address, and so a null HMODULE, means the running program.
  if (!address) return main_program_path();
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
  // The head of the link map is the program itself, whose name the loader
  // does not record.
  if (!map || !map->l_prev) return main_program_path();
  const char* name = (map->l_name && *map->l_name) ? map->l_name : info.dli_fname;
  if (!name || !*name) return {};
  if (name[0] == '/') return name;
  // A relative name is resolved against the current directory at the time of this call.
  char resolved[PATH_MAX];
  if (!realpath(name, resolved)) return {};
  return resolved;
}

}  // namespace

namespace comrt {

std::string module_path(const void* address_in_module) { return path_of(address_in_module); }

// Keeps the trailing slash so a file name can be appended directly: /opt/a/lib.so gives /opt/a/.
std::string module_folder(const void* address_in_module) {
  std::string path = path_of(address_in_module);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

}  // namespace comrt

// The handle is used as an address inside the module.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path = path_of(hModule);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equal lengths are too long as well, since the null needs room: 10 characters with nSize 10
  // store 9 and return 10.
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string path8 = path_of(hModule);
  if (path8.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Converted before the length checks because nSize and the result count UTF-16 units, not UTF-8
  // bytes.
  std::u16string path = comrt::from_utf8(path8);
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(char16_t));
    lpFilename[nSize - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(path.size());
}
