// Every storage failure, provoked through the fault platform: the result, the
// message, what the error log then holds, and that the file is still sound.
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"

namespace {

const std::set<std::string> RECORD_MESSAGES = {
    "File Record Seek Error",
    "File Record Read Error",
    "File Record Write Error",
    "File Cache Flush Error Has Occured",
    "File Record Lock Error Has Occured",
    "File Record Unlock Error Has Occured",
    "InCorrect Database File",
};

// The log ends with the reported message, and holds whole entries only.
void expect_logged_last(const std::string& log_path, const std::string& message) {
  bool whole = false;
  const std::vector<LogEntry> entries = log_entries(file_bytes(log_path), &whole);
  EXPECT_TRUE(whole);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().message, message);
  EXPECT_EQ(entries.back().date, "1997/03/03");
  EXPECT_EQ(entries.back().time, "08:05:03");
}

class StorageFailures : public StorageTest {
 protected:
  // The file a request finds: two records, and an error log already there, so
  // the calls of an operation are its own and the log's.
  void SetUp() override {
    StorageTest::SetUp();
    make_visitor_file();
    append_hosts({"one", "two"});
    put_file_bytes(log_path(), "");
    clear_fault_plans();
  }

  // The file opens and reads every record, and the next append works and
  // leaves the length the count gives.
  void expect_sound_file(std::uint32_t lowest_count, std::uint32_t highest_count) {
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
    const std::uint32_t count = database_slots[VISITOR_SLOT].layout.count;
    EXPECT_GE(count, lowest_count);
    EXPECT_LE(count, highest_count);
    for (std::uint32_t record = 1; record <= count; ++record) {
      ASSERT_EQ(read_record(VISITOR_SLOT, record), FILE_OK);
      EXPECT_EQ(database_slots[VISITOR_SLOT].deletion_flag, LIVE_FLAG) << record;
    }
    set_entry_values(VISITOR_SLOT, "after the failure");
    ASSERT_EQ(write_record(VISITOR_SLOT, true, count + 1), FILE_OK) << last_error_text;
    close_file(VISITOR_SLOT);
    const std::string bytes = file_bytes(visitor_path());
    EXPECT_EQ(bytes.size(), VISITOR_DATA_START + (count + 1) * VISITOR_RECORD_LENGTH + 2);
    EXPECT_EQ(header_count(bytes), count + 1);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\x0D\x1A");
  }
};

// ---- Fault loops: fail call n of one operation until it runs clean ----------

struct LoopCase {
  const char* name;
  FaultOp op;
  const char* message;
};
void PrintTo(const LoopCase& entry, std::ostream* out) { *out << entry.name; }

constexpr LoopCase LOOP_CASES[] = {
    {"Seek", FaultOp::SEEK, "File Record Seek Error"},
    {"Read", FaultOp::READ_AT, "File Record Read Error"},
    {"Write", FaultOp::WRITE_AT, "File Record Write Error"},
    {"Flush", FaultOp::FLUSH_FILE, "File Cache Flush Error Has Occured"},
    {"Lock", FaultOp::LOCK_RANGE, "File Record Lock Error Has Occured"},
    {"Unlock", FaultOp::UNLOCK_RANGE, "File Record Unlock Error Has Occured"},
};

class AppendFaults : public StorageFailures, public testing::WithParamInterface<LoopCase> {};

TEST_P(AppendFaults, EachFailingCallIsReportedAndLeavesASoundFile) {
  const LoopCase& fault = GetParam();
  unsigned failures = 0;
  for (unsigned call = 1; call < 20; ++call) {
    SCOPED_TRACE(testing::Message() << fault.name << " call " << call);
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
    const std::uint32_t count = database_slots[VISITOR_SLOT].layout.count;
    set_entry_values(VISITOR_SLOT, "faulted append");
    clear_fault_plans();
    plan_fault(fault.op, call);
    const int result = write_record(VISITOR_SLOT, true, count + 1);
    const bool fired = faults_fired(fault.op) == 1;
    close_file(VISITOR_SLOT);
    clear_fault_plans();
    if (!fired) {
      EXPECT_EQ(result, FILE_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(result, FILE_FAILED);
    EXPECT_STREQ(last_error_text, fault.message);
    expect_logged_last(log_path(), fault.message);
    // Written data stays; the count is the old one unless the header went out.
    expect_sound_file(count, count + 1);
  }
  EXPECT_GT(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(All, AppendFaults, testing::ValuesIn(LOOP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class RewriteFaults : public StorageFailures, public testing::WithParamInterface<LoopCase> {};

TEST_P(RewriteFaults, EachFailingCallIsReportedAndLeavesTheHeaderAlone) {
  const LoopCase& fault = GetParam();
  const std::string header = file_bytes(visitor_path()).substr(0, VISITOR_DATA_START);
  unsigned failures = 0;
  for (unsigned call = 1; call < 20; ++call) {
    SCOPED_TRACE(testing::Message() << fault.name << " call " << call);
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
    set_entry_values(VISITOR_SLOT, "faulted rewrite");
    clear_fault_plans();
    plan_fault(fault.op, call);
    const int result = write_record(VISITOR_SLOT, false, 1);
    const bool fired = faults_fired(fault.op) == 1;
    close_file(VISITOR_SLOT);
    clear_fault_plans();
    if (!fired) {
      EXPECT_EQ(result, FILE_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(result, FILE_FAILED);
    EXPECT_STREQ(last_error_text, fault.message);
    expect_logged_last(log_path(), fault.message);
    EXPECT_EQ(file_bytes(visitor_path()).substr(0, VISITOR_DATA_START), header);
  }
  // A rewrite reads nothing, so a failing read is no failure of it.
  if (fault.op != FaultOp::READ_AT) {
    EXPECT_GT(failures, 0u);
  }
  expect_sound_file(2, 2);
}

INSTANTIATE_TEST_SUITE_P(All, RewriteFaults, testing::ValuesIn(LOOP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a file that exists: every failure closes it again and tells why.
class OpenFaults : public StorageFailures, public testing::WithParamInterface<LoopCase> {};

TEST_P(OpenFaults, EachFailingCallIsReportedAndLeavesNoFileOpen) {
  const LoopCase& fault = GetParam();
  const std::string before = file_bytes(visitor_path());
  unsigned faulted_calls = 0;
  for (unsigned call = 1; call < 20; ++call) {
    SCOPED_TRACE(testing::Message() << fault.name << " call " << call);
    set_status_message("Ready");
    last_error_text[0] = '\0';
    clear_fault_plans();
    plan_fault(fault.op, call);
    const int result = open_database(VISITOR_SLOT);
    const unsigned fired = faults_fired(fault.op);
    EXPECT_EQ(faults_fired_total(), fired) << "only the planned fault";
    clear_fault_plans();
    if (result == FILE_OK) close_file(VISITOR_SLOT);
    if (fired == 0) {
      EXPECT_EQ(result, FILE_OK) << "past its last call the open runs clean";
      break;
    }
    EXPECT_EQ(fired, 1u) << "planned once";
    ++faulted_calls;
    if (result == FILE_FAILED) {
      EXPECT_LE(database_slots[VISITOR_SLOT].handle, NO_FILE) << "no file left open";
      EXPECT_EQ(RECORD_MESSAGES.count(last_error_text), 1u) << last_error_text;
      expect_logged_last(log_path(), last_error_text);
    }
    EXPECT_EQ(file_bytes(visitor_path()), before);
  }
  EXPECT_GT(faulted_calls, 0u) << "the open makes " << fault_op_name(fault.op) << " calls";
}

INSTANTIATE_TEST_SUITE_P(All, OpenFaults, testing::Values(LOOP_CASES[0], LOOP_CASES[1]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StorageFailures, HeaderReadFailureOnOpenShowsInTheStatus) {
  set_status_message("Ready");
  plan_fault(FaultOp::READ_AT, 1);
  EXPECT_EQ(open_database(VISITOR_SLOT), FILE_FAILED);
  EXPECT_EQ(faults_fired(FaultOp::READ_AT), 1u);
  EXPECT_STREQ(last_error_text, "File Record Read Error");
  EXPECT_STREQ(status_message, "File Record Read Error");
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE);
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"File Record Read Error"});
}

// A failed header refresh before a read is logged, and the read goes on
// with the counts already held.
TEST_F(StorageFailures, FailedHeaderRefreshStillReadsTheRecord) {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  plan_fault(FaultOp::READ_AT, 1);
  ASSERT_EQ(read_record(VISITOR_SLOT, 2), FILE_OK);
  EXPECT_STREQ(database_slots[VISITOR_SLOT].fields[2].value, "two");
  EXPECT_STREQ(last_error_text, "File Record Read Error");
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"File Record Read Error"});
}

TEST_F(StorageFailures, FailingRecordReadKeepsTheValuesHeld) {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  ASSERT_EQ(read_record(VISITOR_SLOT, 1), FILE_OK);
  plan_fault(FaultOp::READ_AT, 2);
  EXPECT_EQ(read_record(VISITOR_SLOT, 2), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "File Record Read Error");
  EXPECT_STREQ(database_slots[VISITOR_SLOT].fields[2].value, "one");
}

// An existing file that cannot be opened (no rights, say) is not created over.
TEST_F(StorageFailures, FileThatWillNotOpenLogsAppendThenCreate) {
  plan_fault(FaultOp::OPEN_EXISTING, 1);
  plan_fault(FaultOp::CREATE_NEW, 1);
  EXPECT_EQ(open_database(VISITOR_SLOT), FILE_FAILED);
  EXPECT_EQ(faults_fired(FaultOp::OPEN_EXISTING), 1u);
  EXPECT_EQ(faults_fired(FaultOp::CREATE_NEW), 1u);
  EXPECT_STREQ(last_error_text, "Can't Create New File");
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, INVALID_FILE);
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"Can't Append File", "Can't Create New File"}));
}

// When the open fails but the file is there under the directory lock, it is
// used as it stands: nothing is formatted over it.
TEST_F(StorageFailures, FileFoundWhenCreatingIsOpenedNotFormatted) {
  const std::string before = file_bytes(visitor_path());
  plan_fault(FaultOp::OPEN_EXISTING, 1);
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  EXPECT_EQ(faults_fired(FaultOp::OPEN_EXISTING), 1u);
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 2u);
  EXPECT_EQ(calls_seen(FaultOp::WRITE_AT), 0u);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(file_bytes(visitor_path()), before);
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"Can't Append File"});
}

// ---- Creating a missing file ------------------------------------------------

struct CreateCase {
  const char* name;
  FaultOp op;
  unsigned call;
  const char* message;
};
// Calls counted from open_database on a missing file, the error log present:
// the failed open is logged (open, seek to the end, append, close of the log)
// before the file is created and formatted.
void PrintTo(const CreateCase& entry, std::ostream* out) { *out << entry.name; }

constexpr CreateCase CREATE_CASES[] = {
    {"CreateFails", FaultOp::CREATE_NEW, 1, "Can't Create New File"},
    {"HeaderSeekFails", FaultOp::SEEK, 1, "File Record Seek Error"},
    {"HeaderWriteFails", FaultOp::WRITE_AT, 1, "File Record Write Error"},
    {"HeaderFlushFails", FaultOp::FLUSH_FILE, 1, "File Cache Flush Error Has Occured"},
    {"DescriptorWriteFails", FaultOp::WRITE_AT, 2, "File Record Write Error"},
    {"DescriptorFlushFails", FaultOp::FLUSH_FILE, 2, "File Cache Flush Error Has Occured"},
    {"EndMarkerWriteFails", FaultOp::WRITE_AT, 3, "File Record Write Error"},
    {"EndMarkerFlushFails", FaultOp::FLUSH_FILE, 3, "File Cache Flush Error Has Occured"},
    {"FinalFlushFails", FaultOp::FLUSH_FILE, 4, "File Cache Flush Error Has Occured"},
    {"PublishFails", FaultOp::PUBLISH_CREATED, 1, "Can't Create New File"},
};

class CreateFaults : public StorageTest, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreateFaults, LeaveNoFileBehindAndTheNextRequestCreatesIt) {
  put_file_bytes(log_path(), "");
  plan_fault(GetParam().op, GetParam().call);
  EXPECT_EQ(open_database(VISITOR_SLOT), FILE_FAILED);
  EXPECT_EQ(faults_fired(GetParam().op), 1u) << fault_op_name(GetParam().op);
  EXPECT_EQ(faults_fired_total(), 1u);
  EXPECT_STREQ(last_error_text, GetParam().message);
  EXPECT_LE(database_slots[VISITOR_SLOT].handle, NO_FILE);
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"Can't Append File", GetParam().message}));
  // A half-formatted file never shows under its name, nor does its staging.
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"quillant.ERR"});

  clear_fault_plans();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  close_file(VISITOR_SLOT);
  EXPECT_EQ(file_bytes(visitor_path()).size(), VISITOR_EMPTY_SIZE);
}

INSTANTIATE_TEST_SUITE_P(All, CreateFaults, testing::ValuesIn(CREATE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StorageFailures, ReopenAfterFormattingFailsWithAppendMessage) {
  std::remove(visitor_path().c_str());
  plan_fault(FaultOp::OPEN_EXISTING, 3);  // the file, the log, then the formatted file
  EXPECT_EQ(open_database(VISITOR_SLOT), FILE_FAILED);
  EXPECT_EQ(faults_fired(FaultOp::OPEN_EXISTING), 1u);
  EXPECT_STREQ(last_error_text, "Can't Append File");
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"Can't Append File", "Can't Append File"}));
  EXPECT_EQ(file_bytes(visitor_path()).size(), VISITOR_EMPTY_SIZE) << "it was complete";
}

}  // namespace
