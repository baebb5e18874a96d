// What the mailbox road tests share: an owned BSTR, a manager of the
// component's own objects with an invoice that passes the schema, and the
// scripted fake mailbox registered in a registry store of the test's own.
#ifndef CORVANTA_TESTS_XML_MAILBOX_TEST_SUPPORT_H
#define CORVANTA_TESTS_XML_MAILBOX_TEST_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/registry.h"
#include "model/CCorvanta.h"
#include "tests/BstrText.h"
#include "tests/SchemaValidInvoice.h"

namespace mailbox_test {

using schema_valid::kProviderEan;
using schema_valid::kRecipientEan;
using schema_valid::kSenderEan;
inline constexpr const char* kOwnerEan = "7601000000028";

using ::TakeUtf8;
using ::Text;

inline void SetRegistryValue(const std::string& key, const char* name, const std::string& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr),
            ERROR_SUCCESS);
  if (!value.empty() || name != nullptr) {
    ASSERT_EQ(RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
  }
  RegCloseKey(h);
}

// A manager of the component's objects and its request.
class ManagerFixture : public ::testing::Test {
 protected:
  void StartManager() {
    SetModuleFolder(CORVANTA_BIN_DIR);
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(S_OK, CComObject<CCorvanta>::CreateInstance(&manager_));
    manager_->AddRef();
    IMDInvoiceRequest* raw = nullptr;
    ASSERT_EQ(S_OK,
              manager_->get_CreateMDInvoiceRequest(enGerman, Text("Praxis 2000"), 400, 7, &raw));
    request_.Attach(raw);
  }
  void StopManager() {
    request_.Release();
    if (manager_) manager_->Release();
    manager_ = nullptr;
    SetModuleFolder("");
  }

  std::string AbortText() {
    BSTR abort = nullptr;
    VARIANT_BOOL status = VARIANT_FALSE;
    manager_->GetAbortInfo(&abort, &status);
    std::string text = TakeUtf8(abort);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  CComPtr<IAddress> Address(bool company, const char* city) {
    return schema_valid::Address(request_, company, city);
  }

  // A tiers payant invoice (or one of another payment mode) with one lab
  // service, valid against the schema.
  void BuildInvoice(const char* invoiceId, const char* recipient = kRecipientEan,
                    const char* city = "Zürich", PaymentModeType mode = enPaymentPayant) {
    schema_valid::BuildInvoice(request_, invoiceId, recipient, city, mode);
  }

  // Store through the interface; the XML handed out in xml.
  HRESULT Store(const std::string& user, const std::string& password, const std::string& cls,
                std::string* xml = nullptr, VARIANT_BOOL* status = nullptr) {
    BSTR text = nullptr;
    LONG validation = -1;
    LONG timestamp = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = manager_->Store(Text(user), Text(password), Text(cls), enDistributionAPost,
                                       &text, &validation, &timestamp, nullptr, &ok);
    const std::u16string wide(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    if (xml) *xml = comrt::to_ansi(wide);
    if (status) *status = ok;
    return hr;
  }
  HRESULT Send(const std::string& user, const std::string& password, const std::string& cls,
               VARIANT_BOOL* status = nullptr) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = manager_->Send(Text(user), Text(password), Text(cls), 0, &ok);
    if (status) *status = ok;
    return hr;
  }

  CComObject<CCorvanta>* manager_ = nullptr;
  CComPtr<IMDInvoiceRequest> request_;
};

}  // namespace mailbox_test

#endif
