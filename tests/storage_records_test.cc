// Records and locks: fitting values, deleting and undeleting, appends racing
// each other, and the bounded wait for a lock another request holds.
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// SetUp copies the visitor slot into this one, so both slots open the same file and one test
// process can play two requests. A lock taken through one slot then holds up a write through the
// other.
constexpr std::size_t OTHER_REQUEST = 2;  // a second open file, as another request has

// The test compares exactly `width` bytes, so `fitted` must spell out its padding blanks and be
// `width` characters long.
struct FitCase {
  const char* name;
  const char* text;
  std::size_t width;
  const char* fitted;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the struct's
// raw bytes.
void PrintTo(const FitCase& entry, std::ostream* out) { *out << entry.name; }

// Dropping comes before cutting. In DroppedBytesDoNotCount the bar, closing brace, tilde and 0x7F
// go first, so the five letters left still fill width 5. That literal is split because the `e`
// would otherwise be read as another hex digit of `\x7F`. InnerBlanksKept loses its one leading
// blank, leaving five bytes, and gets one blank back as padding.
constexpr FitCase FIT_CASES[] = {
    {"LeadingBlanksAndBarDropped", "  ab|c", 5, "abc  "},
    {"EmptyIsAllBlanks", "", 5, "     "},
    {"LongerIsCut", "abcdefgh", 5, "abcde"},
    {"DroppedBytesDoNotCount",
     "a|b}c~d\x7F"
     "e",
     5, "abcde"},
    {"ControlAndHighBytesDropped", "caf\xC3\xA9\t\r\n!", 6, "caf!  "},
    {"BraceIsKept", "{x}", 3, "{x "},
    {"InnerBlanksKept", " a  b ", 6, "a  b  "},
    {"OnlyBlanks", "   ", 3, "   "},
};

class FitValue : public testing::TestWithParam<FitCase> {};

TEST_P(FitValue, GivesExactlyWidthBytesAndAZero) {
  // The last check reads out[width + 1], so a case's width can be at most 14. The '#' fill makes a
  // missing zero, or a byte written past it, visible.
  char out[16];
  std::memset(out, '#', sizeof out);
  fit_value(GetParam().text, out, GetParam().width);
  EXPECT_EQ(std::string(out, GetParam().width), GetParam().fitted);
  EXPECT_EQ(out[GetParam().width], '\0');
  EXPECT_EQ(out[GetParam().width + 1], '#') << "nothing beyond the zero";
}

INSTANTIATE_TEST_SUITE_P(All, FitValue, testing::ValuesIn(FIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class StorageRecords : public StorageTest {
 protected:
  // The base SetUp has to be called by name, since this override replaces it. The file is made
  // here, so each test starts with one that holds no records.
  void SetUp() override {
    StorageTest::SetUp();
    make_visitor_file();
    copy_visitor_slot(OTHER_REQUEST);
  }
  // Records are numbered from 1, and `bytes` is the whole file, not one record.
  std::string host_of(const std::string& bytes, std::uint32_t record) {
    return stored_record(bytes, record).shown().host;
  }
};

TEST_F(StorageRecords, HighBytesNeverReachTheFile) {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  // Only the high bytes go and their neighbours close up: both bytes of the UTF-8 letter and the
  // single 0xFC vanish, giving "Jos Mller".
  set_entry_values(VISITOR_SLOT, "Jos\xC3\xA9 M\xFCller", "", "", "", "\x80\xFF");
  ASSERT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_OK);
  close_file(VISITOR_SLOT);
  const std::string bytes = file_bytes(visitor_path());
  // Covers the whole of record 1, flag byte included, and leaves out the header, whose binary
  // bytes are not fitted text.
  for (std::size_t i = VISITOR_DATA_START; i < VISITOR_DATA_START + VISITOR_RECORD_LENGTH; ++i) {
    EXPECT_LT(byte_at(bytes, i), 0x80u) << i;
  }
  EXPECT_EQ(host_of(bytes, 1), "Jos Mller");
}

TEST_F(StorageRecords, DeleteAndUndeleteChangeOnlyTheFlag) {
  append_hosts({"kept", "toggled", "kept too"});
  const std::string before = file_bytes(visitor_path());

  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
  ASSERT_EQ(read_record(VISITOR_SLOT, 2), FILE_OK);
  // Set after the read, because read_record loads the flag from the file along with the values.
  // write_record then stores the slot's flag and values together, so without the read it would put
  // stale values into record 2.
  visitor.deletion_flag = DELETED_FLAG;
  ASSERT_EQ(write_record(VISITOR_SLOT, false, 2), FILE_OK);
  std::string deleted = before;
  // The flag is a record's first byte, and record n starts (n - 1) record lengths after the data
  // start, so record 2 is one length in.
  deleted[VISITOR_DATA_START + VISITOR_RECORD_LENGTH] = '*';  // record 2's flag
  EXPECT_EQ(file_bytes(visitor_path()), deleted);

  ASSERT_EQ(read_record(VISITOR_SLOT, 2), FILE_OK);
  EXPECT_EQ(visitor.deletion_flag, DELETED_FLAG);
  EXPECT_STREQ(visitor.fields[2].value, "toggled");
  visitor.deletion_flag = LIVE_FLAG;
  ASSERT_EQ(write_record(VISITOR_SLOT, false, 2), FILE_OK);
  close_file(VISITOR_SLOT);
  EXPECT_EQ(file_bytes(visitor_path()), before);
}

TEST_F(StorageRecords, ToggleRefitsValuesWithLeadingBlanksOrDroppedBytes) {
  append_hosts({"plain"});
  std::string bytes = file_bytes(visitor_path());
  // Five bytes replace five, so nothing after them in the file moves.
  bytes.replace(visitor_field_at(1, 3), 5, "  |ab");  // ADDRESS as another writer stored it
  put_file_bytes(visitor_path(), bytes);

  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  ASSERT_EQ(read_record(VISITOR_SLOT, 1), FILE_OK);
  database_slots[VISITOR_SLOT].deletion_flag = DELETED_FLAG;
  ASSERT_EQ(write_record(VISITOR_SLOT, false, 1), FILE_OK);
  close_file(VISITOR_SLOT);
  const std::string after = file_bytes(visitor_path());
  // A rewrite fits every value again, so a toggle keeps the bytes unchanged only for values
  // already in fitted form. Here the two blanks and the bar are dropped and three blanks are added
  // at the end.
  EXPECT_EQ(after.substr(visitor_field_at(1, 3), 5), "ab   ");
  EXPECT_EQ(host_of(after, 1), "plain");
}

// Two requests open the file while it holds one record; the later one
// appends first. The earlier one's append, numbered from the count it read at
// open, must still land after it.
TEST_F(StorageRecords, AppendRereadsTheCountUnderTheHeaderLock) {
  append_hosts({"existing"});
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  ASSERT_EQ(open_database(OTHER_REQUEST), FILE_OK);
  ASSERT_EQ(database_slots[VISITOR_SLOT].layout.count, 1u);

  set_entry_values(OTHER_REQUEST, "later request");
  ASSERT_EQ(write_record(OTHER_REQUEST, true, 2), FILE_OK);
  set_entry_values(VISITOR_SLOT, "earlier request");
  // Asks for record 2, the number the other slot has just filled. The append takes its number from
  // the header's current count of 2 and so writes record 3. Trusting the argument would overwrite
  // "later request".
  ASSERT_EQ(write_record(VISITOR_SLOT, true, database_slots[VISITOR_SLOT].layout.count + 1),
            FILE_OK);
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 3u) << "its record's number";
  close_file(VISITOR_SLOT);
  close_file(OTHER_REQUEST);

  const std::string bytes = file_bytes(visitor_path());
  EXPECT_EQ(bytes.size(), VISITOR_DATA_START + 3 * VISITOR_RECORD_LENGTH + 2);
  // Byte 4 is the low byte of the header's record count.
  EXPECT_EQ(byte_at(bytes, 4), 3u);
  EXPECT_EQ(host_of(bytes, 1), "existing");
  EXPECT_EQ(host_of(bytes, 2), "later request");
  EXPECT_EQ(host_of(bytes, 3), "earlier request");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), VISITOR_END_MARKER);
}

TEST_F(StorageRecords, BusyLockIsTriedAgainAfterAPause) {
  // Pauses advance a simulated clock, so the waiting time can be checked exactly and the test does
  // not really sleep.
  use_virtual_time();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "patient");
  plan_lock_busy(1);
  ASSERT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_OK) << last_error_text;
  EXPECT_EQ(faults_fired(FaultOp::LOCK_RANGE), 1u);
  EXPECT_EQ(virtual_time_us(), LOCK_DELAYS_US[0]) << "one short pause before the second try";
  close_file(VISITOR_SLOT);
  EXPECT_EQ(byte_at(file_bytes(visitor_path()), 4), 1u);
  // A lock won on a later try is no error, so nothing is logged.
  EXPECT_FALSE(file_exists(log_path()));
}

TEST_F(StorageRecords, LockThatStaysBusyFailsAfterTwoSeconds) {
  use_virtual_time();
  const std::string before = file_bytes(visitor_path());
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "given up");
  // Each try from the first onward finds the lock busy, so the write uses up all its pauses, about
  // 2000 ms in total.
  plan_lock_busy(1, FaultRepeat::FROM_THEN_ON);
  EXPECT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "File Record Lock Error Has Occured");
  EXPECT_GE(virtual_time_ms(), 2000u);
  EXPECT_LE(virtual_time_ms(), 2001u);
  close_file(VISITOR_SLOT);
  // The lock comes before any change to the file, so giving up leaves it byte for byte as it was.
  EXPECT_EQ(file_bytes(visitor_path()), before);
  EXPECT_EQ(logged_messages(log_path()),
            std::vector<std::string>{"File Record Lock Error Has Occured"});
}

// Unlocked, two hosts' appends could take one record number: refused, and said why.
TEST_F(StorageRecords, WriteWhereLocksDoNotWorkIsRefused) {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "guarded");
  // Stores a record first, so that the rewrite in the second round has a record 1 to aim at.
  ASSERT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_OK);
  close_file(VISITOR_SLOT);
  const std::string before = file_bytes(visitor_path());
  for (const bool append : {true, false}) {
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
    set_entry_values(VISITOR_SLOT, "unguarded");
    // Only one lock call is made to fail in each round. The write still fails, so this error is
    // not tried again as a busy lock is; two rounds give two faults and two log entries.
    plan_lock_unsupported(1);
    EXPECT_EQ(write_record(VISITOR_SLOT, append, 1), FILE_FAILED) << append;
    EXPECT_STREQ(last_error_text, "File Lock Not Supported");
    close_file(VISITOR_SLOT);
  }
  EXPECT_EQ(faults_fired(FaultOp::LOCK_RANGE), 2u);
  EXPECT_EQ(file_bytes(visitor_path()), before);
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"File Lock Not Supported", "File Lock Not Supported"}));
}

// The real locks: another open file holding a range makes this one wait.
TEST_F(StorageRecords, HeldHeaderLockStopsAnAppendUntilItsFileCloses) {
  use_virtual_time();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  ASSERT_EQ(open_database(OTHER_REQUEST), FILE_OK);
  // Takes the append's own lock directly and keeps it. Both slots belong to one process, so the
  // test relies on locks that conflict between open files, not just between processes.
  ASSERT_EQ(lock_header(OTHER_REQUEST), FILE_OK);
  set_entry_values(VISITOR_SLOT, "waits");
  EXPECT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "File Record Lock Error Has Occured");
  EXPECT_GE(virtual_time_ms(), 2000u);

  close_file(OTHER_REQUEST);  // its locks go with it
  // The same open slot is used again with its values still set: a write that gave up on a lock can
  // simply be repeated.
  EXPECT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_OK) << last_error_text;
  close_file(VISITOR_SLOT);
}

TEST_F(StorageRecords, HeldRecordLockStopsARewriteOfThatRecordOnly) {
  append_hosts({"one", "two"});
  use_virtual_time();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  ASSERT_EQ(open_database(OTHER_REQUEST), FILE_OK);
  // The seek chooses the place: lock_bytes locks from the current position, here the start of
  // record 1.
  ASSERT_EQ(seek_record(OTHER_REQUEST, 1), FILE_OK);
  ASSERT_EQ(lock_bytes(OTHER_REQUEST, 1), FILE_OK);

  set_entry_values(VISITOR_SLOT, "other record");
  EXPECT_EQ(write_record(VISITOR_SLOT, false, 2), FILE_OK) << last_error_text;
  // No simulated time has passed, so the write to record 2 never had to pause.
  EXPECT_EQ(virtual_time_ms(), 0u);
  set_entry_values(VISITOR_SLOT, "locked record");
  EXPECT_EQ(write_record(VISITOR_SLOT, false, 1), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "File Record Lock Error Has Occured");
  // Reads take no locks and are never stopped by one.
  EXPECT_EQ(read_record(VISITOR_SLOT, 1), FILE_OK);
  // The slot held "locked record" before this read, so "one" shows both that the values were
  // loaded afresh and that the refused write left the record alone.
  EXPECT_STREQ(database_slots[VISITOR_SLOT].fields[2].value, "one");
}

}  // namespace
