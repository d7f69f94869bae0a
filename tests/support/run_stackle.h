// Runs the stackle executable, or one of the tools, with arguments and
// collects its standard output, standard error and exit status.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// In a child process: becomes the executable with the arguments, or ends
// with status 127.
[[noreturn]] inline void execOrExit(const std::string& executable, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string exe = executable;
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  ::_exit(127);
}

inline RunResult runExecutable(const std::string& executable, const std::vector<std::string>& args,
                               const std::string& cwd = "") {
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    execOrExit(executable, args);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunResult r;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) into.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
  };
  drain(outPipe[0], r.out);
  drain(errPipe[0], r.err);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

inline RunResult runStackle(const std::vector<std::string>& args, const std::string& cwd = "") {
  return runExecutable(STACKLE_BINARY, args, cwd);
}

}  // namespace testing_support
