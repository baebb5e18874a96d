// Support for the tests of one validator server: a registry store of the
// test's own into which the server is registered, and calls by vtable slot
// as the request makes them.
#ifndef CORVANTA_TESTS_COMPONENTS_VALIDATOR_TEST_SUPPORT_H
#define CORVANTA_TESTS_COMPONENTS_VALIDATOR_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "TariffCore.h"
#include "Validators.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "tests/ServerTest.h"

// Calls slot n of obj's vtable with the arguments, as a C caller does.
template <class... Args>
HRESULT CallSlot(void* obj, int slot, Args... args) {
  using Fn = HRESULT (*)(void*, Args...);
  void** vtable = *static_cast<void***>(obj);
  return reinterpret_cast<Fn>(vtable[slot])(obj, args...);
}

// A BSTR that frees itself.
class Text {
 public:
  Text() = default;
  explicit Text(const char* utf8) : b_(tariff::AllocText(utf8)) {}
  ~Text() { SysFreeString(b_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return b_; }
  BSTR* out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::string utf8() const { return tariff::ToUtf8(b_); }

 private:
  BSTR b_ = nullptr;
};

// Registers VALIDATOR_LIBRARY into a store of the test's own.
class ValidatorTest : public ServerTest {
 protected:
  ValidatorTest() : ServerTest(VALIDATOR_LIBRARY, "validator") {}

  // A new object of the class, asked for iid; null on failure.
  static void* Create(const CLSID& clsid, const IID& iid) {
    void* obj = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &obj))) return nullptr;
    return obj;
  }
  static void Release(void* obj) {
    if (obj) static_cast<IUnknown*>(obj)->Release();
  }

  // Points the validator's "root" at folder instead of its staged data.
  static void SetRoot(const char* name, const std::string& folder) {
    HKEY key = nullptr;
    std::string path = tariff::RootKey(name);
    path.pop_back();
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "root", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>(folder.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

#endif
