// Managers for the manager tests: made in-process with the object layer, in
// a private module folder (session log, debug.txt, stored documents), with
// a loader stand-in that records what it was handed.
#ifndef CORVANTA_TESTS_MODEL_MANAGER_TEST_SUPPORT_H
#define CORVANTA_TESTS_MODEL_MANAGER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"

namespace manager_test {

// A manager whose document hand-over records its arguments and answers
// with a chosen code instead of the one the component gives.
class CRecordingCorvanta : public CCorvanta {
 public:
  int loads = 0;
  LONG loadMode = -1;
  std::u16string loadedText;
  bool answerSet = false;
  HRESULT answer = S_OK;

 protected:
  // A file's document comes as its UTF-8 bytes, a caller's text as given.
  HRESULT LoadRequestFromDocument(const DocumentText& document, LONG loadMode) override {
    ++loads;
    this->loadMode = loadMode;
    loadedText =
        document.IsWide() ? std::u16string(document.Utf16()) : comrt::from_utf8(document.Utf8());
    return answerSet ? answer : CCorvanta::LoadRequestFromDocument(document, loadMode);
  }
};

// A fresh module folder per test; the logs of the test's managers land in it.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = std::filesystem::path(CORVANTA_TEST_DIR) / "manager-tmp" / name;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    SetModuleFolder(folder_.string());
    SetErrorInfo(0, nullptr);
  }
  void TearDown() override {
    SetModuleFolder("");
    std::filesystem::remove_all(folder_);
  }

  // A new manager with one reference held by the test.
  CComObject<CRecordingCorvanta>* NewManager() {
    CComObject<CRecordingCorvanta>* manager = nullptr;
    EXPECT_EQ(CComObject<CRecordingCorvanta>::CreateInstance(&manager), S_OK);
    if (manager) manager->AddRef();
    return manager;
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string SessionLog() const { return Read(std::string(InvoiceBase::kSessionLogName)); }

  std::filesystem::path folder_;
};

// The abort text GetAbortInfo hands out, as UTF-8.
inline std::string AbortText(ICorvanta* manager) {
  BSTR text = nullptr;
  VARIANT_BOOL status = VARIANT_FALSE;
  manager->GetAbortInfo(&text, &status);
  const std::string utf8 =
      comrt::to_utf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
  SysFreeString(text);
  return utf8;
}

// The description of the thread's error info, which is taken; "<none>" when
// there is none.
inline std::string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return "<none>";
  BSTR description = nullptr;
  info->GetDescription(&description);
  const std::string utf8 = comrt::to_utf8(
      std::u16string_view(description ? description : u"", SysStringLen(description)));
  SysFreeString(description);
  info->Release();
  return utf8;
}

inline std::u16string Wide(const std::string& utf8) { return comrt::from_utf8(utf8); }

// A stored document as the writer makes it, padded past the path length.
inline std::string Document(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<invoice:request xmlns:invoice=\"http://www.xmlData.ch/xmlInvoice/XSD\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://www.xmlData.ch/xmlInvoice/XSD MDInvoiceRequest_" +
         version +
         ".xsd\" role=\"production\">\n"
         "<invoice:header><invoice:sender ean_party=\"2011234567890\"/></invoice:header>\n"
         "<invoice:invoice invoice_timestamp=\"1200000000\" invoice_id=\"Patient M\u00fcller\"/>\n"
         "</invoice:request>\n";
}

}  // namespace manager_test

#endif
