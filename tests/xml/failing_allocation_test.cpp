// The main roads with allocations that fail: for a sample of N up to the
// number of allocations a road makes, the Nth allocation and every one
// after it fail. The call that met the first refusal must say it failed,
// never crash nor report success, and the same road run again with memory
// back must succeed. Under the sanitizers a refusal must also leave nothing
// leaked. The refusals are the component's own allocations (operator new);
// libxml2's own allocations are left to the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "tests/FailingAllocationRoad.h"
#include "tests/model/ManagerTestAccess.h"
#include "xml/base/XmlBase.h"

namespace {

using failing_allocator::Outcome;
using failing_allocator::Step;

// The arguments of the roads, made before any allocation is counted.
struct Arguments {
  Text package{"FailingAllocation"}, ean{"7601000000004"}, ean2{"2099988870014"},
      invoiceId{"INV-1"}, none{""}, remark{"Bemerkung"}, participant{"010123453"},
      reference{"000000000000000000000000000"}, bank{"01-12345-3"}, registration{"P123456"},
      family{"Meier"}, given{"Anna"}, salutation{"Frau"}, street{"Bahnhofstrasse 1"}, zip{"8000"},
      city{"Zürich"}, canton{"ZH"}, country{"CH"}, company{"Kasse"}, patientId{"P-1"},
      diagnosis{"J45"}, lab{"1020.00"}, tariff{"999"}, code{"01.11"}, text{"Blutbild"};
};

// A document without the value of its time stamp, which each new request
// draws from the clock.
std::u16string Untimed(std::u16string text) {
  const std::u16string name = u" invoice_timestamp=\"";
  const std::size_t at = text.find(name);
  if (at != std::u16string::npos) {
    const std::size_t from = at + name.size();
    text.erase(from, text.find(u'"', from) - from);
  }
  return text;
}

// A document without its invoice date, which the schema requires.
std::u16string WithoutInvoiceDate(std::u16string text) {
  const std::size_t at = text.find(u" invoice_date=\"");
  if (at != std::u16string::npos) text.erase(at, text.find(u'"', at + 15) + 1 - at);
  return text;
}

class FailingAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleFolder(CORVANTA_BIN_DIR);
    manager_ = ManagerTestAccess::New();
    ASSERT_NE(nullptr, manager_);
    ManagerTestAccess::Log(manager_)->m_bLogging = 0;
  }
  void TearDown() override {
    request_.Release();
    if (manager_) manager_->Release();
    SetModuleFolder("");
  }

  std::string AbortText() {
    BSTR abort = nullptr;
    VARIANT_BOOL status = VARIANT_FALSE;
    manager_->GetAbortInfo(&abort, &status);
    return TakeUtf8(abort);
  }

  // An address of the current request, filled by fill; a failed step when
  // it could not be made.
  Outcome Address(CComPtr<IAddress>& address, bool person) {
    address.Release();
    Outcome o;
    o.hr = request_->get_CreateAddress(&address);
    if (o.hr != S_OK) return o;
    const Arguments& a = args_;
    o.hr = person ? address->SetPerson(a.family, a.given, a.salutation, a.none, &o.ok)
                  : address->SetCompany(a.company, a.none, &o.ok);
    if (!o.Succeeded()) return o;
    o.hr = address->SetPostal(a.street, a.none, a.zip, a.city, a.canton, a.country, &o.ok);
    return o;
  }

  // Building a tiers-payant invoice of three services, call by call.
  std::vector<Step> BuildSteps() {
    const Arguments& a = args_;
    auto call = [](auto&& f) {
      return [f] {
        Outcome o;
        o.hr = f(&o.ok);
        return o;
      };
    };
    return {
        [this] {
          request_.Release();
          Outcome o;
          o.hr = manager_->get_CreateMDInvoiceRequest(enGerman, args_.package, 400, 1, &request_);
          return o;
        },
        call([this](VARIANT_BOOL* ok) {
          return request_->Initialize(enPaymentPayant, enPurposeInvoice, 0, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetHeader(a.ean, a.none, a.ean2, enNo, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetInvoice(a.invoiceId, 46300.0, 0, a.none, 0.0, a.none, a.remark, ok);
        }),
        [this] { return Address(company_, false); },
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetESR(en9to16or27, a.participant, a.reference, a.bank, nullptr,
                                  company_, 30, ok);
        }),
        [this] { return Address(person_, true); },
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetBiller(a.ean, a.registration, a.none, person_, a.none, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetProvider(a.ean, a.registration, a.none, person_, a.none, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) { return request_->SetInsurance(a.ean2, company_, ok); }),
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetPatient(person_, enFemale, 25000.0, a.none, a.patientId, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) { return request_->SetGuarantor(person_, a.none, ok); }),
        call([this](VARIANT_BOOL* ok) {
          return request_->SetTreatment(46290.0, 46300.0, enZH, enAmbulatory, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->SetKVG(enDisease, a.none, 0.0, a.none, a.none, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          return request_->AddDiagnosis(enDiagnosisICD10, a.diagnosis, a.none, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          LONG status = 0;
          return request_->AddLabService(a.lab, 2.0, 1, 46295.0, a.text, 10.0, 0.5, 1.0, 10.0, 0.0,
                                         enObligationYes, a.none, enYes, 1, &status, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          LONG status = 0;
          return request_->AddLabService(a.lab, 1.0, 2, 46296.0, a.text, 10.0, 1.0, 1.0, 10.0, 0.0,
                                         enObligationYes, a.none, enYes, 2, &status, ok);
        }),
        call([&a, this](VARIANT_BOOL* ok) {
          LONG status = 0;
          return request_->AddUnclassifiedService(a.tariff, a.code, 1.0, 3, 46297.0, a.text, 10.0,
                                                  0.95, 1.0, 9.5, 0.0, enObligationYes, a.remark,
                                                  a.none, enYes, 3, &status, ok);
        }),
    };
  }

  // The document of the current request; validation is 0 for a valid one.
  Outcome Write() {
    BSTR xml = nullptr;
    LONG validation = -1, stamp = 0;
    IMDInvoiceResult* result = nullptr;
    Outcome o;
    o.hr = manager_->GetXmlContent(&xml, &validation, &stamp, &result, &o.ok);
    if (o.Succeeded() && validation != 0) o.ok = VARIANT_FALSE;
    validation_ = validation;
    written_.assign(xml ? xml : u"", SysStringLen(xml));
    SysFreeString(xml);
    if (result) result->Release();
    return o;
  }

  // Loads a document (its text, or the path of its file) into the request.
  Outcome Load(BSTR document) {
    request_.Release();
    Outcome o;
    o.hr = manager_->get_CreateMDInvoiceRequest(enGerman, document, 400, 0, &request_);
    return o;
  }

  void FailEachAllocation(const std::vector<Step>& road) {
    failing_allocator::FailEachAllocation(road, [this] { return AbortText(); });
  }

  // A document the loader refuses, loaded with allocations failing from
  // each N on: the load answers E_OUTOFMEMORY or its refusal, never
  // success, and with memory back it is refused again, with the same text.
  void FailEachAllocationRefusing(BSTR document) {
    const Outcome refused = Load(document);
    ASSERT_FALSE(refused.Succeeded());
    ASSERT_NE(E_OUTOFMEMORY, refused.hr);
    const std::vector<std::string> text = AbortInfo::messages;
    ASSERT_FALSE(text.empty());
    // The road's success is the refusal as memory enough gives it (the
    // lines are compared in place: the comparison allocates nothing).
    const Step load = [this, document, &refused, &text] {
      Outcome o = Load(document);
      if (o.hr == refused.hr && AbortInfo::messages == text) o = Outcome{S_OK, VARIANT_TRUE};
      return o;
    };
    failing_allocator::FailEachAllocation(
        {load}, [this] { return AbortText(); },
        [&refused](const Outcome& o) { return o.hr == E_OUTOFMEMORY || o.hr == refused.hr; });
  }

  // A document loaded with one allocation refused, the next ones granted,
  // for each allocation of the load: the load answers as with memory enough
  // or E_OUTOFMEMORY, never another failure. A document that loads must
  // load whole: written again, it is the document written after a load
  // with memory enough. One the loader refuses must be refused with the
  // same answer and text.
  void RefuseEachAllocationOnce(BSTR document) {
    const Outcome plain = Load(document);
    ASSERT_NE(E_OUTOFMEMORY, plain.hr);
    const std::vector<std::string> text = AbortInfo::messages;
    std::u16string whole;
    if (plain.Succeeded()) {
      ASSERT_TRUE(Write().Succeeded()) << AbortText();
      whole = Untimed(written_);
    } else {
      ASSERT_FALSE(text.empty());
    }
    long total = 0;
    {
      failing_allocator::Armed counting(0);
      Load(document);
      total = failing_allocator::Disarm();
    }
    ASSERT_GT(total, 0);
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE("refusing allocation " + std::to_string(n) + " of " + std::to_string(total));
      Outcome outcome;
      bool sameText = false;
      {
        failing_allocator::Armed armed(n, true);
        outcome = Load(document);
        failing_allocator::Paused paused;
        sameText = AbortInfo::messages == text;
      }
      if (outcome.hr == E_OUTOFMEMORY) continue;
      ASSERT_EQ(plain.hr, outcome.hr) << "status " << outcome.ok << ": " << AbortText();
      if (!plain.Succeeded()) {
        ASSERT_TRUE(sameText) << AbortText();
        continue;
      }
      ASSERT_TRUE(Write().Succeeded()) << AbortText();
      ASSERT_TRUE(Untimed(written_) == whole) << comrt::to_ansi(written_);
    }
  }

  Arguments args_;
  ICorvanta* manager_ = nullptr;
  CComPtr<IMDInvoiceRequest> request_;
  CComPtr<IAddress> company_, person_;
  std::u16string written_;
  LONG validation_ = 0;
};

TEST_F(FailingAllocation, BuildingAnInvoice) { FailEachAllocation(BuildSteps()); }

TEST_F(FailingAllocation, WritingTheDocument) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  FailEachAllocation({[this] { return Write(); }});
}

// One allocation of the building refused, the next ones granted: each call
// either succeeds or answers E_OUTOFMEMORY, and when every call succeeded
// the document is the one built with memory enough.
TEST_F(FailingAllocation, BuildingWithOneAllocationRefused) {
  const std::vector<Step> road = BuildSteps();
  for (const Step& step : road) ASSERT_TRUE(step().Succeeded()) << AbortText();
  ASSERT_TRUE(Write().Succeeded()) << AbortText();
  const std::u16string whole = Untimed(written_);
  ASSERT_NE(whole, written_);
  long total = 0;
  {
    failing_allocator::Armed counting(0);
    for (const Step& step : road) step();
    total = failing_allocator::Disarm();
  }
  ASSERT_GT(total, 0);
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("refusing allocation " + std::to_string(n) + " of " + std::to_string(total));
    bool built = true;
    {
      failing_allocator::Armed armed(n, true);
      for (std::size_t i = 0; i < road.size() && built; ++i) {
        const Outcome outcome = road[i]();
        if (outcome.Succeeded()) continue;
        built = false;
        failing_allocator::Disarm();
        ASSERT_EQ(E_OUTOFMEMORY, outcome.hr)
            << "step " << i << " status " << outcome.ok << ": " << AbortText();
      }
    }
    if (!built) continue;
    ASSERT_TRUE(Write().Succeeded()) << AbortText();
    ASSERT_TRUE(Untimed(written_) == whole) << comrt::to_ansi(written_);
  }
}

// One allocation of the write refused, the next ones granted: the write
// either comes through whole, the same text as with memory enough, or
// answers E_OUTOFMEMORY; never a document short of a part (the export mark
// among them) nor another failure, a schema that could not be read among
// them.
TEST_F(FailingAllocation, WritingWithOneAllocationRefused) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  ASSERT_TRUE(Write().Succeeded()) << AbortText();
  const std::u16string whole = written_;
  long total = 0;
  {
    failing_allocator::Armed counting(0);
    Write();
    total = failing_allocator::Disarm();
  }
  ASSERT_GT(total, 0);
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("refusing allocation " + std::to_string(n) + " of " + std::to_string(total));
    Outcome outcome;
    {
      failing_allocator::Armed armed(n, true);
      outcome = Write();
    }
    if (outcome.Succeeded()) {
      ASSERT_TRUE(written_ == whole) << comrt::to_ansi(written_);
    } else {
      ASSERT_EQ(E_OUTOFMEMORY, outcome.hr)
          << "status " << outcome.ok << " validation " << validation_ << ": " << AbortText();
    }
  }
}

// An add that runs out of memory takes nothing of itself: the document
// written once memory is back is the one written before it, the register of
// the services' EANs (which the printed form lists) is as before, and a
// Tarmed service's number is given back. With memory enough the same add
// succeeds.
TEST_F(FailingAllocation, AFailedAddLeavesTheRequestAsItWas) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  CComPtr<ITarmedInput> input;
  ASSERT_EQ(S_OK, request_->get_CreateTarmedInput(&input));
  VARIANT_BOOL set = VARIANT_FALSE;
  const Text provider("7601000000011"), responsible("7601000000028"), physio("7601000000035");
  ASSERT_EQ(S_OK, input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, provider,
                                      responsible, &set));
  const Arguments& a = args_;
  const Text tarmed("00.0010"), physioCode("7301");
  const struct {
    const char* name;
    Step add;
  } adds[] = {{"a Tarmed service of two new EANs",
               [&] {
                 Outcome o;
                 LONG status = 0;
                 o.hr = request_->AddTarmedServiceEx(
                     input, tarmed, a.none, 1.0, 4, 46297.0, static_cast<SideType>(0), a.text, 10.0,
                     1.0, 1.0, 10.0, 5.0, 1.0, 1.0, 5.0, 15.0, 0.0, enObligationYes, a.remark,
                     enYes, 4, &status, &o.ok);
                 return o;
               }},
              {"a physiotherapy service of a new EAN",
               [&] {
                 Outcome o;
                 LONG status = 0;
                 o.hr = request_->AddPhysioService(
                     physioCode, 1.0, 5, 46298.0, physio, physio, a.text, 48.0, 1.0, 1.0, 48.0, 0.0,
                     enObligationYes, a.remark, enYes, 5, &status, &o.ok);
                 return o;
               }},
              {"a diagnosis", [&] {
                 Outcome o;
                 o.hr = request_->AddDiagnosis(enDiagnosisICD10, a.diagnosis, a.text, &o.ok);
                 return o;
               }}};
  for (const auto& add : adds) {
    SCOPED_TRACE(add.name);
    ASSERT_TRUE(Write().Succeeded()) << AbortText();
    const std::u16string before = written_;
    const int32_t numbered = g_lTarmedRecordCounter;
    const std::vector<CBstrEx>& eans = ManagerTestAccess::Request(manager_)->EanParties();
    const std::size_t registered = eans.size();
    for (long n = 1;; ++n) {
      SCOPED_TRACE("failing from allocation " + std::to_string(n));
      Outcome outcome;
      long refused = 0;
      {
        failing_allocator::Armed armed(n);
        outcome = add.add();
        refused = failing_allocator::Refused();
      }
      if (refused == 0) {
        ASSERT_TRUE(outcome.Succeeded()) << AbortText();
        break;
      }
      ASSERT_EQ(E_OUTOFMEMORY, outcome.hr);
      ASSERT_EQ(numbered, g_lTarmedRecordCounter);
      ASSERT_EQ(registered, eans.size());
      ASSERT_TRUE(Write().Succeeded()) << AbortText();
      ASSERT_TRUE(written_ == before) << comrt::to_ansi(written_);
    }
    ASSERT_TRUE(Write().Succeeded()) << AbortText();
    EXPECT_FALSE(written_ == before);
  }
  EXPECT_NE(std::u16string::npos, written_.find(u"7601000000028"));
  EXPECT_NE(std::u16string::npos, written_.find(u"7601000000035"));
  EXPECT_EQ(3u, ManagerTestAccess::Request(manager_)->EanParties().size());
}

// The written document loaded again, from its text and from its file.
TEST_F(FailingAllocation, LoadingTheDocumentFromTextAndFromFile) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  ASSERT_TRUE(Write().Succeeded()) << AbortText();
  const std::string path =
      std::string(CORVANTA_TEST_DIR) + "/failing-allocation-" + std::to_string(::getpid()) + ".xml";
  std::ofstream(path, std::ios::binary) << comrt::to_ansi(written_);
  CComBSTR text(written_.c_str());
  const Text file(path);
  for (BSTR document : {static_cast<BSTR>(text), static_cast<BSTR>(file)}) {
    SCOPED_TRACE(document == file ? "from the file" : "from the text");
    FailEachAllocation({[this, document] { return Load(document); }});
  }
  std::filesystem::remove(path);
}

// A document whose first bytes make the parser read it as another
// encoding, which it then cannot convert: the parser says so through the
// library's own message handlers, while the validator is plugged in.
TEST_F(FailingAllocation, LoadingADocumentThatCannotBeConverted) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  ASSERT_TRUE(Write().Succeeded()) << AbortText();
  const std::u16string text = std::u16string(u"<\0\0\0", 4) + written_;
  CComBSTR document(static_cast<int>(text.size()), text.data());
  FailEachAllocationRefusing(document);
}

// A document the schema refuses: the refusal names the field for the
// caller and keeps the parser's report after it.
TEST_F(FailingAllocation, LoadingADocumentTheSchemaRefuses) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  ASSERT_TRUE(Write().Succeeded()) << AbortText();
  const std::u16string text = WithoutInvoiceDate(written_);
  ASSERT_NE(written_, text);
  CComBSTR document(text.c_str());
  FailEachAllocationRefusing(document);
}

// One allocation of a load refused, from the text and from the file, of the
// document written and of one the schema refuses.
TEST_F(FailingAllocation, LoadingWithOneAllocationRefused) {
  for (const Step& step : BuildSteps()) ASSERT_TRUE(step().Succeeded()) << AbortText();
  ASSERT_TRUE(Write().Succeeded()) << AbortText();
  const std::u16string refused = WithoutInvoiceDate(written_);
  ASSERT_NE(written_, refused);
  const std::string path = std::string(CORVANTA_TEST_DIR) + "/failing-allocation-once-" +
                           std::to_string(::getpid()) + ".xml";
  for (const auto& [name, content] : {std::pair<const char*, std::u16string>{"valid", written_},
                                      {"refused by the schema", refused}}) {
    SCOPED_TRACE(name);
    std::ofstream(path, std::ios::binary) << comrt::to_ansi(content);
    CComBSTR text(content.c_str());
    const Text file(path);
    for (BSTR document : {static_cast<BSTR>(text), static_cast<BSTR>(file)}) {
      SCOPED_TRACE(document == file ? "from the file" : "from the text");
      RefuseEachAllocationOnce(document);
    }
    std::filesystem::remove(path);
  }
}

}  // namespace
