#include "tests/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Servers tried before the object gives up, and how long each may take to
// name its display and answer a client. A loaded machine starts one in well
// under a second.
constexpr int kAttempts = 4;
constexpr auto kPatience = std::chrono::seconds(15);

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// A cookie file as the X server reads it (family, address, display number,
// protocol name and cookie, each counted in two bytes, most significant
// first), with one random cookie for every address and display: a client
// without it is refused. Readable by its owner only.
bool WriteCookieFile(const std::string& path) {
  std::random_device random;
  std::string cookie(16, '\0');
  for (char& c : cookie) c = char(random() & 0xff);
  std::string entry;
  const auto counted = [&entry](const std::string& field) {
    entry += char(field.size() >> 8);
    entry += char(field.size() & 0xff);
    entry += field;
  };
  entry += "\xff\xff";  // any family
  counted("");          // any address
  counted("");          // any display
  counted("MIT-MAGIC-COOKIE-1");
  counted(cookie);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, entry.data(), entry.size());
  return ::close(fd) == 0 && written;
}

// The line the server writes on its display descriptor, read to its end:
// the server writes the number and the line's end apart, and ends
// (SIGPIPE) when its reader has gone in between. Empty when none comes in
// time.
std::string ReadDisplayLine(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char chunk[32];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    line.append(chunk, size_t(n));
    const size_t end = line.find('\n');
    if (end != std::string::npos) return line.substr(0, end);
    if (line.size() > 16) return {};
  }
}

// The first byte of the server's answer to a client that opens a
// connection with no authorization, as the X client library does on this
// system (the abstract socket first, then the one in /tmp/.X11-unix): 1 when
// it lets the client in, 0 or 2 when it turns it away, -1 without an answer
// (yet).
int AnswerToAClient(const std::string& number) {
  const std::string name = "/tmp/.X11-unix/X" + number;
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.c_str(), name.size());
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
      ::close(fd);
      continue;
    }
    // Byte order (least significant first), protocol 11.0, no
    // authorization.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int answer = -1;
    if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == ssize_t(sizeof setup)) {
      pollfd wait{fd, POLLIN, 0};
      unsigned char first = 0;
      if (::poll(&wait, 1, 1000) == 1 && ::recv(fd, &first, 1, 0) == 1) answer = first;
    }
    ::close(fd);
    return answer;
  }
  return -1;
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status))
    return std::string("was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

// The log's last lines, on one line.
std::string LogTail(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const off_t from = size > 600 ? size - 600 : 0;
  std::string text(size_t(size - from), '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), from);
  ::close(fd);
  text.resize(n > 0 ? size_t(n) : 0);
  for (char& c : text)
    if (c == '\n') c = '|';
  return text;
}

}  // namespace

XServer::XServer(Kind kind, const std::string& folder)
    : kind_(kind),
      auth_(folder + "/xvfb-refuses.auth"),
      log_(folder + (kind == Kind::kLetsIn ? "/xvfb-lets-in.log" : "/xvfb-refuses.log")) {
  if (kind_ == Kind::kRefuses && !WriteCookieFile(auth_)) {
    failure_ = "the cookie file " + auth_ + " could not be written: " + std::strerror(errno);
    return;
  }
  std::string reasons;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (Launch(attempt)) {
      failure_.clear();
      return;
    }
    reasons += (reasons.empty() ? "" : "; ") + failure_;
  }
  failure_ = "no Xvfb answered a client in " + std::to_string(kAttempts) + " tries (" + reasons +
             "); its log: " + LogTail(log_);
}

XServer::~XServer() { Stop(); }

bool XServer::Launch(int attempt) {
  const std::string heading = "--- Xvfb, try " + std::to_string(attempt) + "\n";
  const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) {
    failure_ = "the log " + log_ + " could not be opened: " + std::strerror(errno);
    return false;
  }
  WriteAll(log, heading.data(), heading.size());
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    failure_ = std::string("no pipe: ") + std::strerror(errno);
    ::close(log);
    return false;
  }
  // Everything the child needs is made before it is forked: a test process
  // has threads, and the child may only call what is safe after a fork.
  std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
  if (kind_ == Kind::kRefuses) words.insert(words.end(), {"-auth", auth_});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const auto started = Clock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server starts with no signal blocked or ignored (a test process
    // may ignore SIGPIPE or block SIGTERM, and both would be inherited), is
    // ended when the test ends, and holds none of the test's descriptors:
    // its display descriptor is 3, its output goes to the log.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction initial {};
    initial.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &initial, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int display_fd = ::fcntl(pipe_fds[1], F_DUPFD, 10);
    const int log_fd = ::fcntl(log, F_DUPFD, 10);
    const int null = ::open("/dev/null", O_RDONLY);
    if (display_fd < 0 || log_fd < 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    ::dup2(display_fd, 3);
    ::close_range(4, ~0U, 0);
    ::execvp("Xvfb", argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ::close(log);
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    failure_ = std::string("no process: ") + std::strerror(errno);
    return false;
  }
  const auto deadline = started + kPatience;
  const std::string number = ReadDisplayLine(pipe_fds[0], deadline);
  ::close(pipe_fds[0]);
  const bool named = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
  // The server must answer a client before its display is handed out; one
  // that ends first is replaced.
  while (named && Running()) {
    const int answer = AnswerToAClient(number);
    if (answer >= 0) {
      if ((answer == 1) == (kind_ == Kind::kLetsIn)) {
        display_ = ":" + number;
        return true;
      }
      failure_ = ":" + number + (answer == 1 ? " let a client in" : " turned a client away");
      Stop();
      return false;
    }
    if (MillisecondsLeft(deadline) == 0) {
      failure_ = ":" + number + " did not answer a client within 15 s";
      Stop();
      return false;
    }
    ::usleep(20000);
  }
  if (named) {
    failure_ = ":" + number + " " + ended_ + " before it answered a client";
  } else if (Running()) {
    failure_ = "Xvfb named no display within 15 s";
    Stop();
  } else {
    failure_ = "Xvfb " + ended_ + " before it named its display";
  }
  return false;
}

bool XServer::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
  if (waited == 0) return true;
  // Reaped here (or, where the process ignores SIGCHLD, by the system).
  ended_ = waited == pid_ ? HowItEnded(status) : "ended";
  pid_ = -1;
  display_.clear();
  return false;
}

void XServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Running() && MillisecondsLeft(deadline) > 0) ::usleep(10000);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  display_.clear();
}

bool XvfbInstalled() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/Xvfb").c_str(), X_OK) == 0) return true;
  return false;
}
