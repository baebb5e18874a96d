// Loads the scripted fake validator for one test: a registry store of the
// test's own, the loaded module with its scripts reset, and the class ids
// it answers for registered on demand.
#ifndef CORVANTA_TESTS_MODEL_FAKE_VALIDATOR_HOST_H
#define CORVANTA_TESTS_MODEL_FAKE_VALIDATOR_HOST_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "comrt/com.h"
#include "comrt/registry.h"
#include "fake_validator/fake_validator.h"

class FakeValidatorHost {
 public:
  // From SetUp; a failure is fatal for the test.
  void Start(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(comrt_RegistrySetStore((dir_ + "/reg.db").c_str()), ERROR_SUCCESS);
    ASSERT_GE(CoInitialize(nullptr), S_OK);
    module_ = dlopen(FAKE_VALIDATOR, RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto reset = reinterpret_cast<void (*)()>(dlsym(module_, "fake_validator_reset"));
    script_ =
        reinterpret_cast<FakeValidatorScript* (*)(int)>(dlsym(module_, "fake_validator_script"));
    ASSERT_TRUE(reset && script_);
    reset();
  }
  // From TearDown, after everything that holds a fake object is released.
  void Stop() {
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (module_) dlclose(module_);
    module_ = nullptr;
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // 0 physiotherapy, 1 miscellaneous, 2 laboratory, 3 Tarmed, 4 drugs,
  // 5 MiGeL.
  FakeValidatorScript* Script(int which) const { return script_ ? script_(which) : nullptr; }

  // Makes the fake the server of clsid.
  static void Register(const CLSID& clsid) {
    const std::string key = "CLSID\\" + comrt::guid_to_string8(clsid) + "\\InprocServer32";
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const std::string path = FAKE_VALIDATOR;
    ASSERT_EQ(RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
  }

 private:
  std::string dir_;
  void* module_ = nullptr;
  FakeValidatorScript* (*script_)(int) = nullptr;
};

#endif
