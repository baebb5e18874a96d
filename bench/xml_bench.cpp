// The request document, both ways, against libxml2 alone on the same text,
// on invoices of two shapes (mixed families, and plain tariff-999 services
// whose dates change from one to the next; see bench/BenchInvoice.h):
//   GetXmlContent (finalisation, writing the document, validating it) on
//   invoices of 10, 1,000, 10,000, 40,000 and 100,000 services, against
//   libxml2 validating the text it gave as it parses it, no tree built, with
//   the compiled schema and one validation context reused (goal: at most 1.3
//   at 1,000 and more; cost per service flat, 40,000 against 1,000 at most
//   1.3);
//   the load a caller makes of the same texts, CreateMDInvoiceRequest with
//   the text as a BSTR (reset, schema, validating parse, readers), against
//   the same baseline, and the same from the document's file against
//   libxml2 validating that file as it reads it (goal for both: at most 1.25
//   by instructions, at most 1.3 by time in one process, at 1,000 and
//   more).
// libxml2 parsing into a tree and validating the tree is measured beside,
// each side alone.
// Each comparison is measured on the CPU time of the thread, with the page
// faults of each call:
//   in this process, the two sides called in turn round by round, each
//   timed call after an untimed call of its own side (so neither meets the
//   heap as the other's large blocks left it), the rounds run three times
//   over so that a verdict shows whether it holds while the machine's speed
//   moves;
//   each side alone, in a process of its own (this program started again
//   with --alone), its calls in a row: reported as measured, without a goal
//   (which side pays for the allocator's trims there depends on the
//   process's history).
// With --instructions each side alone is also counted under callgrind.
// Each figure is the median of the rounds with its spread; the first call of
// each side in this process is reported on its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/BenchInvoice.h"
#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "xml/writer/MDInvoiceRequestXml.h"

extern char** environ;

namespace {

using bench::BuildInvoice;
using bench::Manager;

// The document text of GetXmlContent, as its UTF-8 bytes.
std::string DocumentBytes(ICorvanta* manager) {
  BSTR xml = nullptr;
  LONG validation = 0, timestamp = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &ok);
  if (validation != 0) bench::Failed() = true;
  if (validation != 0)
    std::fprintf(stderr, "the document does not validate (0x%x): %s\n",
                 static_cast<unsigned>(validation), GetAbortText().c_str());
  const std::string bytes = comrt::to_ansi(std::u16string_view(xml, SysStringLen(xml)));
  SysFreeString(xml);
  return bytes;
}

// The three comparisons.
enum Case { kWrite, kLoad, kFile, kCases };
const char* const kCaseNames[kCases] = {"write", "load", "file"};

// The largest invoice of every comparison.
int LargestSize(Case) { return 100000; }
// The invoice sizes of the comparisons: the smallest alone in the smoke
// form.
std::vector<int> Sizes(Case c) {
  if (bench::Smoke()) return {10};
  return {10, 1000, 10000, 40000, LargestSize(c)};
}
// The sizes measured again with each side alone.
std::vector<int> AloneSizes(Case c) {
  if (bench::Smoke()) return {10};
  return {1000, 10000, 40000, LargestSize(c)};
}

// One GetXmlContent, its text let go.
void WriteOnce(ICorvanta* manager) {
  BSTR xml = nullptr;
  LONG validation = 0, timestamp = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &ok);
  benchmark::DoNotOptimize(xml);
  SysFreeString(xml);
}

// The counters of a comparison.
void SetCounters(benchmark::State& state, const bench::Comparison& c) {
  state.counters["ms"] = c.component.Median() * 1e3;
  state.counters["libxml2_ms"] = c.baseline.Median() * 1e3;
  state.counters["ratio"] = c.ratio.Median();
  state.counters["faults"] = c.componentFaults.Median();
  state.counters["libxml2_faults"] = c.baselineFaults.Median();
}

// libxml2 alone, with the compiled schema and one validation context,
// reused. The baseline of every comparison is its streaming validation: the
// parser's events validated as they come, no tree built. Of libxml2's
// streaming roads, xmlSchemaValidateStream and a parser with the schema
// plugged in (xmlSchemaSAXPlug, on the whole text or pushed in chunks of
// 64 KB) take the same instructions within 1.2 %; a reader with the schema
// plugged in takes 1.26 times as many, parsing into a tree and validating
// the tree 1.60 times. The stream is handed an empty SAX2 handler (with
// none it keeps the default one, which builds a tree) and reads the bytes
// through a callback: a static memory buffer makes libxml2 2.9 refuse valid
// documents ("Element content is not allowed" on a simple content), and a
// buffer made from memory copies the text.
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
  // The bytes validated as they are parsed; 0 when valid.
  int Stream(const std::string& bytes) {
    Unread rest{bytes.data(), bytes.size()};
    return StreamInput(
        xmlParserInputBufferCreateIO(&Unread::Read, &Unread::Close, &rest, XML_CHAR_ENCODING_NONE));
  }
  // The file read, parsed and validated as it is read.
  int StreamFile(const std::string& path) {
    return StreamInput(xmlParserInputBufferCreateFilename(path.c_str(), XML_CHAR_ENCODING_NONE));
  }
  // The bytes parsed into a tree, the tree validated.
  int ParseAndValidate(const std::string& bytes) {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    const int result = doc ? Validate(doc) : -1;
    xmlFreeDoc(doc);
    return result;
  }
  int ReadAndValidate(const std::string& path) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    const int result = doc ? Validate(doc) : -1;
    xmlFreeDoc(doc);
    return result;
  }
  int Validate(xmlDocPtr doc) { return xmlSchemaValidateDoc(validator_, doc); }

 private:
  // The part of a text not yet handed to the parser.
  struct Unread {
    const char* at;
    size_t left;
    static int Read(void* context, char* out, int length) {
      auto* unread = static_cast<Unread*>(context);
      const size_t n = std::min(unread->left, static_cast<size_t>(length));
      std::memcpy(out, unread->at, n);
      unread->at += n;
      unread->left -= n;
      return static_cast<int>(n);
    }
    static int Close(void*) { return 0; }
  };
  // Validates the input as it is parsed; the input is the validator's to
  // free.
  int StreamInput(xmlParserInputBufferPtr input) {
    if (input == nullptr) return -1;
    xmlSAXHandler events{};
    events.initialized = XML_SAX2_MAGIC;
    return xmlSchemaValidateStream(validator_, input, XML_CHAR_ENCODING_NONE, &events, nullptr);
  }

  xmlSchemaPtr schema_ = nullptr;
  xmlSchemaValidCtxtPtr validator_ = nullptr;
};

Baseline& Libxml2() {
  static Baseline baseline;
  return baseline;
}

// The runs of each comparison: its rounds measured three times over, so
// that a verdict shows whether it holds while the machine's speed moves.
int Runs() { return bench::Smoke() ? 1 : 3; }

// The figures of each comparison, shape and size, for the report at the end:
// one Comparison a run.
std::map<int, std::vector<bench::Comparison>>& Figures(Case c, bench::Shape s) {
  static std::map<int, std::vector<bench::Comparison>> figures[kCases][bench::kShapes];
  return figures[c][s];
}

// Rounds per size: more for the small invoices, whose calls are short.
int Rounds(int services) {
  return bench::Rounds(services <= 10      ? 51
                       : services <= 1000  ? 31
                       : services <= 10000 ? 11
                       : services <= 40000 ? 9
                                           : 5);
}

// A temporary file of the run holding the bytes; removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char pattern[] = "/tmp/xml-bench-XXXXXX.xml";
    const int fd = mkstemps(pattern, 4);
    if (fd < 0) return;
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    path_ = pattern;
    if (!written) {
      unlink(pattern);
      path_.clear();
    }
  }
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The calls of one comparison's component side: a GetXmlContent of the
// invoice, or a request made from the text or from the file, as a caller
// makes it (the BSTR the caller holds is handed in, not copied).
class ComponentSide {
 public:
  // For kWrite the invoice of n services is built; the others load the
  // document bytes (kLoad) or its file (kFile).
  ComponentSide(Case c, bench::Shape shape, int n, const std::string& bytes,
                const std::string& path)
      : case_(c) {
    if (c == kWrite) {
      manager_ = BuildInvoice(n, shape);
      return;
    }
    manager_ = bench::NewManager();
    const std::u16string argument = comrt::from_utf8(c == kLoad ? bytes : path);
    argument_ = SysAllocStringLen(argument.data(), static_cast<UINT>(argument.size()));
  }
  ~ComponentSide() { SysFreeString(argument_); }
  ComponentSide(const ComponentSide&) = delete;
  ComponentSide& operator=(const ComponentSide&) = delete;
  bool Ready() const { return manager_ != nullptr; }
  // False once a load failed.
  bool Loaded() const { return status_ == 0; }
  void operator()() {
    switch (case_) {
      case kWrite:
        WriteOnce(manager_.get());
        break;
      default: {
        IMDInvoiceRequest* request = nullptr;
        const HRESULT hr =
            manager_->get_CreateMDInvoiceRequest(enGerman, argument_, 400, 0, &request);
        if (hr != S_OK) status_ = hr;
        if (request != nullptr) request->Release();
        break;
      }
    }
  }
  ICorvanta* manager() const { return manager_.get(); }

 private:
  Case case_;
  Manager manager_;
  BSTR argument_ = nullptr;
  LONG status_ = 0;
};

// libxml2's side of a comparison: the text (for kFile the file, read as it
// is parsed) validated as it is parsed, the baseline; with tree, parsed into
// a tree and the tree validated.
// Returns libxml2's result: 0 when the document is valid.
int BaselineCall(Case c, const std::string& bytes, const std::string& path, bool tree = false) {
  Baseline& b = Libxml2();
  int result = 0;
  if (c == kFile)
    result = tree ? b.ReadAndValidate(path) : b.StreamFile(path);
  else
    result = tree ? b.ParseAndValidate(bytes) : b.Stream(bytes);
  benchmark::DoNotOptimize(result);
  return result;
}

void BM_Compare(benchmark::State& state, Case what, bench::Shape shape) {
  const int n = static_cast<int>(state.range(0));
  if (!Libxml2().Ready()) {
    bench::Fail(state, "schema not found");
    return;
  }
  // The text the baseline parses is the one GetXmlContent writes; the
  // loaders read that same text.
  Manager writer = what == kWrite ? Manager() : BuildInvoice(n, shape);
  std::unique_ptr<ComponentSide> side;
  std::string bytes;
  double first = 0;
  if (what == kWrite) {
    side = std::make_unique<ComponentSide>(what, shape, n, bytes, std::string());
    // The first export of the invoice (with its first finalisation).
    first = bench::Time([&] { bytes = DocumentBytes(side->manager()); });
  } else {
    bytes = DocumentBytes(writer.get());
    writer.reset();
  }
  const TempFile file(bytes);
  if (what == kFile && file.path().empty()) {
    bench::Fail(state, "no temporary file");
    return;
  }
  if (side == nullptr) side = std::make_unique<ComponentSide>(what, shape, n, bytes, file.path());
  if (!side->Ready()) {
    bench::Fail(state, "no manager");
    return;
  }
  // A baseline that refused the document would measure nothing.
  if (BaselineCall(what, bytes, file.path()) != 0) {
    bench::Fail(state, "libxml2 does not validate the document");
    return;
  }
  std::vector<bench::Comparison>& runs = Figures(what, shape)[n];
  for (auto _ : state) {
    runs.assign(Runs(), bench::Comparison());
    for (bench::Comparison& c : runs) {
      c.Run(
          Rounds(n), [&] { (*side)(); }, [&] { BaselineCall(what, bytes, file.path()); }, true);
      if (what == kWrite) c.firstComponent = first;
      first = 0;
    }
    state.SetIterationTime(runs.front().component.Median());
  }
  if (!side->Loaded()) {
    // A load that failed measured nothing: no line, no goal met.
    bench::Fail(state, "the document did not load");
    Figures(what, shape).erase(n);
    return;
  }
  SetCounters(state, runs.front());
}

// ---- Each side alone ---------------------------------------------------------------

// What a process of one side alone measured: times, or under callgrind the
// instructions of its counted calls.
struct Alone {
  bool ok = false;
  double median = 0, low = 0, high = 0, faults = 0;
  int rounds = 0;
  double instructions = 0;  // a call
};
struct AloneFigures {
  Alone component, baseline, tree;
};
std::map<int, AloneFigures>& AloneResults(Case c, bench::Shape s) {
  static std::map<int, AloneFigures> results[kCases][bench::kShapes];
  return results[c][s];
}
std::map<int, AloneFigures>& InstructionResults(Case c, bench::Shape s) {
  static std::map<int, AloneFigures> results[kCases][bench::kShapes];
  return results[c][s];
}

// The shape of that name; kShapes when none is.
bench::Shape ShapeNamed(const char* name) {
  for (int s = 0; s < bench::kShapes; ++s)
    if (std::strcmp(name, bench::ShapeName(bench::Shape(s))) == 0) return bench::Shape(s);
  return bench::kShapes;
}

int WriteDocument(const char* shapeName, int n, const char* path) {
  const bench::Shape shape = ShapeNamed(shapeName);
  if (shape == bench::kShapes || n <= 0) return 2;
  const std::string bytes = DocumentBytes(BuildInvoice(n, shape).get());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return out && !bench::Failed() ? 0 : 1;
}

// The child's side: one call before the rounds, then the rounds in a row;
// prints "rounds median low high faults" (seconds; page faults a call,
// median). Under callgrind the first call runs uninstrumented and only the
// rounds' calls are counted (the parent reads the count from callgrind's
// file).
int RunAlone(const char* what, const char* sideName, const char* shapeName, int n, int rounds,
             const char* path) {
  Case c = kCases;
  for (int i = 0; i < kCases; ++i)
    if (std::strcmp(what, kCaseNames[i]) == 0) c = Case(i);
  const bool component = std::strcmp(sideName, "component") == 0;
  const bool tree = std::strcmp(sideName, "libxml2-tree") == 0;
  const bench::Shape shape = ShapeNamed(shapeName);
  if (c == kCases || shape == bench::kShapes || n <= 0 || rounds <= 0) return 2;
  // The text, for the sides that take it (not the loads from the file).
  std::string bytes;
  if (c != kFile) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bytes = std::move(text).str();
    if (bytes.empty()) return 1;
  }
  std::unique_ptr<ComponentSide> side;
  if (component) {
    side = std::make_unique<ComponentSide>(c, shape, n, bytes, path);
    if (!side->Ready()) return 1;
    bytes.clear();
    bytes.shrink_to_fit();
  } else if (!Libxml2().Ready()) {
    return 1;
  }
  int result = 0;
  auto call = [&] {
    if (component)
      (*side)();
    else
      result |= BaselineCall(c, bytes, path, tree);
  };
  call();
  if (result != 0) return 1;
  const bool counted = RUNNING_ON_VALGRIND != 0;
  if (counted) CALLGRIND_START_INSTRUMENTATION;
  bench::Spread seconds, faults;
  for (int r = 0; r < rounds; ++r) {
    long f = 0;
    if (counted) CALLGRIND_TOGGLE_COLLECT;
    seconds.Add(bench::Time(call, f));
    if (counted) CALLGRIND_TOGGLE_COLLECT;
    faults.Add(double(f));
  }
  if (side != nullptr && !side->Loaded()) return 1;
  std::printf("%d %.9f %.9f %.9f %.1f\n", rounds, seconds.Median(), seconds.Low(), seconds.High(),
              faults.Median());
  return 0;
}

// This program's own file, for starting it again.
std::string OwnProgram() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The instructions callgrind counted, from its file's "totals:" line; 0
// when it holds none.
double CountedInstructions(const std::string& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
      return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
  return 0;
}

// This program started again for one side alone; its line read back. With
// counted set it runs under callgrind, one counted call after one
// uninstrumented.
Alone SpawnAlone(Case c, bench::Shape shape, const char* sideName, int n, const std::string& path,
                 bool counted = false) {
  Alone result;
  const std::string program = OwnProgram();
  if (program.empty()) return result;
  char countFile[] = "/tmp/xml-bench-callgrind-XXXXXX";
  if (counted) {
    const int fd = mkstemp(countFile);
    if (fd < 0) return result;
    close(fd);
  }
  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  if (counted) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string services = std::to_string(n), rounds = std::to_string(counted ? 1 : Rounds(n)),
                    outFile = std::string("--callgrind-out-file=") + countFile;
  std::vector<const char*> argv;
  if (counted)
    argv = {"valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
            outFile.c_str()};
  for (const char* a : {program.c_str(), "--alone", kCaseNames[c], sideName,
                        bench::ShapeName(shape), services.c_str(), rounds.c_str(), path.c_str()})
    argv.push_back(a);
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr,
                                   const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) line.append(buffer, got);
  close(out[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  if (counted) {
    result.instructions = CountedInstructions(countFile);
    unlink(countFile);
  }
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  result.ok = std::sscanf(line.c_str(), "%d %lf %lf %lf %lf", &result.rounds, &result.median,
                          &result.low, &result.high, &result.faults) == 5 &&
              (!counted || result.instructions > 0);
  if (counted && result.rounds > 0) result.instructions /= result.rounds;
  return result;
}

// Whether the instructions of each side alone are counted too (under
// callgrind: slow, minutes a size at 100,000 services).
bool& CountInstructions() {
  static bool count = false;
  return count;
}

void BM_Alone(benchmark::State& state, Case what, bench::Shape shape) {
  const int n = static_cast<int>(state.range(0));
  const std::string bytes = DocumentBytes(BuildInvoice(n, shape).get());
  const TempFile file(bytes);
  if (file.path().empty()) {
    bench::Fail(state, "no temporary file");
    return;
  }
  AloneFigures& f = AloneResults(what, shape)[n];
  for (auto _ : state) {
    f.component = SpawnAlone(what, shape, "component", n, file.path());
    f.baseline = SpawnAlone(what, shape, "libxml2", n, file.path());
    f.tree = SpawnAlone(what, shape, "libxml2-tree", n, file.path());
    state.SetIterationTime(f.component.median);
  }
  if (!f.component.ok || !f.baseline.ok || !f.tree.ok) {
    bench::Fail(state, "a side alone did not run through");
    return;
  }
  state.counters["ms"] = f.component.median * 1e3;
  state.counters["libxml2_ms"] = f.baseline.median * 1e3;
  state.counters["ratio"] = f.baseline.median > 0 ? f.component.median / f.baseline.median : 0;
  if (!CountInstructions()) return;
  AloneFigures& counts = InstructionResults(what, shape)[n];
  counts.component = SpawnAlone(what, shape, "component", n, file.path(), true);
  counts.baseline = SpawnAlone(what, shape, "libxml2", n, file.path(), true);
  if (!counts.component.ok || !counts.baseline.ok) {
    bench::Fail(state, "a side alone could not be counted under callgrind");
    return;
  }
  state.counters["instruction_ratio"] =
      counts.component.instructions / counts.baseline.instructions;
}

// ---- Cost per service ------------------------------------------------------------

// The cost per service of GetXmlContent at 40,000 services against 1,000,
// both sizes measured in turn in the same rounds (see bench::Growth); the
// same for libxml2 on the two texts, for comparison.
bench::Growth& WriteGrowth() {
  static bench::Growth growth;
  return growth;
}
bench::Growth& BaselineGrowth() {
  static bench::Growth growth;
  return growth;
}
int SmallSize() { return bench::Smoke() ? 10 : 1000; }
int LargeSize() { return bench::Smoke() ? 40 : 40000; }

void BM_GetXmlContentPerService(benchmark::State& state) {
  if (!Libxml2().Ready()) {
    bench::Fail(state, "schema not found");
    return;
  }
  const int kSmall = SmallSize(), kLarge = LargeSize();
  Manager small = BuildInvoice(kSmall), large = BuildInvoice(kLarge);
  const std::string smallBytes = DocumentBytes(small.get()),
                    largeBytes = DocumentBytes(large.get());
  const int repeat = bench::Smoke() ? 1 : 8;
  for (auto _ : state) {
    WriteGrowth().Run(
        bench::Rounds(11), kSmall, kLarge, repeat, [&] { WriteOnce(small.get()); },
        [&] { WriteOnce(large.get()); });
    BaselineGrowth().Run(
        bench::Rounds(11), kSmall, kLarge, repeat,
        [&] { benchmark::DoNotOptimize(Libxml2().Stream(smallBytes)); },
        [&] { benchmark::DoNotOptimize(Libxml2().Stream(largeBytes)); });
    state.SetIterationTime(WriteGrowth().large.Median());
  }
  state.counters["per_service_ratio"] = WriteGrowth().ratio.Median();
  state.counters["libxml2_per_service_ratio"] = BaselineGrowth().ratio.Median();
}

void Register() {
  const char* const names[kCases] = {"BM_GetXmlContent", "BM_LoadRequest",
                                     "BM_LoadRequestFromFile"};
  auto named = [&](int c, int shape, const char* suffix = "") {
    return std::string(names[c]) + suffix + "/" + bench::ShapeName(bench::Shape(shape));
  };
  for (int shape = 0; shape < bench::kShapes; ++shape)
    for (int c = 0; c < kCases; ++c)
      for (int n : Sizes(Case(c)))
        benchmark::RegisterBenchmark(named(c, shape).c_str(), BM_Compare, Case(c),
                                     bench::Shape(shape))
            ->Arg(n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_GetXmlContentPerService", BM_GetXmlContentPerService)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  for (int shape = 0; shape < bench::kShapes; ++shape)
    for (int c = 0; c < kCases; ++c)
      for (int n : AloneSizes(Case(c)))
        benchmark::RegisterBenchmark(named(c, shape, "Alone").c_str(), BM_Alone, Case(c),
                                     bench::Shape(shape))
            ->Arg(n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

// ---- Report -------------------------------------------------------------------------

// "12.345 ms (12.001-13.500), 12 faults"
std::string MsFaults(const bench::Spread& seconds, double faults) {
  return bench::Ms(seconds) + ", " + std::to_string(static_cast<long>(faults)) + " faults";
}

// The goals of a comparison: by time in one process and by instructions
// with each side alone, at 1,000 services and more; the times of each side
// alone are reported as measured (which side pays for the allocator's
// trims there depends on the process's history).
struct Goals {
  double time, instructions, flat;
};

void Report(Case what, bench::Shape shape, const char* title, Goals goals,
            const char* baseline = "validating the same text as it parses it (no tree)") {
  const auto& figures = Figures(what, shape);
  const auto& alone = AloneResults(what, shape);
  const auto& counts = InstructionResults(what, shape);
  if (figures.empty() && alone.empty()) return;
  std::printf("\n%s, %s invoice, against libxml2 %s\n", title, bench::ShapeName(shape), baseline);
  std::printf(
      "(CPU time of the thread; median of the rounds, lowest-highest; page faults a call, "
      "median)\n");
  if (!figures.empty())
    std::printf(
        "  in one process, the sides in turn, each timed call after an untimed one of its own "
        "side, %d runs:\n",
        Runs());
  for (const auto& [n, runs] : figures) {
    const double g = n >= 1000 ? goals.time : 0;
    double worst = 0;
    std::string medians;
    for (const bench::Comparison& c : runs) {
      worst = std::max(worst, c.ratio.Median());
      char one[16];
      std::snprintf(one, sizeof one, "%s%.2f", medians.empty() ? "" : ", ", c.ratio.Median());
      medians += one;
    }
    std::printf("  %6d services: ratio of the runs %s  %s\n", n, medians.c_str(),
                bench::Goal(worst, g).c_str());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const bench::Comparison& c = runs[r];
      std::printf("    run %zu, %2zu rounds: %s; libxml2 %s; ratio %s\n", r + 1,
                  c.ratio.values.size(), MsFaults(c.component, c.componentFaults.Median()).c_str(),
                  MsFaults(c.baseline, c.baselineFaults.Median()).c_str(),
                  bench::Ratio(c.ratio).c_str());
    }
    std::printf("    first call: %.3f ms, libxml2 %.3f ms\n", runs.front().firstComponent * 1e3,
                runs.front().firstBaseline * 1e3);
  }
  if (!alone.empty())
    std::printf(
        "  each side alone in a process of its own, its calls in a row (as measured, no "
        "goal):\n");
  for (const auto& [n, f] : alone) {
    if (!f.component.ok || !f.baseline.ok) {
      std::printf("  %6d services: a side alone did not run through\n", n);
      continue;
    }
    bench::Spread c, b;
    c.values = {f.component.low, f.component.median, f.component.high};
    b.values = {f.baseline.low, f.baseline.median, f.baseline.high};
    const double ratio = f.baseline.median > 0 ? f.component.median / f.baseline.median : 0;
    bench::Spread t;
    t.values = {f.tree.low, f.tree.median, f.tree.high};
    std::printf("  %6d services, %2d rounds: %s; libxml2 %s; ratio %5.2f\n", n, f.component.rounds,
                MsFaults(c, f.component.faults).c_str(), MsFaults(b, f.baseline.faults).c_str(),
                ratio);
    std::printf("                  libxml2 building and validating a tree: %s; ratio to it %5.2f\n",
                MsFaults(t, f.tree.faults).c_str(),
                f.tree.median > 0 ? f.component.median / f.tree.median : 0);
  }
  if (!counts.empty())
    std::printf("  instructions a call, each side alone under callgrind (after a first call):\n");
  for (const auto& [n, f] : counts) {
    if (!f.component.ok || !f.baseline.ok) {
      std::printf("  %6d services: a side could not be counted\n", n);
      continue;
    }
    const double ratio = f.component.instructions / f.baseline.instructions;
    std::printf("  %6d services: %.1f M; libxml2 %.1f M; ratio %5.3f  %s\n", n,
                f.component.instructions / 1e6, f.baseline.instructions / 1e6, ratio,
                bench::Goal(ratio, n >= 1000 ? goals.instructions : 0).c_str());
  }
  if (goals.flat > 0 && shape == bench::kMixed && !WriteGrowth().ratio.values.empty()) {
    const bench::Growth &g = WriteGrowth(), &b = BaselineGrowth();
    std::printf(
        "  cost per service, %d against %d services, both measured in the same %zu rounds:\n",
        LargeSize(), SmallSize(), g.ratio.values.size());
    std::printf("    %s  %s\n", bench::Ratio(g.ratio).c_str(),
                bench::Goal(g.ratio.Median(), goals.flat).c_str());
    std::printf("    (a call of %d: %s, of %d: %s; libxml2's own: %s)\n", SmallSize(),
                bench::Ms(g.small).c_str(), LargeSize(), bench::Ms(g.large).c_str(),
                bench::Ratio(b.ratio).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetModuleFolder(CORVANTA_BIN_DIR);
  // xml_bench --alone CASE SIDE SHAPE SERVICES ROUNDS FILE: one side alone
  // (see RunAlone), as the main run starts it.
  if (argc == 8 && std::strcmp(argv[1], "--alone") == 0)
    return RunAlone(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
  // xml_bench --document SHAPE SERVICES FILE: the document of an invoice of
  // that shape written to the file, for measuring a side by hand.
  if (argc == 5 && std::strcmp(argv[1], "--document") == 0)
    return WriteDocument(argv[2], std::atoi(argv[3]), argv[4]);
  // --instructions: each side alone counted under callgrind too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--instructions") != 0) continue;
    CountInstructions() = true;
    std::copy(argv + i + 1, argv + argc + 1, argv + i);
    --argc;
    break;
  }
  benchmark::Initialize(&argc, argv);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  for (int shape = 0; shape < bench::kShapes; ++shape) {
    const bench::Shape s = bench::Shape(shape);
    Report(kWrite, s, "GetXmlContent (finalise, write, validate)", {1.3, 1.3, 1.3});
    Report(kLoad, s, "CreateMDInvoiceRequest from the text (a BSTR)", {1.3, 1.25, 0});
    Report(kFile, s, "A stored document loaded from its file (read, text, load)", {1.3, 1.25, 0},
           "validating the same file as it reads and parses it (no tree)");
  }
  benchmark::Shutdown();
  return bench::Failed() ? 1 : 0;
}
