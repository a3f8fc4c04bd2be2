// Whole programs where a write could lose or corrupt records: a toggle racing
// an update, records shorter than the schema's, a count below the stored
// records, two spellings of the visitor file, strangers' files beside it, and
// a file system that fills up during an append.
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "platform/platform.h"
#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

constexpr const char* INCORRECT_FILE = "InCorrect Database File";

// Matches the status together with both tags, so a longer status that merely contains the text
// does not count.
bool shows_status(const std::string& page, const std::string& status) {
  return page.find("<CENTER>" + status + "</CENTER>") != std::string::npos;
}

// The hosts differ while the other fields are alike, so a host tells which record stands at a
// given place.
std::vector<StoredRecord> three_records() {
  std::vector<StoredRecord> records;
  for (const char* host : {"one.example", "two.example", "three.example"}) {
    records.push_back({' ', {"1997/03/03", "08:05:03", host, "192.0.2.1", "u", "i", "b"}});
  }
  return records;
}

// Reads to the end of the output before waiting: a child blocked on a full pipe would never exit,
// and waitpid would never return. Both calls are retried when a signal interrupts them. The exit
// status is dropped; callers judge by the page returned.
std::string drain_and_wait(const StartedProcess& process) {
  // start_post leaves -1 here after closing the descriptor itself. Closing it a second time could
  // hit an unrelated descriptor that has since taken the same number.
  if (process.input >= 0) close(process.input);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(process.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(process.output);
  int status = 0;
  while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

// CONTENT_LENGTH is computed from the body, so the caller must send exactly these bytes, as
// start_post does.
Environment post_environment(std::string_view body) {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(body.size())},
          {"QUILLANT_OPEN_COMMANDS", "1"}};
}

// Returns while the program is still running, which lets two requests overlap. The caller must
// pass the result to drain_and_wait, or the output descriptor and the child process are left
// behind.
StartedProcess start_post(const ProgramFolder& folder, Program program, const std::string& body) {
  StartedProcess process =
      start_process({folder.program_path(program)}, post_environment(body), folder.path());
  if (write(process.input, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
    ADD_FAILURE() << "body not sent";
  }
  close(process.input);
  process.input = -1;
  return process;
}

// ---- A toggle and an update of one record, both waiting behind a lock ------

TEST(RecordRaces, ADeleteNeverUndoesAnUpdateItWaitedBeside) {
  // Which request gets the lock first is up to the scheduler, so the race is run several times,
  // with a new folder for each trial.
  constexpr int TRIALS = 12;
  const std::string update =
      "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=updated.example&ADDRESS=203.0.113.9"
      "&USER=editor&IDENT=id&BROWSER=br";
  int both_succeeded = 0;
  for (int trial = 0; trial < TRIALS; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    ProgramFolder folder;
    folder.write("quillant.DBF", build_visitor_file(three_records()));
    // Another request's record lock on record 1 holds both back, then lets them go together.
    FileHandle holder = NO_FILE;
    ASSERT_EQ(NATIVE_PLATFORM.open_existing(folder.file_path("quillant.DBF").c_str(),
                                            OpenMode::RECORDS, nullptr, &holder),
              FILE_OK);
    // Taken before either request starts, at the offset where record 1 begins, so neither can
    // finish its write ahead of the other.
    ASSERT_EQ(NATIVE_PLATFORM.lock_range(holder, VISITOR_DATA_START, 1), LockResult::LOCK_TAKEN);
    const StartedProcess toggle =
        start_post(folder, Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1");
    const StartedProcess modify = start_post(folder, Program::FRONT, update);
    // Gives both processes time to start and reach the lock. A slower start does not make the
    // checks below wrong; it just makes the trial less of a race.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Must come before the output is drained, because the requests cannot go on with record 1
    // while this lock is held.
    ASSERT_EQ(NATIVE_PLATFORM.unlock_range(holder, VISITOR_DATA_START, 1), FILE_OK);
    (void)NATIVE_PLATFORM.close_file(holder);
    const std::string toggled = drain_and_wait(toggle);
    const std::string modified = drain_and_wait(modify);

    const bool toggle_ok = shows_status(toggled, "Page Record Marked Deleted");
    const bool modify_ok = shows_status(modified, "Ready");
    // A request that did not succeed says nothing about the race, so the trial is passed over.
    // More than half must count in the end: at least 7 of 12.
    if (!toggle_ok || !modify_ok) continue;
    ++both_succeeded;
    const StoredRecord stored = stored_record(folder.read("quillant.DBF"), 1);
    // Holds for either order. If the delete comes second, it must keep the fields the update
    // wrote; writing back a record read before the update would bring back "one.example" and "u".
    EXPECT_EQ(stored.shown().host, "updated.example");
    EXPECT_EQ(stored.shown().user, "editor");
  }
  EXPECT_GT(both_succeeded, TRIALS / 2) << "both requests waited out the lock";
}

// ---- Writes refused where the record would not fit ------------------------

struct RefusedWriteCase {
  // The shape says how the file departs from a sound one. The message is expected twice: as the
  // status on the page and as the last entry in the log.
  const char* name;
  VisitorFileShape shape;
  const char* message;
};
void PrintTo(const RefusedWriteCase& entry, std::ostream* out) { *out << entry.name; }

// Each shape makes the record length smaller than the 219 bytes of the programs' own record: 36 (a
// flag byte and seven fields of 5), 0 and 218. A full record written at such a spacing would run
// over the start of the next.
const RefusedWriteCase REFUSED_WRITE_CASES[] = {
    // The schema's names, every field 5 wide: each record 36 bytes.
    {"RecordsOfFiveByteFields", {.widths = {5, 5, 5, 5, 5, 5, 5}}, INCORRECT_FILE},
    {"RecordLengthZero", {.record_length = 0}, INCORRECT_FILE},
    {"RecordLengthOneShort", {.record_length = 218}, INCORRECT_FILE},
};

constexpr const char* APPENDING_BODIES[] = {
    "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
    "",  // a visit
};
// Both name record 1, which lies within the count of three, so a refusal comes from the record's
// shape and not from its number.
constexpr const char* REWRITING_BODIES[] = {
    "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
    "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1",
};

class RefusedWrites : public testing::TestWithParam<RefusedWriteCase> {};

// The four requests run in turn on one file that is not restored between them, so each must leave
// it untouched for the next to meet the same damage. The log is not cleared either, which is why
// its last message is the one compared.
TEST_P(RefusedWrites, LeaveTheFileAsItWasAndSaySo) {
  const RefusedWriteCase& refused = GetParam();
  ProgramFolder folder;
  const std::string file = build_visitor_file(three_records(), refused.shape);
  folder.write("quillant.DBF", file);
  std::vector<std::string> bodies(std::begin(APPENDING_BODIES), std::end(APPENDING_BODIES));
  bodies.insert(bodies.end(), std::begin(REWRITING_BODIES), std::end(REWRITING_BODIES));
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.empty() ? "visit" : body);
    const ProgramResult result =
        body.empty() ? folder.get(Program::FRONT, "") : folder.post(Program::FRONT, body);
    EXPECT_EQ(result.exit_status, 0);
    // A visit is answered with the main menu, which shows no status.
    if (!body.empty()) {
      EXPECT_TRUE(shows_status(result.output, refused.message)) << result.output;
    }
    EXPECT_EQ(folder.read("quillant.DBF"), file);
    const std::vector<std::string> messages = logged_messages(folder.file_path("quillant.ERR"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), refused.message);
  }
}

INSTANTIATE_TEST_SUITE_P(All, RefusedWrites, testing::ValuesIn(REFUSED_WRITE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcceptedWrites, LongerRecordsAppendTheSchemasBytesAtTheirOwnLength) {
  ProgramFolder folder;
  folder.write("quillant.DBF", build_visitor_file(three_records(), {.record_length = 250}));
  // The first visit's record is 219 bytes long in a slot of 250, so the file ends 31 bytes short
  // of the slot, less the end marker. The second visit must still start on the next multiple of
  // 250, not right behind the first.
  for (int visit = 0; visit < 2; ++visit) ASSERT_EQ(folder.get(Program::FRONT, "").exit_status, 0);
  const std::string file = folder.read("quillant.DBF");
  EXPECT_EQ(stored_count(file), 5u);
  // The last record ends short, its end marker 219 bytes after its start.
  EXPECT_EQ(file.size(), VISITOR_DATA_START + 4 * 250 + 219 + 2);
  EXPECT_EQ(file.substr(file.size() - 2), "\x0D\x1A");
  EXPECT_FALSE(folder.exists("quillant.ERR"));
}

// The header says 2 while three records are stored. An append placed by the count alone would
// overwrite "three.example"; instead that record stays third, the visit becomes the fourth, and
// the new count is 3 + 1.
TEST(AcceptedWrites, ACountBelowTheStoredRecordsCountsThemInAndAppendsAfterThem) {
  ProgramFolder folder;
  folder.write("quillant.DBF", build_visitor_file(three_records(), {.count = 2}));
  ASSERT_EQ(folder.get(Program::FRONT, "", {{"REMOTE_ADDR", "198.51.100.7"}}).exit_status, 0);
  const std::string file = folder.read("quillant.DBF");
  EXPECT_EQ(stored_count(file), 4u);
  EXPECT_EQ(stored_record(file, 3).shown().host, "three.example");
  EXPECT_EQ(stored_record(file, 4).shown().address, "198.51.100.7");
  EXPECT_EQ(file.size(), VISITOR_DATA_START + 4 * VISITOR_RECORD_LENGTH + 2);
  EXPECT_EQ(logged_messages(folder.file_path("quillant.ERR")),
            std::vector<std::string>{"Record Count Mended"});
}

// ---- Names in the folder ----------------------------------------------------

TEST(FolderNames, BothProgramsUseTheFirstOfTwoSpellings) {
  ProgramFolder folder;
  std::vector<StoredRecord> restored = three_records();
  // Cut to one record so that the counts tell the files apart: the visit must take QUILLANT.DBF
  // from 1 to 2 and leave the other at 3.
  restored.resize(1);
  folder.write("quillant.DBF", build_visitor_file(three_records()));
  folder.write("QUILLANT.DBF", build_visitor_file(restored));  // first in byte order
  ASSERT_EQ(folder.get(Program::FRONT, "", {{"REMOTE_ADDR", "198.51.100.8"}}).exit_status, 0);
  EXPECT_EQ(stored_count(folder.read("QUILLANT.DBF")), 2u);
  EXPECT_EQ(stored_count(folder.read("quillant.DBF")), 3u);
  // Both files have a record 2, but the visit's address is in QUILLANT.DBF alone, so finding it
  // shows that the viewer chose the same spelling as the front program.
  const ProgramResult read =
      folder.post(Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2");
  EXPECT_NE(read.output.find("198.51.100.8"), std::string::npos) << read.output;
}

TEST(FolderNames, CleanupTakesOnlyAbandonedStagingFiles) {
  ProgramFolder folder;
  // Near misses of the staging name removed below, which has digits alone between ".quillant.DBF."
  // and ".new": here a word, nothing at all, digits followed by a letter, and another spelling of
  // the file name.
  const char* strangers[] = {".quillant.DBF.backup.new", ".quillant.DBF..new",
                             ".quillant.DBF.12a.new", ".QUILLANT.DBF.x1.new"};
  for (const char* name : strangers) folder.write(name, "someone's");
  folder.write(".quillant.DBF.4242.new", "left by a killed request");
  ASSERT_EQ(folder.get(Program::FRONT, "").exit_status, 0);
  for (const char* name : strangers) EXPECT_TRUE(folder.exists(name)) << name;
  EXPECT_FALSE(folder.exists(".quillant.DBF.4242.new"));
  EXPECT_EQ(stored_count(folder.read("quillant.DBF")), 1u);
}

// ---- A file system that fills up --------------------------------------------

// A small tmpfs of our own (root only) holding the visitor file; the program
// is linked in, so only the data takes room.
class FullDisk : public testing::Test {
 protected:
  // An empty folder_ means that nothing is mounted. Both skips leave it so, because TearDown runs
  // even after a skip in SetUp.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    folder_ = make_scratch_folder();
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      remove_folder(folder_);
      folder_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Made after the mount, since a link created earlier would be hidden beneath the new file
    // system.
    std::filesystem::create_symlink(QUILLANT_PROGRAM, folder_ + "/quillant.exe");
  }
  void TearDown() override {
    if (folder_.empty()) return;
    // The unmount has to come first: a folder that is still a mount point cannot be removed.
    umount(folder_.c_str());
    remove_folder(folder_);
    remove_folder(folder_ + ".spool");  // where the refused visits waited
  }
  std::string folder_;
};

TEST_F(FullDisk, AFailedAppendLeavesNoPartialRecord) {
  put_file_bytes(folder_ + "/quillant.DBF", build_visitor_file(three_records()));
  {  // fill what is left
    // Small flushed blocks are written until one fails, and the closing brace then closes the
    // file. tmpfs hands out whole pages, so the visitor file's own last page may still have room
    // and the first visits can succeed.
    std::ofstream filler(folder_ + "/filler", std::ios::binary);
    const std::string block(512, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  const Environment visit = {{"REQUEST_METHOD", "GET"}, {"REMOTE_ADDR", "192.0.2.77"}};
  int refused = 0;
  std::uint32_t last_count = 3;
  // Stops at the first refusal. The limit is ample with pages of 4096 bytes: 40 records of 219
  // bytes need 8760, more than the rest of one page can hold.
  for (int attempt = 0; attempt < 40 && refused == 0; ++attempt) {
    // The main menu shows no status, and the log has no room: the count tells.
    ASSERT_EQ(run_program(folder_ + "/quillant.exe", folder_, visit).exit_status, 0);
    const std::string file = file_bytes(folder_ + "/quillant.DBF");
    const std::uint32_t count = stored_count(file);
    // A count that has not moved since the last attempt is the sign of a refused append; the first
    // attempt is compared with the three records built above.
    if (count == last_count) ++refused;
    last_count = count;
    // Checked after successful and refused visits alike. The size must match the count exactly, so
    // bytes left from a record that did not fit would show here, and a lost end marker in the next
    // check.
    ASSERT_EQ(file.size(), VISITOR_DATA_START + count * VISITOR_RECORD_LENGTH + 2) << attempt;
    ASSERT_EQ(file.substr(file.size() - 2), "\x0D\x1A") << attempt;
  }
  EXPECT_EQ(refused, 1) << "the disk filled up";
}

}  // namespace
