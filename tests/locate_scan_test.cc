// The locate scan over files larger than one read block, and over odd files.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/page_check.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// The records one read block holds when they are as long as the schema's.
constexpr std::uint32_t RECORDS_PER_BLOCK = (1u << 20) / VISITOR_RECORD_LENGTH;

struct FileOfRecords {
  std::uint32_t count;   // in the header
  std::uint32_t stored;  // records in the file, each dated 2026/01/01 01:02:03
  long record_length = VISITOR_RECORD_LENGTH;
  std::vector<std::pair<std::uint32_t, std::string>> hosts = {};  // record number, its HOST
  std::uint32_t deleted = 0;    // a record flagged deleted; 0: none
  long last_record_bytes = -1;  // -1: whole
};

std::string visitor_file(const FileOfRecords& spec) {
  std::vector<StoredRecord> records(spec.stored, StoredRecord{' ', {"2026/01/01", "01:02:03"}});
  for (const auto& [number, host] : spec.hosts) records.at(number - 1).fields.push_back(host);
  if (spec.deleted != 0) records.at(spec.deleted - 1).flag = '*';
  return build_visitor_file(records, {.record_length = spec.record_length,
                                      .count = spec.count,
                                      .last_record_bytes = spec.last_record_bytes});
}

class LocateScan : public testing::Test {
 protected:
  // The record number the viewer's search lands on, or 0 when the locate page
  // says the text is not found. Any other page fails the test: an error page
  // must not pass for "not found".
  long search(const std::string& text, long start, int direction) {
    const ProgramResult result =
        folder.post(Program::VIEWER,
                    "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=" + text +
                        "&LOCATEVALUE=0&RECORD=" + std::to_string(start) +
                        "&DIRECTION=" + std::to_string(direction));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(page_fault(result.output), "");
    const std::string& page = result.output;
    const std::string shown = "<B>Page #</B> ";
    const std::size_t number = page.find(shown);
    if (page_name(page) == "Locate" && number != std::string::npos &&
        page.find("<CENTER>Ready</CENTER>") != std::string::npos) {
      return std::stol(page.substr(number + shown.size()));
    }
    if (page_name(page) == "Locate" && number == std::string::npos &&
        page.find("<CENTER>" + text + " - Not Found </CENTER>") != std::string::npos) {
      return 0;
    }
    ADD_FAILURE() << "search for " << text << " from " << start
                  << " answered neither a found record nor not found:\n"
                  << page;
    return -1;
  }
  ProgramFolder folder;
};

TEST_F(LocateScan, AcrossReadBlocksInBothDirections) {
  folder.write("QUILLANT.DBF",
               visitor_file({12000,
                             12000,
                             VISITOR_RECORD_LENGTH,
                             {{10, "Needle"}, {4790, "needle"}, {9999, "a NEEDLE"}}}));
  EXPECT_EQ(search("needle", 1, 0), 10);
  EXPECT_EQ(search("needle", 11, 0), 4790);
  EXPECT_EQ(search("needle", 4791, 0), 9999);
  EXPECT_EQ(search("needle", 10000, 0), 10);  // wraps past the end
  EXPECT_EQ(search("needle", 4789, 1), 10);
  EXPECT_EQ(search("needle", 9, 1), 9999);  // wraps past record 1
  EXPECT_EQ(search("needle", 0, 0), 10);    // start 0 is the last record
  EXPECT_EQ(search("nothing", 1, 0), 0);
}

// A value is screened for the text's first letter sixteen bytes at a time, its last
// sixteen read again: the text is found wherever it stands in the 40 bytes, in
// either case, and a value holding only the other letters is passed over.
TEST_F(LocateScan, TheTextIsFoundWhereverItStandsInTheValue) {
  constexpr std::size_t WIDTH = 40;
  std::vector<std::pair<std::uint32_t, std::string>> hosts;
  for (std::size_t at = 0; at + 3 <= WIDTH; ++at) {
    std::string host(WIDTH, 'x');
    host.replace(at, 3, at % 2 == 0 ? "nEe" : "Nee");
    hosts.emplace_back(static_cast<std::uint32_t>(at + 1), host);
  }
  const auto last = static_cast<std::uint32_t>(hosts.size() + 1);
  hosts.emplace_back(last, std::string(WIDTH - 2, 'e') + "ne");
  folder.write("QUILLANT.DBF", visitor_file({last, last, VISITOR_RECORD_LENGTH, hosts}));
  for (std::uint32_t record = 1; record < last; ++record) {
    EXPECT_EQ(search("nee", record, 0), record);
  }
  EXPECT_EQ(search("nee", last, 0), 1) << "the last value holds no nee";
  EXPECT_EQ(search("ene", 1, 0), last);
}

TEST_F(LocateScan, CountBeyondTheFileAndDeletedRecords) {
  folder.write("QUILLANT.DBF",
               visitor_file({5000, 3, VISITOR_RECORD_LENGTH, {{2, "here"}, {3, "here"}}, 2}));
  EXPECT_EQ(search("here", 4, 0), 3);
  EXPECT_EQ(search("here", 4000, 1), 3);
  EXPECT_EQ(search("gone", 1, 0), 0);
}

TEST_F(LocateScan, RecordsLongerThanTheSchemaArePositionedByTheFile) {
  folder.write("QUILLANT.DBF", visitor_file({6000, 6000, 250, {{5999, "far"}}}));
  EXPECT_EQ(search("far", 1, 0), 5999);
  EXPECT_EQ(search("far", 1, 1), 5999);
}

// The file ends inside its last record, which holds its HOST's first bytes:
// from record 1 that record opens the second block, from record 2 it closes
// the first.
TEST_F(LocateScan, APartialLastRecordAtABlockEndIsSearched) {
  const std::uint32_t last = RECORDS_PER_BLOCK + 1;
  folder.write("QUILLANT.DBF", visitor_file({.count = last,
                                             .stored = last,
                                             .hosts = {{last, "needle, cut short"}},
                                             .last_record_bytes = 1 + 10 + 8 + 6}));
  EXPECT_EQ(search("needle", 1, 0), last);
  EXPECT_EQ(search("needle", 2, 0), last);
  EXPECT_EQ(search("needle", last - 1, 1), last);  // wraps past record 1
  EXPECT_EQ(search("needle", last, 1), last);
  EXPECT_EQ(search("needle,", 1, 0), 0) << "the cut bytes are gone";
}

TEST_F(LocateScan, ADamagedCountEndsAtTheSeekLimit) {
  folder.write("QUILLANT.DBF", visitor_file({.count = 0xFFFFFFF0u, .stored = 2}));
  const ProgramResult result = folder.post(
      Program::VIEWER,
      "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=x&LOCATEVALUE=0&"
      "RECORD=1&DIRECTION=0",
      {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("<CENTER>File Record Seek Error</CENTER>"), std::string::npos);
}

}  // namespace
