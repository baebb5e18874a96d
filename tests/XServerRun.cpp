// Runs an X server of a test's own for a test script, as XServer does for
// a test program: prints its display (":N") on a line once a client has
// been let in or turned away there, and stops it on SIGTERM, SIGINT or
// SIGHUP, or when the script that started it ends.
// Usage: x_server lets-in|refuses FOLDER   (FOLDER takes its cookie and log)
// Exits 1, saying why, when no server could be started or the server ends
// by itself.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "tests/XServer.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "lets-in") != 0 && std::strcmp(argv[1], "refuses") != 0)) {
    std::fprintf(stderr, "usage: x_server lets-in|refuses FOLDER\n");
    return 2;
  }
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) return 1;
  // The stop signals and the server's end are taken in turn below.
  sigset_t awaited;
  ::sigemptyset(&awaited);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::sigaddset(&awaited, signal);
  ::sigprocmask(SIG_BLOCK, &awaited, nullptr);
  XServer server(
      std::strcmp(argv[1], "lets-in") == 0 ? XServer::Kind::kLetsIn : XServer::Kind::kRefuses,
      argv[2]);
  if (server.Display().empty()) {
    std::fprintf(stderr, "x_server: %s\n", server.Failure().c_str());
    return 1;
  }
  std::printf("%s\n", server.Display().c_str());
  std::fflush(stdout);
  for (;;) {
    const timespec second{1, 0};
    const int signal = ::sigtimedwait(&awaited, nullptr, &second);
    if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) return 0;
    if (!server.Running()) {
      std::fprintf(stderr, "x_server: the server ended by itself\n");
      return 1;
    }
  }
}
