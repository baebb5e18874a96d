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

namespace mailbox_test {

inline constexpr const char* kSenderEan = "7601000000004";
inline constexpr const char* kProviderEan = "7601000000011";
inline constexpr const char* kRecipientEan = "7601003000016";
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
    IAddress* raw = nullptr;
    EXPECT_EQ(S_OK, request_->get_CreateAddress(&raw));
    CComPtr<IAddress> a;
    a.Attach(raw);
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (company)
      EXPECT_EQ(S_OK, a->SetCompany(Text("Praxis am See"), Text("Empfang"), &ok));
    else
      EXPECT_EQ(S_OK,
                a->SetPerson(Text("Meier"), Text("Anna"), Text("Frau"), Text("Dr. med."), &ok));
    EXPECT_EQ(S_OK, a->SetPostal(Text("Bahnhofstrasse 1"), Text(""), Text("8000"), Text(city),
                                 Text("ZH"), Text("CH"), &ok));
    return a;
  }

  // A tiers payant invoice (or one of another payment mode) with one lab
  // service, valid against the schema; the service goes in unchecked, so
  // that no validator is needed.
  void BuildInvoice(const char* invoiceId, const char* recipient = kRecipientEan,
                    const char* city = "Zürich", PaymentModeType mode = enPaymentPayant) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    constexpr DATE kBegin = 45292.0;
    constexpr DATE kEnd = 45300.0;
    ASSERT_EQ(S_OK, request_->Initialize(mode, enPurposeInvoice, 0, &ok));
    ASSERT_EQ(S_OK, request_->SetHeader(Text(kSenderEan), Text(""), Text(recipient), enNo, &ok));
    ASSERT_EQ(S_OK, request_->SetInvoice(Text(invoiceId), kEnd, 0, Text(""), 0.0, Text(""),
                                         Text("Bemerkung"), &ok));
    ASSERT_EQ(S_OK,
              request_->SetESR(en9to16or27, Text("010123453"), Text("000000000000000000000000000"),
                               Text("01-12345-3"), Text(""), Address(true, city), 30, &ok));
    ASSERT_EQ(S_OK, request_->SetBiller(Text(kSenderEan), Text("A123456"), Text(""),
                                        Address(false, city), Text("Allgemeine Medizin"), &ok));
    ASSERT_EQ(S_OK, request_->SetProvider(Text(kProviderEan), Text("B123456"), Text(""),
                                          Address(true, city), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->SetInsurance(Text(kRecipientEan), Address(true, city), &ok));
    ASSERT_EQ(S_OK, request_->SetPatient(Address(false, city), enFemale, 29221.0,
                                         Text("7561234567897"), Text("P-4711"), &ok));
    ASSERT_EQ(S_OK, request_->SetGuarantor(Address(false, city), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->SetTreatment(kBegin, kEnd, enZH, enAmbulatory, &ok));
    ASSERT_EQ(S_OK, request_->SetKVG(enDisease, Text("80756"), kBegin, Text(""), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->AddDiagnosis(enDiagnosisICD10, Text("J45"), Text(""), &ok));
    LONG status = 0;
    ASSERT_EQ(S_OK, request_->AddLabService(Text("1020.00"), 2.0, 1, kBegin, Text("Blutbild"), 10.0,
                                            0.5, 1.0, 10.0, 0.0, enObligationYes, Text(""), enYes,
                                            0, &status, &ok));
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
