/*
 * Forks the children, holds them at a pipe until the parent closes its write end, then collects
 * their exit statuses in index order.
 */
#include "tests/support/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

int wait_for(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Children block on the gate's read end until the parent closes its write end.
void wait_at_gate(int gate) {
  char byte;
  while (read(gate, &byte, 1) < 0 && errno == EINTR) {
  }
  close(gate);
}

}  // namespace

std::vector<int> run_children(int count, const std::function<int(int index)>& body) {
  int gate[2];
  if (pipe(gate) != 0) return std::vector<int>(count, -1);
  std::vector<int> pids;
  for (int i = 0; i < count; ++i) {
    const int pid = fork();
    if (pid == 0) {
      // The child has to drop its own copy of the write end, or the pipe would never reach end of
      // file and the read would block for good.
      close(gate[1]);
      wait_at_gate(gate[0]);
      _exit(body(i));
    }
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (int pid : pids) statuses.push_back(pid > 0 ? wait_for(pid) : -1);
  return statuses;
}
