// An X server of a test's own: Xvfb on a display it picks itself
// (-displayfd), that either lets every local client in or refuses every
// client that lacks its cookie; stopped with the object. It does not reset
// when its last client leaves, as a desktop's server with its window
// manager never does (a client that comes while it resets is turned away).
//
// The object hands out a display only once a client has really been let in
// or turned away there, by the server it started: one that names its
// display and ends before it answers is replaced by a fresh one on a
// display of its own choosing, a few times at most. The server's own output
// goes to a log in the test's folder; when none could be started, Failure()
// says why, with the log's last lines.
#ifndef CORVANTA_TESTS_XSERVER_H
#define CORVANTA_TESTS_XSERVER_H

#include <sys/types.h>

#include <string>

class XServer {
 public:
  enum class Kind { kLetsIn, kRefuses };

  // `folder` (which must exist) takes the cookie file and the log.
  XServer(Kind kind, const std::string& folder);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when no server could be started.
  const std::string& Display() const { return display_; }
  // Why no server runs (empty while one does).
  const std::string& Failure() const { return failure_; }
  // Whether the server that was started still runs.
  bool Running();

 private:
  bool Launch(int attempt);
  void Stop();

  Kind kind_;
  std::string auth_;
  std::string log_;
  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
  std::string ended_;  // how the last server ended
};

// Whether an Xvfb is on the PATH.
bool XvfbInstalled();

#endif
