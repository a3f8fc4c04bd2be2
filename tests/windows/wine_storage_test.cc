// The Windows build's storage under wine: the access list handed to file
// creation, locks between Windows processes, concurrent visits and log
// entries, one visitor file for both programs, and visitor files that read
// the same in the Windows build, the native build and third-party dBase readers.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/expected_pages.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"
#include "tests/windows/wine_support.h"

namespace {

// The spelling matches the program's own text, which the tests compare exactly both in the log and
// on the error page, so it must not be corrected here alone.
constexpr const char* LOCK_ERROR = "File Record Lock Error Has Occured";
// Reads of locked bytes fail on Windows itself (mandatory locks) but not under
// wine; after the same bounded wait such a request reports this instead.
constexpr const char* READ_ERROR = "File Record Read Error";

// Builds the CGI variables of a plain GET with an empty query, then adds the launcher's variables,
// because start_visit starts the wine loader directly instead of going through ProgramFolder::get.
Environment visit_environment(const std::string& address) {
  Environment environment = {{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", ""},
                             {"REMOTE_ADDR", address},
                             {"HTTP_USER_AGENT", "wine-test"}};
  const Environment& wine = wine_launcher().environment;
  environment.insert(environment.end(), wine.begin(), wine.end());
  return environment;
}

// Returns while the program is still running, so that visits can overlap each other or a held
// lock. The caller must collect each one with finish_process before it looks at the files.
StartedProcess start_visit(const ProgramFolder& folder, const std::string& address,
                           Program program = Program::FRONT) {
  return start_process({WINE_LOADER, folder.program_path(program)},
                       visit_environment(address), folder.path());
}

// Returns only the message texts, in file order. It also checks the framing of the log each time,
// so a torn or run-together entry fails the calling test even when the messages look right.
std::vector<std::string> logged(const ProgramFolder& folder, const char* log = "quillant.ERR") {
  bool whole = false;
  std::vector<std::string> messages;
  for (const LogEntry& entry : log_entries(folder.read(log), &whole)) {
    messages.push_back(entry.message);
  }
  EXPECT_TRUE(whole) << "every entry whole, each line ended by LF CR";
  return messages;
}

// Counts on the host side with names folded to lower case. Linux can hold quillant.DBF and
// QUILLANT.DBF side by side, so a program that missed the other's spelling would make this return
// 2.
std::size_t visitor_files_in(const ProgramFolder& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    // std::tolower is undefined for negative values, which a plain char above 127 may be, hence
    // the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "quillant.dbf") ++count;
  }
  return count;
}

class WineStorage : public WineTest {
 protected:
  // The checks are non-fatal, so the page is still returned after a bad exit and the caller's
  // comparison shows what was printed. The clock is masked because expected pages cannot know the
  // time of the run.
  std::string page(const ProgramResult& result) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(result.timed_out);
    return mask_clock(result.output);
  }
  // Runs one front-program visit to its end and checks only that the process ended well. A visit
  // that was spooled instead of stored passes here too, so tests look at the file and the log
  // themselves.
  void visit(const std::string& address) {
    page(windows.get(Program::FRONT, "", {{"REMOTE_ADDR", address}}));
  }
  // Each call reads the file afresh. Keep the returned string when a test needs the bytes as they
  // were before a later request.
  std::string file() const { return windows.read("quillant.DBF"); }

  // GoogleTest builds a new fixture object for each test, so no visitor file, log or spool entry
  // carries over from one test to the next.
  ProgramFolder windows{wine_launcher()};
};

TEST_F(WineStorage, CreatedFilesGetTheUserUsersAndDialupList) {
  // The engine's set-up on the system's own security functions: the list it
  // hands to CreateFileA, entry by entry.
  StartedProcess probe =
      start_process({WINE_LOADER, windows_program("quillant_probe.exe"), "descriptor"},
                    wine_launcher().environment, windows.path());
  const std::string output = finish_process(probe);
  std::istringstream lines(output);
  std::vector<std::string> entries;
  std::string line, user;
  while (std::getline(lines, line)) {
    // The probe's standard output is in text mode, so its lines end in CR LF and getline leaves
    // the CR behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The user line is taken out of the list because its SID differs between machines. It is then
    // used to build the expected first entry.
    if (line.rfind("user ", 0) == 0) {
      user = line.substr(5);
    } else {
      entries.push_back(line);
    }
  }
  // The probe prints the user last, so an empty name means it stopped early. The output shown then
  // holds its "failed" line.
  ASSERT_FALSE(user.empty()) << output;
  // Order and number count as well as content: an extra entry, or an "other" line for a different
  // entry type, makes the vectors differ. Mask 10000000 is GENERIC_ALL, and C0000000 is
  // GENERIC_READ 80000000 plus GENERIC_WRITE 40000000.
  const std::vector<std::string> expected = {
      "inherit 1",
      "allow " + user + " 10000000",  // the process user: full control
      "allow S-1-5-32-545 C0000000",  // BUILTIN\Users in place of World: read and write
      "allow S-1-5-1 C0000000",       // Dialup: read and write
  };
  EXPECT_EQ(entries, expected);

  // Wine keeps a file's list as its mode: nothing for other accounts, which a
  // World entry would have granted.
  visit("192.0.2.1");
  for (const char* name : {"quillant.DBF", "quillant.ERR"}) {
    struct stat status;
    ASSERT_EQ(stat(windows.file_path(name).c_str(), &status), 0) << name;
    // 0006 covers read and write for other accounts, 0600 the same for the owner. Mode 0660 passes
    // both checks, while 0644 fails the first because 0644 & 0006 is 4.
    EXPECT_EQ(status.st_mode & 0006, 0u) << name;
    EXPECT_EQ(status.st_mode & 0600, 0600u) << name;
  }
}

TEST_F(WineStorage, VisitWaitsForAnotherProcessesHeaderLock) {
  // This visit creates the file, so there is a header to lock. It also accounts for the one "Can't
  // Append File" expected in the log at the end.
  visit("192.0.2.1");
  HeldLock header(windows.path(), "quillant.DBF", 0, 32);
  ASSERT_TRUE(header.held());
  StartedProcess waiting = start_visit(windows, "192.0.2.2");
  // Long enough for the second visit to start and run into the lock, yet well under the two-second
  // limit at which it would give up and be spooled.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  header.release();
  EXPECT_NE(finish_process(waiting).find("<HTML>"), std::string::npos);
  EXPECT_EQ(stored_count(file()), 2u);
  EXPECT_EQ(stored_record(file(), 2).shown().address, "192.0.2.2");
  // The single entry comes from the first visit, so a wait that ends in success must log nothing.
  EXPECT_EQ(logged(windows), std::vector<std::string>{"Can't Append File"});
}

TEST_F(WineStorage, LockHeldBeyondTheWaitSpoolsTheVisitAfterTwoSeconds) {
  visit("192.0.2.1");
  const std::string before = file();
  HeldLock header(windows.path(), "quillant.DBF", 0, 32);
  ASSERT_TRUE(header.held());
  const auto start = std::chrono::steady_clock::now();
  // The visitor still gets the ordinary menu page; the failure to store the visit shows only in
  // the log.
  EXPECT_EQ(page(windows.get(Program::FRONT, "", {{"REMOTE_ADDR", "192.0.2.2"}})),
            with_windows_line_ends(expected_main_menu(false)));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bound lies a little under two seconds so that timer rounding cannot fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_EQ(file(), before);
  const std::vector<std::string> messages = logged(windows);
  // Entry 0 belongs to the visit that created the file. The blocked visit adds the other two: the
  // reason first, then the spooling.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[1] == LOCK_ERROR || messages[1] == READ_ERROR) << messages[1];
  EXPECT_EQ(messages[2], "Visit Spooled");
  // The spooled visit goes in with the next one, before it.
  header.release();
  visit("192.0.2.3");
  ASSERT_EQ(stored_count(file()), 3u);
  EXPECT_EQ(stored_record(file(), 2).shown().address, "192.0.2.2");
  EXPECT_EQ(stored_record(file(), 3).shown().address, "192.0.2.3");
  EXPECT_FALSE(std::filesystem::exists(windows.path() + ".spool/quillant.waiting"));
}

TEST_F(WineStorage, RecordLocksKeepRewritesApart) {
  for (const char* address : {"192.0.2.1", "192.0.2.2"}) visit(address);
  // Record n starts at VISITOR_DATA_START + (n - 1) * VISITOR_RECORD_LENGTH, and its first byte is
  // the deletion flag. Locking that one byte is enough to hold off a delete of record 2.
  const std::size_t second_record = VISITOR_DATA_START + VISITOR_RECORD_LENGTH;
  HeldLock record(windows.path(), "quillant.DBF", second_record, 1);
  ASSERT_TRUE(record.held());
  // Another record is free to change meanwhile.
  EXPECT_EQ(
      page(windows.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1")),
      with_windows_line_ends(expected_delete_page(front_identity(), "Page Record Marked Deleted")));
  const std::string locked_page =
      page(windows.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2"));
  EXPECT_TRUE(
      locked_page == with_windows_line_ends(expected_error_page(front_identity(), LOCK_ERROR)) ||
      locked_page == with_windows_line_ends(expected_error_page(front_identity(), READ_ERROR)))
      << locked_page;
  // dBase marks a deleted record with '*' and a live one with a space, so record 1 has changed and
  // record 2 is untouched.
  EXPECT_EQ(stored_record(file(), 1).flag, '*');
  EXPECT_EQ(stored_record(file(), 2).flag, ' ');
}

TEST_F(WineStorage, ConcurrentVisitsAreAllStoredOnce) {
  // Creates the file beforehand, so the eight visits compete only to append. The race to create
  // the file has its own test below.
  visit("192.0.2.100");
  constexpr int VISITS = 8;
  std::vector<StartedProcess> visits;
  for (int i = 0; i < VISITS; ++i)
    visits.push_back(start_visit(windows, "10.0.0." + std::to_string(i)));
  // All eight are started before the first is waited for; finishing each inside the starting loop
  // would run them one after another and test nothing.
  for (StartedProcess& process : visits) {
    EXPECT_NE(finish_process(process).find("<HTML>"), std::string::npos);
  }
  const std::string bytes = file();
  ASSERT_EQ(stored_count(bytes), VISITS + 1u);
  // Nine records plus two end bytes. The size is checked besides the count because a gap or
  // leftover bytes would not show in the header.
  EXPECT_EQ(bytes.size(), VISITOR_DATA_START + (VISITS + 1u) * VISITOR_RECORD_LENGTH + 2);
  // The set folds equal addresses together, so a visit stored twice in place of a lost one leaves
  // fewer than eight even though the count is right. Record 1 is the set-up visit and is skipped.
  std::set<std::string> addresses;
  for (std::uint32_t n = 2; n <= VISITS + 1u; ++n) {
    addresses.insert(stored_record(bytes, n).shown().address);
  }
  EXPECT_EQ(addresses.size(), static_cast<std::size_t>(VISITS)) << "no visit lost or doubled";
  EXPECT_EQ(logged(windows), std::vector<std::string>{"Can't Append File"});
}

TEST_F(WineStorage, FirstVisitsTogetherToAnEmptyFolderAreAllStored) {
  // The requests race to create the visitor file: one makes it, and every
  // other must find it complete or not there yet, never half formatted (under
  // wine a lock does not keep reads out).
  constexpr int TRIALS = 8;
  constexpr std::uint32_t VISITS = 8;
  // The listing is compared whole and in byte order: '-' sorts before '.', and capitals before
  // small letters. The log belongs in it because at least one request finds no visitor file.
  const std::vector<std::string> expected_entries = {"dunmere.exe", "quillant-pixel.exe",
                                                     "quillant.DBF", "quillant.ERR",
                                                     "quillant.exe"};
  // The address depends only on the index, so a visit that has to be started again below keeps its
  // own address and the count of distinct ones still holds.
  auto address = [](std::uint32_t i) { return "10.0.1." + std::to_string(i); };
  // Every other visit comes through the pixel: both make the one file together.
  auto program = [](std::uint32_t i) { return i % 2 == 0 ? Program::FRONT : Program::PIXEL; };
  std::uint32_t stored_in_all = 0;
  for (int trial = 1; trial <= TRIALS; ++trial) {
    SCOPED_TRACE("cold start " + std::to_string(trial));
    ProgramFolder folder{wine_launcher()};
    std::vector<StartedProcess> visits;
    for (std::uint32_t i = 0; i < VISITS; ++i) {
      visits.push_back(start_visit(folder, address(i), program(i)));
    }
    for (std::uint32_t i = 0; i < VISITS; ++i) {
      int status;
      std::string page = finish_process(visits[i], &status);
      // The second run replaces both status and page, so the checks below judge that one. There is
      // a single retry, and a second failure fails the test.
      if (wine_failed_to_start(status, page)) {
        // Not this build's failure, and so many starts meet it now and then.
        StartedProcess again = start_visit(folder, address(i), program(i));
        page = finish_process(again, &status);
      }
      EXPECT_EQ(status, 0);
      EXPECT_NE(page.find(program(i) == Program::FRONT ? "<HTML>" : "GIF89a"), std::string::npos);
    }
    EXPECT_EQ(folder_entries(folder.path()), expected_entries)
        << "one visitor file and no staged file left behind";
    const std::string bytes = folder.read("quillant.DBF");
    const std::uint32_t count = stored_count(bytes);
    // The checks in the loop are non-fatal, so all trials run and this total shows how many of the
    // 64 visits were stored overall.
    stored_in_all += count;
    EXPECT_EQ(count, VISITS);
    EXPECT_EQ(bytes.size(), VISITOR_DATA_START + VISITS * VISITOR_RECORD_LENGTH + 2);
    std::set<std::string> addresses;
    for (std::uint32_t n = 1; n <= count; ++n) {
      addresses.insert(stored_record(bytes, n).shown().address);
    }
    EXPECT_EQ(addresses.size(), VISITS) << "no visit lost or doubled";
    // Each request that looked before the file was there logs its first open;
    // nothing else may be logged.
    const std::vector<std::string> messages = logged(folder);
    EXPECT_GE(messages.size(), 1u);
    EXPECT_LE(messages.size(), VISITS);
    // The expected vector takes its length from the log itself, so this checks only that no other
    // message appears. The two bounds above check the number.
    EXPECT_EQ(messages, std::vector<std::string>(messages.size(), "Can't Append File"));
  }
  EXPECT_EQ(stored_in_all, TRIALS * VISITS);
}

TEST_F(WineStorage, ConcurrentLogEntriesStayWhole) {
  // The file has the length of an empty visitor file, so it is not cut short as well as having the
  // wrong first byte.
  std::string damaged = std::string(VISITOR_EMPTY_SIZE, '\0');
  damaged[0] = 4;  // not a dBase III file
  windows.write("QUILLANT.DBF", damaged);
  constexpr int REQUESTS = 8;
  Environment environment = {{"REQUEST_METHOD", "GET"},
                             {"QUERY_STRING", "FILEBASE=DUNMERE&MENU=READ"}};
  const Environment& wine = wine_launcher().environment;
  environment.insert(environment.end(), wine.begin(), wine.end());
  std::vector<StartedProcess> requests;
  for (int i = 0; i < REQUESTS; ++i) {
    requests.push_back(start_process({WINE_LOADER, windows.program_path(Program::VIEWER)},
                                     environment, windows.path()));
  }
  for (StartedProcess& process : requests) {
    EXPECT_NE(finish_process(process).find("<HTML>"), std::string::npos);
  }
  // Eight requests write the same message at about the same time. A lost entry changes the number,
  // and a mixed one changes a text or fails the framing check in logged.
  EXPECT_EQ(logged(windows, "dunmere.ERR"),
            std::vector<std::string>(REQUESTS, "InCorrect Database File"));
}

TEST_F(WineStorage, BothProgramsShareOneVisitorFile) {
  // The viewer asks for QUILLANT.DBF and creates it; the front program asks
  // for quillant.DBF and, names being case-insensitive, appends to it.
  page(windows.run(Program::VIEWER, {}));
  // The viewer alone must leave a formatted file without records, so the two counted below come
  // from the visit and the NEW request.
  ASSERT_EQ(windows.read("QUILLANT.DBF").size(), VISITOR_EMPTY_SIZE);
  visit("198.51.100.1");
  page(windows.post(Program::VIEWER,
                    "FILEBASE=DUNMERE&FUNCTION=NEW&HOST=v&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"));
  EXPECT_EQ(visitor_files_in(windows), 1u);
  const std::string bytes = windows.read("QUILLANT.DBF");
  ASSERT_EQ(stored_count(bytes), 2u);
  // The record is read back from the file because its date and time are set by the program when it
  // writes and cannot be predicted here.
  const ShownRecord added = stored_record(bytes, 2).shown();
  EXPECT_EQ(stored_record(bytes, 1).shown().address, "198.51.100.1");
  // RECORD=0 is expected to show the last record, here number 2 of 2.
  EXPECT_EQ(page(windows.post(Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0")),
            with_windows_line_ends(expected_read_page(viewer_identity(), "Ready", &added, 2, 2)));
}

// ---- Files shared between the builds and with dBase readers ---------------

// Visits, an added, an edited and a deleted record, as either build runs them.
void make_visitor_history(const ProgramFolder& folder) {
  // The order matters: the two visits become records 1 and 2 and NEW adds record 3, so that MODIFY
  // finds record 2 and DELETE marks record 1. The results are not checked here; callers judge the
  // file.
  folder.get(Program::FRONT, "",
             {{"REMOTE_HOST", "host-1.example"},
              {"REMOTE_ADDR", "10.0.0.1"},
              {"HTTP_USER_AGENT", "Mozilla/5.0 (Windows NT 10.0)"}});
  folder.get(Program::FRONT, "",
             {{"REMOTE_ADDR", "10.0.0.2"}, {"REMOTE_IDENT", "ident"}, {"REMOTE_USER", "someone"}});
  folder.post(Program::FRONT,
              "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=entered&ADDRESS=addr&USER=u+v&IDENT=&"
              "BROWSER=Lynx");
  folder.post(Program::VIEWER,
              "FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=2&HOST=edited&ADDRESS=10.9.9.9&USER=editor&"
              "IDENT=i&BROWSER=Edited%2F1.0");
  folder.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1");
}

// The bytes with the moments of writing blanked: the header's update date and
// each record's DATE and TIME.
std::string without_moments(std::string bytes) {
  // Bytes 1 to 3 of a dBase header hold the year, month and day of the last update. Byte 0, the
  // version, stays and is compared.
  for (std::size_t i = 1; i <= 3 && i < bytes.size(); ++i) bytes[i] = '#';
  for (std::size_t at = VISITOR_DATA_START; at + VISITOR_RECORD_LENGTH <= bytes.size();
       at += VISITOR_RECORD_LENGTH) {
    // Skips the deletion flag at offset 0, then covers 10 characters such as 1997/03/03 and 8 such
    // as 08:05:03. The length is unchanged, so the loop's steps stay on record boundaries.
    bytes.replace(at + 1, 18, 18, '#');
  }
  return bytes;
}

// What the third-party readers should print for these bytes.
std::string reader_view(const std::string& bytes) {
  const std::uint32_t count = stored_count(bytes);
  std::string dbfread = "dbfread " + std::to_string(count) + "\n", dbf;
  for (std::uint32_t n = 1; n <= count; ++n) {
    const StoredRecord record = stored_record(bytes, n);
    const ShownRecord values = record.shown();
    const std::string line = std::string(1, record.flag) + "|" + values.date + "|" + values.time +
                             "|" + values.host + "|" + values.address + "|" + values.user + "|" +
                             values.ident + "|" + values.browser + "\n";
    dbfread += "dbfread " + line;
    dbf += "dbf " + line;
  }
  return dbfread + dbf;
}

// Runs on the host with the system's Python, so the file is judged by code that shares nothing
// with either build.
std::string readers_output(const std::string& path) {
  return host_output({SYSTEM_PYTHON, READER_SCRIPT, path});
}

// The viewer's list page and one read page of the file in folder.
std::vector<std::string> viewer_pages(const ProgramFolder& folder) {
  std::vector<std::string> pages;
  for (const char* body :
       {"FILEBASE=DUNMERE&MENU=LIST", "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2"}) {
    // The two folders are asked at different moments, so the clock is masked before their pages
    // are compared.
    pages.push_back(mask_clock(folder.post(Program::VIEWER, body).output));
  }
  return pages;
}

class CrossBuildFiles : public WineTest {
 protected:
  // One folder runs the programs through wine and the other natively. They share no files unless a
  // test copies the bytes across.
  ProgramFolder windows{wine_launcher()};
  ProgramFolder native;
};

TEST_F(CrossBuildFiles, SameRequestsWriteTheSameFileOnBothBuilds) {
  make_visitor_history(windows);
  make_visitor_history(native);
  const std::string windows_file = windows.read("quillant.DBF");
  // Comparing the two files alone would also pass if both builds had gone wrong alike, so the
  // outcome of the history is checked first.
  ASSERT_EQ(stored_count(windows_file), 3u);
  EXPECT_EQ(stored_record(windows_file, 1).flag, '*');
  EXPECT_EQ(stored_record(windows_file, 2).shown().host, "edited");
  EXPECT_EQ(without_moments(windows_file), without_moments(native.read("quillant.DBF")));
}

TEST_F(CrossBuildFiles, WindowsFileReadsTheSameOnLinuxAndInDbaseReaders) {
  make_visitor_history(windows);
  const std::string bytes = windows.read("quillant.DBF");
  native.write("quillant.DBF", bytes);
  const std::vector<std::string> on_windows = viewer_pages(windows),
                                 on_linux = viewer_pages(native);
  ASSERT_EQ(on_windows.size(), on_linux.size());
  for (std::size_t i = 0; i < on_linux.size(); ++i) {
    // Line ends are the only difference allowed between the builds' pages.
    EXPECT_EQ(on_windows[i], with_windows_line_ends(on_linux[i]));
  }
  EXPECT_EQ(readers_output(windows.file_path("quillant.DBF")), reader_view(bytes));
  EXPECT_EQ(windows.read("quillant.DBF"), bytes) << "reading changed nothing";
  EXPECT_EQ(native.read("quillant.DBF"), bytes);
}

TEST_F(CrossBuildFiles, LinuxFileReadsTheSameOnWindows) {
  make_visitor_history(native);
  const std::string bytes = native.read("quillant.DBF");
  // The capitals are the viewer's spelling. The front program later asks for quillant.DBF and must
  // find this same file.
  windows.write("QUILLANT.DBF", bytes);
  const std::vector<std::string> on_windows = viewer_pages(windows),
                                 on_linux = viewer_pages(native);
  ASSERT_EQ(on_windows.size(), on_linux.size());
  for (std::size_t i = 0; i < on_linux.size(); ++i) {
    EXPECT_EQ(on_windows[i], with_windows_line_ends(on_linux[i]));
  }
  EXPECT_EQ(readers_output(native.file_path("quillant.DBF")), reader_view(bytes));
  // A visit the Windows build adds to it reads in the readers and on Linux.
  windows.get(Program::FRONT, "", {{"REMOTE_ADDR", "10.0.0.9"}});
  const std::string grown = windows.read("QUILLANT.DBF");
  ASSERT_EQ(stored_count(grown), 4u);
  // An append may change the header and the end of the file, but the three records already there
  // must stay the same byte for byte.
  EXPECT_EQ(grown.substr(VISITOR_DATA_START, 3 * VISITOR_RECORD_LENGTH),
            bytes.substr(VISITOR_DATA_START, 3 * VISITOR_RECORD_LENGTH));
  EXPECT_EQ(readers_output(windows.file_path("QUILLANT.DBF")), reader_view(grown));
}

// ---- Damaged and full files -----------------------------------------------

TEST_F(WineStorage, AVisitToAFileCutShortMendsTheCountAndIsStored) {
  std::vector<StoredRecord> records;
  for (const char* host : {"one", "two", "three"}) {
    records.push_back({' ', {"1997/03/03", "08:05:03", host, "192.0.2.1", "", "", "b"}});
  }
  windows.write("quillant.DBF",
                build_visitor_file(records, {.end_marker = "", .last_record_bytes = 100}));
  visit("10.0.0.7");
  const std::string after = file();
  ASSERT_EQ(stored_count(after), 3u);
  EXPECT_EQ(after.size(), VISITOR_DATA_START + 3 * VISITOR_RECORD_LENGTH + 2);
  EXPECT_EQ(stored_record(after, 3).shown().address, "10.0.0.7");
  EXPECT_EQ(logged(windows), std::vector<std::string>{"Record Count Mended"});
}

TEST_F(WineStorage, AFullFileMovesAsideAndTheVisitsGoToANewOne) {
  constexpr std::uint32_t FULL_COUNT = 9805861;  // the last record below 2^31 bytes
  constexpr std::uint64_t FULL_SIZE =
      VISITOR_DATA_START + std::uint64_t{FULL_COUNT} * VISITOR_RECORD_LENGTH;
  std::string full =
      build_visitor_file({{' ', {"1997/03/03", "08:05:03", "first", "192.0.2.1", "", "", "b"}}},
                         {.count = FULL_COUNT});
  // Removes the two end bytes so that only the header and one record remain. The resize below then
  // fills the rest with zeros up to the size that the header's count calls for.
  full.resize(full.size() - 2);
  windows.write("quillant.DBF", full);
  std::filesystem::resize_file(windows.file_path("quillant.DBF"), FULL_SIZE);
  visit("10.0.0.8");
  // The second visit shows that the new file stays in use: it must become record 2 there and cause
  // no further move.
  visit("10.0.0.9");
  std::vector<std::string> archives;
  for (const auto& entry : std::filesystem::directory_iterator(windows.path())) {
    const std::string name = entry.path().filename().string();
    // The hyphen leaves out the live quillant.DBF, and the ending leaves out quillant-pixel.exe.
    if (name.rfind("quillant-", 0) == 0 && name.ends_with(".DBF")) archives.push_back(name);
  }
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(windows.file_path(archives[0])), FULL_SIZE);
  const std::string live = file();
  ASSERT_EQ(stored_count(live), 2u);
  EXPECT_EQ(stored_record(live, 1).shown().address, "10.0.0.8");
  EXPECT_EQ(stored_record(live, 2).shown().address, "10.0.0.9");
  // One entry for two visits: the file moved aside once, and creating its successor logged no
  // failed open.
  EXPECT_EQ(logged(windows), std::vector<std::string>{"Visitor File Rotated"});
}

}  // namespace
