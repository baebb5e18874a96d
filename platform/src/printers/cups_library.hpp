// The printer system over a print server library of a given name: the
// process's own is over libcups.so.2; a test hands another name to see
// what the printers do when that library cannot be loaded.
#ifndef COMRT_PRINTERS_CUPS_LIBRARY_HPP
#define COMRT_PRINTERS_CUPS_LIBRARY_HPP

#include <memory>
#include <string>

#include "comrt/printers.hpp"

namespace comrt {

// The library is loaded (and never unloaded) at the first call that talks
// to the print server, not here. When it, or one of its functions, is
// missing, every such call fails as with no print server reachable, and
// WhyUnreachable() says that the library could not be loaded and why.
COMRT_CXX_API std::unique_ptr<PrinterSystem> MakeCupsPrinterSystem(const char* library);

namespace detail {

// How long the next request to the print server may wait, in
// milliseconds: what the current call's requests have left of its
// patience, 0 once a
// request of the call went unanswered; outside a call the patience of one
// request (and what an earlier request noted is forgotten).
int RequestPatienceMs();
// Adds the time a request took to the current call's.
void NoteRequestTime(long long ms);
// Notes that the server took a request and did not answer it in time.
void NoteNotAnswering(const std::string& server);
// The server noted, or empty.
std::string NotAnsweringServer();

}  // namespace detail

}  // namespace comrt

#endif
