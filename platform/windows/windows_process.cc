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

}  // namespace windows
