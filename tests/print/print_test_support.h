// A manager for the print tests, made in-process in a private module
// folder that holds the default layouts, with its printing, helpers to
// write files there and to show a job chain as text.
#ifndef CORVANTA_TESTS_PRINT_PRINT_TEST_SUPPORT_H
#define CORVANTA_TESTS_PRINT_PRINT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "print/dispatch/ManagerPrinting.h"
#include "print/jobs/PrintJob.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"

namespace print_test {

// The default layouts a module folder holds.
inline const char* const kDefaultLayouts[] = {
    "InvoiceRequest400_Summary_dt.mvs",     "InvoiceRequest400_Summary_fr.mvs",
    "InvoiceRequest400_Summary_it.mvs",     "MDInvoiceRequest400_TG_Detail_dt.mvs",
    "MDInvoiceRequest400_TP_Detail_dt.mvs", "MDInvoiceRequest400_Detail_fr.mvs",
    "MDInvoiceRequest400_TG_Detail_it.mvs",
};

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    folder_ = (std::filesystem::path(CORVANTA_TEST_DIR) / "print-tmp" / name).string() + "/";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    SetModuleFolder(folder_);
    for (const char* layout : kDefaultLayouts) Write(layout, "mv.Init\r\n");
    ASSERT_EQ(CComObject<CCorvanta>::CreateInstance(&manager_), S_OK);
    manager_->AddRef();
    printing_ = std::make_unique<ManagerPrinting>(ManagerTestAccess::Context(manager_));
  }
  void TearDown() override {
    printing_.reset();
    if (manager_) manager_->Release();
    SetModuleFolder("");
    std::filesystem::remove_all(folder_);
  }

  CMDInvoiceRequest& Request() { return *ManagerTestAccess::Request(manager_); }
  void SetRequest(int paymentMode, int language) {
    Fields(Request()).m_header.m_ePaymentMode = static_cast<PaymentModeType>(paymentMode);
    Fields(Request()).m_eLanguage = static_cast<LanguageType>(language);
  }

  // The module folder, with its trailing "/".
  const std::string& Folder() const { return folder_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(folder_ + name).parent_path());
    std::ofstream(folder_ + name, std::ios::binary) << bytes;
    return folder_ + name;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string SessionLog() const {
    return ReadFile(folder_ + std::string(InvoiceBase::kSessionLogName));
  }

  // A path text of the test with the module folder shown as "$/" (also in
  // lower case, as settings paths are).
  std::string Show(const CBstrEx& text) const {
    std::string shown = text.ToUtf8();
    std::string lower = folder_;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& prefix : {folder_, lower})
      for (size_t pos; (pos = shown.find(prefix)) != std::string::npos;)
        shown.replace(pos, prefix.size(), "$/");
    return shown;
  }
  // "key layout settings pdf[!] | NAME=value | ...", head first; "!"
  // marks PDF_NOPRINT.
  std::string Show(const PrintJob& job) const {
    std::string text = Show(job.bstrPrintKey) + " " + Show(job.bstrLayoutFile) + " " +
                       Show(job.bstrSettingsFile) + " " + Show(job.bstrPdfFile) +
                       (job.bNoPrint ? "!" : "");
    for (const PrintVariable& variable : job.variables)
      text += " | " + variable.bstrName.ToUtf8() + "=" + Show(variable.bstrValue);
    return text;
  }

  CComObject<CCorvanta>* manager_ = nullptr;
  // The print layer's half of the manager: what its forms are made by and
  // read the running job from.
  std::unique_ptr<ManagerPrinting> printing_;

 private:
  std::string folder_;
};

}  // namespace print_test

#endif
