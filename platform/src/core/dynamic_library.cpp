/*
 * Opens a shared library when constructed and looks up its symbols until the destructor closes it.
 * A failed open leaves a null handle, so Symbol returns null, with the loader's reason in error_.
 * Keep hands the handle to the caller, and the destructor then closes nothing.
 */
#include "comrt/dynamic_library.hpp"

#include <dlfcn.h>

#include "comrt/private_files.hpp"

namespace comrt {
namespace {

std::string LoaderReason() {
  const char* why = ::dlerror();
  return why ? std::string(why) : std::string();
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = LoaderReason();
}

DynamicLibrary::DynamicLibrary(const std::string& path, Trusted) {
  std::string real;
  if (CheckTrustedLibrary(path, &real, &error_) != FileDistrust::kNone) {
    refused_ = true;
    return;
  }
  // The resolved path that was checked is opened, so links in path are not followed again.
  handle_ = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = LoaderReason();
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  // A reason left from before must not be taken for this lookup's.
  ::dlerror();
  void* symbol = ::dlsym(handle_, name);
  if (!symbol) {
    missing_ = name;
    error_ = LoaderReason();
  }
  return symbol;
}

void* DynamicLibrary::Keep() noexcept {
  void* handle = handle_;
  handle_ = nullptr;
  return handle;
}

}  // namespace comrt
