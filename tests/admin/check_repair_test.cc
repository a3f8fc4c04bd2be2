// Damaged visitor files, one fault at a time and several together: what check
// finds, what repair leaves, and that a backup holds the file as it was.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/report/report.h"
#include "engine/storage/database.h"
#include "programs/quillant-admin/admin_commands.h"
#include "programs/quillant-admin/export_rows.h"
#include "programs/quillant-admin/file_check.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

using Kinds = std::vector<ProblemKind>;
using K = ProblemKind;

// The defaults hold a date and time that check accepts, so a case passes only the argument it
// varies. Flag '*' stores the record as deleted.
StoredRecord visit(const char* host, char flag = ' ', const char* date = "1997/03/03",
                   const char* time = "08:05:03") {
  return {flag, {date, time, host, "10.0.0.1", "", "", "Mozilla/4.0"}};
}

// The middle record is deleted, so the readers' test has visits and a deleted record to add up.
std::vector<StoredRecord> three_visits() {
  return {visit("one"), visit("two", '*'), visit("three")};
}

// An empty shape gives the sound file of the "Sound" row; each member a case names changes one
// property of it.
std::string with_shape(const VisitorFileShape& shape) {
  return build_visitor_file(three_visits(), shape);
}

// Overwrites in place, so the length and all offsets stay as they were and edits can follow one
// another. at() throws when an edit would run past the end. A literal given as bytes ends at its
// first NUL.
std::string edited(std::string file, std::size_t at, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) file.at(at + i) = bytes[i];
  return file;
}

// Offset of the second record's deletion flag: 257 + 219 = 476. From there the date is at + 1, the
// time at + 11 (1 + 10) and the host at + 19 (1 + 10 + 8).
const std::size_t RECORD_2 = VISITOR_DATA_START + VISITOR_RECORD_LENGTH;

// What the viewer and the report make of a file, beside check.
enum class Reader { REFUSED, READS, DAMAGED };  // DAMAGED: the report's refusal, the viewer reads
constexpr Reader REFUSED = Reader::REFUSED, READS = Reader::READS, DAMAGED = Reader::DAMAGED;

// Both DamagedFile tests run over these cases, and each builds its own copy of the file. The
// readers member describes the file before repair. As build is a plain function pointer, its
// lambdas can't capture anything.
struct DamageCase {
  // Becomes part of the test's name, so googletest needs it unique and free of blanks and
  // punctuation.
  const char* name;
  std::string (*build)();
  // Compared as a whole vector, so order and repeats matter. UNCOUNTED_RECORDS stands once even
  // where two records follow the count.
  Kinds found;
  // EXIT_SOUND can go with a non-empty after_repair: odd dates, times and field bytes stay in the
  // file, yet repair ends as sound.
  int repair_status;
  Kinds after_repair;  // what check still finds once repair has run
  // False also demands that no .bak file appears.
  bool repair_changes;
  Reader readers;
};

// The header takes 32 bytes and each field descriptor 32 more: 32 + 2 * 32 = 96 is the first name
// byte of the third descriptor, 32 + 11 = 43 the type byte of the first. Bytes 2C 01 at offset 8
// are the little-endian length 300, where 257 belongs. Cutting the last record to 100 bytes leaves
// two whole ones under a count of 3, hence COUNT_BEYOND_STORED beside PARTIAL_RECORD; with a count
// of 1, record 2 is uncounted instead.
const DamageCase DAMAGE_CASES[] = {
    {"Sound", [] { return with_shape({}); }, {}, EXIT_SOUND, {}, false, READS},
    {"ShortHeader",
     [] { return with_shape({}).substr(0, 20); },
     {K::SHORT_HEADER},
     EXIT_PROBLEMS,
     {K::SHORT_HEADER},
     false,
     REFUSED},
    {"Version",
     [] { return edited(with_shape({}), 0, "\x83"); },
     {K::VERSION},
     EXIT_PROBLEMS,
     {K::VERSION},
     false,
     REFUSED},
    {"HeaderLength",
     [] { return edited(with_shape({}), 8, "\x2C\x01"); },
     {K::HEADER_LENGTH},
     EXIT_SOUND,
     {},
     true,
     READS},
    {"DescriptorName",
     [] { return edited(with_shape({}), 32 + 2 * 32, "X"); },
     {K::DESCRIPTORS},
     EXIT_PROBLEMS,
     {K::DESCRIPTORS},
     false,
     REFUSED},
    {"DescriptorType",
     [] { return edited(with_shape({}), 32 + 11, "N"); },
     {K::DESCRIPTORS},
     EXIT_PROBLEMS,
     {K::DESCRIPTORS},
     false,
     READS},
    {"FieldWidth",
     [] {
       // The last width is 30 instead of 40, so flag and fields add up to 209 bytes, not 219. One
       // change therefore gives two findings.
       return with_shape({.widths = {10, 8, 40, 40, 40, 40, 30}});
     },
     {K::DESCRIPTORS, K::RECORD_LENGTH},
     EXIT_PROBLEMS,
     {K::DESCRIPTORS, K::RECORD_LENGTH},
     false,
     DAMAGED},
    {"RecordLength",
     [] { return with_shape({.record_length = 230}); },
     {K::RECORD_LENGTH},
     EXIT_PROBLEMS,
     {K::RECORD_LENGTH},
     false,
     READS},
    {"CountBeyondStored",
     [] { return with_shape({.count = 5}); },
     {K::COUNT_BEYOND_STORED},
     EXIT_SOUND,
     {},
     true,
     DAMAGED},
    {"UncountedRecords",
     [] { return with_shape({.count = 1}); },
     {K::UNCOUNTED_RECORDS},
     EXIT_SOUND,
     {},
     true,
     READS},
    {"PartialCountedRecord",
     [] { return with_shape({.last_record_bytes = 100}); },
     {K::COUNT_BEYOND_STORED, K::PARTIAL_RECORD, K::END_MARKER_MISPLACED},
     EXIT_SOUND,
     {},
     true,
     DAMAGED},
    {"PartialRecordNoMarker",
     [] { return with_shape({.end_marker = "", .last_record_bytes = 100}); },
     {K::COUNT_BEYOND_STORED, K::PARTIAL_RECORD, K::END_MARKER_MISSING},
     EXIT_SOUND,
     {},
     true,
     DAMAGED},
    {"UncountedAndPartial",
     [] { return with_shape({.count = 1, .last_record_bytes = 50}); },
     {K::UNCOUNTED_RECORDS, K::PARTIAL_RECORD, K::END_MARKER_MISPLACED},
     EXIT_SOUND,
     {},
     true,
     READS},
    {"EndMarkerMissing",
     [] { return with_shape({.end_marker = ""}); },
     {K::END_MARKER_MISSING},
     EXIT_SOUND,
     {},
     true,
     READS},
    // 1A alone is the end other dBase writers leave: sound, and left as it is.
    {"LoneEndOfFile",
     [] { return with_shape({.end_marker = "\x1A"}); },
     {},
     EXIT_SOUND,
     {},
     false,
     READS},
    {"LoneEndOfFileAfterUncounted",
     [] { return with_shape({.count = 2, .end_marker = "\x1A"}); },
     {K::UNCOUNTED_RECORDS},
     EXIT_SOUND,
     {},
     true,
     READS},
    {"BytesAfterEndMarker",
     [] { return with_shape({.end_marker = "\x0D\x1Atrailing"}); },
     {K::END_MARKER_MISPLACED},
     EXIT_SOUND,
     {},
     true,
     READS},
    {"DeletionFlag",
     [] { return edited(with_shape({}), RECORD_2, "X"); },
     {K::DELETION_FLAG},
     EXIT_PROBLEMS,
     {K::DELETION_FLAG},
     false,
     READS},
    {"FieldBytes",
     [] { return edited(with_shape({}), RECORD_2 + 19, "\xE9t\x01"); },
     {K::FIELD_BYTES},
     EXIT_SOUND,
     {K::FIELD_BYTES},
     false,
     READS},
    {"DateShape",
     [] { return edited(with_shape({}), RECORD_2 + 1, "03/03/1997"); },
     {K::DATE_SHAPE},
     EXIT_SOUND,
     {K::DATE_SHAPE},
     false,
     READS},
    // The report's calendar and check share one rule: no February 30th.
    {"DateOfNoDay",
     [] { return edited(with_shape({}), RECORD_2 + 1, "2024/02/30"); },
     {K::DATE_SHAPE},
     EXIT_SOUND,
     {K::DATE_SHAPE},
     false,
     READS},
    {"TimeShape",
     [] { return edited(with_shape({}), RECORD_2 + 11, "8:05    "); },
     {K::TIME_SHAPE},
     EXIT_SOUND,
     {K::TIME_SHAPE},
     false,
     READS},
    {"Together",
     [] {
       // Repair mends the count, the missing marker and the header length, but leaves the flag and
       // the date. The row thus expects a changed file with a backup and still EXIT_PROBLEMS.
       std::string file = with_shape({.count = 7, .end_marker = ""});
       file = edited(file, 8, "\x2C\x01");
       // This is record 1's flag, and the next edit is record 2's date, so the findings come in
       // that order, after those on header, count and end marker.
       file = edited(file, VISITOR_DATA_START, "?");
       return edited(file, RECORD_2 + 1, "1997-03-03");
     },
     {K::HEADER_LENGTH, K::COUNT_BEYOND_STORED, K::END_MARKER_MISSING, K::DELETION_FLAG,
      K::DATE_SHAPE},
     EXIT_PROBLEMS,
     {K::DELETION_FLAG, K::DATE_SHAPE},
     true,
     DAMAGED},
};

// The context must be the Kinds that check_kinds passes; appending keeps the order in which check
// reports.
void collect(void* context, const Problem& problem) {
  static_cast<Kinds*>(context)->push_back(problem.kind);
}

// Closes the file before it returns, so that repair or the viewer can open the same path next. The
// checks are EXPECT because ASSERT works only in functions that return void.
Kinds check_kinds(const std::string& path, CheckSummary* summary) {
  AdminFile file;
  Kinds kinds;
  EXPECT_TRUE(open_admin_file(path, FileAccess::READ, &file));
  EXPECT_TRUE(check_visitor_file(&file, collect, &kinds, summary));
  close_admin_file(&file);
  return kinds;
}

// googletest builds a new fixture for each test, so each has a folder of its own and no .bak is
// left over from an earlier case.
class ScratchFile : public testing::Test {
 protected:
  void SetUp() override { folder_ = make_scratch_folder(); }
  void TearDown() override { remove_folder(folder_); }
  // viewer_reads() aims its slot at this same file name; change both together.
  std::string path() const { return folder_ + "/quillant.DBF"; }
  std::string folder_;
};

// ScratchFile already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedFile : public ScratchFile, public testing::WithParamInterface<DamageCase> {};

// The order matters: check runs on the damaged bytes first, then repair rewrites the path, and the
// second check sees the result.
TEST_P(DamagedFile, CheckFindsRepairMendsBackupKeeps) {
  const DamageCase& damage = GetParam();
  const std::string original = damage.build();
  put_file_bytes(path(), original);
  CheckSummary summary;
  EXPECT_EQ(check_kinds(path(), &summary), damage.found);
  // The status follows the errors counted, not whether anything was found. It is compared here
  // because the next check_kinds() call reuses the summary.
  EXPECT_EQ(run_check(path(), false), summary.errors > 0 ? EXIT_PROBLEMS : EXIT_SOUND);

  EXPECT_EQ(run_repair(path(), {}), damage.repair_status);
  EXPECT_EQ(check_kinds(path(), &summary), damage.after_repair);
  // The backup must hold the damaged bytes exactly, not the mended ones.
  if (damage.repair_changes) {
    EXPECT_NE(file_bytes(path()), original);
    EXPECT_EQ(file_bytes(path() + ".bak"), original);
  } else {
    // Also covers files that still have problems: what repair can't mend it must leave byte for
    // byte.
    EXPECT_EQ(file_bytes(path()), original);
    EXPECT_FALSE(file_exists(path() + ".bak"));
  }
}

// The count stays 0 when the file doesn't open.
struct ViewerRead {
  bool opens;
  std::uint32_t count;
};

// Works through the engine's global slot table: the slot is aimed at the folder before the open,
// and closed again so that the next case can use it.
ViewerRead viewer_reads(const std::string& folder) {
  aim_visitor_slot(folder, "quillant.DBF");
  ViewerRead read = {open_database(VISITOR_SLOT) == FILE_OK, 0};
  if (read.opens) {
    // Taken while the slot is still open, before close_file() gives it up.
    read.count = database_slots[VISITOR_SLOT].layout.count;
    close_file(VISITOR_SLOT);
  }
  return read;
}

bool append_text(void* context, const char* bytes, std::size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return true;
}

// A small search instead of a parser: it takes the first place where the key stands and skips the
// key, two quotes and a colon. For "total" that is 5 + 3 = 8 characters, and stoul stops at the
// first non-digit. A missing key gives 0.
std::uint32_t json_number(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos
             ? 0
             : static_cast<std::uint32_t>(std::stoul(json.substr(at + key.size() + 3)));
}

// The report's JSON, or its error text.
int report_of(const std::string& path, std::string* out) {
  const char* paths[] = {path.c_str()};
  ReportOptions options;
  options.format = ReportFormat::JSON;
  char error[REPORT_ERROR_SIZE] = "";
  // The sink appends, so the caller passes an empty string.
  const int result = write_visit_report(paths, 1, options, {append_text, out}, error, sizeof error);
  // Replaces whatever JSON was already appended, so a failed report leaves only the error text.
  if (result != REPORT_OK) *out = error;
  return result;
}

// One reader of what a visitor file is and where its records start: the viewer
// opens what check reads records of, and the report reads the same records or
// names the damage that check finds too. All three go through
// read_visitor_layout; this guards that none of them words or refuses apart.
TEST_P(DamagedFile, ViewerAndReportAgreeWithCheck) {
  const DamageCase& damage = GetParam();
  put_file_bytes(path(), damage.build());
  CheckSummary summary;
  check_kinds(path(), &summary);
  const ViewerRead viewer = viewer_reads(folder_);
  // DAMAGED files open too; only the report turns them down.
  EXPECT_EQ(viewer.opens, damage.readers != REFUSED);
  EXPECT_EQ(summary.readable, viewer.opens);
  std::string report;
  const int result = report_of(path(), &report);
  switch (damage.readers) {
    case Reader::REFUSED:
      EXPECT_EQ(result, REPORT_FILE_DAMAGED);
      EXPECT_NE(report.find(": not a visitor file"), std::string::npos) << report;
      break;
    case Reader::DAMAGED:
      EXPECT_EQ(result, REPORT_FILE_DAMAGED);
      EXPECT_NE(report.find(": damaged ("), std::string::npos) << report;
      // A file the report calls damaged must count as an error in check as well, not just as a
      // remark.
      EXPECT_GT(summary.errors, 0u);
      break;
    case Reader::READS:
      // ASSERT, since on failure the string holds error text and the numbers below would mean
      // nothing.
      ASSERT_EQ(result, REPORT_OK) << report;
      // Deleted records are counted beside the total, not in it: three records with one deleted
      // give 2 + 1 = 3.
      EXPECT_EQ(json_number(report, "total") + json_number(report, "deleted"), viewer.count)
          << report.substr(0, 200);
      EXPECT_EQ(viewer.count, summary.layout.count);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(All, DamagedFile, testing::ValuesIn(DAMAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What repair keeps, cuts and says ---------------------------------------

std::vector<StoredRecord> five_visits() {
  // Each host differs, so a lost or misplaced record shows in the byte comparison.
  return {visit("one"), visit("two", '*'), visit("three"), visit("four"), visit("five")};
}

// The repaired file must equal one freshly built from the first kept records, so header, count and
// end marker are compared too.
struct KeepCase {
  const char* name;
  std::string (*build)();
  std::uint32_t kept;  // the records of five_visits() the repaired file holds
  const char* said;    // repair's lines, FILE standing for the path
};

// A cut takes in all that follows the last kept record: with 50 bytes left of record 5, 50 + 2 for
// the end marker makes 52. Where only the count is wrong, the marker already stands in its place
// and no cut or marker line is expected.
const KeepCase KEEP_CASES[] = {
    {"CountOneBelow", [] { return build_visitor_file(five_visits(), {.count = 4}); }, 5,
     "FILE: counted 1 whole records after the count\n"
     "FILE: count 4 set to 5, the records stored whole\n"},
    {"CountFarBelow", [] { return build_visitor_file(five_visits(), {.count = 0}); }, 5,
     "FILE: counted 5 whole records after the count\n"
     "FILE: count 0 set to 5, the records stored whole\n"},
    {"CountBelowThenAPartialRecord",
     [] { return build_visitor_file(five_visits(), {.count = 1, .last_record_bytes = 50}); }, 4,
     "FILE: counted 3 whole records after the count\n"
     "FILE: count 1 set to 4, the records stored whole\n"
     "FILE: cut 52 bytes after record 4\n"
     "FILE: end marker written after record 4\n"},
    {"CountBelowThenARecordNotWellFormed",
     [] {
       // Puts a date of the wrong shape in record 4. Counting on from record 1 stops there, and
       // the well-formed record 5 goes as well: 2 * 219 + 2 = 440 bytes.
       return edited(build_visitor_file(five_visits(), {.count = 1}),
                     VISITOR_DATA_START + 3 * VISITOR_RECORD_LENGTH + 1, "03/03/1997");
     },
     3,
     "FILE: counted 2 whole records after the count\n"
     "FILE: count 1 set to 3, the records stored whole\n"
     "FILE: cut 440 bytes after record 3\n"
     "FILE: end marker written after record 3\n"},
    {"CountOneAbove", [] { return build_visitor_file(five_visits(), {.count = 6}); }, 5,
     "FILE: count 6 set to 5, the records stored whole\n"},
    {"CountAllOnes", [] { return build_visitor_file(five_visits(), {.count = 0xFFFFFFFF}); }, 5,
     "FILE: count 4294967295 set to 5, the records stored whole\n"},
    {"CutInsideARecord",
     [] { return build_visitor_file(five_visits(), {.end_marker = "", .last_record_bytes = 100}); },
     4,
     "FILE: count 5 set to 4, the records stored whole\n"
     "FILE: cut 100 bytes after record 4\n"
     "FILE: end marker written after record 4\n"},
    {"CutInsideTheEndMarker",
     [] { return build_visitor_file(five_visits(), {.end_marker = "\x0D"}); }, 5,
     "FILE: cut 1 bytes after record 5\n"
     "FILE: end marker written after record 5\n"},
};

class RepairKeeps : public ScratchFile, public testing::WithParamInterface<KeepCase> {};

TEST_P(RepairKeeps, WholeWellFormedRecordsAndCutsOnlyTheRest) {
  const KeepCase& damage = GetParam();
  const std::string original = damage.build();
  put_file_bytes(path(), original);
  // Must start before run_repair(), whose printed lines are compared below.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_repair(path(), {}), EXIT_SOUND);
  std::string said = testing::internal::GetCapturedStdout();
  // The scratch path differs between runs, so each mention becomes FILE. The loop ends because the
  // replacement doesn't contain the path.
  for (std::size_t at; (at = said.find(path())) != std::string::npos;) {
    said.replace(at, path().size(), "FILE");
  }
  EXPECT_EQ(said, damage.said);
  // Keeps the first records in order, the deleted second one included: repair doesn't drop records
  // for being deleted.
  std::vector<StoredRecord> kept = five_visits();
  kept.resize(damage.kept);
  EXPECT_EQ(file_bytes(path()), build_visitor_file(kept));
  EXPECT_EQ(file_bytes(path() + ".bak"), original);
}

INSTANTIATE_TEST_SUITE_P(All, RepairKeeps, testing::ValuesIn(KEEP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A byte from 0x80 up reads as its Latin-1 character, written as UTF-8, in the
// report's JSON as in the export's; control bytes and 0x7F as \u00XX escapes.
TEST_F(ScratchFile, ReportAndExportWriteEveryByteAlikeInJson) {
  // Three bytes from 0x80 up, two control codes, then the two characters JSON must escape.
  const std::string host = "caf\xE9\xFF\x80\x7F\x01\"\\";
  const std::vector<StoredRecord> records = {
      {' ', {"2024/03/01", "10:00:00", host, "10.0.0.1", "", "", "b"}}};
  put_file_bytes(path(), build_visitor_file(records));
  // 0xE9 becomes C3 A9: its top two bits go into the first byte (C0 + 3), its low six into the
  // second (80 + 29).
  const std::string written = "\"caf\xC3\xA9\xC3\xBF\xC2\x80\\u007f\\u0001\\\"\\\\\"";
  std::string report;
  ASSERT_EQ(report_of(path(), &report), REPORT_OK) << report;
  EXPECT_NE(report.find(written), std::string::npos) << report;
  const std::string file = file_bytes(path());
  char row[MAX_ROW_SIZE];
  RecordNumberText numbers;
  // The writer returns the end of the row, so the string is built from the range between. The
  // record starts at its flag byte, just past the header.
  const std::string line(
      row, write_json_line(row, &numbers, 1,
                           reinterpret_cast<const unsigned char*>(file.data()) + VISITOR_DATA_START,
                           false));
  EXPECT_NE(line.find("\"HOST\":" + written), std::string::npos) << line;
}

// Five records, two counted and the last cut to 60 bytes: records 3 and 4 are whole and uncounted,
// record 5 is partial, and each finding has its own line.
TEST_F(ScratchFile, CheckNamesUncountedRecordsApartFromAPartialOne) {
  put_file_bytes(path(), build_visitor_file(five_visits(), {.count = 2, .last_record_bytes = 60}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_check(path(), false), EXIT_PROBLEMS);
  const std::string lines = testing::internal::GetCapturedStdout();
  // The offset is where the first uncounted record starts: 257 + 2 * 219 = 695.
  EXPECT_NE(lines.find("byte 695, record 3: uncounted_records: 2 whole records after the count, "
                       "repair counts them (error, repairable)"),
            std::string::npos)
      << lines;
  // Record 5 starts at 257 + 4 * 219 = 1133.
  EXPECT_NE(lines.find("byte 1133, record 5: partial_record: only 60 of the record's 219 bytes "
                       "are stored (error, repairable)"),
            std::string::npos)
      << lines;
}

}  // namespace
