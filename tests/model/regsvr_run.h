// The registration tool run as a program, for the tests that reach the
// component as a caller does.
#ifndef CORVANTA_TESTS_MODEL_REGSVR_RUN_H
#define CORVANTA_TESTS_MODEL_REGSVR_RUN_H

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace client_test {

// The tool's exit code; -1 when it did not exit normally.
inline int RunRegsvr(const std::vector<std::string>& args) {
  std::string program = std::string(CORVANTA_BIN_DIR) + "/regsvr";
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace client_test

#endif
