// The printer system over libcups: the queues of the CUPS server that
// libcups finds, their media and trays from the server's printer
// attributes, and jobs sent with cupsPrintFile2.
//
// Every request goes over a connection of its own whose waits are bounded
// by the patience of the call (PrintServerCall): libcups's own connection
// waits a minute on each read from a server that took the connection and
// never answers.
//
// libcups is loaded at the first call that talks to the server, not linked:
// it and what it pulls in (TLS, Kerberos, service discovery) would cost
// every process of the runtime megabytes that only printing needs. Its
// header still gives the types and the functions' signatures.
#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "comrt/dynamic_library.hpp"
#include "printers/cups_library.hpp"

namespace comrt {
namespace {

constexpr const char* kCupsLibrary = "libcups.so.2";

#define COMRT_CUPS_FUNCTIONS(X) \
  X(cupsAddOption)              \
  X(cupsCopyDestInfo)           \
  X(cupsEncryption)             \
  X(cupsFindDestSupported)      \
  X(cupsFreeDestInfo)           \
  X(cupsFreeDests)              \
  X(cupsFreeOptions)            \
  X(cupsGetDestMediaByIndex)    \
  X(cupsGetDestMediaCount)      \
  X(cupsGetDests2)              \
  X(cupsGetNamedDest)           \
  X(cupsGetOption)              \
  X(cupsLastErrorString)        \
  X(cupsLocalizeDestMedia)      \
  X(cupsLocalizeDestValue)      \
  X(cupsPrintFile2)             \
  X(cupsServer)                 \
  X(cupsSetServer)              \
  X(httpAddrFreeList)           \
  X(httpAddrGetList)            \
  X(httpAddrLength)             \
  X(httpClose)                  \
  X(httpConnect2)               \
  X(httpSetTimeout)             \
  X(ippGetCount)                \
  X(ippGetString)               \
  X(ippPort)

// The functions of the loaded library, called as the library's own are
// named. All are set, or none and `error` says why.
struct CupsLibrary {
#define COMRT_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  COMRT_CUPS_FUNCTIONS(COMRT_CUPS_POINTER)
#undef COMRT_CUPS_POINTER
  std::string error;
};

CupsLibrary LoadCupsLibrary(const char* name) {
  CupsLibrary cups;
  comrt::DynamicLibrary library(name);
  const auto fail = [&cups, &library, name] {
    const std::string& why = library.Error();
    cups = CupsLibrary();
    cups.error = std::string("the print server's library ") + name +
                 " could not be loaded: " + (why.empty() ? "for no reason given" : why);
    return cups;
  };
  if (!library.Loaded()) return fail();
#define COMRT_CUPS_RESOLVE(function) \
  if (!library.Resolve(cups.function, #function)) return fail();
  COMRT_CUPS_FUNCTIONS(COMRT_CUPS_RESOLVE)
#undef COMRT_CUPS_RESOLVE
  // Never unloaded: the functions are called for the rest of the process.
  library.Keep();
  return cups;
}

// The print server as people name it: the socket's path, else host:port.
std::string ServerName(const CupsLibrary& cups) {
  const std::string server = cups.cupsServer() ? cups.cupsServer() : "";
  if (server.empty() || server[0] == '/') return server;
  return server + ":" + std::to_string(cups.ippPort());
}

// A connection to the print server for one request, each of its waits
// bounded by what the call's requests have left of its patience; a wait
// that runs out fails the request, and the server is noted as not
// answering.
// Null (and nothing asked) when no print server may be used, when the call
// has no patience left, or when the server cannot be reached.
class Connection {
 public:
  explicit Connection(const CupsLibrary& cups) : cups_(cups) {
    if (PrintServerIsUnused()) return;
    patience_ = detail::RequestPatienceMs();
    if (patience_ <= 0) {
      detail::NoteNotAnswering(ServerName(cups_));
      return;
    }
    start_ = std::chrono::steady_clock::now();
    const char* server = cups_.cupsServer();
    if (!server || !*server) return;
    http_ = cups_.httpConnect2(server, cups_.ippPort(), nullptr, AF_UNSPEC, cups_.cupsEncryption(),
                               1, patience_, nullptr);
    if (!http_) {
      // A connect that took the whole patience found nobody answering.
      if (Spent() >= patience_) detail::NoteNotAnswering(ServerName(cups_));
      detail::NoteRequestTime(Spent());
      return;
    }
    // libcups waits a second of its own before it reads an answer, and
    // once more when it sends the request again after a timeout: the
    // bounded waits leave room for those.
    constexpr int kOwnWaitsMs = 2000;
    const int wait =
        patience_ > kOwnWaitsMs + 500 ? patience_ - kOwnWaitsMs : std::min(patience_, 500);
    cups_.httpSetTimeout(http_, wait / 1000.0, &GiveUp, this);
  }
  ~Connection() {
    if (!http_) return;
    cups_.httpClose(http_);
    if (!server_.empty()) cups_.cupsSetServer(server_.c_str());
    if (gaveUp_) detail::NoteNotAnswering(ServerName(cups_));
    detail::NoteRequestTime(Spent());
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }
  // Whether a wait of this connection ran out: the server took the
  // connection and a request, and left it unanswered.
  bool GaveUp() const { return gaveUp_; }

 private:
  long long Spent() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }
  // A wait ran out: the request fails, and so does at once every further
  // wait of the connection (libcups sends a request again after a timeout).
  // Once a request went unanswered, libcups may look for the queue again
  // on a connection of its own (cupsGetNamedDest, inside cupsPrintFile2,
  // enumerates the destinations when its request on this connection
  // failed), which waits a minute a request and knows no patience: until
  // this connection ends, the thread's server is one that cannot be
  // reached, so such a connection fails at once. The server is this
  // thread's own setting in libcups, given back in the destructor.
  static int GiveUp(http_t* http, void* context) {
    auto* self = static_cast<Connection*>(context);
    if (!self->gaveUp_) {
      try {
        const char* server = self->cups_.cupsServer();
        std::string kept = server && *server ? server : "";
        if (!kept.empty() && kept[0] != '/') kept += ":" + std::to_string(self->cups_.ippPort());
        if (!kept.empty()) {
          self->server_ = std::move(kept);
          self->cups_.cupsSetServer(kUnreachableServer);
        }
      } catch (...) {
        // Without memory for the name the server stays as it is: libcups's
        // own connection then waits as long as it waits.
      }
    }
    self->gaveUp_ = true;
    self->cups_.httpSetTimeout(http, 0.001, &GiveUp, self);
    return 0;
  }
  // A socket path that can never exist (its folder is a device): a
  // connect to it fails at once.
  static constexpr const char* kUnreachableServer = "/dev/null/unanswered";

  const CupsLibrary& cups_;
  http_t* http_ = nullptr;
  int patience_ = 0;
  bool gaveUp_ = false;
  // The thread's server while it is turned away (see GiveUp), else empty.
  std::string server_;
  std::chrono::steady_clock::time_point start_;
};

// The destinations of one cupsGetDests2 call, freed with it.
class Dests {
 public:
  explicit Dests(const CupsLibrary& cups) : cups_(cups) {
    const Connection connection(cups_);
    if (connection.get()) count_ = cups_.cupsGetDests2(connection.get(), &dests_);
  }
  ~Dests() { cups_.cupsFreeDests(count_, dests_); }
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;
  cups_dest_t* begin() const { return dests_; }
  cups_dest_t* end() const { return dests_ + count_; }

 private:
  const CupsLibrary& cups_;
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

// One queue's destination and its server attributes, freed with it.
class DestInfo {
 public:
  DestInfo(const CupsLibrary& cups, const std::string& printer) : cups_(cups), connection_(cups) {
    if (!connection_.get()) return;
    dest_ = cups.cupsGetNamedDest(connection_.get(), printer.c_str(), nullptr);
    if (dest_) info_ = cups_.cupsCopyDestInfo(connection_.get(), dest_);
  }
  ~DestInfo() {
    cups_.cupsFreeDestInfo(info_);
    cups_.cupsFreeDests(dest_ ? 1 : 0, dest_);
  }
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;
  http_t* http() const { return connection_.get(); }
  cups_dest_t* dest() const { return dest_; }
  cups_dinfo_t* info() const { return info_; }
  explicit operator bool() const { return dest_ && info_; }

 private:
  const CupsLibrary& cups_;
  const Connection connection_;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
};

// The error of one connect to the address within the connect timeout; 0
// when it succeeds.
int ConnectError(const CupsLibrary& cups, const http_addr_t& address) {
  constexpr int kConnectTimeoutMs = 3000;
  const int fd = ::socket(address.addr.sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (::connect(fd, &address.addr, socklen_t(cups.httpAddrLength(&address))) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      const int ready = ::poll(&wait, 1, kConnectTimeoutMs);
      socklen_t size = sizeof error;
      if (ready == 0)
        error = ETIMEDOUT;
      else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    }
  }
  ::close(fd);
  return error;
}

// Whether libcups talks to a print server on another computer: then every
// queue is a network printer of that server, whatever its device there.
bool RemoteServer(const CupsLibrary& cups) {
  const char* server = cups.cupsServer();
  if (!server || !*server || server[0] == '/') return false;
  std::string host = server;
  if (host[0] == '[')
    host = host.substr(1, host.find(']') - 1);
  else
    host = host.substr(0, host.find(':'));
  return host != "localhost" && host != "::1" && host.rfind("127.", 0) != 0;
}

// One queue as the printer layer tells it.
PrinterInfo InfoOf(const CupsLibrary& cups, const cups_dest_t& dest) {
  const auto option = [&cups, &dest](const char* name) {
    const char* value = cups.cupsGetOption(name, dest.num_options, dest.options);
    return std::string(value ? value : "");
  };
  PrinterInfo p;
  p.name = dest.name;
  p.driver = option("printer-make-and-model");
  const std::string device = option("device-uri");
  SetPortFromDeviceUri(
      device.empty() || RemoteServer(cups) ? option("printer-uri-supported") : device, p);
  if (p.server.empty() && option("printer-is-shared") == "true") p.share = p.name;
  p.stopped = option("printer-state") == std::to_string(IPP_PSTATE_STOPPED);
  p.accepting = option("printer-is-accepting-jobs") != "false";
  return p;
}

class CupsPrinterSystem final : public PrinterSystem {
 public:
  explicit CupsPrinterSystem(const char* library) : library_(library) {}

  std::vector<PrinterInfo> Installed() override {
    std::vector<PrinterInfo> printers;
    const CupsLibrary* cups = Cups();
    if (!cups) return printers;
    for (const cups_dest_t& dest : Dests(*cups))
      if (!dest.instance) printers.push_back(InfoOf(*cups, dest));
    return printers;
  }

  std::optional<PrinterInfo> State(const std::string& name) override {
    const CupsLibrary* cups = Cups();
    if (!cups) return std::nullopt;
    const Connection connection(*cups);
    if (!connection.get()) return std::nullopt;
    cups_dest_t* dest = cups->cupsGetNamedDest(connection.get(), name.c_str(), nullptr);
    if (!dest) return std::nullopt;
    PrinterInfo info = InfoOf(*cups, *dest);
    cups->cupsFreeDests(1, dest);
    return info;
  }

  std::string WhyUnreachable() override {
    const ServerFault fault = Unreachable();
    switch (fault.kind) {
      case ServerFault::Kind::kNone:
        return {};
      case ServerFault::Kind::kNoLibrary:
        return loaded_.error;
      case ServerFault::Kind::kNoServerNamed:
        return "no print server is named";
      case ServerFault::Kind::kUnknownHost: {
        const char* said = Cups()->cupsLastErrorString();
        return fault.server + ": " + (said && *said ? said : "the address cannot be found");
      }
      case ServerFault::Kind::kConnect:
        return fault.server + ": " + std::strerror(fault.error);
    }
    return {};
  }

  // Connects to the server as libcups would, to tell why it cannot: libcups
  // keeps only the error of the close after a failed connect.
  ServerFault Unreachable() override {
    const CupsLibrary* cups = Cups();
    if (!cups) return {ServerFault::Kind::kNoLibrary, library_, 0};
    if (PrintServerIsUnused()) return {};
    const std::string server = cups->cupsServer() ? cups->cupsServer() : "";
    if (server.empty()) return {ServerFault::Kind::kNoServerNamed, "", 0};
    const std::string port = std::to_string(cups->ippPort());
    const std::string where = server[0] == '/' ? server : server + ":" + port;
    http_addrlist_t* list = cups->httpAddrGetList(server.c_str(), AF_UNSPEC, port.c_str());
    if (!list) return {ServerFault::Kind::kUnknownHost, where, 0};
    int error = EHOSTUNREACH;
    for (http_addrlist_t* a = list; a && error != 0; a = a->next)
      error = ConnectError(*cups, a->addr);
    cups->httpAddrFreeList(list);
    if (error == 0) return {};
    return {ServerFault::Kind::kConnect, where, error};
  }

  std::string SystemDefault() override {
    const CupsLibrary* cups = Cups();
    if (!cups) return "";
    for (const cups_dest_t& dest : Dests(*cups))
      if (dest.is_default && !dest.instance) return dest.name;
    return "";
  }

  std::vector<PrinterPaper> Papers(const std::string& printer) override {
    std::vector<PrinterPaper> papers;
    const CupsLibrary* cups = Cups();
    if (!cups) return papers;
    DestInfo d(*cups, printer);
    if (!d) return papers;
    const int count = cups->cupsGetDestMediaCount(d.http(), d.dest(), d.info(), 0);
    for (int i = 0; i < count; ++i) {
      cups_size_t size;
      if (!cups->cupsGetDestMediaByIndex(d.http(), d.dest(), d.info(), i, 0, &size)) continue;
      // A borderless variant is the same paper once more.
      bool known = false;
      for (const PrinterPaper& p : papers)
        known = known || (p.width == size.width && p.length == size.length);
      if (known) continue;
      const char* label = cups->cupsLocalizeDestMedia(d.http(), d.dest(), d.info(), 0, &size);
      papers.push_back({size.media, label ? label : size.media, size.width, size.length});
    }
    return papers;
  }

  std::vector<PrinterTray> Trays(const std::string& printer) override {
    std::vector<PrinterTray> trays;
    const CupsLibrary* cups = Cups();
    if (!cups) return trays;
    DestInfo d(*cups, printer);
    if (!d) return trays;
    ipp_attribute_t* attr =
        cups->cupsFindDestSupported(d.http(), d.dest(), d.info(), CUPS_MEDIA_SOURCE);
    for (int i = 0; attr && i < cups->ippGetCount(attr); ++i) {
      const char* keyword = cups->ippGetString(attr, i, nullptr);
      if (!keyword) continue;
      const char* label =
          cups->cupsLocalizeDestValue(d.http(), d.dest(), d.info(), CUPS_MEDIA_SOURCE, keyword);
      trays.push_back({keyword, label ? label : keyword});
    }
    return trays;
  }

  std::string NotAnswering() override { return detail::NotAnsweringServer(); }

  int Submit(const std::string& printer, const std::string& pdfPath, const std::string& title,
             const PrintOptions& options, std::string& error) override {
    const CupsLibrary* cups = Cups();
    if (!cups) {
      error = loaded_.error;
      return 0;
    }
    cups_option_t* list = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
      count = cups->cupsAddOption(name.c_str(), value.c_str(), count, &list);
    count = cups->cupsAddOption("document-format", "application/pdf", count, &list);
    int job = 0;
    {
      const Connection connection(*cups);
      if (connection.get())
        job = cups->cupsPrintFile2(connection.get(), printer.c_str(), pdfPath.c_str(),
                                   title.c_str(), count, list);
      else if (PrintServerIsUnused())
        error = "no print server may be used";
      else
        error = "the print server cannot be reached";
      if (connection.get() && job == 0) {
        const char* said = cups->cupsLastErrorString();
        error = said ? said : "the job was refused";
        // The job's request went out and no answer came: the server may
        // print it once it answers again, so it is not "not printed".
        if (connection.GaveUp()) NoteJobUnanswered();
      }
    }
    cups->cupsFreeOptions(count, list);
    if (job == 0) {
      const std::string silent = detail::NotAnsweringServer();
      if (!silent.empty()) error = silent + " does not answer";
    }
    return job;
  }

 private:
  // The library, loaded at the first call that needs it; null when it
  // cannot be (loaded_.error says why).
  const CupsLibrary* Cups() {
    std::call_once(once_, [this] { loaded_ = LoadCupsLibrary(library_); });
    return loaded_.error.empty() ? &loaded_ : nullptr;
  }

  const char* library_;
  std::once_flag once_;
  CupsLibrary loaded_;
};

}  // namespace

std::unique_ptr<PrinterSystem> MakeCupsPrinterSystem(const char* library) {
  return std::make_unique<CupsPrinterSystem>(library);
}

std::unique_ptr<PrinterSystem> MakeCupsPrinterSystem() {
  return MakeCupsPrinterSystem(kCupsLibrary);
}

}  // namespace comrt
