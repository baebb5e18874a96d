// A shared library loaded at run time, and the functions resolved in it:
// the one place the runtime and the component talk to the dynamic loader.
//
// A library is loaded with RTLD_NOW | RTLD_LOCAL: every reference is bound
// as it loads (a library that cannot be bound does not load), and its names
// stand in for nobody else's. When it does not load, or a function is not
// in it, the loader's own reason is kept for the caller's message.
#ifndef COMRT_DYNAMIC_LIBRARY_HPP
#define COMRT_DYNAMIC_LIBRARY_HPP

#include <string>

#include "comrt/types.h"

namespace comrt {

class COMRT_CXX_API DynamicLibrary {
 public:
  // Loads the library: a path, or a file name that the loader searches for
  // along its path. Whether it loaded: Loaded(); if not, Error() says why.
  explicit DynamicLibrary(const std::string& path);
  // Code by its path that the user must be able to trust: loaded from its
  // real path only when CheckTrustedLibrary allows it; otherwise nothing is
  // loaded, Refused() is true and Error() names the file and why.
  struct Trusted {};
  DynamicLibrary(const std::string& path, Trusted);
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  // Unloads the library, unless Keep handed it over.
  ~DynamicLibrary();

  bool Loaded() const noexcept { return handle_ != nullptr; }
  // Not loaded because the trust rule refused the file.
  bool Refused() const noexcept { return refused_; }

  // The address of a function (or object) of the library, null when the
  // library did not load or has no such name; then Missing() is that name
  // and Error() the loader's reason.
  void* Symbol(const char* name);

  // Resolves name into a function pointer of its type; false (the pointer
  // null) as Symbol.
  template <class Pointer>
  bool Resolve(Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(Symbol(name));
    return pointer != nullptr;
  }

  // The loader's reason for the last failure: why the library did not load
  // or a name was not found. Empty when it gave none.
  const std::string& Error() const noexcept { return error_; }
  // The last name Symbol did not find; empty when none was missing.
  const std::string& Missing() const noexcept { return missing_; }

  // Hands the library over to the caller, who keeps it loaded (or closes
  // the handle with dlclose); null when it did not load.
  void* Keep() noexcept;

 private:
  void* handle_ = nullptr;
  std::string error_;
  std::string missing_;
  bool refused_ = false;
};

}  // namespace comrt

#endif
