// Whole-program flows: LOCATE, UPDATE and MODIFY, DELETE, and the viewer.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// Sends forms to the front program and the viewer in one shared folder and checks the complete
// page each returns, often the stored bytes as well. The helpers add the program's FILEBASE and
// pass results through page(), which checks the exit and masks the clock. Expected pages are
// mostly built from shown(), which reads the record back from disk, so the record must be stored
// before the expectation is formed. Tests fill the file through the program itself with add(), and
// record numbers follow the order of those calls.
class CommandFlows : public testing::Test {
 protected:
  // Helpers such as add() ignore the returned page, so a crash or a timeout in a preparatory step
  // is caught here.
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
  // The other fields are the same in every record, so only HOST tells the records apart.
  void add(const std::string& host) {
    front("FUNCTION=NEW&HOST=" + form_encode(host) +
          "&ADDRESS=addr&USER=user&IDENT=ident&BROWSER=browser");
  }
  // Reads the disk anew on each call. A test that compares before and after must keep its own
  // copy.
  std::string file() const { return folder.read("quillant.DBF"); }
  ShownRecord shown(std::uint32_t n) const { return stored_record(file(), n).shown(); }
  // A LOCATENEXT on HOST, as the locate page and the result page post it.
  std::string locate(const std::string& text, long record, int direction, int mode = 0) {
    // DIRECTION 0 searches forward and 1 backward, LOCATEVALUE picks the match mode, and HOST is
    // field 2.
    return front("FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=" + form_encode(text) +
                 "&LOCATEVALUE=" + std::to_string(mode) + "&RECORD=" + std::to_string(record) +
                 "&DIRECTION=" + std::to_string(direction));
  }
  std::string found(std::uint32_t n, const std::string& text, int mode = 0) {
    // The count of 5 is fixed, so this fits only a file of five records. text must be as the page
    // repeats it: in lower case for mode 0 and already escaped.
    return expected_locate_result_page(front_identity(), shown(n), n, 5, "HOST", 2, text, mode);
  }
  void add_greek_hosts() {
    // The order gives the record numbers: Beta is 2 and BETAMAX is 4, the only hosts that contain
    // "beta" in any case.
    for (const char* host : {"alpha", "Beta", "gamma", "BETAMAX", "delta"}) add(host);
  }

  ProgramFolder folder;
};

TEST_F(CommandFlows, LocateFindsForwardBackAndWraps) {
  add_greek_hosts();
  EXPECT_EQ(locate("beta", 1, 0), found(2, "beta"));
  EXPECT_EQ(locate("beta", 3, 0), found(4, "beta"));
  // Looks at 5, wraps to 1 and stops at 2.
  EXPECT_EQ(locate("beta", 5, 0), found(2, "beta"));
  // Backward from 1 wraps to 5 and then reaches 4, so the later match is found first.
  EXPECT_EQ(locate("beta", 1, 1), found(4, "beta"));
  EXPECT_EQ(locate("BETA", 0, 0), found(2, "beta"));  // start 0 is the last record, then wraps
  EXPECT_EQ(locate("beta", 9, 0), found(2, "beta"));  // beyond the count starts at record 1
}

TEST_F(CommandFlows, LocateMatchModes) {
  add_greek_hosts();
  EXPECT_EQ(locate("beta", 1, 0, 2), found(2, "beta", 2));
  // Passes BETAMAX at 4, which merely contains the text, and wraps round to 2.
  EXPECT_EQ(locate("beta", 3, 0, 2), found(2, "beta", 2));  // BETAMAX is not equal
  EXPECT_EQ(locate("Beta", 3, 0, 3), found(2, "Beta", 3));
  // Mode 1 finds the text anywhere in the value: "eta" lies inside Beta.
  EXPECT_EQ(locate("eta", 1, 0, 1), found(2, "eta", 1));
  EXPECT_EQ(locate("eta", 3, 0, 1), found(2, "eta", 1));  // case counts: not in BETAMAX
  // An unknown mode is not an error: it matches nothing, although record 2 is exactly Beta.
  EXPECT_EQ(locate("Beta", 1, 0, 7),
            expected_locate_page(front_identity(), false, "Beta - Not Found "));
  // Mode 0 lowers the search text, and the message shows it lowered; mode 7 above left it as
  // typed.
  EXPECT_EQ(locate("Zeta", 1, 0),
            expected_locate_page(front_identity(), false, "zeta - Not Found "));
}

TEST_F(CommandFlows, LocateSkipsDeletedRecords) {
  add_greek_hosts();
  front("FUNCTION=DELETE&PAGE=2");
  EXPECT_EQ(locate("beta", 1, 0), found(4, "beta"));
  // With both matches deleted, the search must end after one round and report not found.
  front("FUNCTION=DELETE&PAGE=4");
  EXPECT_EQ(locate("beta", 1, 0),
            expected_locate_page(front_identity(), false, "beta - Not Found "));
}

TEST_F(CommandFlows, LocateArgumentChecksInOrder) {
  add_greek_hosts();
  struct Case {
    const char* body;
    const char* status;
  };
  // Each row spoils one argument and leaves the others good. Fields are numbered 0 to 6, so 7 is
  // the first number out of range. The field name is compared with regard to case, and +++ decodes
  // to three blanks, which count as no value. Some messages end in a blank, and that blank is
  // compared too.
  const Case cases[] = {
      {"FIELDNAME=HOST&HOST=a&LOCATEVALUE=0&RECORD=1&DIRECTION=0", "Invalid Field Number "},
      {"FIELDNUM=7&FIELDNAME=HOST&HOST=a&LOCATEVALUE=0&RECORD=1&DIRECTION=0",
       "Invalid Field Number "},
      {"FIELDNUM=2&FIELDNAME=host&HOST=a&LOCATEVALUE=0&RECORD=1&DIRECTION=0",
       "Invalid Field Name "},
      {"FIELDNUM=2&HOST=a&LOCATEVALUE=0&RECORD=1&DIRECTION=0", "Invalid Field Name "},
      {"FIELDNUM=2&FIELDNAME=HOST&HOST=+++&LOCATEVALUE=0&RECORD=1&DIRECTION=0",
       "Invalid Field Value "},
      {"FIELDNUM=2&FIELDNAME=HOST&LOCATEVALUE=0&RECORD=1&DIRECTION=0", "Invalid Field Value "},
      {"FIELDNUM=2&FIELDNAME=HOST&HOST=a&RECORD=1&DIRECTION=0", "Invalid Locate Value"},
      {"FIELDNUM=2&FIELDNAME=HOST&HOST=a&LOCATEVALUE=0&DIRECTION=0", "Invalid Record Number "},
      {"FIELDNUM=2&FIELDNAME=HOST&HOST=a&LOCATEVALUE=0&RECORD=1", "Invalid Direction Number "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(front(std::string("FUNCTION=LOCATENEXT&") + c.body),
              expected_error_page(front_identity(), c.status))
        << c.body;
  }
  // A FIELDNAME holding the field's name passes the check.
  EXPECT_EQ(front("FUNCTION=LOCATENEXT&FIELDNUM=2&FIELDNAME=XHOSTX&HOST=beta&LOCATEVALUE=0&"
                  "RECORD=1&DIRECTION=0"),
            found(2, "beta"));
}

TEST_F(CommandFlows, LocatePagesAndEscapedSearchText) {
  EXPECT_EQ(front("MENU=LOCATE"), expected_locate_page(front_identity(), false, "Ready"));
  EXPECT_EQ(viewer("MENU=LOCATE"), expected_locate_page(viewer_identity(), true, "Ready"));
  // Has to run before the first add: an empty database answers with the locate page and this
  // status, not with an error page.
  EXPECT_EQ(locate("x", 1, 0),
            expected_locate_page(front_identity(), false, "No Records - Database Empty"));
  add("say \"<hi>\"");
  // shown() returns the stored text, while the expected page wants it escaped, so the host is
  // replaced by hand.
  ShownRecord escaped_record = shown(1);
  escaped_record.host = "say &quot;&lt;hi&gt;&quot;";
  // The search runs on plain text and escaping comes last: "<HI> is lowered, found inside the
  // stored host, and only then written as &quot;&lt;hi&gt;.
  EXPECT_EQ(locate("\"<HI>", 1, 0),
            expected_locate_result_page(front_identity(), escaped_record, 1, 1, "HOST", 2,
                                        "&quot;&lt;hi&gt;", 0));
  EXPECT_EQ(locate("<b>", 1, 0),
            expected_locate_page(front_identity(), false, "&lt;b&gt; - Not Found "));
}

TEST_F(CommandFlows, UpdateAndModifyRewriteInPlace) {
  for (int i = 1; i <= 5; ++i) add("host" + std::to_string(i));
  const std::string before = file();
  EXPECT_EQ(front("MENU=UPDATE"), expected_update_page(front_identity(), "Ready"));
  EXPECT_EQ(front("FUNCTION=UPDATE&RECORD=3"),
            expected_entry_form(front_identity(), false, true, 3, shown(3), "Ready"));
  // ADDRESS is sent but empty, which is accepted and stored as "No Entry".
  const std::string after_save =
      front("FUNCTION=MODIFY&RECORD=3&HOST=edited&ADDRESS=&USER=u&IDENT=i&BROWSER=b");
  const std::string after = file();
  // Must hold before the slices below, which take the same offsets in both copies.
  ASSERT_EQ(after.size(), before.size());
  // Records count from 1, so two whole records lie between the start of the data and record 3.
  const std::size_t record_3 = VISITOR_DATA_START + 2 * VISITOR_RECORD_LENGTH;
  EXPECT_EQ(after.substr(0, VISITOR_DATA_START), before.substr(0, VISITOR_DATA_START))
      << "header and count unchanged";
  EXPECT_EQ(after.substr(0, record_3), before.substr(0, record_3));
  // With the check before it, this leaves the bytes of record 3 as the only ones that may differ.
  EXPECT_EQ(after.substr(record_3 + VISITOR_RECORD_LENGTH),
            before.substr(record_3 + VISITOR_RECORD_LENGTH));
  const ShownRecord edited = shown(3);
  EXPECT_EQ(edited.host, "edited");
  EXPECT_EQ(edited.address, "No Entry");
  ShownRecord padded = edited;
  // The page sent after a save shows the typed values padded to 40 characters: "edited" is 6 + 34
  // and "u" is 1 + 39. shown() returns them without those blanks.
  padded.host += std::string(34, ' ');
  padded.user += std::string(39, ' ');
  padded.ident += std::string(39, ' ');
  padded.browser += std::string(39, ' ');
  EXPECT_EQ(after_save, expected_read_page(front_identity(), "Ready", &padded, 3, 5));
}

TEST_F(CommandFlows, UpdateAndModifyRejections) {
  // Nothing is stored yet, so the empty database is reported.
  EXPECT_EQ(front("FUNCTION=UPDATE&RECORD=1"),
            expected_error_page(front_identity(), "No Records - Database Empty"));
  for (int i = 1; i <= 5; ++i) add("host" + std::to_string(i));
  const std::string before = file();
  struct Case {
    const char* body;
    const char* status;
  };
  // Five records exist, so 6 is the first number past the end. The two commands differ on 0:
  // UPDATE calls it a page number that is not valid, MODIFY an invalid number. A field left out,
  // here IDENT, makes the form invalid, whereas an empty one is accepted.
  const Case cases[] = {
      {"FUNCTION=UPDATE&RECORD=0", "Page Number Not Valid"},
      {"FUNCTION=UPDATE&RECORD=6", "Page Number Not Valid"},
      {"FUNCTION=UPDATE&RECORD=abc", "Page Number Not Valid"},
      {"FUNCTION=UPDATE", "Invalid Number"},
      {"FUNCTION=MODIFY&RECORD=0&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b", "Invalid Number"},
      {"FUNCTION=MODIFY&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b", "Invalid Number"},
      {"FUNCTION=MODIFY&RECORD=2&HOST=h&ADDRESS=a&USER=u&BROWSER=b", "Form Invalid"},
      {"FUNCTION=MODIFY&RECORD=6&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
       "Page Number Not Valid"},
      {"FUNCTION=MODIFY&RECORD=-1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
       "Page Number Not Valid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(front(c.body), expected_error_page(front_identity(), c.status)) << c.body;
  }
  // Checked once after all the rows: none of the refusals may have written anything.
  EXPECT_EQ(file(), before);
}

TEST_F(CommandFlows, DeleteTogglesAndModifyRevives) {
  for (int i = 1; i <= 3; ++i) add("host" + std::to_string(i));
  const StoredRecord original = stored_record(file(), 3);
  // Deleting only marks a record, so these first bytes must be the same after both toggles.
  const std::string header = file().substr(0, 32);
  EXPECT_EQ(front("MENU=DELETE"), expected_delete_page(front_identity(), "Ready"));
  EXPECT_EQ(front("FUNCTION=DELETE&PAGE=3"),
            expected_delete_page(front_identity(), "Page Record Marked Deleted"));
  EXPECT_EQ(stored_record(file(), 3).flag, '*');
  // Only the flag changes. The values stay in the file, which is what allows the second request to
  // bring the record back.
  EXPECT_EQ(stored_record(file(), 3).fields, original.fields);
  EXPECT_EQ(front("FUNCTION=DELETE&PAGE=3"),
            expected_delete_page(front_identity(), "Page Record Marked UnDeleted"));
  EXPECT_EQ(stored_record(file(), 3).flag, ' ');
  EXPECT_EQ(stored_record(file(), 3).fields, original.fields);
  EXPECT_EQ(file().substr(0, 32), header);

  // Zero, no number at all, and one past the three records. All are answered on the delete page
  // itself, not on an error page.
  for (const char* bad : {"FUNCTION=DELETE&PAGE=0", "FUNCTION=DELETE", "FUNCTION=DELETE&PAGE=4"}) {
    EXPECT_EQ(front(bad), expected_delete_page(front_identity(), "Page Number Not Valid")) << bad;
  }

  front("FUNCTION=DELETE&PAGE=2");
  // Saving over a deleted record also clears its mark, so the read page below shows it again.
  front("FUNCTION=MODIFY&RECORD=2&HOST=back&ADDRESS=a&USER=u&IDENT=i&BROWSER=b");
  EXPECT_EQ(stored_record(file(), 2).flag, ' ');
  const ShownRecord revived = shown(2);
  EXPECT_EQ(front("FUNCTION=READGOTO&RECORD=2"),
            expected_read_page(front_identity(), "Ready", &revived, 2, 3));

  ProgramFolder empty_folder;
  // The help request stores no record, so the delete that follows still meets an empty database.
  empty_folder.post(Program::FRONT, "FILEBASE=QUILLANT&MENU=HELP");
  EXPECT_EQ(page(empty_folder.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1")),
            expected_error_page(front_identity(), "No Records - Database Empty"));
}

TEST_F(CommandFlows, ViewerSharesTheFrontProgramsFile) {
  page(folder.get(Program::FRONT, "", {{"REMOTE_ADDR", "198.51.100.1"}}));
  page(folder.get(Program::FRONT, "", {{"REMOTE_ADDR", "198.51.100.2"}}));
  const ShownRecord newest = shown(2);
  EXPECT_EQ(newest.address, "198.51.100.2");
  // RECORD=0 stands for the last record, here 2 of 2.
  EXPECT_EQ(viewer("FUNCTION=READGOTO&RECORD=0"),
            expected_read_page(viewer_identity(), "Ready", &newest, 2, 2));
  // A record the viewer adds lands in the same file.
  page(folder.post(Program::VIEWER,
                   "FILEBASE=DUNMERE&FUNCTION=NEW&HOST=v&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"));
  // Two visits through the front program and one record from the viewer.
  EXPECT_EQ(stored_count(file()), 3u);
  std::size_t visitor_files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    // Names are compared in lower case because a file system that heeds case could hold two
    // spellings side by side, which would mean the programs did not share one file. The cast is
    // needed as tolower is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "quillant.dbf") ++visitor_files;
  }
  EXPECT_EQ(visitor_files, 1u);
  // FILEBASE=QUILLANT is a visit to the viewer: nothing is recorded.
  EXPECT_EQ(page(folder.post(Program::VIEWER, "FILEBASE=QUILLANT&MENU=LIST")),
            expected_main_menu(true));
  EXPECT_EQ(stored_count(file()), 3u);
}

TEST_F(CommandFlows, ViewerFailureRouteMakesTheFileExist) {
  // Started without any variables, so there is not even a request method.
  page(folder.run(Program::VIEWER, {}));
  // Ends the test here if the file is missing, since the next line reads it.
  ASSERT_TRUE(folder.exists("QUILLANT.DBF"));
  EXPECT_EQ(folder.read("QUILLANT.DBF").size(), VISITOR_EMPTY_SIZE);
  page(folder.run(Program::VIEWER, {{"REQUEST_METHOD", "HEAD"}}));
  // The second run finds the file in place and must leave it at the size of one without records.
  EXPECT_EQ(folder.read("QUILLANT.DBF").size(), VISITOR_EMPTY_SIZE);
}

}  // namespace
