// Runs a piece of code that is expected to end the process (a fatal message)
// in a forked child, and hands back how it ended and what it wrote to
// standard error, byte for byte.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace vandrel::testing {

struct ChildEnd {
  bool exited = false;  // ended through exit, not by a signal
  int status = -1;      // exit status when exited
  std::string err;      // everything written to standard error
};

inline ChildEnd run_in_child(const std::function<void()>& body) {
  ChildEnd end;
  int fds[2];
  if (pipe(fds) != 0) return end;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    _exit(99);  // the body was expected not to come back
  }
  close(fds[1]);
  char chunk[4096];
  ssize_t got;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) end.err.append(chunk, static_cast<size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  end.exited = WIFEXITED(wstatus);
  if (end.exited) end.status = WEXITSTATUS(wstatus);
  return end;
}

}  // namespace vandrel::testing
