// An export split between threads writes what one thread writes, byte for
// byte, and a read that fails in any part ends it cleanly.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"
#include "tests/support/visitor_layout.h"

namespace {

// Enough records for many parts of either thread, with values that need
// escaping, deleted records and dates in and out of shape among them.
std::vector<StoredRecord> many_records() {
  const char* const hosts[] = {"host.example", "a,b", "q\"q",      "=cmd",
                               "caf\xE9",      "",    "tab\there", "x\\y"};
  const char* const dates[] = {"2020/01/01", "2021/06/15", "2024/02/30", "bad date", "1999/12/31"};
  std::vector<StoredRecord> records;
  for (unsigned i = 0; i < 40000; ++i) {
    const char flag = i % 7 == 0 ? '*' : ' ';
    records.push_back({flag,
                       {dates[i % 5], "08:05:03", hosts[i % 8] + std::to_string(i), "10.0.0.1",
                        i % 3 == 0 ? "" : "user", "", "Mozilla/4.0"}});
  }
  return records;
}

class SplitExport : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_scratch_folder();
    put_file_bytes(path(), build_visitor_file(many_records()));
  }
  void TearDown() override {
    restore_native_platform();
    remove_folder(folder_);
  }
  std::string path() const { return folder_ + "/quillant.DBF"; }
  // The export's bytes, with a second thread or (no_thread) without one.
  std::string exported(ExportOptions options, bool no_thread) {
    options.output = folder_ + (no_thread ? "/one.out" : "/two.out");
    options.force = true;
    install_fault_platform();
    if (no_thread) plan_fault(FaultOp::START_THREAD, 1, FaultRepeat::FROM_THEN_ON);
    EXPECT_EQ(run_export(path(), options), EXIT_SOUND);
    restore_native_platform();
    return file_bytes(options.output);
  }
  std::string folder_;
};

TEST_F(SplitExport, ThreadsWriteWhatOneWrites) {
  std::vector<ExportOptions> cases(5);
  cases[1].format = ExportFormat::JSONL;
  cases[2].deleted = DeletedChoice::INCLUDE;
  cases[2].raw_cells = true;
  cases[3].from = "2020/01/01";
  cases[3].to = "2021/06/15";
  cases[4].format = ExportFormat::JSONL;
  cases[4].deleted = DeletedChoice::ONLY;
  for (const ExportOptions& options : cases) {
    const std::string one = exported(options, true);
    EXPECT_GT(one.size(), 100000u);
    EXPECT_EQ(exported(options, false), one);
  }
}

// A failed read in the first part, in the next ones (whichever thread takes them) and
// in the last (a part holds 2,394 records).
TEST_F(SplitExport, AFailedReadInAnyPartLeavesNoOutput) {
  for (const std::uint32_t record : {100u, 3000u, 5000u, 8999u, 39999u}) {
    install_fault_platform();
    plan_unreadable_record(VISITOR_DATA_START, VISITOR_RECORD_LENGTH, record);
    ExportOptions options;
    options.output = folder_ + "/visits.csv";
    EXPECT_EQ(run_export(path(), options), EXIT_UNUSABLE) << record;
    EXPECT_GT(faults_fired(FaultOp::READ_AT), 0u);
    restore_native_platform();
    EXPECT_FALSE(file_exists(options.output)) << record;
  }
}

}  // namespace
