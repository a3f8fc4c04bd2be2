// The visitor file byte by byte: a new file, appends, rewrites, the checks an
// existing file must pass, and how many calls each record operation costs.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>

#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// Records count from 1 and fields from 0, so this is the host of the first record, the value read
// back as fields[2], and the next constant its address, fields[3].
constexpr std::size_t HOST_AT = visitor_field_at(1, 2);
constexpr std::size_t ADDRESS_AT = visitor_field_at(1, 3);

// The count is stored in bytes 4 to 7, lowest byte first: 9805861 is 0x0095A025 and becomes 25 A0
// 95 00.
void set_header_count(std::string& bytes, std::uint32_t count) {
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(count >> (8 * i));
}

// The text must not be longer than the width, because the unsigned difference would wrap.
// "rewritten" at width 40 gets 31 blanks, as a stored field has.
std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

class StorageFormat : public StorageTest {};

// Opening a missing file logs the failed open, then creates and formats the file. The result is
// 259 bytes: a 32-byte header, seven 32-byte descriptors, one terminator byte, and the two-byte
// end marker at 257.
TEST_F(StorageFormat, NewFileIsByteExactAndLogsTheMissingFile) {
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  const DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
  EXPECT_GT(visitor.handle, 0) << "the file stays open";
  EXPECT_EQ(visitor.layout.count, 0u);
  EXPECT_EQ(visitor.layout.record_length, VISITOR_RECORD_LENGTH);
  EXPECT_EQ(visitor.layout.data_start, VISITOR_DATA_START);
  close_file(VISITOR_SLOT);

  const std::string bytes = file_bytes(visitor_path());
  ASSERT_EQ(bytes.size(), VISITOR_EMPTY_SIZE);
  // Built from a list of characters, so the zero bytes count. After the version come the date 97,
  // 3, 3, a count of 0, the data start 0x0101 = 257 and the record length 0x00DB = 219, both low
  // byte first.
  const std::string header_start = {0x03, 97, 3, 3, 0, 0, 0, 0, 0x01, 0x01, '\xDB', 0x00};
  EXPECT_EQ(bytes.substr(0, 12), header_start);
  const std::string expected = build_visitor_file({});
  // Comparing 32 bytes at a time makes a mismatch point at one part: 0 is the header, 32 to 224
  // the seven descriptors, and 256 the terminator with the end marker.
  for (std::size_t at = 0; at < expected.size(); at += 32) {
    EXPECT_EQ(bytes.substr(at, 32), expected.substr(at, 32)) << "bytes from " << at;
  }

  // Nothing of the staging is left beside it.
  EXPECT_EQ(folder_entries(folder_), (std::vector<std::string>{"QUILLANT.DBF", "quillant.ERR"}));
  EXPECT_EQ(file_bytes(log_path()),
            "1997/03/03\n\r08:05:03\n\r" + visitor_path() + "\n\rCan't Append File\n\r");
}

TEST_F(StorageFormat, FirstAppendLandsAt257WithEndMarkerAndStampedHeader) {
  make_visitor_file();
  // The clock moves to 9 July 2010, away from the date the file was created with, so the header
  // bytes 10, 7, 9 can only come from the append. The record itself still carries 1997/03/03,
  // since its date is a field value and not the write time.
  set_fixed_clock({5, 9, 7, 2010, 23, 59, 58});
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "host.example", "10.0.0.1", "someone", "ident", "Browser/1.0");
  ASSERT_EQ(write_record(VISITOR_SLOT, true, 1), FILE_OK) << last_error_text;
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 1u);
  close_file(VISITOR_SLOT);

  const std::string bytes = file_bytes(visitor_path());
  ASSERT_EQ(bytes.size(), VISITOR_EMPTY_SIZE + VISITOR_RECORD_LENGTH);
  EXPECT_EQ(header_count(bytes), 1u);
  EXPECT_EQ(byte_at(bytes, 1), 10u);
  EXPECT_EQ(byte_at(bytes, 2), 7u);
  EXPECT_EQ(byte_at(bytes, 3), 9u);
  const std::string expected =
      build_visitor_file({{' ',
                           {"1997/03/03", "08:05:03", "host.example", "10.0.0.1", "someone",
                            "ident", "Browser/1.0"}}});
  // The comparison starts at byte 4 because the version and the update date come before it, and
  // the expected file carries another date than the one stamped here.
  EXPECT_EQ(bytes.substr(4, VISITOR_DATA_START - 4), expected.substr(4, VISITOR_DATA_START - 4));
  EXPECT_EQ(bytes.substr(VISITOR_DATA_START), expected.substr(VISITOR_DATA_START))
      << "the record at 257, then the end marker";
  EXPECT_FALSE(file_exists(log_path())) << "an append that works logs nothing";
}

TEST_F(StorageFormat, YearByteCountsFrom1900Before2000AndFrom2000After) {
  struct YearCase {
    int year;
    unsigned byte;
  };
  // All four years go through one file, which the first append creates. Each append stamps the
  // header again, so the bytes read after a pass belong to that year: 1999 gives 99, 2000 gives 0.
  for (const YearCase& entry :
       {YearCase{1999, 99}, YearCase{2000, 0}, YearCase{2010, 10}, YearCase{2026, 26}}) {
    set_fixed_clock({0, 31, 12, entry.year, 0, 0, 0});
    append_hosts({"visit"});
    const std::string bytes = file_bytes(visitor_path());
    EXPECT_EQ(byte_at(bytes, 1), entry.byte) << entry.year;
    EXPECT_EQ(byte_at(bytes, 2), 12u);
    EXPECT_EQ(byte_at(bytes, 3), 31u);
  }
}

TEST_F(StorageFormat, AppendsGrowByOneRecordAndKeepTheEndMarker) {
  make_visitor_file();
  append_hosts({"one", "two", "three"});
  // The second call has to go on from what the first stored. Record 4 starts at 257 + 3 * 219 =
  // 914, where the old end marker stood, and the file ends up 257 + 876 + 2 = 1135 bytes long.
  append_hosts({"four"});
  const std::string bytes = file_bytes(visitor_path());
  EXPECT_EQ(bytes.size(), VISITOR_DATA_START + 4 * VISITOR_RECORD_LENGTH + 2);
  EXPECT_EQ(header_count(bytes), 4u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), VISITOR_END_MARKER);
  EXPECT_EQ(bytes.substr(visitor_field_at(4, 2), 4), "four");
}

TEST_F(StorageFormat, RewriteChangesOnlyTheRecordNotTheHeader) {
  make_visitor_file();
  append_hosts({"first", "second"});
  const std::string before = file_bytes(visitor_path());

  // A different date makes a header stamp visible: if a rewrite touched the header, the comparison
  // of its first 257 bytes below would fail.
  set_fixed_clock({2, 1, 1, 2024, 12, 0, 0});
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  set_entry_values(VISITOR_SLOT, "rewritten");
  ASSERT_EQ(write_record(VISITOR_SLOT, false, 1), FILE_OK) << last_error_text;
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 2u);
  close_file(VISITOR_SLOT);

  const std::string after = file_bytes(visitor_path());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, VISITOR_DATA_START), before.substr(0, VISITOR_DATA_START))
      << "count and update date stay";
  EXPECT_EQ(after.substr(HOST_AT, 40), padded("rewritten", 40));
  EXPECT_EQ(after.substr(VISITOR_DATA_START + VISITOR_RECORD_LENGTH),
            before.substr(VISITOR_DATA_START + VISITOR_RECORD_LENGTH))
      << "record 2 and the marker stay";
}

TEST_F(StorageFormat, ReadBackTrimsTrailingBlanksAndKeepsInnerAndLeadingOnes) {
  make_visitor_file();
  append_hosts({"inner  spaces"});
  std::string bytes = file_bytes(visitor_path());
  // Six bytes replace six, so no later field or record moves.
  bytes.replace(ADDRESS_AT, 6, "  lead");  // ADDRESS stored by another writer
  put_file_bytes(visitor_path(), bytes);

  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  ASSERT_EQ(read_record(VISITOR_SLOT, 1), FILE_OK);
  const DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
  EXPECT_STREQ(visitor.fields[2].value, "inner  spaces");
  EXPECT_STREQ(visitor.fields[3].value, "  lead");
  EXPECT_STREQ(visitor.fields[0].value, "1997/03/03");
  EXPECT_EQ(visitor.deletion_flag, LIVE_FLAG);
}

TEST_F(StorageFormat, RecordPastTheEndReadsAsEmptyValues) {
  make_visitor_file();
  append_hosts({"only"});
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  // Record 5 would start at 257 + 4 * 219 = 1133, but the file ends at 478. The read still
  // succeeds, and the fields come back empty rather than holding older values.
  ASSERT_EQ(read_record(VISITOR_SLOT, 5), FILE_OK);
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_STREQ(database_slots[VISITOR_SLOT].fields[i].value, "");
}

// ---- What an existing file must pass ----------------------------------------

struct NameCase {
  const char* name;
  const char* stored;  // stands in place of "DATE" in the first descriptor
  bool opens;
};
// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const NameCase& entry, std::ostream* out) { *out << entry.name; }

// The comparison covers the four characters of "DATE". "DATEX" therefore passes with its fifth
// letter unread, while "DAT" fails because a zero byte stands where the E should be.
constexpr NameCase NAME_CASES[] = {
    {"LowerCase", "date", true},
    {"LongerName", "DATEX", true},
    {"Shorter", "DAT", false},
    {"OtherName", "TIME", false},
};

class StoredNames : public StorageTest, public testing::WithParamInterface<NameCase> {};

TEST_P(StoredNames, MatchIgnoringCaseOverTheSchemaNamesLength) {
  make_visitor_file();
  std::string bytes = file_bytes(visitor_path());
  // The first descriptor follows the 32-byte header and starts with an 11-byte name. It is cleared
  // first, or writing "DAT" over "DATE" would leave the old E in place and the name would still
  // match.
  bytes.replace(32, 11, std::string(11, '\0'));
  bytes.replace(32, std::char_traits<char>::length(GetParam().stored), GetParam().stored);
  put_file_bytes(visitor_path(), bytes);

  const int result = open_database(VISITOR_SLOT);
  if (GetParam().opens) {
    EXPECT_EQ(result, FILE_OK) << last_error_text;
    EXPECT_FALSE(file_exists(log_path()));
  } else {
    EXPECT_EQ(result, FILE_FAILED);
    EXPECT_STREQ(last_error_text, "InCorrect Database File");
    EXPECT_STREQ(status_message, "InCorrect Database File");
    EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE) << "closed again";
    EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"InCorrect Database File"});
    EXPECT_EQ(file_bytes(visitor_path()), bytes) << "untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(All, StoredNames, testing::ValuesIn(NAME_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The contents are a std::string because they hold zero bytes and their length matters, down to
// none at all.
struct RefusedCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const RefusedCase& entry, std::ostream* out) { *out << entry.name; }

class RefusedFiles : public StorageTest, public testing::WithParamInterface<RefusedCase> {};

// A header that is not dBase III, or no header at all, has a message of its
// own, logged, and the file is left as it was.
TEST_P(RefusedFiles, AreReportedAsIncorrectAndLeftAlone) {
  put_file_bytes(visitor_path(), GetParam().bytes);
  EXPECT_EQ(open_database(VISITOR_SLOT), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "InCorrect Database File");
  EXPECT_STREQ(status_message, "InCorrect Database File");
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE);
  EXPECT_EQ(logged_messages(log_path()), std::vector<std::string>{"InCorrect Database File"});
  EXPECT_EQ(file_bytes(visitor_path()), GetParam().bytes);
}

// As long as an empty visitor file, so a whole header can be read and the refusal is not due to a
// short read.
std::string file_with_version(char version) {
  std::string bytes(VISITOR_EMPTY_SIZE, '\0');
  bytes[0] = version;
  return bytes;
}

// The last case has the right version, 0x03, and a date, 0x61 being 97, but stops after 4 of the
// header's 32 bytes.
INSTANTIATE_TEST_SUITE_P(All, RefusedFiles,
                         testing::Values(RefusedCase{"MemoVersion", file_with_version('\x83')},
                                         RefusedCase{"FoxProVersion", file_with_version('\x30')},
                                         RefusedCase{"Empty", ""},
                                         RefusedCase{"ShorterThanHeader",
                                                     std::string("\x03\x61\x03\x03", 4)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first open leaves a good header in memory. The second finds an empty file and reads nothing,
// so a check against the bytes still held would wrongly accept it.
TEST_F(StorageFormat, VersionCheckDoesNotPassOnAHeaderReadEarlier) {
  make_visitor_file();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  close_file(VISITOR_SLOT);
  put_file_bytes(visitor_path(), "");
  EXPECT_EQ(open_database(VISITOR_SLOT), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "InCorrect Database File");
}

TEST_F(StorageFormat, OtherWidthsOpenAndRecordsFollowTheFilesRecordLength) {
  // Same names, every width 5: records of 36 bytes, ended as other writers end them.
  const std::string bytes =
      build_visitor_file({{' ', {"1999/", "aaaaa", "aaaaa", "aaaaa", "aaaaa", "aaaaa", "aaaaa"}},
                          {'*', {"2000/", "bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb"}}},
                         {.widths = {5, 5, 5, 5, 5, 5, 5}, .end_marker = "\x1A"});
  put_file_bytes(visitor_path(), bytes);

  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  // One flag byte and seven fields of 5 give 36, so record 2 starts at 257 + 36 = 293 and not at
  // 257 + 219.
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.record_length, 36u);
  EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 2u);
  ASSERT_EQ(read_record(VISITOR_SLOT, 2), FILE_OK);
  EXPECT_EQ(database_slots[VISITOR_SLOT].deletion_flag, DELETED_FLAG);
  // The record's position follows the file's widths, but the values are cut by the engine's own:
  // the date takes ten bytes after the flag and so runs over the file's first two columns.
  EXPECT_STREQ(database_slots[VISITOR_SLOT].fields[0].value, "2000/bbbbb");
}

// Only the result tells of the second close; it sets no message and writes no log entry.
TEST_F(StorageFormat, SecondCloseFailsQuietly) {
  make_visitor_file();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  EXPECT_EQ(close_file(VISITOR_SLOT), FILE_OK);
  EXPECT_EQ(database_slots[VISITOR_SLOT].handle, NO_FILE);
  EXPECT_EQ(close_file(VISITOR_SLOT), FILE_FAILED);
  EXPECT_STREQ(last_error_text, "");
  EXPECT_FALSE(file_exists(log_path()));
}

// ---- Positions in 64 bits -------------------------------------------------

// The last record that starts below 2^31 bytes, and the first that does not.
constexpr std::uint32_t LAST_REACHABLE = 9805861;

TEST_F(StorageFormat, DamagedCountIsMendedAndNeverGrowsTheFileOrWrapsIntoTheHeader) {
  make_visitor_file();
  append_hosts({"only"});
  const std::string one = file_bytes(visitor_path());
  append_hosts({"second"});
  const std::string two = file_bytes(visitor_path());
  // The second value also makes damaged + 1 wrap to 0, which shows that an append goes by what the
  // file holds and not by the record number passed in.
  for (std::uint32_t damaged : {LAST_REACHABLE, 0xFFFFFFFFu}) {
    std::string bytes = one;
    set_header_count(bytes, damaged);
    put_file_bytes(visitor_path(), bytes);
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
    set_entry_values(VISITOR_SLOT, "second");
    // Record 2 would start at 476, where the end marker of the single stored record stands. The
    // damaged count covers it, but the file does not, so the rewrite is refused before it writes.
    EXPECT_EQ(write_record(VISITOR_SLOT, false, 2), FILE_FAILED) << "counted, but not stored";
    EXPECT_STREQ(last_error_text, "File Record Seek Error");
    EXPECT_EQ(file_bytes(visitor_path()), bytes) << "the rewrite left the file as it was";
    EXPECT_EQ(write_record(VISITOR_SLOT, true, damaged + 1), FILE_OK) << damaged;
    EXPECT_EQ(database_slots[VISITOR_SLOT].layout.count, 2u);
    close_file(VISITOR_SLOT);
    // The clock and the values are the same as for the undamaged file, so the mended one must
    // match it in every byte, the count of 2 included.
    EXPECT_EQ(file_bytes(visitor_path()), two) << "appended after the one stored record";
  }
  EXPECT_EQ(logged_messages(log_path()),
            (std::vector<std::string>{"File Record Seek Error", "Record Count Mended",
                                      "File Record Seek Error", "Record Count Mended"}));
}

TEST_F(StorageFormat, RecordsBelowTheSeekLimitStillRead) {
  make_visitor_file();
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);
  EXPECT_EQ(read_record(VISITOR_SLOT, LAST_REACHABLE), FILE_OK) << "past the end: empty values";
  EXPECT_EQ(read_record(VISITOR_SLOT, LAST_REACHABLE + 1), FILE_FAILED);
  // 0 - 1 becomes 4294967295, which in 64 bits puts the start near 940 billion. In 32 bits the
  // start would come out as 257 - 219 = 38, inside the descriptors.
  EXPECT_EQ(read_record(VISITOR_SLOT, 0), FILE_FAILED) << "record 0 wraps beyond the limit";
  EXPECT_STREQ(last_error_text, "File Record Seek Error");
}

// ---- What each operation costs --------------------------------------------

TEST_F(StorageFormat, RecordReadIsOneReadAndWriteOneWrite) {
  make_visitor_file();
  append_hosts({"a", "b"});
  ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK);

  // Clearing the plans also sets the call counts back to zero, so the reads made by the open are
  // not counted. It is repeated before each operation measured.
  clear_fault_plans();
  ASSERT_EQ(seek_record(VISITOR_SLOT, 2), FILE_OK);
  ASSERT_EQ(read_current_record(VISITOR_SLOT), FILE_OK);
  EXPECT_EQ(calls_seen(FaultOp::READ_AT), 1u);

  clear_fault_plans();
  ASSERT_EQ(read_record(VISITOR_SLOT, 2), FILE_OK);
  EXPECT_EQ(calls_seen(FaultOp::READ_AT), 2u) << "the header refresh and the record";

  clear_fault_plans();
  // No new values are set, so this writes back the record just read. A single write and flush also
  // mean that the header is not written.
  ASSERT_EQ(write_record(VISITOR_SLOT, false, 2), FILE_OK);
  EXPECT_EQ(calls_seen(FaultOp::WRITE_AT), 1u);
  EXPECT_EQ(calls_seen(FaultOp::FLUSH_FILE), 1u);

  clear_fault_plans();
  // The order matters to tests that fail a call by its number: write 1 and flush 1 belong to the
  // record, write 2 and flush 2 to the header.
  ASSERT_EQ(write_record(VISITOR_SLOT, true, 3), FILE_OK);
  EXPECT_EQ(calls_seen(FaultOp::WRITE_AT), 2u) << "record with end marker, then the header";
  EXPECT_EQ(calls_seen(FaultOp::FLUSH_FILE), 2u);
  EXPECT_EQ(calls_seen(FaultOp::READ_AT), 1u) << "the count under the header lock";
}

}  // namespace
