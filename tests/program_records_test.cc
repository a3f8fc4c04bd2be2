// Whole-program flows over records: visits, NEW, READ and LIST navigation.
#include <gtest/gtest.h>

#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// Each test gets a fixture of its own, and so a program folder of its own. Every command is a
// separate program run, so records pass from one step to the next only through the file in that
// folder.
class RecordFlows : public testing::Test {
 protected:
  // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failed
  // run the output is still handed on and compared.
  std::string page(const ProgramResult& result) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(result.timed_out);
    return mask_clock(result.output);
  }
  // Puts the program's own filebase in front, since a request under another filebase is taken as a
  // visit and its command is not obeyed. `body` goes in as it stands, so callers encode their
  // values themselves.
  std::string command(Program program, const std::string& body) {
    const std::string filebase = program == Program::FRONT ? "QUILLANT" : "DUNMERE";
    return page(folder.post(program, "FILEBASE=" + filebase + "&" + body));
  }
  // Adds a record through the entry form of the front program.
  void add(const std::string& host, const std::string& user = "user") {
    // All five fields are sent because NEW refuses a form that lacks one. The page is dropped
    // here, but command() has still checked the exit status.
    command(Program::FRONT, "FUNCTION=NEW&HOST=" + form_encode(host) + "&ADDRESS=10.0.0.1&USER=" +
                                form_encode(user) + "&IDENT=ident&BROWSER=browser");
  }
  std::string file() const { return folder.read("quillant.DBF"); }
  // Record numbers start at 1. The file is read again on every call, so the result is a snapshot
  // that later commands do not change.
  ShownRecord shown(std::uint32_t number) const { return stored_record(file(), number).shown(); }

  ProgramFolder folder;
};

TEST_F(RecordFlows, VisitIsStoredAndShownByTheViewer) {
  page(folder.get(
      Program::FRONT, "",
      {{"REMOTE_HOST", "  visitor.example"},
       {"REMOTE_ADDR", "192.0.2.7"},
       {"HTTP_USER_AGENT", "Agent|With~Marks and a very long tail beyond forty chars"}}));
  const std::string bytes = file();
  // ASSERT, because the record is cut out of these bytes below and a shorter file has none to
  // give.
  ASSERT_EQ(bytes.size(), VISITOR_EMPTY_SIZE + VISITOR_RECORD_LENGTH);
  EXPECT_EQ(stored_count(bytes), 1u);
  const StoredRecord record = stored_record(bytes, 1);
  EXPECT_EQ(record.flag, ' ');
  // The leading blanks are gone, and the 15 characters are padded with 25 blanks to the field
  // width of 40.
  EXPECT_EQ(record.fields[2], "visitor.example" + std::string(25, ' '));
  EXPECT_EQ(record.fields[3], "192.0.2.7" + std::string(31, ' '));
  EXPECT_EQ(record.fields[4], std::string(40, ' '));  // no REMOTE_USER
  // The | and ~ are removed before the cut, so the 40 stored characters are counted without them.
  EXPECT_EQ(record.fields[6], "AgentWithMarks and a very long tail beyo");

  const ShownRecord visit = record.shown();
  // The viewer finds the record that the front program stored in the same folder.
  EXPECT_EQ(command(Program::VIEWER, "MENU=READ"),
            expected_read_page(viewer_identity(), "Ready", &visit, 1, 1));
}

TEST_F(RecordFlows, NewRecordIsShownAndStored) {
  EXPECT_EQ(command(Program::FRONT, "MENU=NEW"),
            expected_entry_form(front_identity(), false, false, 0, {}, "Ready"));
  const std::string long_value(50, 'x');
  // Decoded, the host is a|b~c, the ident is <b>" and the browser has a leading blank. The address
  // is empty but present, so the form still counts as complete.
  const std::string shown_page = command(
      Program::FRONT,
      "FUNCTION=NEW&DATE=1999%2F01%2F01&TIME=01:02:03&HOST=a%7Cb%7Ec&ADDRESS=&USER=" + long_value +
          "&IDENT=%3Cb%3E%22&BROWSER=+lead");
  // Record 1 is the posted one, so showing the empty form before it stored nothing.
  const StoredRecord stored = stored_record(file(), 1);
  ASSERT_EQ(stored.fields.size(), 7u);
  EXPECT_NE(stored.fields[0], "1999/01/01");  // always the moment of saving
  EXPECT_EQ(stored.shown().host, "abc");      // | and ~ never reach the file
  EXPECT_EQ(stored.shown().address, "No Entry");
  // The 50 characters posted are cut to the 40 of the field.
  EXPECT_EQ(stored.shown().user, std::string(40, 'x'));
  EXPECT_EQ(stored.shown().browser, "lead");

  // The page after saving shows the values as the form reader left them: as
  // posted, blank-padded to the field width, escaped.
  ShownRecord posted = stored.shown();
  posted.host = "a|b~c" + std::string(35, ' ');
  // Padding comes before escaping: the four characters <b>" get 36 blanks, and the escapes then
  // make the text longer than 40.
  posted.ident = "&lt;b&gt;&quot;" + std::string(36, ' ');
  posted.browser = "lead" + std::string(36, ' ');
  EXPECT_EQ(shown_page, expected_read_page(front_identity(), "Ready", &posted, 1, 1));

  // Read back from the file, the values have lost their padding and the host its marks; only the
  // escaping is added for the page.
  ShownRecord reread = stored.shown();
  reread.ident = "&lt;b&gt;&quot;";
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=READGOTO&RECORD=1"),
            expected_read_page(front_identity(), "Ready", &reread, 1, 1));
}

TEST_F(RecordFlows, NewWithAMissingFieldChangesNothing) {
  add("first");
  const std::string before = file();
  // BROWSER is the field left out.
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i"),
            expected_error_page(front_identity(), "Form Invalid"));
  // The whole file is compared, so a changed header would show as well as an added record.
  EXPECT_EQ(file(), before);
  // In a folder without a file, the refused form must not create one either.
  ProgramFolder empty;
  empty.post(Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h");
  EXPECT_FALSE(empty.exists("quillant.DBF"));
}

TEST_F(RecordFlows, EmptyFileAnswersNoRecords) {
  for (const char* body :
       {"MENU=LIST", "MENU=READ", "FUNCTION=READGOTO&RECORD=1", "FUNCTION=LISTNEXT&RECORD=1"}) {
    // None of these commands stores a visit of its own, so the fourth still finds the file without
    // records.
    EXPECT_EQ(command(Program::FRONT, body),
              expected_error_page(front_identity(), "No Records - Database Empty"))
        << body;
  }
}

TEST_F(RecordFlows, NavigationWalkOverTwentyFiveRecords) {
  for (int i = 1; i <= 25; ++i) add("host" + std::to_string(i), "user" + std::to_string(i));
  ASSERT_EQ(stored_count(file()), 25u);
  // One more than the records, so that the index is the record number and entry 0 stays blank.
  std::vector<ShownRecord> records(26);
  for (std::uint32_t i = 1; i <= 25; ++i) records[i] = shown(i);
  // Builds the expected page for records `first` to `last`. The next page starts at last + 1 even
  // past the end: list(20, 25, 11) has six rows, back to 11 and on to 26.
  auto list = [&](long first, long last, long back) {
    std::vector<ListedRow> rows;
    for (long n = first; n <= last; ++n) rows.push_back({n, &records[n]});
    return expected_list_page(front_identity(), rows.data(), rows.size(), back, last + 1, 25);
  };
  // The first page holds nine records and later ones up to ten. The way back is nine before the
  // first row but never below 1: 20 gives 11, 25 gives 16, 10 gives 1.
  EXPECT_EQ(command(Program::FRONT, "MENU=LIST"), list(1, 9, 1));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTNEXT&RECORD=10"), list(10, 19, 1));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTNEXT&RECORD=20"), list(20, 25, 11));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTNEXT&RECORD=25"), list(25, 25, 16));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTBACK&RECORD=11"), list(11, 20, 2));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTBACK&RECORD=1"), list(1, 9, 1));
  // Going back to 5 gives the first page, not a page from 5 to 14.
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTBACK&RECORD=5"), list(1, 9, 1));
  // A start past the last record falls back to the first page.
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTNEXT&RECORD=30"), list(1, 9, 1));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=LISTNEXT&RECORD=+12+"), list(12, 21, 3));
  // Zero is refused here, although READGOTO accepts it below.
  for (const char* bad : {"FUNCTION=LISTNEXT&RECORD=0", "FUNCTION=LISTBACK&RECORD=abc",
                          "FUNCTION=LISTNEXT", "FUNCTION=LISTBACK&RECORD="}) {
    EXPECT_EQ(command(Program::FRONT, bad), expected_error_page(front_identity(), "Invalid Number"))
        << bad;
  }

  struct ReadCase {
    const char* record;
    long shown;
  };
  // 0 shows the last record, and numbers outside the file show the first. 4294967298 is 2^32 + 2,
  // so a number cut to 32 bits would wrongly show record 2.
  const ReadCase reads[] = {{"0", 25}, {"26", 1}, {"-1", 1}, {"4294967298", 1}, {"7", 7}};
  for (const ReadCase& c : reads) {
    EXPECT_EQ(command(Program::FRONT, std::string("FUNCTION=READGOTO&RECORD=") + c.record),
              expected_read_page(front_identity(), "Ready", &records[c.shown], c.shown, 25))
        << c.record;
  }
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=READGOTO"),
            expected_error_page(front_identity(), "Invalid Number"));
}

TEST_F(RecordFlows, DeletedRecordsOnReadAndListPages) {
  for (int i = 1; i <= 3; ++i) add("host" + std::to_string(i));
  // DELETE takes its record number from PAGE, where READGOTO and UPDATE take RECORD.
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=DELETE&PAGE=2"),
            expected_delete_page(front_identity(), "Page Record Marked Deleted"));
  // The deleted record keeps its number and still counts in the total of 3; the null pointer
  // expects a page without its values.
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=READGOTO&RECORD=2"),
            expected_read_page(front_identity(), "Page Record Marked Deleted", nullptr, 2, 3));
  const ShownRecord first = shown(1), third = shown(3);
  // A row with a null record is a deleted one: it stays in the list at its place.
  const ListedRow rows[] = {{1, &first}, {2, nullptr}, {3, &third}};
  EXPECT_EQ(command(Program::FRONT, "MENU=LIST"),
            expected_list_page(front_identity(), rows, 3, 1, 4, 3));
}

TEST_F(RecordFlows, MarkupInValuesIsEscapedOnEveryPage) {
  add("<script>alert(\"x\")</script>", "a&b");
  ShownRecord record = shown(1);
  // The file holds the text unescaped; escaping is done only when a page is made, so the expected
  // values are escaped by hand from here on.
  ASSERT_EQ(record.host, "<script>alert(\"x\")</script>");
  record.host = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;";
  record.user = "a&amp;b";
  EXPECT_EQ(command(Program::FRONT, "MENU=READ"),
            expected_read_page(front_identity(), "Ready", &record, 1, 1));
  const ListedRow rows[] = {{1, &record}};
  EXPECT_EQ(command(Program::FRONT, "MENU=LIST"),
            expected_list_page(front_identity(), rows, 1, 1, 2, 1));
  EXPECT_EQ(command(Program::FRONT, "FUNCTION=UPDATE&RECORD=1"),
            expected_entry_form(front_identity(), false, true, 1, record, "Ready"));
}

}  // namespace
