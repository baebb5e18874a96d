// The request document: GetXmlContent (finalisation, writing the document,
// the text conversion and the validating parse) on invoices of 10, 1,000
// and 10,000 services, against the baseline of libxml2 alone parsing and
// validating the same document text with the compiled schema reused.
// Reports both times and their ratio per N (goal: at most 1.5 at 1,000 and
// 10,000, and linear growth in N).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "xml/MDInvoiceRequestXml.h"
#include "xml/MDInvoiceResponseXml.h"

namespace {

// ---- The invoices ------------------------------------------------------------------

struct ManagerRelease {
  void operator()(CComObject<CCorvanta>* m) const { m->Release(); }
};
using Manager = std::unique_ptr<CComObject<CCorvanta>, ManagerRelease>;

CComPtr<IAddress> Person(IMDInvoiceRequest* request, const char* family, const char* given) {
  CComPtr<IAddress> a;
  request->get_CreateAddress(&a);
  VARIANT_BOOL ok = VARIANT_FALSE;
  a->SetPerson(Text(family), Text(given), Text("Herr"), Text(""), &ok);
  a->SetPostal(Text("Bahnhofstrasse 1"), Text(""), Text("8000"), Text("Zürich"), Text("ZH"),
               Text("CH"), &ok);
  return a;
}

CComPtr<IAddress> Company(IMDInvoiceRequest* request, const char* name) {
  CComPtr<IAddress> a;
  request->get_CreateAddress(&a);
  VARIANT_BOOL ok = VARIANT_FALSE;
  a->SetCompany(Text(name), Text(""), &ok);
  a->SetPostal(Text("Seeweg 2"), Text(""), Text("3000"), Text("Bern"), Text("BE"), Text("CH"), &ok);
  return a;
}

// A manager whose request holds a complete tiers-payant invoice of n
// services, a third each of Tarmed services given in full, laboratory and
// unclassified services, none of them validated.
Manager BuildInvoice(int n) {
  CComObject<CCorvanta>* raw = nullptr;
  if (FAILED(CComObject<CCorvanta>::CreateInstance(&raw))) std::abort();
  raw->AddRef();
  Manager manager(raw);
  manager->m_pLog->m_bLogging = 0;
  CComPtr<IMDInvoiceRequest> request;
  manager->get_CreateMDInvoiceRequest(enGerman, Text("Bench"), 400, 1, &request);
  if (!request) std::abort();

  const char* ean = "7601000000004";
  const char* ean2 = "2099988870014";
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Tiers payant: under tiers garant the default transaction code gives an
  // empty "tc_token", which the schema rejects.
  request->Initialize(enPaymentPayant, enPurposeInvoice, 0, &ok);
  request->SetHeader(Text(ean), Text(""), Text(ean2), enNo, &ok);
  request->SetInvoice(Text("INV-1"), 46300.0, 0, Text(""), 0.0, Text(""), Text("Remark"), &ok);
  request->SetESR(en9to16or27, Text("010123453"), Text("000000000000000000000000000"),
                  Text("01-12345-3"), nullptr, Company(request, "Bank"), 30, &ok);
  request->SetBiller(Text(ean), Text("P123456"), Text(""), Person(request, "Muster", "Hans"),
                     Text(""), &ok);
  request->SetProvider(Text(ean), Text("P123456"), Text(""), Person(request, "Muster", "Hans"),
                       Text(""), &ok);
  request->SetInsurance(Text(ean2), Company(request, "Kasse"), &ok);
  request->SetPatient(Person(request, "Meier", "Anna"), enFemale, 25000.0, Text(""), Text("P-1"),
                      &ok);
  request->SetGuarantor(Person(request, "Meier", "Anna"), Text(""), &ok);
  request->SetTreatment(46290.0, 46300.0, enZH, enAmbulatory, &ok);
  request->SetKVG(enDisease, Text(""), 0.0, Text(""), Text(""), &ok);

  CComPtr<ITarmedInput> input;
  request->get_CreateTarmedInput(&input);
  input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, Text(ean), Text(ean), &ok);
  Text tarmed("00.0010"), lab("1020.00"), tariff("999"), code("01.11"), none(""),
      text("Konsultation, erste 5 Min."), remark("Bemerkung");
  const DATE date = 46295.0;
  LONG status = 0;
  int refused = 0;
  for (int i = 0; i < n; ++i) {
    const LONG session = i + 1;
    HRESULT hr = S_OK;
    switch (i % 3) {
      case 0:
        hr = request->AddTarmedServiceEx(input, tarmed, none, 1.0, session, date, enSideNone, text,
                                         9.57, 0.92, 1.0, 8.8044, 8.19, 0.92, 1.0, 7.5348, 16.3392,
                                         0.0, enObligationYes, remark, enYes, i, &status, &ok);
        break;
      case 1:
        hr = request->AddLabService(lab, 1.0, session, date, text, 10.0, 1.0, 1.0, 10.0, 0.0,
                                    enObligationYes, none, enYes, i, &status, &ok);
        break;
      default:
        hr = request->AddUnclassifiedService(tariff, code, 1.0, session, date, text, 10.0, 0.95,
                                             1.0, 9.5, 0.0, enObligationYes, remark, none, enYes, i,
                                             &status, &ok);
        break;
    }
    if (hr != S_OK && ++refused == 1)
      std::fprintf(stderr, "service %d (kind %d): %ld %s\n", i, i % 3, static_cast<long>(hr),
                   GetAbortText().c_str());
  }
  if (refused) {
    std::fprintf(stderr, "%d of %d services refused\n", refused, n);
    std::abort();
  }
  return manager;
}

std::string DocumentBytes(CComObject<CCorvanta>* manager);

// One manager per size, built once and exported once: the first export of
// an invoice also pays for its first finalisation and for growing the heap,
// which the runs should not count.
CComObject<CCorvanta>* InvoiceOf(int n) {
  static std::map<int, Manager> managers;
  auto it = managers.find(n);
  if (it == managers.end()) {
    it = managers.emplace(n, BuildInvoice(n)).first;
    DocumentBytes(it->second.get());
  }
  return it->second.get();
}

// The document text of GetXmlContent, as its UTF-8 bytes.
std::string DocumentBytes(CComObject<CCorvanta>* manager) {
  BSTR xml = nullptr;
  LONG validation = 0, timestamp = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &ok);
  if (validation != 0)
    std::fprintf(stderr, "the document does not validate (0x%x): %s\n",
                 static_cast<unsigned>(validation), GetAbortText().c_str());
  const std::string bytes = comrt::to_ansi(std::u16string_view(xml, SysStringLen(xml)));
  SysFreeString(xml);
  return bytes;
}

// ---- Benchmarks ------------------------------------------------------------------

void BM_GetXmlContent(benchmark::State& state) {
  CComObject<CCorvanta>* manager = InvoiceOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    BSTR xml = nullptr;
    LONG validation = 0, timestamp = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &ok);
    benchmark::DoNotOptimize(xml);
    SysFreeString(xml);
  }
}
BENCHMARK(BM_GetXmlContent)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LibxmlParseAndValidate(benchmark::State& state) {
  const std::string bytes = DocumentBytes(InvoiceOf(static_cast<int>(state.range(0))));
  static xmlSchemaPtr schema = [] {
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(requestxml::SchemaPath().c_str());
    xmlSchemaPtr compiled = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    return compiled;
  }();
  if (schema == nullptr) {
    state.SkipWithError("schema not found");
    return;
  }
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(
      validator, [](void*, xmlErrorPtr) {}, nullptr);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    const int result = doc ? xmlSchemaValidateDoc(validator, doc) : -1;
    benchmark::DoNotOptimize(result);
    xmlFreeDoc(doc);
  }
  xmlSchemaFreeValidCtxt(validator);
}
BENCHMARK(BM_LibxmlParseAndValidate)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keeps the time of each run and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.GetAdjustedRealTime();
      const std::string name = run.run_name.function_name;
      if (name == "BM_GetXmlContent") component_[run.run_name.args] = seconds;
      if (name == "BM_LibxmlParseAndValidate") baseline_[run.run_name.args] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [args, time] : component_) {
      auto base = baseline_.find(args);
      if (base == baseline_.end() || base->second <= 0) continue;
      std::printf(
          "services %s: GetXmlContent %.3f ms, libxml2 parse and validate %.3f ms, "
          "ratio %.2f (goal: at most 1.5 at 1000 and 10000)\n",
          args.c_str(), time, base->second, time / base->second);
    }
    auto small = component_.find("1000"), large = component_.find("10000");
    if (small != component_.end() && large != component_.end() && small->second > 0)
      std::printf("GetXmlContent, 10000 against 1000 services: %.2f (linear: about 10)\n",
                  large->second / small->second);
  }

 private:
  std::map<std::string, double> component_;
  std::map<std::string, double> baseline_;
};

}  // namespace

int main(int argc, char** argv) {
  SetModuleFolder(CORVANTA_BIN_DIR);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// ---- Loading the document back -------------------------------------------------------
// The request loader on the same documents of 10, 1,000 and 10,000 services:
// the document text read back into a manager's request (reset, schema,
// validating parse, readers), against libxml2 alone parsing and validating
// the same text with the compiled schema reused, measured in the same run.
// The counter ratio_to_parse is the load time over that baseline (goal: at
// most 2).

namespace {

// Seconds per parse and validation of bytes by libxml2 alone.
double ParseAndValidateSeconds(const std::string& bytes) {
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(requestxml::SchemaPath().c_str());
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (schema == nullptr) return 0.0;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(
      validator, [](void*, xmlErrorPtr) {}, nullptr);
  int rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration<double>::zero();
  do {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    const int result = doc ? xmlSchemaValidateDoc(validator, doc) : -1;
    benchmark::DoNotOptimize(result);
    xmlFreeDoc(doc);
    ++rounds;
    elapsed = std::chrono::steady_clock::now() - start;
  } while (elapsed.count() < 0.5 || rounds < 3);
  xmlSchemaFreeValidCtxt(validator);
  xmlSchemaFree(schema);
  return elapsed.count() / rounds;
}

void BM_LoadRequest(benchmark::State& state) {
  const std::string bytes = DocumentBytes(InvoiceOf(static_cast<int>(state.range(0))));
  const double baseline = ParseAndValidateSeconds(bytes);
  if (baseline <= 0.0) {
    state.SkipWithError("schema not found");
    return;
  }
  const CBstrEx text(std::u16string_view(comrt::from_utf8(bytes)));
  // A manager of its own, so the invoices of the other benchmarks stay.
  CComObject<CCorvanta>* manager = nullptr;
  if (CComObject<CCorvanta>::CreateInstance(&manager) != S_OK) {
    state.SkipWithError("no manager");
    return;
  }
  manager->AddRef();
  LONG status = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    MDInvoiceResponseXml loader;
    status = loader.LoadRequest(manager, manager->m_pRequest, &text, 400);
    benchmark::DoNotOptimize(status);
  }
  const double perLoad =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  if (status != 0) state.SkipWithError("the document did not load");
  state.counters["parse_ms"] = baseline * 1e3;
  state.counters["ratio_to_parse"] = perLoad / baseline;
  manager->Release();
}
BENCHMARK(BM_LoadRequest)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
