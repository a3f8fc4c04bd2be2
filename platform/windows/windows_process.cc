// The local clock, pauses, and the process's environment and standard streams.
#include <cstdio>
#include <cstdlib>

#include "platform/windows/windows_internal.h"

namespace windows {

ClockReading read_clock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wDayOfWeek, now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond};
}

std::uint64_t monotonic_ms() { return GetTickCount64(); }

void pause_ms(unsigned milliseconds) { Sleep(milliseconds); }

// Sleep counts whole milliseconds; a shorter pause still yields once.
void pause_us(unsigned microseconds) { Sleep((microseconds + 999) / 1000); }

const char* get_environment(const char* name) { return std::getenv(name); }

// The body is read as the bytes the server sends: CONTENT_LENGTH counts bytes,
// which a text-mode read would change at every CR LF and stop at a 0x1A.
std::size_t read_input(void* bytes, std::size_t size) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
  const DWORD ask = size < 0x40000000u ? static_cast<DWORD>(size) : 0x40000000u;
  DWORD got = 0;
  if (!ReadFile(input, bytes, ask, &got, nullptr)) return 0;  // a closed pipe is the end
  return got;
}

// Standard output stays in text mode: each line feed of a page reaches the
// server as CR LF.
void write_output(const void* bytes, std::size_t size) {
  std::fwrite(bytes, 1, size, stdout);
  std::fflush(stdout);
}

void write_diagnostic(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

bool standard_error_is_terminal() {
  // A console answers its mode; a pipe or a file does not.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

DWORD WINAPI run_thread(LPVOID start) {
  const auto* thread_start = static_cast<const ThreadStart*>(start);
  thread_start->run(thread_start->context);
  return 0;
}

}  // namespace

int start_thread(const ThreadStart* start, ThreadHandle* thread) {
  const HANDLE started =
      CreateThread(nullptr, 0, run_thread, const_cast<ThreadStart*>(start), 0, nullptr);
  if (started == nullptr) return FILE_FAILED;
  *thread = reinterpret_cast<ThreadHandle>(started);
  return FILE_OK;
}

void join_thread(ThreadHandle thread) {
  const auto handle = reinterpret_cast<HANDLE>(thread);
  (void)WaitForSingleObject(handle, INFINITE);
  (void)CloseHandle(handle);
}

unsigned processor_count() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    unsigned count = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

// The system's own wait on a word (Windows 8 on), as a futex: the C++ library's
// atomic wait can miss a wake-up where it has none. It may return early.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
void wait_for_word(const std::atomic<std::uint32_t>* word, std::uint32_t seen) {
  (void)WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(word), &seen, sizeof seen, INFINITE);
}

void wake_word(std::atomic<std::uint32_t>* word) { WakeByAddressAll(word); }

}  // namespace windows
