// The printer service of the platform: what the system's print spooler
// offers a program (the installed printers with driver, port and share,
// the default printer, the paper sizes and trays of a printer, sending a
// document to a printer), over CUPS.
//
// One printer system serves the whole process: `Printers()` answers the
// installed one, CUPS unless a program (a test) installs another with
// `SetPrinterSystem`.
//
// The spooler's default printer and a printer's stored tray are never
// changed: `SetDefaultOverride` and `SetSourceOverride` are switches inside
// this process, which `DefaultPrinter()` and every print job honour, and
// which end with the process.
#ifndef COMRT_PRINTERS_HPP
#define COMRT_PRINTERS_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comrt/types.h"

namespace comrt {

// One installed printer, in the terms of a spooler's printer information:
// a network printer's port reads "\\server\queue", with the share "queue"
// and the server "\\server"; a local printer has no server, and a share
// only when it is shared.
struct PrinterInfo {
  std::string name;
  std::string driver;  // make and model
  std::string port;
  std::string share;
  std::string server;
  // A stopped printer keeps its jobs without printing them; one that does
  // not accept jobs refuses new ones.
  bool stopped = false;
  bool accepting = true;
};

// A paper size a printer offers: its media name ("iso_a4_210x297mm"), a
// label for people, and its portrait size in hundredths of a millimetre.
struct PrinterPaper {
  std::string name;
  std::string label;
  int32_t width = 0;
  int32_t length = 0;
};

// A tray (input slot) a printer offers: its keyword ("tray-1") and a label.
struct PrinterTray {
  std::string keyword;
  std::string label;
};

// What one print job asks of the printer. Sizes are in twips (1/1440
// inch); the codes are those of a printer settings record: duplex 1 one
// side, 2 both sides bound at the short edge, 3 at the long edge; source a
// paper-bin code (0 the printer's own choice, 256 + i the printer's i-th
// tray); quality negative for draft (-1) to high (-4), positive in dots per
// inch; pages 0 to 0 for all.
struct PrintTicket {
  int16_t copies = 1;
  bool collate = false;
  int32_t duplex = 1;
  int32_t paperWidth = 0;  // portrait; 0 leaves the printer's paper
  int32_t paperHeight = 0;
  bool landscape = false;
  int16_t source = 0;
  int32_t quality = 0;
  int16_t scale = 100;
  int32_t firstPage = 0;
  int32_t lastPage = 0;
};

using PrintOptions = std::vector<std::pair<std::string, std::string>>;

// Why the spooler does not answer, for a program to word in its own
// language: its library is not there, no server is named, the server's
// name cannot be found, or the connect to it failed with an errno
// (ECONNREFUSED, ETIMEDOUT, ...). `server` is what could not be reached:
// "host:port", the local socket, or the library's file name.
struct ServerFault {
  enum class Kind { kNone, kNoLibrary, kNoServerNamed, kUnknownHost, kConnect };
  Kind kind = Kind::kNone;
  std::string server;
  int error = 0;
};

// "ipp://srv:631/printers/q1" (ipps, http, https, smb alike) as the port
// "\\srv\q1" with share "q1" and server "\\srv"; any other device address
// stays the port as it is, with no share and no server.
COMRT_CXX_API void SetPortFromDeviceUri(const std::string& uri, PrinterInfo& info);

class COMRT_CXX_API PrinterSystem {
 public:
  virtual ~PrinterSystem() = default;

  // The installed printers, in the spooler's order.
  virtual std::vector<PrinterInfo> Installed() = 0;
  // Why the spooler does not answer at all (a print server that is not
  // running or not reachable has no printers to tell): the server that
  // could not be reached and what the system said; empty when it answers.
  virtual std::string WhyUnreachable() { return {}; }
  // The same for a program to word (kind kNone when it answers).
  virtual ServerFault Unreachable() { return {}; }
  // One printer as the spooler tells it now, asked of it for this printer
  // alone: there (a value, with its name as the spooler spells it),
  // stopped, accepting jobs. Names match ignoring case.
  virtual std::optional<PrinterInfo> State(const std::string& name) { return Find(name); }
  // The print server that took a request and gave no answer within the
  // patience (PrintServerCall) of the current call, or of the last request
  // made outside a call; empty when every request was answered.
  virtual std::string NotAnswering() { return {}; }
  // The spooler's default printer; empty when there is none.
  virtual std::string SystemDefault() = 0;
  virtual std::vector<PrinterPaper> Papers(const std::string& printer) = 0;
  // Empty when the printer names no trays.
  virtual std::vector<PrinterTray> Trays(const std::string& printer) = 0;
  // Sends a PDF document as one job; answers the job's number, 0 on failure
  // with the reason in `error`.
  virtual int Submit(const std::string& printer, const std::string& pdfPath,
                     const std::string& title, const PrintOptions& options, std::string& error) = 0;

  // A printer by name; names match ignoring case, as spoolers match them.
  std::optional<PrinterInfo> Find(const std::string& name);
  bool Exists(const std::string& name) { return Find(name).has_value(); }

  // The default printer of this process: the override, else the spooler's.
  std::string DefaultPrinter();
  // Empty ends the override.
  void SetDefaultOverride(const std::string& name) { defaultOverride_ = name; }

  // The paper source a printer takes when a job names none: the override of
  // this process, else 0 (the printer's own). Setting 0 ends the override.
  int16_t Source(const std::string& printer) const;
  void SetSourceOverride(const std::string& printer, int16_t source);

  // The explicit options of a job for this printer: copies, collate, sides,
  // orientation and media always; the tray (the ticket's source, else the
  // printer's override), quality, scaling and page range when set.
  PrintOptions Options(const std::string& printer, const PrintTicket& ticket);

  // Sends a PDF with the ticket's options to the printer (empty: the
  // default printer of this process).
  int Print(const std::string& printer, const std::string& pdfPath, const std::string& title,
            const PrintTicket& ticket, std::string& error);
  // Whether the last Print of this thread failed with its job taken by the
  // print server without an answer: a request of the job reached the
  // server, which then stayed silent, so the job may still print once it
  // answers again. Any other failure of Print was a job refused or never
  // sent.
  static bool LastJobUnanswered();
  // For a Submit: the job's request reached the print server and got no
  // answer.
  static void NoteJobUnanswered();

 private:
  std::string defaultOverride_;
  std::map<std::string, int16_t> sourceOverrides_;  // by lower-case name
};

// How long the print server may take, when no call says otherwise.
inline constexpr int kPrintServerPatienceMs = 10000;

// One call's time with the print server. While it lives, the requests to
// the print server take at most the patience together (the time between
// them, a person's in a dialog or preview, does not count), and once one
// went unanswered (NotAnswering) the call's further requests fail at once,
// as with no print server: a server that takes the connection and never
// answers costs a call the patience once, not once per request.
// Outside a call, each request waits at most kPrintServerPatienceMs. Calls
// do not nest: an inner one leaves the outer one's in force.
class COMRT_CXX_API PrintServerCall {
 public:
  explicit PrintServerCall(int patienceMs = kPrintServerPatienceMs);
  ~PrintServerCall();
  PrintServerCall(const PrintServerCall&) = delete;
  PrintServerCall& operator=(const PrintServerCall&) = delete;

 private:
  bool outer_;
};

// While one lives on a thread, nothing is asked of the print server on that
// thread: a print that sends nothing to paper needs none. The spooler has
// no printers for it then, no default printer, papers or trays, and refuses
// its jobs; other threads, printing on paper meanwhile, are not touched.
class COMRT_CXX_API PrintServerUnused {
 public:
  PrintServerUnused();
  ~PrintServerUnused();
  PrintServerUnused(const PrintServerUnused&) = delete;
  PrintServerUnused& operator=(const PrintServerUnused&) = delete;
};
// Whether a PrintServerUnused lives on the calling thread.
COMRT_CXX_API bool PrintServerIsUnused();

// The printer system of the process.
COMRT_CXX_API PrinterSystem& Printers();
// Installs a printer system (null: back to CUPS) and answers the one before.
COMRT_CXX_API std::unique_ptr<PrinterSystem> SetPrinterSystem(
    std::unique_ptr<PrinterSystem> system);
// The spooler: the CUPS server that libcups finds (CUPS_SERVER, the
// client configuration, else the local one).
COMRT_CXX_API std::unique_ptr<PrinterSystem> MakeCupsPrinterSystem();

}  // namespace comrt

#endif
