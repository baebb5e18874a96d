// Several single-threaded apartments in one process, each on its own thread,
// drive the component as callers do: registered into a store of its own,
// created through the COM runtime, reached through its interfaces only.
// Every apartment makes and releases managers, has setters refused and
// accepted, writes invoices and reads the abort info; each must see the
// abort texts of its own calls only, and every invoice gets a time stamp of
// its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Corvanta400.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "tests/model/regsvr_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kApartments = 4;
constexpr int kManagersEach = 6;
constexpr int kRefusalsEach = 20;
constexpr const char16_t* kBillerEan = u"7601000000004";
constexpr const char16_t* kInsuranceEan = u"7601003000016";

using client_test::RunRegsvr;

// A BSTR that frees itself.
class Text {
 public:
  explicit Text(const std::u16string& text) : bstr_(SysAllocString(text.c_str())) {}
  ~Text() { SysFreeString(bstr_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return bstr_; }

 private:
  BSTR bstr_;
};

std::string TakeUtf8(BSTR text) {
  std::string utf8 = comrt::to_utf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
  SysFreeString(text);
  return utf8;
}

// What one apartment found wrong, and the time stamps of its invoices.
struct Outcome {
  std::vector<std::string> faults;
  std::vector<LONG> stamps;
};

// One apartment's work; nothing here asserts, so that the findings of all
// threads reach the test thread.
void RunApartment(int apartment, Outcome& out) {
  auto fault = [&](const std::string& what) { out.faults.push_back(what); };
  if (FAILED(CoInitialize(nullptr))) return fault("CoInitialize");
  for (int m = 0; m < kManagersEach; ++m) {
    ICorvanta* manager = nullptr;
    if (CoCreateInstance(CLSID_Corvanta, nullptr, CLSCTX_INPROC_SERVER, IID_ICorvanta,
                         reinterpret_cast<void**>(&manager)) != S_OK) {
      fault("CoCreateInstance");
      continue;
    }
    IMDInvoiceRequest* request = nullptr;
    manager->get_CreateMDInvoiceRequest(enGerman, Text(u"Praxis 2000"), 400, 1, &request);
    if (request == nullptr) {
      fault("CreateMDInvoiceRequest");
      manager->Release();
      continue;
    }
    VARIANT_BOOL status = VARIANT_FALSE;
    request->Initialize(enPaymentGarant, enPurposeInvoice, 0, &status);

    const Text empty(u"");
    for (int k = 0; k < kRefusalsEach; ++k) {
      // A sender EAN that is no EAN and names this apartment.
      const std::string ean = "9" + std::to_string(apartment) + "0" + std::to_string(k);
      if (request->SetHeader(Text(comrt::from_utf8(ean)), empty, empty, enNo, &status) != 614)
        fault("refused SetHeader");
      BSTR abort = nullptr;
      request->GetAbortInfo(&abort, &status);
      const std::string text = TakeUtf8(abort);
      const std::string expected =
          "Absender: Die EAN-Nummer '" + ean + "' hat kein g\u00fcltiges EAN-Format!\n";
      if (text != expected) fault("after the refusal: \"" + text + "\"");

      if (request->SetHeader(Text(kBillerEan), empty, Text(kInsuranceEan), enNo, &status) != S_OK)
        fault("accepted SetHeader");
      abort = nullptr;
      if (manager->GetAbortInfo(&abort, &status) != S_FALSE)
        fault("after a success: \"" + TakeUtf8(abort) + "\"");
      else
        SysFreeString(abort);
    }

    // One service, so that there is a document to stamp.
    LONG serviceStatus = 0;
    if (request->AddUnclassifiedService(
            Text(u"999"), Text(u"01.11"), 1.0, 1, 40000.0, Text(u"Beratung"), 10.0, 1.0, 1.0, 10.0,
            0.0, enObligationYes, empty, empty, enYes, 0, &serviceStatus, &status) != S_OK)
      fault("AddUnclassifiedService");
    BSTR xml = nullptr;
    LONG validation = 0;
    LONG stamp = 0;
    IMDInvoiceResult* result = nullptr;
    manager->GetXmlContent(&xml, &validation, &stamp, &result, &status);
    SysFreeString(xml);
    if (result) result->Release();
    out.stamps.push_back(stamp);
    // Whatever the writer had to say, it is about this apartment's invoice.
    BSTR abort = nullptr;
    manager->GetAbortInfo(&abort, &status);
    const std::string text = TakeUtf8(abort);
    if (text.find("EAN-Nummer '9") != std::string::npos)
      fault("another apartment's text: \"" + text + "\"");

    request->Release();
    manager->Release();
  }
  CoUninitialize();
}

class Apartments : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(CORVANTA_TEST_DIR) / "apartments-tmp";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::string library = (folder_ / "libCorvanta400.so").string();
    fs::copy_file(fs::path(CORVANTA_BIN_DIR) / "libCorvanta400.so", library);
    // The runtime's widget side is found beside the component, as installed.
    fs::create_symlink(fs::path(CORVANTA_BIN_DIR) / "libcomrt_ui.so", folder_ / "libcomrt_ui.so");
    const std::string store = (folder_ / "reg.db").string();
    ASSERT_EQ(RunRegsvr({"--store", store, library}), 0);
    ASSERT_EQ(comrt_RegistrySetStore(store.c_str()), ERROR_SUCCESS);
  }
  void TearDown() override {
    comrt_RegistrySetStore(nullptr);
    fs::remove_all(folder_);
  }

  fs::path folder_;
};

TEST_F(Apartments, EachApartmentSeesOnlyItsOwnAbortTextsAndStamps) {
  std::vector<Outcome> outcomes(kApartments);
  std::vector<std::thread> threads;
  for (int a = 0; a < kApartments; ++a)
    threads.emplace_back(RunApartment, a, std::ref(outcomes[a]));
  for (std::thread& t : threads) t.join();

  std::set<LONG> stamps;
  for (int a = 0; a < kApartments; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(outcomes[a].faults, std::vector<std::string>{});
    EXPECT_EQ(outcomes[a].stamps.size(), size_t{kManagersEach});
    stamps.insert(outcomes[a].stamps.begin(), outcomes[a].stamps.end());
  }
  EXPECT_EQ(stamps.size(), size_t{kApartments * kManagersEach});

  // Every session that an apartment started was ended by the last manager
  // of the process; the entries of all apartments went into one log.
  std::ifstream in(folder_ / "Corvanta400.log.txt", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("start session"), 1u);
  EXPECT_EQ(count("start session"), count("end session"));
  EXPECT_EQ(count("methode=\"SetHeader\""),
            size_t{2 * kApartments * kManagersEach * kRefusalsEach});
}

}  // namespace
