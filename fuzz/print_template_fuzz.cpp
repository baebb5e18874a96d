// Fuzz target of the print-template parser: every input is a template (UTF-8
// when it is, else the ANSI code page), parsed for a payment mode taken from
// its size, against a module folder that holds the default layouts; the
// address-zone choice then runs on every job it gives.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzInput.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CMDInvoiceRequest.h"
#include "print/jobs/LayoutVariants.h"
#include "print/jobs/PrintTemplate.h"
#include "tests/model/ManagerTestAccess.h"

namespace {
ICorvanta* g_manager = nullptr;
std::string g_folder;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp") + "/print-template-fuzz-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  folder += "/";
  g_folder = folder;
  std::atexit([] { std::filesystem::remove_all(g_folder); });
  for (const char* layout :
       {"InvoiceRequest400_Summary_dt.mvs", "MDInvoiceRequest400_TG_Detail_dt.mvs",
        "MDInvoiceRequest400_TP_Detail_dt.mvs", "MDInvoiceRequest400_Detail_dt.mvs"})
    std::ofstream(folder + layout) << "mv.Init\r\n";
  std::ofstream(folder + "invoicerequest400_summary_dt.mvd") << "[Global]\nAddresszone=left\n";
  SetModuleFolder(folder);
  g_manager = ManagerTestAccess::New();
  if (g_manager == nullptr) return 1;
  // The session log would only grow.
  ManagerTestAccess::Log(g_manager)->m_bLogging = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_manager == nullptr || ManagerTestAccess::Request(g_manager) == nullptr) return 0;
  const CBstrEx text = FuzzInputText(data, size);
  static constexpr int kPaymentModes[] = {0, 1, -1};
  ManagerTestAccess::Request(g_manager)->SetPaymentMode(
      static_cast<PaymentModeType>(kPaymentModes[size % 3]));
  PrintJobChain jobs;
  PrintTemplate(ManagerTestAccess::Context(g_manager)).fillPrintSpecs(text, jobs);
  const LayoutVariants variants(ManagerTestAccess::Context(g_manager));
  for (PrintJob& job : jobs)
    job.bstrLayoutFile = variants.SelectAddressZoneLayout(job.bstrLayoutFile, job.bstrSettingsFile);
  return 0;
}
