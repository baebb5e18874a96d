// The request document, both ways, against libxml2 alone on the same text:
//   GetXmlContent (finalisation, writing the document, validating it) on
//   invoices of 10, 1,000, 10,000 and 40,000 services, against libxml2
//   parsing and validating the text it gave with the compiled schema reused
//   (goal: at most 1.5 at 1,000 and more; cost per service flat, 40,000
//   against 1,000 at most 1.3);
//   the loader (reset, schema, validating parse, readers) on the same texts
//   against the same baseline (goal: at most 1.25 at 1,000 and more).
// The two sides are called in turn, round by round, on the CPU time of this
// thread; each figure is the median of the rounds with its spread, and the
// first call of each side is reported on its own.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchFigures.h"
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

// libxml2 alone: parses the bytes and validates the tree with the compiled
// schema and one validation context, reused.
class Baseline {
 public:
  Baseline() {
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(requestxml::SchemaPath().c_str());
    schema_ = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (schema_ == nullptr) return;
    validator_ = xmlSchemaNewValidCtxt(schema_);
    xmlSchemaSetValidStructuredErrors(
        validator_, [](void*, xmlErrorPtr) {}, nullptr);
  }
  ~Baseline() {
    if (validator_ != nullptr) xmlSchemaFreeValidCtxt(validator_);
    if (schema_ != nullptr) xmlSchemaFree(schema_);
  }
  bool Ready() const { return validator_ != nullptr; }
  int ParseAndValidate(const std::string& bytes) {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    const int result = doc ? xmlSchemaValidateDoc(validator_, doc) : -1;
    xmlFreeDoc(doc);
    return result;
  }

 private:
  xmlSchemaPtr schema_ = nullptr;
  xmlSchemaValidCtxtPtr validator_ = nullptr;
};

Baseline& Libxml2() {
  static Baseline baseline;
  return baseline;
}

// The figures of each benchmark and size, for the report at the end.
std::map<int, bench::Comparison>& WriteFigures() {
  static std::map<int, bench::Comparison> figures;
  return figures;
}
std::map<int, bench::Comparison>& LoadFigures() {
  static std::map<int, bench::Comparison> figures;
  return figures;
}

// Rounds per size: more for the small invoices, whose calls are short.
int Rounds(int services) { return services <= 10 ? 51 : services <= 1000 ? 31 : services <= 10000 ? 11 : 9; }

void BM_GetXmlContent(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!Libxml2().Ready()) {
    state.SkipWithError("schema not found");
    return;
  }
  Manager manager = BuildInvoice(n);
  // The text the baseline parses is the one the rounds write.
  std::string bytes;
  bench::Comparison& c = WriteFigures()[n];
  for (auto _ : state) {
    if (bytes.empty()) {
      const double first = bench::Time([&] { bytes = DocumentBytes(manager.get()); });
      c.Run(
          Rounds(n),
          [&] {
            BSTR xml = nullptr;
            LONG validation = 0, timestamp = 0;
            VARIANT_BOOL ok = VARIANT_FALSE;
            manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &ok);
            benchmark::DoNotOptimize(xml);
            SysFreeString(xml);
          },
          [&] { benchmark::DoNotOptimize(Libxml2().ParseAndValidate(bytes)); });
      // The first export of the invoice (with its first finalisation) is
      // the one DocumentBytes made.
      c.firstComponent = first;
    }
    state.SetIterationTime(c.component.Median());
  }
  state.counters["ms"] = c.component.Median() * 1e3;
  state.counters["libxml2_ms"] = c.baseline.Median() * 1e3;
  state.counters["ratio"] = c.ratio.Median();
}
BENCHMARK(BM_GetXmlContent)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadRequest(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  if (!Libxml2().Ready()) {
    state.SkipWithError("schema not found");
    return;
  }
  const std::string bytes = DocumentBytes(BuildInvoice(n).get());
  const CBstrEx text(std::u16string_view(comrt::from_utf8(bytes)));
  // A manager of its own, loaded again and again.
  CComObject<CCorvanta>* raw = nullptr;
  if (CComObject<CCorvanta>::CreateInstance(&raw) != S_OK) {
    state.SkipWithError("no manager");
    return;
  }
  raw->AddRef();
  Manager manager(raw);
  manager->m_pLog->m_bLogging = 0;
  LONG status = 0;
  bench::Comparison& c = LoadFigures()[n];
  for (auto _ : state) {
    c.Run(
        Rounds(n),
        [&] {
          MDInvoiceResponseXml loader;
          status |= loader.LoadRequest(manager.get(), manager->m_pRequest, &text, 400);
        },
        [&] { benchmark::DoNotOptimize(Libxml2().ParseAndValidate(bytes)); });
    state.SetIterationTime(c.component.Median());
  }
  if (status != 0) state.SkipWithError("the document did not load");
  state.counters["ms"] = c.component.Median() * 1e3;
  state.counters["libxml2_ms"] = c.baseline.Median() * 1e3;
  state.counters["ratio"] = c.ratio.Median();
}
BENCHMARK(BM_LoadRequest)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Report(const char* what, const std::map<int, bench::Comparison>& figures, double goal,
            double flatGoal) {
  if (figures.empty()) return;
  std::printf("\n%s against libxml2 parsing and validating the same text\n", what);
  std::printf("(CPU time of the thread; median of the interleaved rounds, lowest-highest)\n");
  for (const auto& [n, c] : figures) {
    const double g = n >= 1000 ? goal : 0;
    std::printf("  %5d services, %2zu rounds: %s, libxml2 %s, ratio %s  %s\n", n,
                c.ratio.values.size(), bench::Ms(c.component).c_str(),
                bench::Ms(c.baseline).c_str(), bench::Ratio(c.ratio).c_str(),
                bench::Goal(c.ratio.Median(), g).c_str());
    std::printf("                  first call: %.3f ms, libxml2 %.3f ms\n", c.firstComponent * 1e3,
                c.firstBaseline * 1e3);
  }
  const auto a = figures.find(1000), b = figures.find(40000);
  if (a != figures.end() && b != figures.end() && a->second.component.Median() > 0) {
    const double perService = (b->second.component.Median() / 40000) /
                              (a->second.component.Median() / 1000);
    const double basePerService = (b->second.baseline.Median() / 40000) /
                                  (a->second.baseline.Median() / 1000);
    std::printf("  cost per service, 40000 against 1000: %.2f (libxml2 %.2f)  %s\n", perService,
                basePerService, bench::Goal(perService, flatGoal).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetModuleFolder(CORVANTA_BIN_DIR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Report("GetXmlContent (finalise, write, validate)", WriteFigures(), 1.5, 1.3);
  Report("LoadRequest (reset, schema, validating parse, readers)", LoadFigures(), 1.25, 0);
  benchmark::Shutdown();
  return 0;
}
