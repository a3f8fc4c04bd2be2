// Runs of records read in large blocks, against reading record by record:
// whatever the file's record length and wherever the file ends, every record a
// run visits holds what read_record gives for it, in order, none left out.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// The block reader's read size: the cases put block ends among their records.
constexpr std::uint64_t BLOCK_BYTES = 1 << 20;
// Past the end of the file a load leaves the flag as it was: set to this first.
constexpr std::uint16_t UNSET_FLAG = 0x100;

struct Loaded {
  std::uint32_t record;
  std::uint16_t flag;
  std::vector<std::string> values;
  bool operator==(const Loaded&) const = default;
};

void PrintTo(const Loaded& loaded, std::ostream* out) {
  *out << "record " << loaded.record << " flag " << loaded.flag;
  for (const std::string& value : loaded.values) *out << " " << testing::PrintToString(value);
}

Loaded loaded_values(std::uint32_t record) {
  const DatabaseSlot& visitor = database_slots[VISITOR_SLOT];
  Loaded loaded{record, visitor.deletion_flag, {}};
  for (std::size_t i = 0; i < visitor.field_count; ++i) {
    loaded.values.push_back(visitor.fields[i].value);
  }
  return loaded;
}

bool keep_loaded(void* context, std::uint32_t record, const unsigned char* image,
                 std::size_t available) {
  database_slots[VISITOR_SLOT].deletion_flag = UNSET_FLAG;
  load_record_image(VISITOR_SLOT, image, available);
  static_cast<std::vector<Loaded>*>(context)->push_back(loaded_values(record));
  return false;
}

// Every field of every record differs from its neighbours', so a record taken
// from the wrong bytes shows.
std::vector<StoredRecord> numbered_records(std::uint32_t count) {
  std::vector<StoredRecord> records;
  for (std::uint32_t n = 1; n <= count; ++n) {
    const std::string number = std::to_string(n);
    records.push_back(
        {n % 7 == 0 ? '*' : ' ',
         {"d" + number, "t" + number, "host-" + number, "address-" + number, "user-" + number,
          "ident-" + number, "browser-" + number + std::string(25, '~')}});
  }
  return records;
}

struct RunCase {
  const char* name;
  long record_length;      // the file's; the schema's record is 219 bytes
  std::uint32_t stored;    // records in the file
  long last_record_bytes;  // -1: the last record is whole
  std::uint32_t count;     // in the header
};
void PrintTo(const RunCase& entry, std::ostream* out) { *out << entry.name; }

// Block ends, counted from record 1: 4788 records of 219 bytes, 10484 of 100
// (each block also holds the 119 bytes the last record's image runs on), 4194
// of 250.
constexpr RunCase RUN_CASES[] = {
    {"SchemaLengthEndsMidRecordClosingTheFirstBlock", 219, 4788, 100, 4788},
    {"SchemaLengthEndsMidRecordOpeningTheSecondBlock", 219, 4789, 100, 4789},
    {"SchemaLengthEndsOneByteIntoARecord", 219, 4789, 1, 4789},
    {"SchemaLengthCountBeyondTheFile", 219, 4789, 150, 4800},
    {"ShorterRecordsRunIntoTheirNeighbours", 100, 12000, -1, 12000},
    {"ShorterRecordsEndMidRecordAtTheBlockEnd", 100, 10484, 60, 10484},
    {"ShorterRecordsEndMidRecordPastTheBlockEnd", 100, 10485, 60, 10485},
    {"LongerRecordsEndMidRecordAtTheBlockEnd", 250, 4194, 100, 4194},
    {"LongerRecordsEndPastTheSchemaRecord", 250, 4195, 230, 4195},
};

class RecordRuns : public StorageTest, public testing::WithParamInterface<RunCase> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    const RunCase& c = GetParam();
    ASSERT_GT(VISITOR_DATA_START + c.stored * static_cast<std::uint64_t>(c.record_length),
              BLOCK_BYTES)
        << "the records reach past the file's first MiB";
    put_file_bytes(visitor_path(), build_visitor_file(numbered_records(c.stored),
                                                      {.record_length = c.record_length,
                                                       .count = static_cast<long>(c.count),
                                                       .last_record_bytes = c.last_record_bytes}));
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
    ASSERT_EQ(database_slots[VISITOR_SLOT].layout.record_length,
              static_cast<std::uint32_t>(c.record_length));
    for (std::uint32_t n = 1; n <= c.count; ++n) {
      database_slots[VISITOR_SLOT].deletion_flag = UNSET_FLAG;
      ASSERT_EQ(read_record(VISITOR_SLOT, n), FILE_OK) << n;
      one_by_one_.push_back(loaded_values(n));
    }
  }

  // The records first..last as a run visits them, checked against one_by_one_.
  void expect_run_reads_as_records(std::uint32_t first, std::uint32_t last, bool descending) {
    SCOPED_TRACE(testing::Message()
                 << "run " << first << ".." << last << (descending ? " descending" : " ascending"));
    std::vector<Loaded> visited;
    std::uint32_t stopped_at = 1;
    ASSERT_EQ(
        scan_record_run(VISITOR_SLOT, first, last, descending, keep_loaded, &visited, &stopped_at),
        FILE_OK);
    EXPECT_EQ(stopped_at, 0u);
    ASSERT_EQ(visited.size(), last - first + 1);
    for (std::size_t i = 0; i < visited.size(); ++i) {
      const std::uint32_t record =
          descending ? last - static_cast<std::uint32_t>(i) : first + static_cast<std::uint32_t>(i);
      ASSERT_EQ(visited[i], one_by_one_[record - 1]);
    }
  }

  std::vector<Loaded> one_by_one_;
};

TEST_P(RecordRuns, VisitEveryRecordAsReadingItAloneGivesIt) {
  const std::uint32_t count = GetParam().count;
  clear_fault_plans();
  expect_run_reads_as_records(1, count, false);
  EXPECT_LE(calls_seen(FaultOp::READ_AT), 2u) << "one read per block, not per record";
  expect_run_reads_as_records(1, count, true);
  // Runs from elsewhere put the block ends on other records.
  expect_run_reads_as_records(2, count, false);
  expect_run_reads_as_records(1, count - 1, true);
  expect_run_reads_as_records(count / 3, count, false);
  expect_run_reads_as_records(1, count - count / 3, true);
  expect_run_reads_as_records(count, count, false);
}

INSTANTIATE_TEST_SUITE_P(All, RecordRuns, testing::ValuesIn(RUN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
