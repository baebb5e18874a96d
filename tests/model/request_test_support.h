// The request tests' fixture: a request and the log object it shares with
// its manager, made directly (no registry), and a session log that records
// the trace texts instead of writing them.
#ifndef CORVANTA_TESTS_MODEL_REQUEST_TEST_SUPPORT_H
#define CORVANTA_TESTS_MODEL_REQUEST_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/AbortInfo.h"
#include "common/CXmlLogFile.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "model/CAddress.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/recording_log.h"

namespace request_test {

using recording_log::RecordingLog;

using ::Text;
// A handed-out BSTR taken over and read as UTF-8.
inline std::string Take(BSTR bstr) { return TakeUtf8(bstr); }

// Reads through a const reference, so the caller keeps its string; Take, by contrast, takes
// ownership of the BSTR it is given.
inline std::string Utf8(const CBstrEx& text) { return text.ToUtf8(); }

class RequestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(CORVANTA_TEST_DIR) / "request-tmp";
    // An existing directory is no error here. TearDown leaves the folder on disk, so files written
    // by one test are still there for the next.
    std::filesystem::create_directories(folder_);
    SetModuleFolder(folder_.string());
    log_ = std::make_shared<InvoiceBase>();
    ASSERT_EQ(S_OK, CComObject<CMDInvoiceRequest>::CreateInstance(&request_));
    // CreateInstance hands back an object with a reference count of zero; this first reference is
    // the fixture's own, and the Release in TearDown gives it up.
    request_->AddRef();
    Fields(*request_).m_pLog = log_;
    saved_ = InvoiceBase::s_sessionLog;
    // The session log pointer is static and recorder_ dies with the fixture, so TearDown must put
    // saved_ back or the pointer would dangle.
    InvoiceBase::s_sessionLog = &recorder_;
    ClearAbortInfo();
  }
  void TearDown() override {
    InvoiceBase::s_sessionLog = saved_;
    request_->Release();
    log_.reset();
    SetModuleFolder("");
  }

  CComPtr<IAddress> NewAddress() {
    IAddress* raw = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(S_OK, request_->get_CreateAddress(&raw));
    CComPtr<IAddress> address;
    // Attach takes over the reference that came with raw without adding another, so the smart
    // pointer's single Release balances it.
    address.Attach(raw);
    return address;
  }
  // Only name, zip and city vary; Person("Muster", "Anna") lives at Bahnhofstrasse 1, 8000 Zürich,
  // ZH, CH.
  CComPtr<IAddress> Person(std::string_view family, std::string_view given,
                           std::string_view zip = "8000", std::string_view city = "Zürich") {
    CComPtr<IAddress> a = NewAddress();
    VARIANT_BOOL ok = VARIANT_FALSE;
    a->SetPerson(Text(family), Text(given), Text("Herr"), Text("Dr."), &ok);
    a->SetPostal(Text("Bahnhofstrasse 1"), Text(""), Text(zip), Text(city), Text("ZH"), Text("CH"),
                 &ok);
    return a;
  }
  CComPtr<IAddress> Company(std::string_view name, std::string_view department) {
    CComPtr<IAddress> a = NewAddress();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The second call overwrites ok and neither result is reported to the test.
    a->SetCompany(Text(name), Text(department), &ok);
    a->SetPostal(Text("Seeweg 2"), Text("Postfach"), Text("3000"), Text("Bern"), Text("BE"),
                 Text("CH"), &ok);
    return a;
  }

  std::string AbortText() const { return GetAbortText(); }

  std::filesystem::path folder_;
  std::shared_ptr<InvoiceBase> log_;
  CComObject<CMDInvoiceRequest>* request_ = nullptr;
  RecordingLog recorder_;
  CXmlLogFile* saved_ = nullptr;
};

// Valid identifiers.
inline constexpr std::string_view kEan = "7601000000004";
inline constexpr std::string_view kEan2 = "2099988870014";

}  // namespace request_test

#endif
