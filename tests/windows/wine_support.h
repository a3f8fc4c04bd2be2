// The Windows build's programs under wine: the launcher that starts them, the
// check that wine can start at all, pages with the line ends a Windows
// program writes, and Windows processes kept running beside a test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_runner.h"

// quillant.exe, dunmere.exe and quillant-pixel.exe of the Windows build, started through wine64
// (this build's programs where wine cannot start, for fixtures of skipped tests).
const ProgramLauncher& wine_launcher();
std::string windows_program(std::string_view name);  // a file of the Windows build's bin folder

// Empty when wine starts Windows programs here; otherwise why not.
const std::string& wine_unavailable_reason();

// Every test of the Windows build skips, saying why, where wine cannot start.
class WineTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!wine_unavailable_reason().empty()) GTEST_SKIP() << wine_unavailable_reason();
  }
};

// A page as a Windows program writes it: standard output in text mode turns
// every line feed into CR LF.
std::string with_windows_line_ends(std::string_view page);

// The next line of its output without the line end (CR LF or LF); empty at its end.
std::string read_output_line(StartedProcess& process);
// Ends its input, reads the rest of its output, and waits for it to exit.
std::string finish_process(StartedProcess& process);
// The same, with its exit status (-1 when it did not exit normally).
std::string finish_process(StartedProcess& process, int* exit_status);

// Wine now and then fails to start a process when many start at once ("failed
// to map the shared user data"): it exits with status 1 before the program
// runs, which itself always exits 0 and writes a page.
bool wine_failed_to_start(int exit_status, const std::string& output);

// A Windows process holding an exclusive lock on length bytes at offset of
// folder/file until release() (or the end of the test).
class HeldLock {
 public:
  HeldLock(const std::string& folder, const std::string& file, unsigned long long offset,
           unsigned long long length);
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }
  void release();

 private:
  StartedProcess process_;
  bool held_ = false;
};

// Runs a host program and returns what it wrote to standard output.
std::string host_output(const std::vector<std::string>& arguments);
