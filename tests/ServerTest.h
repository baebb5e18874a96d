// A test of an in-process server: registers the server library into a
// registry store of the test's own, in a folder of the test's own, and
// unloads it afterwards.
#ifndef CORVANTA_TESTS_SERVERTEST_H
#define CORVANTA_TESTS_SERVERTEST_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "comrt/com.h"
#include "comrt/registry.h"

class ServerTest : public ::testing::Test {
 protected:
  ServerTest(const char* library, const char* folder) : library_(library), folder_(folder) {}

  void SetUp() override {
    std::string pattern = std::string(CORVANTA_TEST_DIR) + "/" + folder_ + "-XXXXXX";
    std::filesystem::create_directories(CORVANTA_TEST_DIR);
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(comrt_RegistrySetStore((dir_ + "/reg.db").c_str()), ERROR_SUCCESS);
    ASSERT_GE(CoInitialize(nullptr), S_OK);
    module_ = dlopen(library_, RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    if (module_) dlclose(module_);
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Writes a file into the test's folder and answers its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
  void* module_ = nullptr;

 private:
  const char* library_;
  const char* folder_;
};

#endif
