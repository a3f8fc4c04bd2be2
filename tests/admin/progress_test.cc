// The progress bar: on a terminal while a large file is read, gone before the
// command's own output; never on a pipe, and never for a small file.
#include "programs/quillant-admin/progress.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "programs/quillant-admin/admin_commands.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// answer_terminal() takes no argument, so each test passes its answer through this variable and
// must set it before the command runs.
bool terminal_answer = false;
bool answer_terminal() { return terminal_answer; }

struct ProgressCase {
  const char* name;
  bool terminal;
  std::size_t records;
  bool bar_shown;
};
void PrintTo(const ProgressCase& entry, std::ostream* out) { *out << entry.name; }

// The division drops less than one record, and the extra 1000 records carry the file well past the
// threshold whatever the remainder.
constexpr std::size_t LARGE = PROGRESS_MIN_BYTES / VISITOR_RECORD_LENGTH + 1000;
constexpr ProgressCase PROGRESS_CASES[] = {
    {"LargeFileOnATerminal", true, LARGE, true},
    {"LargeFileOnAPipe", false, LARGE, false},
    {"SmallFileOnATerminal", true, 100, false},
};

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ShowsOnlyWhereSomeoneWatches) {
  const ProgressCase& run = GetParam();
  const std::string folder = make_scratch_folder();
  // Parentheses choose the constructor that repeats one record run.records times.
  const std::vector<StoredRecord> records(
      run.records, {' ', {"1997/03/03", "08:05:03", "h", "10.0.0.1", "", "", "b"}});
  put_file_bytes(folder + "/quillant.DBF", build_visitor_file(records));
  // A copy of the native table with one entry replaced, so the file is still really read.
  PlatformOps watched = NATIVE_PLATFORM;
  watched.standard_error_is_terminal = answer_terminal;
  terminal_answer = run.terminal;
  const PlatformOps* saved = platform;
  platform = &watched;
  testing::internal::CaptureStderr();
  const int status = run_check(folder + "/quillant.DBF", false);
  const std::string shown = testing::internal::GetCapturedStderr();
  // watched is a local, so the global pointer must be put back before this function returns.
  platform = saved;
  remove_folder(folder);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown.find("100%") != std::string::npos, run.bar_shown) << shown;
  if (run.bar_shown) {
    EXPECT_EQ(shown.back(), '\r') << "the bar is wiped before the command's own output";
  } else {
    // Stricter than the search for 100%: not even a partly drawn bar may reach a pipe.
    EXPECT_EQ(shown, "");
  }
}

INSTANTIATE_TEST_SUITE_P(All, Progress, testing::ValuesIn(PROGRESS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
