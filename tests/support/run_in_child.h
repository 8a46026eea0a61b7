// Runs a piece of code in a forked child and hands back how the child ended
// and what it wrote, byte for byte. A body that returns an int ends the
// child with that status (its streams flushed first); a body that returns
// nothing is expected to end the process itself (a fatal message), and the
// child ends with 99 should it come back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace vandrel::testing {

struct ChildEnd {
  bool exited = false;  // ended through exit, not by a signal
  int status = -1;      // exit status when exited, else the signal's number
  std::string output;   // everything written to the captured streams
};

// Which of the child's streams are captured.
enum class Capture {
  kStandardError,
  kOutputAndError,  // both, in the order written
};

// How a child that the caller forked ended, with its captured streams read
// from `output_fd` (closed here).
inline ChildEnd wait_for_child(pid_t pid, int output_fd) {
  ChildEnd end;
  char chunk[4096];
  ssize_t got;
  while ((got = read(output_fd, chunk, sizeof chunk)) > 0) end.output.append(chunk, static_cast<size_t>(got));
  close(output_fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  end.exited = WIFEXITED(wstatus);
  end.status = end.exited ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : -1;
  return end;
}

template <class Body>
ChildEnd run_in_child(Body body, Capture capture = Capture::kStandardError) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (capture == Capture::kOutputAndError) dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[1]);
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      body();
      _exit(99);  // the body was expected not to come back
    } else {
      const int status = body();
      std::fflush(nullptr);
      _exit(status);
    }
  }
  close(fds[1]);
  return wait_for_child(pid, fds[0]);
}

}  // namespace vandrel::testing
