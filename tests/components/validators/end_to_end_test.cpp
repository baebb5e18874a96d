// The request with the real validators, registered by the registration
// tool into a store of the test's own: Tarmed services of the built-in test
// invoices pass with the amounts the tariff data gives, refusals come back
// with the validator's code and text, and without the Tarmed validator a
// service is refused as not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "TariffCore.h"
#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "model/CMDInvoiceRequest.h"

namespace {

// A BSTR that frees itself.
class Text {
 public:
  explicit Text(const char* utf8) : b_(tariff::AllocText(utf8)) {}
  ~Text() { SysFreeString(b_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_ = nullptr;
};

constexpr std::array<const char*, 6> kValidators = {"Olvane",  "Quimbel", "Rostiva",
                                                    "Selvane", "Tivorn",  "Umbrin"};

// Runs the registration tool; its exit status, and what it printed.
int Tool(const std::string& args, std::string* out = nullptr) {
  const std::string command = std::string(CORVANTA_BIN_DIR) + "/regsvr " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
  const int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(CORVANTA_TEST_DIR) + "/end-to-end-XXXXXX";
    std::filesystem::create_directories(CORVANTA_TEST_DIR);
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = dir_ + "/reg.db";
    ASSERT_EQ(comrt_RegistrySetStore(store_.c_str()), ERROR_SUCCESS);
    ASSERT_GE(CoInitialize(nullptr), S_OK);
    ClearAbortInfo();
  }
  void TearDown() override {
    request_.Release();
    CoFreeUnusedLibraries();
    CoUninitialize();
    comrt_RegistrySetStore(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void RegisterAll() {
    for (const char* name : kValidators) {
      const std::string lib = std::string(CORVANTA_BIN_DIR) + "/lib" + name + ".so";
      std::string out;
      ASSERT_EQ(Tool("--store " + store_ + " " + lib, &out), 0) << out;
      ASSERT_EQ(Tool("--store " + store_ + " get 'HKLM\\SOFTWARE\\Pemb\\Velqor\\" + name + "' root",
                     &out),
                0)
          << out;
      EXPECT_NE(out.find("/tariffs/"), std::string::npos) << name << ": " << out;
    }
  }

  void MakeRequest() {
    CComObject<CMDInvoiceRequest>* raw = nullptr;
    ASSERT_EQ(CComObject<CMDInvoiceRequest>::CreateInstance(&raw), S_OK);
    request_ = raw;
    raw_ = raw;
    raw->m_pLog = std::make_shared<InvoiceBase>();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(raw->Initialize(enPaymentPayant, enPurposeInvoice, 0, &ok), S_OK);
  }

  // A Tarmed input of the request with the physician, patient and
  // treatment of the test invoices.
  CComPtr<ITarmedInput> Input(const char* provider) {
    CComPtr<ITarmedInput> input;
    EXPECT_EQ(request_->get_CreateTarmedInput(&input), S_OK) << GetAbortText();
    if (!input) return input;
    opened_ = raw_->m_bOlvaneOpen != 0;
    openText_ = GetAbortText();
    VARIANT_BOOL ok = VARIANT_FALSE;
    Text ean(provider);
    EXPECT_EQ(input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, ean, ean, &ok),
              S_OK);
    EXPECT_EQ(input->SetPatient(tariff::MakeDate(1970, 5, 12), enFemale, &ok), S_OK);
    Text section("");
    EXPECT_EQ(input->SetTreatment(enBS, enKVG, enAmbulatory, enSettlementElectronic, section, &ok),
              S_OK);
    return input;
  }

  // Adds one Tarmed service; its result.
  HRESULT Add(ITarmedInput* input, const char* code, const char* reference, double quantity,
              SideType side = enSideNone, LONG session = 1) {
    Text c(code), r(reference), remark("");
    LONG status = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = request_->AddTarmedService(
        input, c, r, quantity, session, tariff::MakeDate(2026, 12, 1), side, enNo, 1, 0.92, 0.92,
        0.0, enObligationAutomatic, remark, &status, &ok);
    EXPECT_EQ(ok == VARIANT_TRUE, hr == S_OK) << code;
    return hr;
  }

  std::string dir_;
  std::string store_;
  CComPtr<IMDInvoiceRequest> request_;
  CMDInvoiceRequest* raw_ = nullptr;
  bool opened_ = false;
  std::string openText_;
};

TEST_F(EndToEnd, TarmedServicesOfTheTestInvoicesPassWithTheTariffAmounts) {
  RegisterAll();
  MakeRequest();
  CComPtr<ITarmedInput> input = Input("7601000000002");
  ASSERT_TRUE(input);
  ASSERT_TRUE(opened_) << openText_;

  ASSERT_EQ(Add(input, "00.0010", "", 1.0), S_OK) << GetAbortText();
  ASSERT_EQ(raw_->m_tarmedServices.size(), 1u);
  const TarmedRecord& first = raw_->m_tarmedServices[0];
  EXPECT_NEAR(first.dAmountMT, 9.57 * 0.92, 1e-9);
  EXPECT_NEAR(first.dAmountTT, 8.19 * 0.92, 1e-9);
  EXPECT_NEAR(first.dAmount, (9.57 + 8.19) * 0.92, 1e-9);
  EXPECT_DOUBLE_EQ(first.dUnitMT, 9.57);
  EXPECT_DOUBLE_EQ(first.dUnitFactorMT, 0.92);
  EXPECT_FALSE(first.bstrText.IsEmpty());

  // The rest of a test invoice's Tarmed block and its storno services.
  EXPECT_EQ(Add(input, "00.0020", "00.0010", 1.0), S_OK) << GetAbortText();
  EXPECT_EQ(Add(input, "00.0030", "00.0010", 1.0), S_OK) << GetAbortText();
  EXPECT_EQ(Add(input, "24.4850", "", 0.0), S_OK) << GetAbortText();
  EXPECT_DOUBLE_EQ(raw_->m_tarmedServices.back().dQuantity, 1.0);
  for (const char* code : {"28.0010", "28.0040", "28.0120"})
    EXPECT_EQ(Add(input, code, "24.4850", 1.0), S_OK) << code << ": " << GetAbortText();
  EXPECT_EQ(Add(input, "00.0010", "", -1.0, enSideNone, 2), S_OK) << GetAbortText();
  EXPECT_EQ(Add(input, "00.2550", "00.0010", 1.0, enSideNone, 2), S_OK) << GetAbortText();
  EXPECT_EQ(Add(input, "24.5610", "", -1.0, enSideLeft, 2), S_OK) << GetAbortText();
  EXPECT_LT(raw_->m_tarmedServices.back().dAmount, 0.0);
  EXPECT_EQ(Add(input, "35.0020", "24.5610", 1.0, enSideNone, 2), S_OK) << GetAbortText();
  EXPECT_EQ(raw_->m_tarmedServices.size(), 11u);

  // The caller's factors are the caller's again.
  double factor = 0.0;
  EXPECT_EQ(input->get_ExternalFactor_MT(&factor), S_OK);
  EXPECT_EQ(factor, 1.0);
}

TEST_F(EndToEnd, RefusedTarmedServicesComeBackWithTheValidatorsCodeAndText) {
  RegisterAll();
  MakeRequest();
  CComPtr<ITarmedInput> input = Input("7601000000002");
  ASSERT_TRUE(input);
  ASSERT_EQ(Add(input, "00.0010", "", 1.0), S_OK) << GetAbortText();

  const struct {
    const char* code;
    const char* reference;
    SideType side;
    const char* what;
  } cases[] = {
      {"99.9999", "", enSideNone, "unknown code"},
      {"24.5610", "", enSideNone, "missing side"},
      {"00.0020", "24.4850", enSideNone, "disallowed reference code"},
  };
  for (const auto& c : cases) {
    ClearAbortInfo();
    const HRESULT hr = Add(input, c.code, c.reference, 1.0, c.side);
    EXPECT_GE(hr, 2001) << c.what;
    EXPECT_LE(hr, 2099) << c.what;
    EXPECT_EQ(AbortInfo::lastCode, hr) << c.what;
    EXPECT_NE(GetAbortText().find(c.code), std::string::npos) << c.what << ": " << GetAbortText();
  }
  EXPECT_EQ(raw_->m_tarmedServices.size(), 1u) << "refused services are not stored";
}

TEST_F(EndToEnd, WithoutTheTarmedValidatorAServiceIsRefusedAsNotInstalled) {
  MakeRequest();
  CComPtr<ITarmedInput> input = Input("7601000000002");
  ASSERT_TRUE(input) << "the input is handed out without the validator too";
  EXPECT_EQ(Add(input, "00.0010", "", 1.0), 618);
  EXPECT_EQ(AbortInfo::lastCode, 618);
  EXPECT_NE(GetAbortText().find("tarmed"), std::string::npos) << GetAbortText();
  EXPECT_TRUE(raw_->m_tarmedServices.empty());
}

}  // namespace
