// An append that fails once its write has begun puts the file back as it was:
// the old header, the counted records and the end marker, so no reader meets
// a partial or uncounted record.
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

struct UndoCase {
  const char* name;
  void (*plan)();
  const char* message;
};
void PrintTo(const UndoCase& entry, std::ostream* out) { *out << entry.name; }

constexpr UndoCase UNDO_CASES[] = {
    // A full disk takes part of the record and refuses the rest.
    {"RecordWriteCutShort", [] { plan_short_write(1, 51); }, "File Record Write Error"},
    {"RecordWriteTakesOneByte", [] { plan_short_write(1, 1); }, "File Record Write Error"},
    {"RecordFlushFails", [] { plan_fault(FaultOp::FLUSH_FILE, 1); },
     "File Cache Flush Error Has Occured"},
    {"HeaderWriteFails", [] { plan_fault(FaultOp::WRITE_AT, 2); }, "File Record Write Error"},
    {"HeaderWriteCutShort", [] { plan_short_write(2, 5); }, "File Record Write Error"},
    {"HeaderFlushFails", [] { plan_fault(FaultOp::FLUSH_FILE, 2); },
     "File Cache Flush Error Has Occured"},
};

class AppendUndo : public StorageTest, public testing::WithParamInterface<UndoCase> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    make_visitor_file();
    append_hosts({"one", "two"});
  }
};

TEST_P(AppendUndo, LeavesTheFileAsItWas) {
  const std::string before = file_bytes(visitor_path());
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "lost to the fault");
  clear_fault_plans();
  GetParam().plan();
  EXPECT_EQ(write_record(VISITOR_SLOT, true, 3), FILE_FAILED);
  EXPECT_EQ(faults_fired_total(), 1u);
  EXPECT_STREQ(last_error_text, GetParam().message);
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 2u);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(file_bytes(visitor_path()), before);

  // The next append takes the place the failed one left.
  append_hosts({"three"});
  const std::string after = file_bytes(visitor_path());
  EXPECT_EQ(header_count(after), 3u);
  EXPECT_EQ(after.size(), VISITOR_DATA_START + 3 * VISITOR_RECORD_LENGTH + 2);
}

INSTANTIATE_TEST_SUITE_P(All, AppendUndo, testing::ValuesIn(UNDO_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StorageTest, AFailedRewriteIsNotCutBack) {
  make_visitor_file();
  append_hosts({"one", "two"});
  const std::size_t size = file_bytes(visitor_path()).size();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "rewritten");
  plan_short_write(1, 10);
  EXPECT_EQ(write_record(VISITOR_SLOT, false, 1), FILE_FAILED);
  EXPECT_EQ(calls_seen(FaultOp::TRUNCATE_FILE), 0u);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(file_bytes(visitor_path()).size(), size);
}

}  // namespace
