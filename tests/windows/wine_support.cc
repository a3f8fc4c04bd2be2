/*
 * Wine's availability is worked out once, on first use, and decides which launcher the tests get.
 * Child processes are handled through a StartedProcess: read_output_line takes output from it line
 * by line, then finish_process closes its pipes and reaps it. HeldLock builds on both, waiting for
 * one line from the probe before a test goes on and finishing the probe on release.
 */
#include "tests/windows/wine_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

Environment wine_environment() {
  return {{"WINEPREFIX", WINE_PREFIX}, {"WINEDEBUG", "-all"}, {"WINELOADER", WINE_LOADER}};
}

const ProgramLauncher& windows_launcher() {
  static const ProgramLauncher launcher = {windows_program("quillant.exe"),
                                           windows_program("dunmere.exe"),
                                           windows_program("quillant-pixel.exe"),
                                           {WINE_LOADER},
                                           wine_environment()};
  return launcher;
}

}  // namespace

std::string windows_program(std::string_view name) {
  return std::string(WINDOWS_BIN) + "/" + std::string(name);
}

const ProgramLauncher& wine_launcher() {
  // Fixtures make their folders before a test can skip: without wine they
  // get this build's programs, which no skipped test runs.
  return wine_unavailable_reason().empty() ? windows_launcher() : native_launcher();
}

const std::string& wine_unavailable_reason() {
  // The static runs this check on the first call and keeps the answer for the whole test process.
  // Inside it, windows_launcher() is used directly: wine_launcher() would call back into this
  // function while the static is still being initialized.
  static const std::string reason = [] {
    if (access(WINE_LOADER, X_OK) != 0) {
      return std::string("wine64 is not installed (" WINE_LOADER "); the Windows tests skip");
    }
    for (const char* name : {"quillant.exe", "dunmere.exe", "quillant-pixel.exe", "quillant_probe.exe"}) {
      if (access(windows_program(name).c_str(), R_OK) != 0) {
        return "the Windows build has no " + windows_program(name);
      }
    }
    // One server kept alive between the runs: each then starts in about 0.1 s,
    // and Windows processes started together never race to start their own.
    // Its output goes nowhere, so nothing waits for the server to end.
    StartedProcess server = start_process(
        {"/bin/sh", "-c", "exec \"$0\" -p60 </dev/null >/dev/null 2>&1", WINE_SERVER},
        wine_environment(), "/");
    finish_process(server);
    // The probe without arguments answers its usage line and status 2.
    const ProgramResult usage = run_program(
        windows_launcher(), windows_program("quillant_probe.exe"), "/", {}, {}, 120000);
    // rfind with position 0 matches only at the very start, so wine messages ahead of the usage
    // line count as a failure.
    if (usage.exit_status != 2 || usage.output.rfind("usage:", 0) != 0) {
      return "wine cannot start Windows programs here (exit status " +
             std::to_string(usage.exit_status) + "); the Windows tests skip";
    }
    return std::string();
  }();
  return reason;
}

std::string with_windows_line_ends(std::string_view page) {
  std::string converted;
  converted.reserve(page.size() + page.size() / 16);
  for (char c : page) {
    // A line feed that already follows a CR gets another: "a\r\n" becomes "a\r\r\n".
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string read_output_line(StartedProcess& process) {
  std::string line;
  // Reading one byte at a time leaves everything after the line feed in the pipe for the next call
  // or for finish_process.
  char c;
  while (process.output >= 0 && read(process.output, &c, 1) == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string finish_process(StartedProcess& process) {
  int ignored;
  return finish_process(process, &ignored);
}

std::string finish_process(StartedProcess& process, int* exit_status) {
  *exit_status = -1;
  std::string rest;
  // Closing the input comes first: a child that reads until end of input would otherwise keep
  // running, and the read loop below would block.
  if (process.input >= 0) close(process.input);
  process.input = -1;
  if (process.output >= 0) {
    char chunk[4096];
    ssize_t got;
    // Output is drained before waitpid, since a child blocked on a full pipe could never exit.
    while ((got = read(process.output, chunk, sizeof chunk)) > 0) {
      rest.append(chunk, static_cast<std::size_t>(got));
    }
    close(process.output);
    process.output = -1;
  }
  if (process.pid > 0) {
    int status = 0;
    waitpid(process.pid, &status, 0);
    if (WIFEXITED(status)) *exit_status = WEXITSTATUS(status);
    // With the pid and both descriptors at -1, a second call does nothing and returns an empty
    // string with status -1. HeldLock relies on this when its destructor follows an explicit
    // release().
    process.pid = -1;
  }
  return rest;
}

bool wine_failed_to_start(int exit_status, const std::string& output) {
  return exit_status == 1 && output.empty();
}

HeldLock::HeldLock(const std::string& folder, const std::string& file, unsigned long long offset,
                   unsigned long long length) {
  process_ = start_process({WINE_LOADER, windows_program("quillant_probe.exe"), "lock", file,
                            std::to_string(offset), std::to_string(length)},
                           wine_environment(), folder);
  // This blocks until the probe reports, so the lock is settled when the constructor returns; any
  // other line, or an early exit, leaves held() false.
  held_ = read_output_line(process_) == "locked";
}

void HeldLock::release() {
  finish_process(process_);
  held_ = false;
}

std::string host_output(const std::vector<std::string>& arguments) {
  StartedProcess process = start_process(arguments, {{"PATH", "/usr/bin:/bin"}}, "/");
  return finish_process(process);
}
