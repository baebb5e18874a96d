// mailbox-admin: sets up a mailbox root and its accounts and directory.
//
//   mailbox-admin init ROOT
//   mailbox-admin add-user ROOT USER [--owner EAN] [--password-file FILE]
//   mailbox-admin add-party ROOT EAN [NAME]
//   mailbox-admin set-default-recipient ROOT EAN
//   mailbox-admin list-documents ROOT
//   mailbox-admin --help
//
// init makes the root with every missing folder above it. add-user reads
// the password from the first line of FILE, or of standard input, without
// echo when that is a terminal; it never takes one on the command line,
// where other users could see it.
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "MailboxErrors.h"
#include "MailboxStore.h"

namespace {

constexpr const char* kUsage =
    "usage: mailbox-admin init ROOT\n"
    "       mailbox-admin add-user ROOT USER [--owner EAN] [--password-file FILE]\n"
    "       mailbox-admin add-party ROOT EAN [NAME]\n"
    "       mailbox-admin set-default-recipient ROOT EAN\n"
    "       mailbox-admin list-documents ROOT\n";

// A wrong command line: the usage on standard error, status 2.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

const char* StateName(LONG state) {
  switch (state) {
    case mailbox::kStatePending:
      return "pending";
    case mailbox::kStateTransferring:
      return "transferring";
    case mailbox::kStateSent:
      return "sent";
    case mailbox::kStateExpired:
      return "expired";
    default:
      return "other";
  }
}

// Turns the terminal's echo off while it lives.
class NoEcho {
 public:
  NoEcho() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    std::fputc('\n', stderr);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

bool ReadPassword(const std::string& file, std::string* password) {
  std::istream* in = &std::cin;
  std::ifstream stream;
  if (!file.empty()) {
    stream.open(file);
    if (!stream) return false;
    in = &stream;
  }
  bool read = false;
  if (file.empty() && isatty(STDIN_FILENO)) {
    std::fputs("Password: ", stderr);
    NoEcho quiet;
    read = static_cast<bool>(std::getline(*in, *password));
  } else {
    read = static_cast<bool>(std::getline(*in, *password));
  }
  if (!read) return false;
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return !password->empty();
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() < 2) return Usage();
  const std::string& command = args[0];
  const std::string& root = args[1];
  if (command == "init") {
    if (args.size() != 2) return Usage();
    mailbox::Store::Open(root, true);
    return 0;
  }
  auto store = mailbox::Store::Open(root, false);
  if (command == "add-user") {
    if (args.size() < 3) return Usage();
    std::string owner, file;
    for (size_t i = 3; i < args.size(); ++i) {
      if (args[i] == "--owner" && i + 1 < args.size()) {
        owner = args[++i];
      } else if (args[i] == "--password-file" && i + 1 < args.size()) {
        file = args[++i];
      } else {
        return Usage();
      }
    }
    std::string password;
    const bool ok = ReadPassword(file, &password);
    if (ok) {
      try {
        store->AddUser(args[2], password, owner);
      } catch (...) {
        sodium_memzero(password.data(), password.size());
        throw;
      }
    }
    sodium_memzero(password.data(), password.size());
    if (!ok) {
      std::fprintf(stderr, "mailbox-admin: no password given\n");
      return 1;
    }
    return 0;
  }
  if (command == "add-party") {
    if (args.size() < 3 || args.size() > 4) return Usage();
    store->AddParty(args[2], args.size() == 4 ? args[3] : "", true);
    return 0;
  }
  if (command == "set-default-recipient") {
    if (args.size() != 3) return Usage();
    store->SetSetting(mailbox::kDefaultRecipientSetting, args[2]);
    return 0;
  }
  if (command == "list-documents") {
    if (args.size() != 2) return Usage();
    for (int64_t id = 1;; ++id) {
      if (!store->DocTypeExists(id)) break;
      for (const mailbox::DocumentData& d : store->Documents(id, "")) {
        std::printf("%s\t%ld %s\t%s\t%s\t%zu\n", d.uuid.c_str(), static_cast<long>(d.state),
                    StateName(d.state), d.owner.c_str(), d.name.c_str(), d.contentSize);
      }
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Run(args);
  } catch (const mailbox::StoreError& e) {
    std::fprintf(stderr, "mailbox-admin: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mailbox-admin: %s\n", e.what());
    return 1;
  }
}
