// The tool against other writers and failing writes: export and repair wait for
// the header lock an append holds, give up cleanly when it never comes, and a
// repair stopped by a failed write leaves a file no worse than it found.
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "engine/storage/database.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/admin_file.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

StoredRecord visit(const char* host) {
  return {' ', {"1997/03/03", "08:05:03", host, "10.0.0.1", "", "", "Mozilla/4.0"}};
}

std::size_t line_count(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines;
}

class AdminLocks : public testing::Test {
 protected:
  void SetUp() override { folder_ = make_scratch_folder(); }
  void TearDown() override {
    restore_native_platform();
    remove_folder(folder_);
  }
  std::string path() const { return folder_ + "/quillant.DBF"; }
  std::string folder_;
};

// An append in progress: its record and end marker are written, its count is not yet.
TEST_F(AdminLocks, ExportWaitsForTheAppendHoldingTheHeader) {
  const std::string two = build_visitor_file({visit("one"), visit("two")});
  const std::string three = build_visitor_file({visit("one"), visit("two"), visit("three")});
  put_file_bytes(path(), two);
  FileHandle writer = INVALID_FILE;
  const SecurityAttributes attributes = {sizeof(SecurityAttributes), nullptr, false};
  ASSERT_EQ(platform->open_existing(path().c_str(), OpenMode::RECORDS, &attributes, &writer),
            FILE_OK);
  ASSERT_EQ(platform->lock_range(writer, 0, HEADER_SIZE), LockResult::LOCK_TAKEN);
  const std::string tail = three.substr(two.size() - 2);
  ASSERT_EQ(platform->write_at(writer, two.size() - 2, tail.data(), tail.size()), FILE_OK);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(platform->write_at(writer, 0, three.data(), HEADER_SIZE), FILE_OK);
    EXPECT_EQ(platform->unlock_range(writer, 0, HEADER_SIZE), FILE_OK);
  });
  ExportOptions options;
  options.output = folder_ + "/visits.csv";
  EXPECT_EQ(run_export(path(), options), EXIT_SOUND);
  finisher.join();
  (void)platform->close_file(writer);
  EXPECT_EQ(line_count(file_bytes(options.output)), 4u);  // the header row and three visits
}

TEST_F(AdminLocks, HeaderNeverFreeLeavesEverythingAsItWas) {
  const std::string damaged = build_visitor_file({visit("one"), visit("two")}, {.count = 9});
  put_file_bytes(path(), damaged);
  install_fault_platform();
  use_virtual_time();
  plan_lock_busy(1, FaultRepeat::FROM_THEN_ON);
  ExportOptions options;
  options.output = folder_ + "/visits.csv";
  EXPECT_EQ(run_export(path(), options), EXIT_UNUSABLE);
  EXPECT_EQ(run_repair(path(), {}), EXIT_UNUSABLE);
  EXPECT_GT(faults_fired(FaultOp::LOCK_RANGE), 0u);
  restore_native_platform();
  EXPECT_EQ(file_bytes(path()), damaged);
  EXPECT_FALSE(file_exists(options.output));
  EXPECT_FALSE(file_exists(path() + ".bak"));
}

struct WriteFault {
  const char* name;
  FaultOp op;
  unsigned call;
};
// Without a backup, repair's own calls: cut the tail, write the end marker,
// flush, write the header, flush.
constexpr WriteFault WRITE_FAULTS[] = {
    {"Cut", FaultOp::TRUNCATE_FILE, 1},      {"EndMarker", FaultOp::WRITE_AT, 1},
    {"FirstFlush", FaultOp::FLUSH_FILE, 1},  {"Header", FaultOp::WRITE_AT, 2},
    {"SecondFlush", FaultOp::FLUSH_FILE, 2},
};

class RepairWriteFault : public AdminLocks, public testing::WithParamInterface<WriteFault> {};

TEST_P(RepairWriteFault, StopsNoWorseAndRepairsOnTheNextRun) {
  const std::vector<StoredRecord> records = {visit("one"), visit("two"), visit("three")};
  const std::string damaged = build_visitor_file(records, {.count = 2, .end_marker = "junk"});
  put_file_bytes(path(), damaged);
  install_fault_platform();
  plan_fault(GetParam().op, GetParam().call);
  EXPECT_EQ(run_repair(path(), {.backup = false}), EXIT_UNUSABLE);
  EXPECT_EQ(faults_fired(GetParam().op), 1u);
  restore_native_platform();
  // The whole records, counted or not, are untouched whatever step failed.
  const std::string after = file_bytes(path());
  const std::size_t whole_end = VISITOR_DATA_START + 3 * VISITOR_RECORD_LENGTH;
  ASSERT_GE(after.size(), whole_end);
  EXPECT_EQ(after.substr(32, whole_end - 32), damaged.substr(32, whole_end - 32));
  EXPECT_EQ(run_repair(path(), {.backup = false}), EXIT_SOUND);
  EXPECT_EQ(file_bytes(path()), build_visitor_file(records));
}

INSTANTIATE_TEST_SUITE_P(All, RepairWriteFault, testing::ValuesIn(WRITE_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
