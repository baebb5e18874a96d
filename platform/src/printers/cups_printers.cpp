// The printer system over libcups: the queues of the CUPS server that
// libcups finds, their media and trays from the server's printer
// attributes, and jobs sent with cupsPrintFile2.
#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "comrt/printers.hpp"

namespace comrt {
namespace {

// The destinations of one cupsGetDests2 call, freed with it.
class Dests {
 public:
  Dests() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
  ~Dests() { cupsFreeDests(count_, dests_); }
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;
  cups_dest_t* begin() const { return dests_; }
  cups_dest_t* end() const { return dests_ + count_; }

 private:
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

std::string Option(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

// One queue's destination and its server attributes, freed with it.
class DestInfo {
 public:
  explicit DestInfo(const std::string& printer)
      : dest_(cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr)) {
    if (dest_) info_ = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest_);
  }
  ~DestInfo() {
    cupsFreeDestInfo(info_);
    cupsFreeDests(dest_ ? 1 : 0, dest_);
  }
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;
  cups_dest_t* dest() const { return dest_; }
  cups_dinfo_t* info() const { return info_; }
  explicit operator bool() const { return dest_ && info_; }

 private:
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
};

// The error of one connect to the address within the connect timeout; 0
// when it succeeds.
int ConnectError(const http_addr_t& address) {
  constexpr int kConnectTimeoutMs = 3000;
  const int fd = ::socket(address.addr.sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (::connect(fd, &address.addr, socklen_t(httpAddrLength(&address))) != 0) {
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
bool RemoteServer() {
  const char* server = cupsServer();
  if (!server || !*server || server[0] == '/') return false;
  std::string host = server;
  if (host[0] == '[')
    host = host.substr(1, host.find(']') - 1);
  else
    host = host.substr(0, host.find(':'));
  return host != "localhost" && host != "::1" && host.rfind("127.", 0) != 0;
}

class CupsPrinterSystem final : public PrinterSystem {
 public:
  std::vector<PrinterInfo> Installed() override {
    std::vector<PrinterInfo> printers;
    for (const cups_dest_t& dest : Dests()) {
      if (dest.instance) continue;
      PrinterInfo p;
      p.name = dest.name;
      p.driver = Option(dest, "printer-make-and-model");
      const std::string device = Option(dest, "device-uri");
      SetPortFromDeviceUri(
          device.empty() || RemoteServer() ? Option(dest, "printer-uri-supported") : device, p);
      if (p.server.empty() && Option(dest, "printer-is-shared") == "true") p.share = p.name;
      p.stopped = Option(dest, "printer-state") == std::to_string(IPP_PSTATE_STOPPED);
      p.accepting = Option(dest, "printer-is-accepting-jobs") != "false";
      printers.push_back(std::move(p));
    }
    return printers;
  }

  // Connects to the server as libcups would, to tell why it cannot: libcups
  // keeps only the error of the close after a failed connect.
  std::string WhyUnreachable() override {
    const std::string server = cupsServer() ? cupsServer() : "";
    if (server.empty()) return "no print server is named";
    const std::string port = std::to_string(ippPort());
    const std::string where = server[0] == '/' ? server : server + ":" + port;
    http_addrlist_t* list = httpAddrGetList(server.c_str(), AF_UNSPEC, port.c_str());
    if (!list) {
      const char* said = cupsLastErrorString();
      return where + ": " + (said && *said ? said : "the address cannot be found");
    }
    int error = EHOSTUNREACH;
    for (http_addrlist_t* a = list; a && error != 0; a = a->next) error = ConnectError(a->addr);
    httpAddrFreeList(list);
    return error == 0 ? std::string() : where + ": " + std::strerror(error);
  }

  std::string SystemDefault() override {
    for (const cups_dest_t& dest : Dests())
      if (dest.is_default && !dest.instance) return dest.name;
    return "";
  }

  std::vector<PrinterPaper> Papers(const std::string& printer) override {
    std::vector<PrinterPaper> papers;
    DestInfo d(printer);
    if (!d) return papers;
    const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, d.dest(), d.info(), 0);
    for (int i = 0; i < count; ++i) {
      cups_size_t size;
      if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, d.dest(), d.info(), i, 0, &size)) continue;
      // A borderless variant is the same paper once more.
      bool known = false;
      for (const PrinterPaper& p : papers)
        known = known || (p.width == size.width && p.length == size.length);
      if (known) continue;
      const char* label = cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, d.dest(), d.info(), 0, &size);
      papers.push_back({size.media, label ? label : size.media, size.width, size.length});
    }
    return papers;
  }

  std::vector<PrinterTray> Trays(const std::string& printer) override {
    std::vector<PrinterTray> trays;
    DestInfo d(printer);
    if (!d) return trays;
    ipp_attribute_t* attr =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_SOURCE);
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
      const char* keyword = ippGetString(attr, i, nullptr);
      if (!keyword) continue;
      const char* label =
          cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_SOURCE, keyword);
      trays.push_back({keyword, label ? label : keyword});
    }
    return trays;
  }

  int Submit(const std::string& printer, const std::string& pdfPath, const std::string& title,
             const PrintOptions& options, std::string& error) override {
    cups_option_t* list = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
      count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    count = cupsAddOption("document-format", "application/pdf", count, &list);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), pdfPath.c_str(),
                                   title.c_str(), count, list);
    cupsFreeOptions(count, list);
    if (job == 0) error = cupsLastErrorString() ? cupsLastErrorString() : "the job was refused";
    return job;
  }
};

}  // namespace

std::unique_ptr<PrinterSystem> MakeCupsPrinterSystem() {
  return std::make_unique<CupsPrinterSystem>();
}

}  // namespace comrt
