// The local clock, pauses, and the process's environment and standard streams.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <time.h>

#include "platform/posix/posix_internal.h"

namespace posix {

ClockReading read_clock() {
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  return {local.tm_wday, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
          local.tm_hour, local.tm_min,  local.tm_sec};
}

std::uint64_t monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void pause_ms(unsigned milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void pause_us(unsigned microseconds) {
  struct timespec left = {static_cast<time_t>(microseconds / 1000000),
                          static_cast<long>(microseconds % 1000000) * 1000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

const char* get_environment(const char* name) { return std::getenv(name); }

std::size_t read_input(void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, bytes, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

void write_output(const void* bytes, std::size_t size) {
  // A server that stops reading must not end the process by a signal: the
  // write fails instead, and the exit status stays 0.
  signal(SIGPIPE, SIG_IGN);
  const auto* in = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the client went away; nothing is left to tell it
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_diagnostic(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace posix
