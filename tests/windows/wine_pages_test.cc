// The Windows build's pages and commands under wine, compared byte for byte
// with the same expected pages as the native build, with CR LF line ends.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/expected_pages.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"
#include "tests/windows/wine_support.h"

namespace {

// Runs the Windows programs under wine in a folder of their own and compares what they print with
// pages built by the shared helpers, after turning those pages' line ends into CR LF. Requests go
// through front and viewer, which add the FILEBASE value each program is called with and pass the
// result to page for the exit, time-out and clock handling. What a request stored is then read
// from the visitor file itself. Tests build on the records left by their own earlier requests, so
// the order of calls within a test matters.
class WinePages : public WineTest {
 protected:
  // The checks are EXPECT because gtest's ASSERT can't be used in a function that returns a value;
  // a failed program still yields its output for the caller to compare.
  std::string page(const ProgramResult& result) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(result.timed_out);
    return mask_clock(result.output);
  }
  std::string front(const std::string& body) {
    return page(folder.post(Program::FRONT, "FILEBASE=QUILLANT&" + body));
  }
  std::string viewer(const std::string& body) {
    return page(folder.post(Program::VIEWER, "FILEBASE=DUNMERE&" + body));
  }
  std::string file() const { return folder.read("quillant.DBF"); }
  ShownRecord shown(std::uint32_t number) const { return stored_record(file(), number).shown(); }
  // The folder as the programs see it under wine: drive Z: maps the root.
  std::string windows_folder() const {
    std::string path = "Z:" + folder.path();
    // With drive Z: in front, a folder such as /tmp/run becomes Z:\tmp\run.
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
  }

  ProgramFolder folder{wine_launcher()};
};

std::string crlf(const std::string& page) { return with_windows_line_ends(page); }

TEST_F(WinePages, MenusHelpAndErrorPages) {
  // Started by hand: the failure route shows help and makes the visitor file exist.
  EXPECT_EQ(page(folder.run(Program::FRONT, {})), crlf(expected_help_page(front_identity(), false)));
  EXPECT_EQ(file().size(), VISITOR_EMPTY_SIZE);
  EXPECT_EQ(page(folder.get(Program::FRONT, "")), crlf(expected_main_menu(false)));
  EXPECT_EQ(page(folder.get(Program::VIEWER, "")), crlf(expected_main_menu(true)));
  EXPECT_EQ(front("MENU=MENU"), crlf(expected_command_menu()));
  EXPECT_EQ(viewer("MENU=HELP"), crlf(expected_help_page(viewer_identity(), true)));
  EXPECT_EQ(front("MENU=LISTX"), crlf(expected_error_page(front_identity(), "Invalid Response")));
}

TEST_F(WinePages, VisitIsStoredBesideTheProgramAndLogged) {
  page(folder.get(Program::FRONT, "",
                  {{"REMOTE_HOST", "visitor.example"},
                   {"REMOTE_ADDR", "192.0.2.7"},
                   {"HTTP_USER_AGENT", "Agent|With~Marks"}}));
  // One visit makes 257 bytes of header, one record of 219 and 2 closing bytes: 478 in all.
  ASSERT_EQ(file().size(), 478u);
  const ShownRecord visit = shown(1);
  EXPECT_EQ(visit.host, "visitor.example");
  EXPECT_EQ(visit.address, "192.0.2.7");
  EXPECT_EQ(visit.browser, "AgentWithMarks");
  EXPECT_EQ(viewer("MENU=READ"), crlf(expected_read_page(viewer_identity(), "Ready", &visit, 1, 1)));
  // Argument 0 has a drive and backslashes: the file and the log lie in the
  // program's folder, and the log names the file with the program's path.
  bool whole = false;
  const std::vector<LogEntry> log = log_entries(folder.read("quillant.ERR"), &whole);
  EXPECT_TRUE(whole) << "each line ended by LF CR";
  // The one entry comes from the first attempt to open the visitor file, made before it existed;
  // the visit was stored all the same.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, windows_folder() + "\\quillant.DBF");
  EXPECT_EQ(log[0].message, "Can't Append File");
}

TEST_F(WinePages, PixelAnswersTheImageWholeAndStoresTheFrontProgramsVisit) {
  const Environment visitor = {{"REMOTE_HOST", "visitor.example"},
                               {"REMOTE_ADDR", "192.0.2.7"},
                               {"HTTP_USER_AGENT", "Agent|With~Marks"}};
  // Text-mode output gives the header CR LF line ends and leaves the image's bytes alone.
  const ProgramResult result = folder.get(Program::PIXEL, "FILEBASE=QUILLANT&MENU=LIST", visitor);
  EXPECT_EQ(result.exit_status, 0);
  // Only the header goes through crlf here. Converting the image too would alter any line-feed
  // byte in it and make the expected output wrong.
  EXPECT_EQ(result.output, crlf(std::string(EXPECTED_PIXEL_HEADER)) + std::string(EXPECTED_PIXEL_IMAGE));
  EXPECT_EQ(folder.run(Program::PIXEL, {{"REQUEST_METHOD", "HEAD"}}).output,
            crlf(std::string(EXPECTED_PIXEL_HEADER)));
  page(folder.get(Program::FRONT, "", visitor));
  // The pixel's GET and the front program's GET make two records, so the HEAD request in between
  // stored none.
  ASSERT_EQ(stored_count(file()), 2u);
  const StoredRecord pixel = stored_record(file(), 1), front_visit = stored_record(file(), 2);
  // Fields 0 and 1 are the date and time, which may differ between two requests; from field 2 on
  // the records must agree exactly.
  for (std::size_t field = 2; field < VISITOR_FIELD_COUNT; ++field) {
    EXPECT_EQ(pixel.fields[field], front_visit.fields[field]) << VISITOR_NAMES[field];
  }
  EXPECT_EQ(shown(1).browser, "AgentWithMarks");
  const std::vector<LogEntry> log = log_entries(folder.read("quillant.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, windows_folder() + "\\quillant.DBF");
  EXPECT_FALSE(folder.exists("quillant-pixel.ERR"));
}

TEST_F(WinePages, RecordCommandsShowEachPage) {
  EXPECT_EQ(front("MENU=NEW"), crlf(expected_entry_form(front_identity(), false, false, 0, {},
                                                        "Ready")));
  // The replies are dropped, but front still checks each exit status. The order gives alpha, Beta
  // and gamma the record numbers 1, 2 and 3 used below.
  for (const char* host : {"alpha", "Beta", "gamma"}) {
    front(std::string("FUNCTION=NEW&HOST=") + host + "&ADDRESS=a&USER=u&IDENT=i&BROWSER=b");
  }
  ASSERT_EQ(stored_count(file()), 3u);
  const ShownRecord first = shown(1), second = shown(2), third = shown(3);
  const ListedRow rows[] = {{1, &first}, {2, &second}, {3, &third}};
  EXPECT_EQ(front("MENU=LIST"), crlf(expected_list_page(front_identity(), rows, 3, 1, 4, 3)));
  EXPECT_EQ(front("FUNCTION=READGOTO&RECORD=2"),
            crlf(expected_read_page(front_identity(), "Ready", &second, 2, 3)));

  EXPECT_EQ(front("MENU=LOCATE"), crlf(expected_locate_page(front_identity(), false, "Ready")));
  // The search for "beta" has to find the host stored as "Beta", so letter case must not count in
  // the match.
  EXPECT_EQ(front("FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=beta&LOCATEVALUE=0&"
                  "RECORD=1&DIRECTION=0"),
            crlf(expected_locate_result_page(front_identity(), second, 2, 3, "HOST", 2, "beta",
                                             0)));

  EXPECT_EQ(front("MENU=UPDATE"), crlf(expected_update_page(front_identity(), "Ready")));
  EXPECT_EQ(front("FUNCTION=UPDATE&RECORD=3"),
            crlf(expected_entry_form(front_identity(), false, true, 3, third, "Ready")));
  const std::string saved =
      front("FUNCTION=MODIFY&RECORD=3&HOST=edited&ADDRESS=a&USER=u&IDENT=i&BROWSER=b");
  EXPECT_EQ(shown(3).host, "edited");
  // The page that follows a change shows each value at its full field width of 40, whereas the
  // record read from the file comes without the padding. So "edited" with 6 letters gets 34
  // spaces, and each one-letter value gets 39.
  ShownRecord padded = shown(3);
  padded.host += std::string(34, ' ');
  padded.address += std::string(39, ' ');
  padded.user += std::string(39, ' ');
  padded.ident += std::string(39, ' ');
  padded.browser += std::string(39, ' ');
  EXPECT_EQ(saved, crlf(expected_read_page(front_identity(), "Ready", &padded, 3, 3)));

  EXPECT_EQ(front("MENU=DELETE"), crlf(expected_delete_page(front_identity(), "Ready")));
  EXPECT_EQ(front("FUNCTION=DELETE&PAGE=1"),
            crlf(expected_delete_page(front_identity(), "Page Record Marked Deleted")));
  // Deleting only sets the record's flag to '*'. The record keeps its place, so the page asked for
  // next still counts 3 records and shows the deletion message in place of the values.
  EXPECT_EQ(stored_record(file(), 1).flag, '*');
  EXPECT_EQ(viewer("FUNCTION=READGOTO&RECORD=1"),
            crlf(expected_read_page(viewer_identity(), "Page Record Marked Deleted", nullptr, 1,
                                    3)));
}

TEST_F(WinePages, PostBodyIsReadAsTheBytesSent) {
  // CONTENT_LENGTH counts the raw CR LF; a text-mode read would come up one
  // byte short and take the failure route (the help page).
  const std::string body = "FILEBASE=QUILLANT&MENU=LIST&NOTE=one\r\ntwo";
  // This error page can only come from the list command on an empty file, so the body was read to
  // its end and its MENU value understood.
  EXPECT_EQ(page(folder.post(Program::FRONT, body)),
            crlf(expected_error_page(front_identity(), "No Records - Database Empty")));
}

}  // namespace
