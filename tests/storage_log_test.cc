// The error log: entries of four lines ended by LF CR, in order, never lost
// to a log that could not be made, and never mixed when requests log at once.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "tests/support/child_processes.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

class StorageLog : public StorageTest {};

TEST_F(StorageLog, FailuresAppendWholeEntriesInOrder) {
  log_error(VISITOR_SLOT, "File Record Read Error");
  set_fixed_clock({2, 1, 1, 2000, 0, 0, 0});
  log_error(VISITOR_SLOT, "File Record Write Error");
  EXPECT_EQ(file_bytes(log_path()), "1997/03/03\n\r08:05:03\n\r" + visitor_path() +
                                        "\n\rFile Record Read Error\n\r"
                                        "2000/01/01\n\r00:00:00\n\r" +
                                        visitor_path() + "\n\rFile Record Write Error\n\r");
  EXPECT_STREQ(last_error_text, "File Record Write Error");
  EXPECT_EQ(calls_seen(FaultOp::APPEND_BYTES), 2u) << "one write per entry";
}

TEST_F(StorageLog, LogSlotLogsNothing) {
  log_error(VISITOR_SLOT, "kept");
  log_error(LOG_SLOT, "never seen");
  EXPECT_STREQ(last_error_text, "kept");
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"kept"});
}

TEST_F(StorageLog, LogThatCannotBeMadeDropsTheEntryAndIsTriedAgain) {
  plan_fault(FaultOp::CREATE_NEW, 1);
  log_error(VISITOR_SLOT, "lost");
  EXPECT_STREQ(last_error_text, "lost");
  EXPECT_FALSE(file_exists(log_path()));

  log_error(VISITOR_SLOT, "second");
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"second"});
}

TEST_F(StorageLog, FailedEntryWriteIsIgnored) {
  plan_fault(FaultOp::APPEND_BYTES, 1);
  log_error(VISITOR_SLOT, "unwritten");
  EXPECT_STREQ(last_error_text, "unwritten");
  EXPECT_EQ(file_bytes(log_path()), "");
  log_error(VISITOR_SLOT, "written");
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"written"});
}

TEST_F(StorageLog, LogIsNamedAfterTheProgramBesideIt) {
  set_log_location("", folder_.c_str(), "Visits");  // directory without its "/"
  log_error(VISITOR_SLOT, "named");
  EXPECT_EQ(logged_messages(folder_ + "/Visits.ERR"), std::vector<std::string>{"named"});
  EXPECT_STREQ(database_slots[LOG_SLOT].path, (folder_ + "/Visits.ERR").c_str());
}

TEST_F(StorageLog, ExistingLogIsFoundIgnoringCase) {
  put_file_bytes(folder_ + "/QUILLANT.err", "");
  log_error(VISITOR_SLOT, "appended");
  EXPECT_EQ(logged_messages(folder_ + "/QUILLANT.err"), std::vector<std::string>{"appended"});
  EXPECT_FALSE(file_exists(log_path()));
}

// A log that another request made between this one's open and create is
// appended to as it stands, never made anew over the entries it holds.
TEST_F(StorageLog, LogFoundWhenCreatingIsAppendedTo) {
  log_error(VISITOR_SLOT, "first");
  plan_fault(FaultOp::OPEN_EXISTING, 1);
  log_error(VISITOR_SLOT, "second");
  EXPECT_EQ(faults_fired(FaultOp::OPEN_EXISTING), 1u);
  EXPECT_EQ(logged_messages(log_path()), (std::vector<std::string>{"first", "second"}));
}

// Every entry carries its writer and sequence number, so a mixed or torn
// entry, or one written over, shows.
TEST_F(StorageLog, ConcurrentEntriesNeverMix) {
  restore_native_platform();
  constexpr int WRITERS = 8;
  constexpr int ENTRIES = 150;
  // A long failing path makes each entry several hundred bytes.
  std::snprintf(database_slots[VISITOR_SLOT].path, PATH_SIZE, "%s/%0200d.DBF", folder_.c_str(), 0);
  const std::vector<int> statuses = run_children(WRITERS, [](int writer) {
    char message[64];
    for (int i = 0; i < ENTRIES; ++i) {
      std::snprintf(message, sizeof message, "writer %d entry %d", writer, i);
      log_error(VISITOR_SLOT, message);
    }
    return 0;
  });
  EXPECT_EQ(statuses, std::vector<int>(WRITERS, 0));

  bool whole = false;
  const std::vector<LogEntry> entries = log_entries(file_bytes(log_path()), &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(WRITERS * ENTRIES));
  std::vector<int> next(WRITERS, 0);
  for (const LogEntry& entry : entries) {
    int writer = -1, number = -1;
    ASSERT_EQ(std::sscanf(entry.message.c_str(), "writer %d entry %d", &writer, &number), 2)
        << entry.message;
    ASSERT_GE(writer, 0);
    ASSERT_LT(writer, WRITERS);
    EXPECT_EQ(number, next[writer]++) << "each writer's entries in its order";
    EXPECT_EQ(entry.path, database_slots[VISITOR_SLOT].path);
    EXPECT_EQ(entry.date.size(), 10u);
    EXPECT_EQ(entry.time.size(), 8u);
  }
}

}  // namespace
