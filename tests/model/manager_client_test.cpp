// The component as a caller sees it: registered into a store of its own
// with the registration tool, created by ProgID, reached through IDispatch
// and the type library's interfaces only. No class of the component is
// linked in.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Corvanta400.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "tests/model/regsvr_run.h"

namespace {

namespace fs = std::filesystem;

using client_test::RunRegsvr;

std::string Utf8(BSTR text) {
  return comrt::to_utf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// The component's library is copied into a private folder, so that its
// session log and debug.txt lie there and not next to the build's library.
class ManagerClient : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(CORVANTA_TEST_DIR) / "manager-client-tmp";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    library_ = (folder_ / "libCorvanta400.so").string();
    fs::copy_file(fs::path(CORVANTA_BIN_DIR) / "libCorvanta400.so", library_);
    store_ = (folder_ / "reg.db").string();
    ASSERT_EQ(RunRegsvr({"--store", store_, library_}), 0);
    ASSERT_EQ(comrt_RegistrySetStore(store_.c_str()), ERROR_SUCCESS);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
    fs::remove_all(folder_);
  }

  // True while the process holds the component's library.
  bool Loaded() const {
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
  // The library's own answer.
  HRESULT CanUnloadNow() const {
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return E_UNEXPECTED;
    auto* entry = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
    const HRESULT hr = entry ? entry() : E_UNEXPECTED;
    dlclose(handle);
    return hr;
  }

  fs::path folder_;
  std::string library_;
  std::string store_;
};

// CreateMDInvoiceRequest through Invoke (DISPID 10, property get); the
// arguments arrive in reverse order.
IMDInvoiceRequest* CreateThroughDispatch(IDispatch* manager) {
  VARIANT args[4];
  for (VARIANT& v : args) VariantInit(&v);
  args[3].vt = VT_I4;
  args[3].lVal = enGerman;
  args[2].vt = VT_BSTR;
  args[2].bstrVal = SysAllocString(u"Praxis 2000");
  args[1].vt = VT_I4;
  args[1].lVal = 400;
  args[0].vt = VT_I4;
  args[0].lVal = 1;
  DISPPARAMS params{args, nullptr, 4, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT argError = 0;
  const HRESULT hr = manager->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result,
                                     &exception, &argError);
  VariantClear(&args[2]);
  EXPECT_EQ(hr, S_OK);
  if (FAILED(hr)) return nullptr;
  IMDInvoiceRequest* request = nullptr;
  if (result.vt == VT_DISPATCH && result.pdispVal)
    result.pdispVal->QueryInterface(IID_IMDInvoiceRequest, reinterpret_cast<void**>(&request));
  VariantClear(&result);
  return request;
}

HRESULT PutModuleLanguage(IDispatch* manager, LanguageType language) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = language;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  return manager->Invoke(14, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

TEST_F(ManagerClient, CreatesByProgIdAndSpeaksTheModuleLanguage) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Corvanta400.Corvanta", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Corvanta));
  IDispatch* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  ASSERT_NE(manager, nullptr);

  IMDInvoiceRequest* request = CreateThroughDispatch(manager);
  ASSERT_NE(request, nullptr);

  // A sender EAN that is no EAN: the setter refuses with message 101.
  struct Case {
    LanguageType language;
    const char* text;
  };
  const Case cases[] = {
      {enGerman, "Absender: Die EAN-Nummer '12345' hat kein g\u00fcltiges EAN-Format!\n"},
      {enFrench, "Exp\u00e9diteur: Le format du num\u00e9ro EAN '12345' est incorrect.\n"},
      {enItalian, "Mittente: Il numero EAN '12345' non ha un formato EAN valido!\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PutModuleLanguage(manager, c.language), S_OK);
    BSTR sender = SysAllocString(u"12345");
    BSTR empty = SysAllocString(u"");
    VARIANT_BOOL status = VARIANT_TRUE;
    EXPECT_EQ(request->SetHeader(sender, empty, empty, enNo, &status), 614);
    EXPECT_EQ(status, VARIANT_FALSE);
    SysFreeString(sender);
    SysFreeString(empty);
    BSTR text = nullptr;
    EXPECT_EQ(request->GetAbortInfo(&text, &status), S_OK);
    EXPECT_EQ(Utf8(text), c.text);
    SysFreeString(text);
  }

  // Any object alive keeps the library: first the manager and the request,
  // then the request alone.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  manager->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  request->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
