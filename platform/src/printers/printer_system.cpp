// The printer system's own logic, the same over every spooler: names that
// match ignoring case, the overrides of this process, and the job options.
#include <QPageSize>
#include <QSizeF>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "comrt/format.hpp"
#include "comrt/printers.hpp"
#include "printers/cups_library.hpp"

namespace comrt {
namespace {

// Only ASCII letters change, whatever the locale, so the bytes of a UTF-8 name pass through
// untouched. Source overrides are stored under this form too.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The media-source keywords of the paper-bin codes 1 to 15.
const char* StandardTray(int16_t source) {
  switch (source) {
    case 1:
      return "top";
    case 2:
      return "bottom";
    case 3:
      return "middle";
    case 4:
      return "manual";
    case 5:
      return "envelope";
    case 6:
      return "manual";
    case 7:
      return "auto";
    case 8:
      return "by-pass-tray";
    case 10:
    case 11:
      return "large-capacity";
    case 14:
      return "main";
    case 15:
      return "auto";
    // Codes 9, 12 and 13, and any outside 1 to 15, have no keyword; Options() then sends no
    // media-source.
    default:
      return nullptr;
  }
}

// A size in points with at most two decimals, written with a point whatever
// the process locale is (the print server reads no decimal comma).
std::string Points(int32_t twips) {
  // 11906 twips give "595.30" and then "595.3"; 12240 give "612.00", "612." and then "612". The
  // format always writes a point, so stripping zeros stops there at the latest and never eats into
  // the whole number.
  std::string s = comrt::format("%.2f", twips / 20.0);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The printer's own name for a paper of this size (within a millimetre),
// else a standard name, else a custom size in points.
std::string MediaFor(const std::vector<PrinterPaper>& papers, int32_t width, int32_t height) {
  // 11906 twips come to about 21000.9, which matches a paper 21000 wide. Width is compared with
  // width and length with length, so a size given turned by 90 degrees does not match here.
  const double w = width * 2540.0 / 1440.0, h = height * 2540.0 / 1440.0;  // 1/100 mm
  for (const PrinterPaper& p : papers)
    if (std::abs(p.width - w) <= 100 && std::abs(p.length - h) <= 100) return p.name;
  const QPageSize::PageSizeId id =
      QPageSize::id(QSizeF(width / 20.0, height / 20.0), QPageSize::Point, QPageSize::FuzzyMatch);
  if (id != QPageSize::Custom) return QPageSize::key(id).toStdString();
  return "Custom." + Points(width) + "x" + Points(height);
}

// Guards the pointer g_system only, not the calls made on the system it points to.
std::mutex g_lock;
std::unique_ptr<PrinterSystem> g_system;

// The print server's time of the current call: the time its requests may
// take together and have taken (a person's time in a dialog or preview of
// the call does not count), and the server that did not answer in it.
struct ServerCall {
  std::mutex lock;
  bool active = false;
  long long patienceMs = 0;
  long long spentMs = 0;
  // The first server noted in the call. While it is set, further requests of the call get no
  // patience at all.
  std::string silent;
};

ServerCall& server_call() {
  static ServerCall call;
  return call;
}

// Per thread: a paperless print on one thread leaves a paper print on
// another its print server.
thread_local int t_unused = 0;
// Per thread, as each thread's Print asks.
thread_local bool t_jobUnanswered = false;

}  // namespace

// Only the outermost object starts a budget. One made while a call is active, even on another
// thread, shares that call's patience, and its own argument is ignored.
PrintServerCall::PrintServerCall(int patienceMs) {
  ServerCall& call = server_call();
  std::lock_guard<std::mutex> guard(call.lock);
  outer_ = !call.active;
  if (!outer_) return;
  call.active = true;
  call.patienceMs = patienceMs > 0 ? patienceMs : kPrintServerPatienceMs;
  call.spentMs = 0;
  call.silent.clear();
}

// The silent server's name is left in place, so NotAnsweringServer() still tells it after the
// call, until the next outermost call or a request outside any call clears it.
PrintServerCall::~PrintServerCall() {
  if (!outer_) return;
  ServerCall& call = server_call();
  std::lock_guard<std::mutex> guard(call.lock);
  call.active = false;
}

// A count rather than a flag, so nested objects work: the server is usable again only when the
// last one on this thread is gone.
PrintServerUnused::PrintServerUnused() { ++t_unused; }
PrintServerUnused::~PrintServerUnused() { --t_unused; }
bool PrintServerIsUnused() { return t_unused > 0; }

namespace detail {

int RequestPatienceMs() {
  ServerCall& call = server_call();
  std::lock_guard<std::mutex> guard(call.lock);
  if (!call.active) {
    call.silent.clear();
    return kPrintServerPatienceMs;
  }
  if (!call.silent.empty()) return 0;
  // With a patience of 10000 and 4000 spent, the next request may wait 6000. An overspent call
  // gives 0, not a negative wait.
  return int(std::max<long long>(call.patienceMs - call.spentMs, 0));
}

void NoteRequestTime(long long ms) {
  ServerCall& call = server_call();
  std::lock_guard<std::mutex> guard(call.lock);
  if (call.active) call.spentMs += std::max<long long>(ms, 0);
}

void NoteNotAnswering(const std::string& server) {
  ServerCall& call = server_call();
  std::lock_guard<std::mutex> guard(call.lock);
  // An empty `silent` means that nobody was noted, so a server without a name is kept as "?".
  if (call.silent.empty()) call.silent = server.empty() ? "?" : server;
}

std::string NotAnsweringServer() {
  ServerCall& call = server_call();
  std::lock_guard<std::mutex> guard(call.lock);
  return call.silent;
}

}  // namespace detail

void SetPortFromDeviceUri(const std::string& uri, PrinterInfo& info) {
  info.port = uri;
  info.share.clear();
  info.server.clear();
  static const char* const kSchemes[] = {"ipp://", "ipps://", "http://", "https://", "smb://"};
  for (const char* scheme : kSchemes) {
    const std::string prefix = scheme;
    if (uri.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = uri.substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string host = rest.substr(0, slash);
    // The user part goes before the port is cut off, since it may hold a colon of its own.
    if (host.find('@') != std::string::npos) host = host.substr(host.rfind('@') + 1);
    if (host.front() != '[') host = host.substr(0, host.find(':'));
    std::string path = rest.substr(slash + 1);
    path = path.substr(0, path.find_first_of("?#"));
    while (!path.empty() && path.back() == '/') path.pop_back();
    // For a path without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is
    // the queue.
    const std::string queue = path.substr(path.rfind('/') + 1);
    if (host.empty() || queue.empty()) return;
    info.server = "\\\\" + host;
    info.share = queue;
    info.port = info.server + "\\" + queue;
    return;
  }
}

std::optional<PrinterInfo> PrinterSystem::Find(const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (PrinterInfo& p : Installed())
    if (EqualNoCase(p.name, name)) return std::move(p);
  return std::nullopt;
}

std::string PrinterSystem::DefaultPrinter() {
  return defaultOverride_.empty() ? SystemDefault() : defaultOverride_;
}

// 0 means that no override is set, which is why setting 0 erases the entry.
int16_t PrinterSystem::Source(const std::string& printer) const {
  const auto it = sourceOverrides_.find(Lower(printer));
  return it == sourceOverrides_.end() ? int16_t(0) : it->second;
}

void PrinterSystem::SetSourceOverride(const std::string& printer, int16_t source) {
  if (source == 0)
    sourceOverrides_.erase(Lower(printer));
  else
    sourceOverrides_[Lower(printer)] = source;
}

// Papers() and Trays() may each ask the print server, so they are called only when the ticket
// gives a paper size or a source applies.
PrintOptions PrinterSystem::Options(const std::string& printer, const PrintTicket& t) {
  PrintOptions o;
  o.emplace_back("copies", std::to_string(std::max<int>(t.copies, 1)));
  o.emplace_back("multiple-document-handling", t.collate ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies");
  o.emplace_back("sides", t.duplex == 2   ? "two-sided-short-edge"
                          : t.duplex == 3 ? "two-sided-long-edge"
                                          : "one-sided");
  o.emplace_back("orientation-requested", t.landscape ? "4" : "3");
  if (t.paperWidth > 0 && t.paperHeight > 0)
    o.emplace_back("media", MediaFor(Papers(printer), t.paperWidth, t.paperHeight));
  // The ticket's own source wins over the override set for the printer.
  const int16_t source = t.source != 0 ? t.source : Source(printer);
  if (source != 0) {
    const std::vector<PrinterTray> trays = Trays(printer);
    std::string tray;
    // Codes from 256 count through the printer's trays: 257 is trays[1]. One past the last tray
    // finds no standard keyword either, so no tray is sent.
    if (source >= 256 && size_t(source - 256) < trays.size()) {
      tray = trays[size_t(source - 256)].keyword;
    } else if (const char* standard = StandardTray(source)) {
      // A standard keyword is sent only if the printer lists it.
      for (const PrinterTray& candidate : trays)
        if (candidate.keyword == standard) tray = standard;
    }
    if (!tray.empty()) o.emplace_back("media-source", tray);
  }
  // Negative values are quality grades: -4 gives "5", -3 gives "4", the others "3". Positive ones
  // are a resolution, 600 giving "600dpi"; 0 sends neither.
  if (t.quality < 0)
    o.emplace_back("print-quality", t.quality == -4 ? "5" : t.quality == -3 ? "4" : "3");
  else if (t.quality > 0)
    o.emplace_back("printer-resolution", std::to_string(t.quality) + "dpi");
  if (t.scale > 0 && t.scale != 100) o.emplace_back("scaling", std::to_string(t.scale));
  // A last page before the first prints the first alone: 3 and 0 give "3-3".
  if (t.firstPage > 0)
    o.emplace_back("page-ranges", std::to_string(t.firstPage) + "-" +
                                      std::to_string(std::max(t.lastPage, t.firstPage)));
  return o;
}

int PrinterSystem::Print(const std::string& printer, const std::string& pdfPath,
                         const std::string& title, const PrintTicket& ticket, std::string& error) {
  // Cleared before any return, so LastJobUnanswered() speaks of this thread's latest Print() and
  // not of an earlier one.
  t_jobUnanswered = false;
  const std::string target = printer.empty() ? DefaultPrinter() : printer;
  if (target.empty()) {
    error = "no printer";
    return 0;
  }
  // Options() runs before Submit(), so within one call its requests use up patience that the job's
  // request then lacks.
  return Submit(target, pdfPath, title, Options(target, ticket), error);
}

bool PrinterSystem::LastJobUnanswered() { return t_jobUnanswered; }

void PrinterSystem::NoteJobUnanswered() { t_jobUnanswered = true; }

// The reference holds only as long as the system does: after SetPrinterSystem() it lives on only
// in the returned pointer.
PrinterSystem& Printers() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_system) g_system = MakeCupsPrinterSystem();
  return *g_system;
}

// The caller owns the system handed back. After a null `system`, the next Printers() makes a new
// CUPS one.
std::unique_ptr<PrinterSystem> SetPrinterSystem(std::unique_ptr<PrinterSystem> system) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::unique_ptr<PrinterSystem> before = std::move(g_system);
  g_system = std::move(system);
  return before;
}

}  // namespace comrt
