// The local clock, pauses, and the process's environment and standard streams.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <climits>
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

namespace {

void* run_thread(void* start) {
  const auto* thread_start = static_cast<const ThreadStart*>(start);
  thread_start->run(thread_start->context);
  return nullptr;
}

}  // namespace

int start_thread(const ThreadStart* start, ThreadHandle* thread) {
  pthread_t started;
  if (pthread_create(&started, nullptr, run_thread, const_cast<ThreadStart*>(start)) != 0) {
    return FILE_FAILED;
  }
  static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle));
  *thread = static_cast<ThreadHandle>(started);
  return FILE_OK;
}

void join_thread(ThreadHandle thread) {
  (void)pthread_join(static_cast<pthread_t>(thread), nullptr);
}

unsigned processor_count() {
  // The processors this process may use, which a container or taskset may hold below the machine's.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// The waiter sleeps until the word changes and a wake comes. On Linux straight
// in the futex: the library's wait yields the processor first, which keeps the
// waiter runnable, and the scheduler then runs both threads on one processor.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
void wait_for_word(const std::atomic<std::uint32_t>* word, std::uint32_t seen) {
#if defined(__linux__)
  (void)syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen,
                nullptr, nullptr, 0);
#else
  word->wait(seen, std::memory_order_acquire);
#endif
}

void wake_word(std::atomic<std::uint32_t>* word) {
#if defined(__linux__)
  (void)syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX,
                nullptr, nullptr, 0);
#else
  word->notify_all();
#endif
}

}  // namespace posix
