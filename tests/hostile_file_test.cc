// Whole programs on visitor files that were damaged (truncated, a wrong version
// byte, garbled names, a count or record length that lies) and on files and
// folders they may not write. Every answer is one sound page, exit status 0,
// in bounded time, and the file stays as it was unless the request was meant
// to write it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/page_check.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"
#include "tests/support/visitor_file_check.h"

namespace {

constexpr int HOSTILE_TIMEOUT_MS = 30000;  // well past the slowest bounded case
constexpr std::size_t DESCRIPTORS_AT = 32;
// The last stored name the check compares ends here: a shorter file is refused.
constexpr std::size_t NAMES_END = DESCRIPTORS_AT + 6 * 32 + 7;

// Requests that only read the file (viewer).
constexpr std::string_view READING_BODIES[] = {
    "FILEBASE=DUNMERE&MENU=READ",
    "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0",
    "FILEBASE=DUNMERE&MENU=LIST",
    "FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=2",
    // "~" is never stored, so these visit every record.
    "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=~&LOCATEVALUE=0"
    "&RECORD=1&DIRECTION=0",
    "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=~&LOCATEVALUE=0"
    "&RECORD=1&DIRECTION=1",
    "FILEBASE=DUNMERE&FUNCTION=UPDATE&RECORD=1",
};

// Requests meant to write it (front program), besides a visit.
constexpr std::string_view WRITING_BODIES[] = {
    "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
    "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
    "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1",
};

void expect_sound(const ProgramResult& result, std::string_view what) {
  EXPECT_FALSE(result.timed_out) << what;
  EXPECT_EQ(result.exit_status, 0) << what;
  EXPECT_EQ(page_fault(result.output), "") << what;
}

bool shows_status(const ProgramResult& result, const std::string& status) {
  return result.output.find("<CENTER>" + status + "</CENTER>") != std::string::npos;
}

void put_u32(std::string& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
}

void put_u16(std::string& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<char>(value & 0xFF);
  file[at + 1] = static_cast<char>(value >> 8);
}

class HostileFile : public testing::Test {
 protected:
  explicit HostileFile(const ProgramLauncher& launcher = native_launcher()) : folder(launcher) {}

  // Two visits: the sound file every case starts from.
  std::string make_good_file() {
    for (const char* host : {"alpha.example", "beta.example"}) {
      expect_sound(visit(host), "visit");
    }
    return file();
  }
  ProgramResult visit(const std::string& host = "hostile.example") {
    return folder.run(
        Program::FRONT,
        {{"REQUEST_METHOD", "GET"}, {"REMOTE_HOST", host}, {"REMOTE_ADDR", "192.0.2.5"}}, {},
        HOSTILE_TIMEOUT_MS);
  }
  ProgramResult post(Program program, std::string_view body) {
    return folder.run(program,
                      {{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}},
                      body, HOSTILE_TIMEOUT_MS);
  }
  // Every reading request answers soundly and leaves the file as it was.
  void expect_reads_leave_file(const std::string& what) {
    const std::string before = file();
    for (std::string_view body : READING_BODIES) {
      expect_sound(post(Program::VIEWER, body), std::string(body) + " on " + what);
      EXPECT_EQ(file(), before) << body << " on " << what;
    }
  }
  std::string file() const { return folder.read("quillant.DBF"); }

  ProgramFolder folder;
};

TEST_F(HostileFile, TruncatedAtEveryLength) {
  const std::string good = make_good_file();
  for (std::size_t length = 0; length <= 300; ++length) {
    const std::string cut = good.substr(0, length);
    const std::string what = "file cut at " + std::to_string(length);
    folder.write("quillant.DBF", cut);
    const bool opens = length >= NAMES_END;
    for (std::string_view body : {READING_BODIES[0], READING_BODIES[2], READING_BODIES[4]}) {
      const ProgramResult result = post(Program::VIEWER, body);
      expect_sound(result, what);
      EXPECT_EQ(file(), cut) << body << ", " << what;
      if (!opens) {
        EXPECT_TRUE(shows_status(result, "InCorrect Database File")) << what;
      } else if (length < VISITOR_DATA_START) {
        EXPECT_TRUE(shows_status(result, "File Record Seek Error")) << what;
      }
    }
    expect_sound(visit(), what);
    if (length < VISITOR_DATA_START) {
      // Cut inside the header: there is no place for a record.
      EXPECT_EQ(file(), cut) << what;
      continue;
    }
    // The header counted two records the file no longer holds: the count
    // becomes the none stored, and the visit is record 1 right after the header.
    const std::string after = file();
    EXPECT_EQ(after.size(), VISITOR_DATA_START + VISITOR_RECORD_LENGTH + 2) << what;
    EXPECT_EQ(stored_count(after), 1u) << what;
    EXPECT_EQ(after.substr(8, VISITOR_DATA_START - 8), good.substr(8, VISITOR_DATA_START - 8));
    EXPECT_EQ(visitor_file_fault(after), "") << what;
  }
}

enum class VisitOutcome {
  LEAVES_FILE,  // refused: nothing written
  RECORDED,     // written where the header says, or after the records stored once it is mended
};

struct DamageCase {
  const char* name;
  void (*damage)(std::string& file);
  bool opens;
  VisitOutcome visit;
};

void rename_field(std::string& file, int field, const char* name) {
  char stored[11] = {};
  std::memcpy(stored, name, std::min<std::size_t>(std::strlen(name), sizeof stored));
  file.replace(DESCRIPTORS_AT + 32 * field, sizeof stored, stored, sizeof stored);
}

constexpr DamageCase DAMAGE_CASES[] = {
    {"VersionOfAMemoFile", [](std::string& f) { f[0] = '\x83'; }, false, VisitOutcome::LEAVES_FILE},
    {"VersionZero", [](std::string& f) { f[0] = '\0'; }, false, VisitOutcome::LEAVES_FILE},
    {"VersionFour", [](std::string& f) { f[0] = '\x04'; }, false, VisitOutcome::LEAVES_FILE},
    {"FirstNameGarbled", [](std::string& f) { rename_field(f, 0, "DXTE"); }, false,
     VisitOutcome::LEAVES_FILE},
    {"LastNameGarbled", [](std::string& f) { rename_field(f, 6, "BROWSEZ"); }, false,
     VisitOutcome::LEAVES_FILE},
    {"NameOfHighBytes", [](std::string& f) { rename_field(f, 2, "\xC8\xCF\xD3\xD4"); }, false,
     VisitOutcome::LEAVES_FILE},
    {"DescriptorsSwapped",
     [](std::string& f) {
       const std::string first = f.substr(DESCRIPTORS_AT, 32);
       f.replace(DESCRIPTORS_AT, 32, f.substr(DESCRIPTORS_AT + 32, 32));
       f.replace(DESCRIPTORS_AT + 32, 32, first);
     },
     false, VisitOutcome::LEAVES_FILE},
    {"NamesInLowerCase",
     [](std::string& f) {
       for (std::size_t i = DESCRIPTORS_AT; i < VISITOR_DATA_START - 1; i += 32) {
         for (std::size_t j = i; j < i + 11; ++j) f[j] = static_cast<char>(std::tolower(f[j]));
       }
     },
     true, VisitOutcome::RECORDED},
    {"NameRunsOnUnterminated", [](std::string& f) { rename_field(f, 3, "ADDRESSXXXX"); }, true,
     VisitOutcome::RECORDED},
    {"CountZeroOverRecords", [](std::string& f) { put_u32(f, 4, 0); }, true,
     VisitOutcome::RECORDED},
    {"CountOfAMillion", [](std::string& f) { put_u32(f, 4, 1000000); }, true,
     VisitOutcome::RECORDED},
    {"CountAtTheSeekLimit", [](std::string& f) { put_u32(f, 4, 0x7FFFFFFF); }, true,
     VisitOutcome::RECORDED},
    {"CountThatWrapsOnAppend", [](std::string& f) { put_u32(f, 4, 0xFFFFFFFF); }, true,
     VisitOutcome::RECORDED},
    {"RecordLengthZero", [](std::string& f) { put_u16(f, 10, 0); }, true,
     VisitOutcome::LEAVES_FILE},
    // One record of that length is stored (its first 219 bytes): the append follows it.
    {"RecordLength65535", [](std::string& f) { put_u16(f, 10, 65535); }, true,
     VisitOutcome::RECORDED},
    {"RecordLengthZeroAndCountFarBeyond",
     [](std::string& f) {
       put_u16(f, 10, 0);
       put_u32(f, 4, 0xFFFFFFF0);
     },
     true, VisitOutcome::LEAVES_FILE},
    {"RecordLengthOneAndCountFarBeyond",
     [](std::string& f) {
       put_u16(f, 10, 1);
       put_u32(f, 4, 0xFFFFFFF0);
     },
     true, VisitOutcome::LEAVES_FILE},
    {"HeaderLengthGarbled", [](std::string& f) { put_u16(f, 8, 0xFFFF); }, true,
     VisitOutcome::RECORDED},
    {"EndMarkerMissing", [](std::string& f) { f.resize(f.size() - 2); }, true,
     VisitOutcome::RECORDED},
    {"DeletionFlagGarbled", [](std::string& f) { f[VISITOR_DATA_START] = '\x01'; }, true,
     VisitOutcome::RECORDED},
};

class DamagedFile : public HostileFile, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, IsReadSoundlyAndKeptUnlessWritten) {
  std::string damaged = make_good_file();
  GetParam().damage(damaged);
  folder.write("quillant.DBF", damaged);
  expect_reads_leave_file(GetParam().name);
  const ProgramResult read = post(Program::VIEWER, READING_BODIES[0]);
  EXPECT_EQ(shows_status(read, "InCorrect Database File"), !GetParam().opens);
  if (!GetParam().opens) {
    for (std::string_view body : WRITING_BODIES) {
      expect_sound(post(Program::FRONT, body), body);
      EXPECT_EQ(file(), damaged) << body;
    }
  }
  expect_sound(visit(), "visit");
  if (GetParam().visit == VisitOutcome::LEAVES_FILE) {
    EXPECT_EQ(file(), damaged);
  }
  if (GetParam().visit == VisitOutcome::RECORDED) {
    EXPECT_NE(file(), damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(All, DamagedFile, testing::ValuesIn(DAMAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountSearchCase {
  const char* name;
  std::uint16_t record_length;
  std::uint32_t count;
  const char* text;
  int start, direction;
  const char* outcome;  // the record found, or the status of the search page
};

// A search over a damaged count ends as visiting every record would end it:
// records past the end of the file are empty, so either the file's records
// hold the match or the run ends at the seek limit (or at the count).
constexpr std::uint16_t SCHEMA_LENGTH = VISITOR_RECORD_LENGTH;
constexpr CountSearchCase COUNT_SEARCH_CASES[] = {
    {"ForwardFindsInTheFile", SCHEMA_LENGTH, 0xFFFFFFF0, "beta", 1, 0, "2"},
    {"ForwardRunsIntoTheSeekLimit", SCHEMA_LENGTH, 0xFFFFFFF0, "alpha", 2, 0,
     "File Record Seek Error"},
    {"BackwardFindsInTheFile", SCHEMA_LENGTH, 0xFFFFFFF0, "alpha", 2, 1, "1"},
    {"BackwardWrapsIntoTheSeekLimit", SCHEMA_LENGTH, 0xFFFFFFF0, "gamma", 2, 1,
     "File Record Seek Error"},
    {"CountShortOfTheLimitFindsNothing", SCHEMA_LENGTH, 1000000, "gamma", 1, 0,
     "gamma - Not Found "},
    {"CountShortOfTheLimitWraps", SCHEMA_LENGTH, 1000000, "alpha", 2, 0, "1"},
    // Records one byte apart: record n's HOST starts at byte 275 + n, and the
    // second visit's host stands at byte 495.
    {"OverlappingRecordsFindTheFirstCover", 1, 0xFFFFFFF0, "beta", 1, 0, "184"},
    {"OverlappingRecordsRunIntoTheSeekLimit", 1, 0xFFFFFFF0, "gamma", 1, 0,
     "File Record Seek Error"},
};

class DamagedCountSearch : public HostileFile,
                           public testing::WithParamInterface<CountSearchCase> {};

TEST_P(DamagedCountSearch, EndsAsAFullScanWould) {
  const CountSearchCase& search = GetParam();
  std::string damaged = make_good_file();
  put_u16(damaged, 10, search.record_length);
  put_u32(damaged, 4, search.count);
  folder.write("quillant.DBF", damaged);
  const ProgramResult result = post(
      Program::VIEWER, std::string("FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2"
                                   "&HOST=") +
                           search.text + "&LOCATEVALUE=0&RECORD=" + std::to_string(search.start) +
                           "&DIRECTION=" + std::to_string(search.direction));
  expect_sound(result, search.name);
  const std::string found = "<B>Page #</B> " + std::string(search.outcome) + " <B> of </B>";
  EXPECT_TRUE(result.output.find(found) != std::string::npos ||
              shows_status(result, search.outcome))
      << result.output;
  EXPECT_EQ(file(), damaged);
}

INSTANTIATE_TEST_SUITE_P(All, DamagedCountSearch, testing::ValuesIn(COUNT_SEARCH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

ProgramLauncher unprivileged_launcher() {
  ProgramLauncher launcher = native_launcher();
  launcher.unprivileged = true;
  return launcher;
}

// Files and folders the programs may not write. Root ignores permission bits,
// so the programs run as an unprivileged user.
class WithoutWriteAccess : public HostileFile {
 protected:
  WithoutWriteAccess() : HostileFile(unprivileged_launcher()) {}
  void SetUp() override {
    const std::string why = unprivileged_runs_unavailable();
    if (!why.empty()) GTEST_SKIP() << "needs an unprivileged user: " << why;
    set_folder_mode(std::filesystem::perms::all);
  }
  void TearDown() override { set_folder_mode(std::filesystem::perms::owner_all); }
  void set_folder_mode(std::filesystem::perms mode) {
    std::filesystem::permissions(folder.path(), mode);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WithoutWriteAccess, ReadOnlyVisitorFileIsNeverChanged) {
  const std::string good = make_good_file();
  std::filesystem::permissions(folder.file_path("quillant.DBF"),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  for (std::string_view body : READING_BODIES) {
    const ProgramResult result = post(Program::VIEWER, body);
    expect_sound(result, body);
    EXPECT_TRUE(shows_status(result, "Can't Create New File")) << body;
  }
  for (std::string_view body : WRITING_BODIES) expect_sound(post(Program::FRONT, body), body);
  expect_sound(visit(), "visit");
  EXPECT_EQ(file(), good);
  // Each failure is logged: the open, then the create that found the file.
  const std::string log = folder.read("dunmere.ERR");
  const std::size_t append = log.find("Can't Append File");
  ASSERT_NE(append, std::string::npos);
  EXPECT_NE(log.find("Can't Create New File", append), std::string::npos);
}

TEST_F(WithoutWriteAccess, UnwritableFolderGetsNoFile) {
  set_folder_mode(std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  const std::vector<std::string> before = entries();
  expect_sound(visit(), "visit");
  const ProgramResult list = post(Program::FRONT, "FILEBASE=QUILLANT&MENU=LIST");
  expect_sound(list, "LIST");
  EXPECT_TRUE(shows_status(list, "Can't Create New File"));
  const ProgramResult read = post(Program::VIEWER, "FILEBASE=DUNMERE&MENU=READ");
  expect_sound(read, "READ");
  EXPECT_TRUE(shows_status(read, "Can't Create New File"));
  const ProgramResult add = post(Program::FRONT, WRITING_BODIES[0]);
  expect_sound(add, "NEW");
  EXPECT_EQ(page_name(add.output), "New");  // sent back, so it can be sent again
  expect_sound(folder.run(Program::VIEWER, {}, {}, HOSTILE_TIMEOUT_MS), "started by hand");
  EXPECT_EQ(entries(), before);  // no visitor file, no half-made file, no log
}

TEST_F(WithoutWriteAccess, UnwritableFolderStillTakesVisitsInItsFile) {
  make_good_file();
  set_folder_mode(std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  expect_sound(visit("third.example"), "visit");
  EXPECT_EQ(stored_count(file()), 3u);
  EXPECT_EQ(visitor_file_fault(file()), "");
  expect_reads_leave_file("an unwritable folder");
}

}  // namespace
