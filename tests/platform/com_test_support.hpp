// Shared helpers of the COM runtime tests: a registry store of the test's
// own and a flat listing of a registry tree.
#ifndef CORVANTA_TESTS_PLATFORM_COM_TEST_SUPPORT_HPP
#define CORVANTA_TESTS_PLATFORM_COM_TEST_SUPPORT_HPP

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/registry.h"

namespace comtest {

// Points the registry at a fresh store in a private folder for one test.
class TempStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/comrt-com-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(comrt_RegistrySetStore((dir_ + "/reg.db").c_str()), ERROR_SUCCESS);
  }
  void TearDown() override {
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// ASCII (test texts only) from UTF-16.
inline std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c < 0x80 ? c : '?');
  return out;
}

inline void set_text(HKEY root, const std::string& path, const char* name,
                     const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS)
      << path;
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

inline bool key_exists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// One line per key ("path") and per value ("path|name=s:text" or
// "path|name=d:number"; the default value's name is empty), depth first.
inline void list_tree(HKEY key, const std::string& path, std::vector<std::string>* out) {
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD cch = sizeof name;
    BYTE data[2048];
    DWORD cb = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &cch, nullptr, &type, data, &cb) != ERROR_SUCCESS) break;
    std::string line = path + "|" + std::string(name, cch) + "=";
    if (type == REG_DWORD) {
      uint32_t v;
      std::memcpy(&v, data, 4);
      line += "d:" + std::to_string(v);
    } else {
      line += "s:" + std::string(reinterpret_cast<char*>(data));
    }
    out->push_back(line);
  }
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD cch = sizeof name;
    if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    std::string child =
        path.empty() ? std::string(name, cch) : path + "\\" + std::string(name, cch);
    out->push_back(child);
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, std::string(name, cch).c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      list_tree(sub, child, out);
      RegCloseKey(sub);
    }
  }
}

inline std::vector<std::string> tree(HKEY root, const std::string& path) {
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  list_tree(key, "", &out);
  RegCloseKey(key);
  return out;
}

}  // namespace comtest

#endif
