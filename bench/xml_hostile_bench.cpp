// Refusing documents made to be expensive, up to half the size limit (32
// MiB): 100,000 and 1,000,000 attributes on one element, 300,000 namespace
// declarations on the root and 8.4 million empty elements, which the pass
// before the parse refuses, and 4.8 million elements within every bound,
// which the schema refuses at the first while the parser reads the rest.
// The baseline, measured in the same run, is one pass over the same text
// that copies it and counts its "<" (what any refusal must at least read).
// Times are CPU times of the thread; each case gives the median time of a
// parse (`ms`, goal: at most 2 s) and its ratio to the pass
// (`ratio_to_scan`). The smoke form runs each case once on a text of 1 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchFigures.h"
#include "tests/HostileDocuments.h"
#include "xml/base/XmlBase.h"

namespace {

const char* const kNs = "http://www.xmlData.ch/xmlInvoice/XSD";

std::string StoredDocument() {
  std::ifstream in(std::string(CORVANTA_SOURCE_DIR) + "/tests/xml/fixtures/stored_request.xml",
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

enum Case { kAttributes, kManyAttributes, kNamespaces, kEmptyElements, kForeignElements };
const char* const kNames[] = {"100,000 attributes", "1,000,000 attributes",
                              "300,000 namespace declarations", "8.4 million empty elements",
                              "4.8 million elements of no standard"};

std::string Document(Case c, const std::string& ok) {
  const std::size_t fill = bench::Smoke() ? 1u << 20 : 32u << 20;
  const std::size_t scale = bench::Smoke() ? 32 : 1;
  switch (c) {
    case kAttributes:
      return hostile::InStartTag(ok, hostile::ManyAttributes(100000 / scale));
    case kManyAttributes:
      return hostile::InStartTag(ok, hostile::ManyAttributes(1000000 / scale));
    case kNamespaces:
      return hostile::InStartTag(ok, hostile::ManyNamespaceDeclarations(300000 / scale));
    case kEmptyElements:
      return hostile::FilledWith(ok, "<a/>", fill);
    default:
      return hostile::FilledWith(ok, "<abc/>\n", fill);
  }
}

// The baseline: one pass that copies the text and counts.
void Scan(const std::string& text) {
  std::string copy(text);
  benchmark::DoNotOptimize(std::count(copy.begin(), copy.end(), '<'));
}

void BM_RefuseHostileDocument(benchmark::State& state) {
  const Case c = static_cast<Case>(state.range(0));
  XmlBase base;
  if (base.AddSchema(std::string(CORVANTA_BIN_DIR) + "/MDInvoiceRequest_400.xsd", kNs) != S_OK) {
    bench::Fail(state, "no schema");
    return;
  }
  const std::string ok = StoredDocument();
  if (ok.empty()) {
    bench::Fail(state, "no stored document");
    return;
  }
  const std::string text = Document(c, ok);
  auto parse = [&] { benchmark::DoNotOptimize(base.ParseXmlUtf8(text, "", true)); };
  base.ParseXmlUtf8(text, "", true);
  if (base.m_lErrorCode == 0) {
    bench::Fail(state, "the document was not refused");
    return;
  }
  bench::Comparison compare;
  for (auto _ : state) {
    compare.Run(bench::Rounds(5), parse, [&] { Scan(text); });
    state.SetIterationTime(compare.component.Median());
  }
  const double seconds = compare.component.Median();
  state.counters["ms"] = seconds * 1e3;
  state.counters["ratio_to_scan"] = compare.ratio.Median();
  std::printf("%s, %zu bytes: %s, ratio to the pass %s  %s\n", kNames[c], text.size(),
              bench::Ms(compare.component).c_str(), bench::Ratio(compare.ratio).c_str(),
              bench::Goal(seconds, 2.0).c_str());
}
BENCHMARK(BM_RefuseHostileDocument)
    ->ArgName("case")
    ->DenseRange(kAttributes, kForeignElements)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunSpecified(argc, argv); }
