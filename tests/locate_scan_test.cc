// The locate scan over files larger than one read block, and over odd files.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"

namespace {

// A visitor file of `count` records of record_length bytes; hosts[n] names record n's HOST.
std::string visitor_file(std::uint32_t header_count, std::uint32_t stored,
                         std::uint16_t record_length,
                         const std::vector<std::pair<std::uint32_t, std::string>>& hosts,
                         std::uint32_t deleted = 0) {
  const char* names[] = {"DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT", "BROWSER"};
  const int widths[] = {10, 8, 40, 40, 40, 40, 40};
  std::string file(32, '\0');
  file[0] = 3;
  std::memcpy(&file[4], &header_count, 4);
  file[8] = static_cast<char>(257 & 0xFF);
  file[9] = static_cast<char>(257 >> 8);
  file[10] = static_cast<char>(record_length & 0xFF);
  file[11] = static_cast<char>(record_length >> 8);
  for (int i = 0; i < 7; ++i) {
    std::string descriptor(32, '\0');
    std::memcpy(&descriptor[0], names[i], std::strlen(names[i]));
    descriptor[11] = 'C';
    descriptor[16] = static_cast<char>(widths[i]);
    file += descriptor;
  }
  file += '\r';
  std::string record(record_length, ' ');
  std::memcpy(&record[1], "2026/01/0101:02:03", 18);
  const std::size_t records_at = file.size();
  for (std::uint32_t n = 1; n <= stored; ++n) file += record;
  for (const auto& [number, host] : hosts) {
    std::memcpy(&file[records_at + (number - 1) * record_length + 19], host.data(), host.size());
  }
  if (deleted != 0) file[records_at + (deleted - 1) * record_length] = '*';
  file += "\r\x1a";
  return file;
}

class LocateScan : public testing::Test {
 protected:
  // The record number the viewer's search lands on, 0 when it finds nothing.
  long search(const std::string& text, long start, int direction) {
    const ProgramResult result = folder.post(
        Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=" +
                             text + "&LOCATEVALUE=0&RECORD=" + std::to_string(start) +
                             "&DIRECTION=" + std::to_string(direction));
    EXPECT_EQ(result.exit_status, 0);
    const std::string marker = "<INPUT TYPE=\"HIDDEN\" NAME=\"DIRECTION\" VALUE=\"1\"> \n";
    const std::size_t back = result.output.find("NAME=\"RECORD\" VALUE=\"");
    if (result.output.find(marker) == std::string::npos || back == std::string::npos) return 0;
    return std::stol(result.output.substr(back + 21)) + 1;  // Back posts the found record - 1
  }
  ProgramFolder folder;
};

TEST_F(LocateScan, AcrossReadBlocksInBothDirections) {
  folder.write("QUILLANT.DBF", visitor_file(12000, 12000, 219,
                                            {{10, "Needle"}, {4790, "needle"}, {9999, "a NEEDLE"}}));
  EXPECT_EQ(search("needle", 1, 0), 10);
  EXPECT_EQ(search("needle", 11, 0), 4790);
  EXPECT_EQ(search("needle", 4791, 0), 9999);
  EXPECT_EQ(search("needle", 10000, 0), 10);  // wraps past the end
  EXPECT_EQ(search("needle", 4789, 1), 10);
  EXPECT_EQ(search("needle", 9, 1), 9999);  // wraps past record 1
  EXPECT_EQ(search("needle", 0, 0), 10);    // start 0 is the last record
  EXPECT_EQ(search("nothing", 1, 0), 0);
}

TEST_F(LocateScan, CountBeyondTheFileAndDeletedRecords) {
  folder.write("QUILLANT.DBF", visitor_file(5000, 3, 219, {{2, "here"}, {3, "here"}}, 2));
  EXPECT_EQ(search("here", 4, 0), 3);
  EXPECT_EQ(search("here", 4000, 1), 3);
  EXPECT_EQ(search("gone", 1, 0), 0);
}

TEST_F(LocateScan, RecordsLongerThanTheSchemaArePositionedByTheFile) {
  folder.write("QUILLANT.DBF", visitor_file(6000, 6000, 250, {{5999, "far"}}));
  EXPECT_EQ(search("far", 1, 0), 5999);
  EXPECT_EQ(search("far", 1, 1), 5999);
}

TEST_F(LocateScan, ADamagedCountEndsAtTheSeekLimit) {
  folder.write("QUILLANT.DBF", visitor_file(0xFFFFFFF0u, 2, 219, {}));
  const ProgramResult result = folder.post(
      Program::VIEWER,
      "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=x&LOCATEVALUE=0&"
      "RECORD=1&DIRECTION=0",
      {});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("<CENTER>File Record Seek Error</CENTER>"), std::string::npos);
}

}  // namespace
