// Whole programs on files whose count and records disagree (a count damaged up
// or down, a file cut inside a record, its end marker or its header): what a
// visit, NEW, MODIFY, DELETE and the viewer's reads leave, byte for byte, and
// what they log.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

constexpr const char* MENDED = "Record Count Mended";
constexpr const char* SEEK_ERROR = "File Record Seek Error";

std::vector<StoredRecord> three_records() {
  std::vector<StoredRecord> records;
  for (const char* host : {"one.example", "two.example", "three.example"}) {
    records.push_back({' ', {"1997/03/03", "08:05:03", host, "192.0.2.1", "u", "i", "b"}});
  }
  return records;
}

// What MODIFY and DELETE of one record do to the damaged file.
enum class Rewrite {
  WRITTEN,     // the record rewritten in place, nothing else changed
  SEEK_ERROR,  // counted but not stored whole: nothing written, the error logged
  REFUSED,     // beyond the count: nothing written, nothing logged
};

struct CountCase {
  const char* name;
  VisitorFileShape shape;
  std::uint32_t kept;  // the records an append keeps in front of its own
  bool mends;          // the append logs the mend first
  const char* rewritten;
  Rewrite rewrite;
  bool refused = false;  // cut inside its header: every request leaves it and logs the seek error
};
void PrintTo(const CountCase& entry, std::ostream* out) { *out << entry.name; }

const CountCase COUNT_CASES[] = {
    {"CountOneAbove", {.count = 4}, 3, true, "4", Rewrite::SEEK_ERROR},
    {"CountFarAbove", {.count = 1000}, 3, true, "999", Rewrite::SEEK_ERROR},
    {"CountAllOnes", {.count = 0xFFFFFFFF}, 3, true, "9000000", Rewrite::SEEK_ERROR},
    {"CutInsideARecord",
     {.end_marker = "", .last_record_bytes = 100},
     2,
     true,
     "3",
     Rewrite::SEEK_ERROR},
    {"CutInsideTheEndMarker", {.end_marker = "\x0D"}, 3, false, "3", Rewrite::WRITTEN},
    // Whole records after the count are counted in, never written over.
    {"CountOneBelow", {.count = 2}, 3, true, "3", Rewrite::REFUSED},
    {"CountFarBelow", {.count = 0}, 3, true, "1", Rewrite::REFUSED},
    // Inside the last field descriptor: the names all stand, the header's end does not.
    {"CutInsideTheLastDescriptor",
     {.count = 22, .file_bytes = 249},
     0,
     false,
     "1",
     Rewrite::SEEK_ERROR,
     true},
    {"CutBeforeTheHeaderEnd", {.file_bytes = VISITOR_DATA_START - 1}, 0, false, "1",
     Rewrite::SEEK_ERROR, true},
};

class DamagedCount : public testing::TestWithParam<CountCase> {
 protected:
  void SetUp() override {
    original_ = build_visitor_file(three_records(), GetParam().shape);
    folder_.write("quillant.DBF", original_);
  }
  // Runs one request on a fresh copy of the damaged file; the log starts empty.
  ProgramResult run(Program program, const std::string& body, const Environment& extra = {}) {
    folder_.write("quillant.DBF", original_);
    folder_.remove("quillant.ERR");
    folder_.remove("dunmere.ERR");
    return body.empty() ? folder_.get(program, "", extra) : folder_.post(program, body, extra);
  }
  std::vector<std::string> logged(const char* log = "quillant.ERR") const {
    return logged_messages(folder_.file_path(log));
  }
  // The file as mended (or as it was), the new record and the end marker over
  // the place after the kept records, the header counting it; the new record's
  // stamps and the header's last update are the clock's, as stored.
  std::string expected_after_append(const std::string& after, const StoredRecord& added) const {
    std::vector<StoredRecord> kept = three_records();
    kept.resize(GetParam().kept);
    std::string expected = GetParam().mends ? build_visitor_file(kept) : original_;
    StoredRecord stamped = added;
    const StoredRecord stored = stored_record(after, GetParam().kept + 1);
    if (stored.fields.size() == 7) {
      stamped.fields[0] = stored.fields[0];
      stamped.fields[1] = stored.fields[1];
    }
    const std::string image =
        build_visitor_file({stamped}).substr(VISITOR_DATA_START, VISITOR_RECORD_LENGTH);
    const std::size_t at = VISITOR_DATA_START + GetParam().kept * VISITOR_RECORD_LENGTH;
    const std::string written = image + std::string(VISITOR_END_MARKER);
    expected.resize(std::max(expected.size(), at + written.size()));
    expected.replace(at, written.size(), written);
    const std::uint32_t count = GetParam().kept + 1;
    for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<char>(count >> (8 * i));
    if (after.size() >= 4) expected.replace(1, 3, after.substr(1, 3));
    return expected;
  }

  std::string original_;
  ProgramFolder folder_;
};

TEST_P(DamagedCount, AVisitMendsTheCountAndLandsAfterTheStoredRecords) {
  // The pixel records a visit exactly as the front program does.
  for (const Program program : {Program::FRONT, Program::PIXEL}) {
    SCOPED_TRACE(program == Program::FRONT ? "front program" : "pixel");
    const ProgramResult result =
        run(program, "", {{"REMOTE_ADDR", "198.51.100.7"}, {"HTTP_USER_AGENT", "tester"}});
    EXPECT_EQ(result.exit_status, 0);
    const std::string after = folder_.read("quillant.DBF");
    if (GetParam().refused) {
      EXPECT_EQ(after, original_);
      EXPECT_EQ(logged(), std::vector<std::string>{SEEK_ERROR});
      continue;
    }
    const StoredRecord visit = {' ', {"", "", "", "198.51.100.7", "", "", "tester"}};
    EXPECT_EQ(after, expected_after_append(after, visit));
    EXPECT_EQ(logged(),
              GetParam().mends ? std::vector<std::string>{MENDED} : std::vector<std::string>{});
  }
}

TEST_P(DamagedCount, ANewEntryMendsTheCountAndLandsAfterTheStoredRecords) {
  const ProgramResult result = run(
      Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b");
  const std::string after = folder_.read("quillant.DBF");
  if (GetParam().refused) {
    EXPECT_NE(result.output.find(std::string("<CENTER>") + SEEK_ERROR), std::string::npos);
    EXPECT_EQ(after, original_);
    EXPECT_EQ(logged(), std::vector<std::string>{SEEK_ERROR});
    return;
  }
  EXPECT_NE(result.output.find("<CENTER>Ready</CENTER>"), std::string::npos) << result.output;
  EXPECT_EQ(after, expected_after_append(after, {' ', {"", "", "h", "a", "u", "i", "b"}}));
  EXPECT_EQ(logged(),
            GetParam().mends ? std::vector<std::string>{MENDED} : std::vector<std::string>{});
}

TEST_P(DamagedCount, RewritesStayInsideTheFile) {
  const CountCase& damage = GetParam();
  const std::string record = damage.rewritten;
  for (const std::string& body : {"FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=" + record +
                                      "&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
                                  "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=" + record}) {
    SCOPED_TRACE(body);
    const ProgramResult result = run(Program::FRONT, body);
    EXPECT_EQ(result.exit_status, 0);
    const std::string after = folder_.read("quillant.DBF");
    if (damage.rewrite == Rewrite::SEEK_ERROR) {
      EXPECT_NE(result.output.find(std::string("<CENTER>") + SEEK_ERROR), std::string::npos);
      EXPECT_EQ(after, original_);
      EXPECT_EQ(logged(), std::vector<std::string>{SEEK_ERROR});
    } else if (damage.rewrite == Rewrite::REFUSED) {
      EXPECT_EQ(after, original_);
      EXPECT_EQ(logged(), std::vector<std::string>{});
    } else {
      // Rewritten in place: the size, the header and the other records stay.
      const std::size_t at = VISITOR_DATA_START + 2 * VISITOR_RECORD_LENGTH;
      const std::size_t end = at + VISITOR_RECORD_LENGTH;
      ASSERT_EQ(after.size(), original_.size());
      EXPECT_EQ(after.substr(0, at), original_.substr(0, at));
      EXPECT_EQ(after.substr(end), original_.substr(end));
      EXPECT_NE(after.substr(at, VISITOR_RECORD_LENGTH),
                original_.substr(at, VISITOR_RECORD_LENGTH));
      EXPECT_EQ(logged(), std::vector<std::string>{});
    }
  }
}

TEST_P(DamagedCount, TheViewersReadsLeaveTheFile) {
  for (const char* body : {"FILEBASE=DUNMERE&MENU=READ", "FILEBASE=DUNMERE&MENU=LIST",
                           "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=3"}) {
    SCOPED_TRACE(body);
    const ProgramResult result = run(Program::VIEWER, body);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(folder_.read("quillant.DBF"), original_);
    if (GetParam().refused) {
      EXPECT_NE(result.output.find(std::string("<CENTER>") + SEEK_ERROR), std::string::npos);
      EXPECT_EQ(logged("dunmere.ERR"), std::vector<std::string>{SEEK_ERROR});
    } else {
      EXPECT_EQ(logged("dunmere.ERR"), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, DamagedCount, testing::ValuesIn(COUNT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
