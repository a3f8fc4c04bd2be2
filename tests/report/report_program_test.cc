// quillant-report.exe run as a web server runs it: a copy in a fresh folder
// beside the visitor file and its archives, argument 0 its full path.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// Fills the seven texts in the order the records hold them: date, time, an empty third text,
// address, two more empty ones, then browser. A flag of '*' makes a deleted record; the default
// space makes a live one.
StoredRecord visit(const char* date, const char* time, const char* address,
                   const char* browser = "curl/8.5.0", char flag = ' ') {
  return {flag, {date, time, "", address, "", "", browser}};
}

// The number in the element with this id: <... id="ID">N<...
long figure(const std::string& page, const std::string& id) {
  // The searched text includes the closing quote and bracket, so the id must be the last attribute
  // of its tag. stol reads the digits after that bracket and stops at the next tag. A missing
  // element gives -1, which no expected figure equals, so the caller's comparison fails with a
  // readable value.
  const std::size_t at = page.find("id=\"" + id + "\">");
  if (at == std::string::npos) return -1;
  return std::stol(page.substr(page.find('>', at) + 1));
}

// Counts the body rows of one table: a row counts when its first cell is a td, so a heading row of
// th cells is left out. For a table that is not on the page, start and end are both npos, the loop
// never begins and the result is 0.
std::size_t rows_of(const std::string& page, const std::string& table) {
  const std::size_t start = page.find("id=\"table-" + table + "\"");
  const std::size_t end = page.find("</table>", start);
  std::size_t rows = 0;
  // The bound at end keeps rows of later tables out of the count. When no further row exists, find
  // gives npos, which is never below end, so the loop stops there too.
  for (std::size_t at = page.find("<tr><td", start); at < end; at = page.find("<tr><td", at + 1)) {
    ++rows;
  }
  return rows;
}

// Gives each test its own folder with a copy of the program in it, so the visitor files one test
// puts there can't reach another.
class ReportProgram : public testing::Test {
 protected:
  // Sets folder_ and program_ together from nothing, which lets a test call it again in mid-run to
  // start over with a fresh folder.
  void SetUp() override {
    folder_ = make_scratch_folder();
    program_ = folder_ + "/quillant-report.exe";
    // The copy is made from the program's bytes alone, so the execute permission is set
    // separately; without it the program could not be started.
    put_file_bytes(program_, file_bytes(REPORT_PROGRAM));
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  }
  void TearDown() override { remove_folder(folder_); }

  void put(const std::string& name, const std::vector<StoredRecord>& records) {
    put_file_bytes(folder_ + "/" + name, build_visitor_file(records));
  }
  // Runs the copy once as a GET from the local address. Settings such as QUILLANT_DATA come in
  // through extra and are added after the three request variables.
  ProgramResult get(const std::string& query = "", const Environment& extra = {}) {
    Environment environment = {
        {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}, {"REMOTE_ADDR", "127.0.0.1"}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return run_program(program_, folder_, environment);
  }

  std::string folder_, program_;
};

TEST_F(ReportProgram, ReadsTheLiveFileAndTheArchivesBesideIt) {
  // The total of 3 is one live visit here and one from each of the two archives. The record
  // flagged '*' is counted under deleted and not in the total.
  put("QUILLANT.DBF", {visit("2024/03/03", "10:00:00", "10.0.0.1"),
                       visit("2024/03/03", "11:00:00", "10.0.0.2", "x", '*')});
  put("quillant-20240301-000000.DBF", {visit("2024/02/28", "09:00:00", "10.0.0.1")});
  // The prefix is in capitals and the extension in small letters here, the reverse of the archive
  // above, so both spellings must be recognised as archive names.
  put("QUILLANT-20240302-000000.dbf", {visit("2024/03/01", "09:00:00", "10.0.0.3")});
  // Not an archive's name: left alone.
  put("quillant-old.DBF", {visit("2020/01/01", "09:00:00", "10.9.9.9")});
  const ProgramResult result = get();
  ASSERT_EQ(result.exit_status, 0);
  const std::string& page = result.output;
  // rfind with position 0 looks at the very start of the page and nowhere else, so this is a test
  // that the output begins with the header and its blank line.
  EXPECT_EQ(page.rfind("Content-type: text/html; charset=utf-8\n\n", 0), 0u) << page.substr(0, 80);
  EXPECT_EQ(figure(page, "total"), 3);
  EXPECT_EQ(figure(page, "deleted"), 1);
  EXPECT_NE(page.find("read from 3 visitor files"), std::string::npos);
  EXPECT_NE(page.find("<span id=\"first-date\">2024/02/28</span>"), std::string::npos);
  EXPECT_EQ(rows_of(page, "per-day"), 5u);  // 02/28 to 03/03, 02/29 and 03/02 as zero
  EXPECT_EQ(page.find("10.9.9.9"), std::string::npos);
  EXPECT_NE(page.find("href=\"/quillant/dunmere.exe?\""), std::string::npos);
  // The closing tag has seven characters and the line feed is the eighth; finding them at the very
  // end shows that the page was written to its end.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST_F(ReportProgram, ArchivesAloneAfterARotation) {
  // There is no quillant.DBF in the folder here, so both visits come from the archive. The colon
  // in the text checked below also pins the singular "file".
  put("quillant-20240301-000000.DBF",
      {visit("2024/02/28", "09:00:00", "10.0.0.1"), visit("2024/02/29", "09:00:00", "10.0.0.1")});
  const std::string page = get().output;
  EXPECT_EQ(page.rfind("Content-type: text/html", 0), 0u) << page.substr(0, 80);
  EXPECT_EQ(figure(page, "total"), 2);
  EXPECT_NE(page.find("read from 1 visitor file:"), std::string::npos);
}

TEST_F(ReportProgram, NothingRecordedYetIsAReportOfZeroVisits) {
  // The folder holds no visitor file at all. That is a success in both formats: no Status line,
  // which under CGI means 200, and figures of zero.
  for (const char* query : {"", "format=json"}) {
    const ProgramResult result = get(query);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output.find("Status:"), std::string::npos) << result.output.substr(0, 80);
    if (query[0] == '\0') {
      EXPECT_EQ(figure(result.output, "total"), 0);
      EXPECT_NE(result.output.find("id=\"nothing-recorded\">Nothing has been recorded yet"),
                std::string::npos);
    } else {
      EXPECT_EQ(result.output.rfind("Content-Type: application/json\n\n{\"total\":0,", 0), 0u)
          << result.output.substr(0, 80);
      EXPECT_NE(result.output.find("\"files\":0}"), std::string::npos);
    }
  }
}

TEST_F(ReportProgram, DaysAndRangesNarrowTheFigures) {
  // Three visits over ten days, 03/01 to 03/10, with nothing on the days between; the expected row
  // counts below include those empty days.
  put("quillant.DBF", {visit("2024/03/01", "10:00:00", "10.0.0.1"),
                       visit("2024/03/05", "10:00:00", "10.0.0.1"),
                       visit("2024/03/10", "10:00:00", "10.0.0.1")});
  // rows is the length of the per-day table and total the visits counted. days shortens the table
  // alone: days=3 gives 3 rows but still 3 visits. A range drops records first, and the table then
  // spans the days of those left: 03/02 to 03/09 keeps just the visit of 03/05, hence 1 row. With
  // to=2024/03/05 two visits over five days remain, and days=2 cuts the five rows to 2.
  struct RangeCase {
    const char* query;
    std::size_t rows;
    long total;
  };
  // days is clamped to the days of the data; from and to leave the other records out.
  for (const RangeCase& c : {RangeCase{"", 10, 3}, RangeCase{"days=3", 3, 3},
                             RangeCase{"days=30", 10, 3}, RangeCase{"days=99999999999", 10, 3},
                             RangeCase{"x=1&days=1", 1, 3},
                             RangeCase{"from=2024/03/02&to=2024/03/09", 1, 1},
                             RangeCase{"from=2024%2F03%2F05", 6, 2},
                             RangeCase{"to=2024/03/05&days=2", 2, 2}}) {
    const ProgramResult result = get(c.query);
    EXPECT_EQ(result.output.find("Status:"), std::string::npos) << c.query;
    EXPECT_EQ(rows_of(result.output, "per-day"), c.rows) << c.query;
    EXPECT_EQ(figure(result.output, "total"), c.total) << c.query;
  }
}

TEST_F(ReportProgram, BadValuesAreRefusedWithTheirReason) {
  put("quillant.DBF", {visit("2024/03/01", "10:00:00", "10.0.0.1")});
  // reason is the start of the message as it stands in the HTML page, which is why the quotes
  // around abc are written as entities.
  struct BadQuery {
    const char* query;
    const char* reason;
  };
  // 2024/02/30 has the right shape but is no day of the calendar. A repeated parameter is refused
  // even when both values agree, as in days=30 twice, and names are compared after decoding:
  // d%61ys is days.
  for (const BadQuery& c : {BadQuery{"days=abc", "days: expected a number of days, not &quot;abc&quot;"},
                            BadQuery{"days=", "days: expected a number of days"},
                            BadQuery{"days=0", "days: expected a number of days from 1"},
                            BadQuery{"from=2024/02/30", "from: expected a date as YYYY/MM/DD"},
                            BadQuery{"to=yesterday", "to: expected a date as YYYY/MM/DD"},
                            BadQuery{"from=2024/03/02&to=2024/03/01", "to: the range ends before"},
                            BadQuery{"format=xml", "format: expected html or json"},
                            // One rule for every parameter: once, no NUL, the decoder the
                            // programs share (%zz is a byte 0 there too).
                            BadQuery{"from=2024/01/01%00x", "from: a value may not hold a NUL"},
                            BadQuery{"days=3%zz", "days: a value may not hold a NUL"},
                            BadQuery{"format=html&format=json", "format: given more than once"},
                            BadQuery{"days=30&days=x", "days: given more than once"},
                            BadQuery{"days=30&days=30", "days: given more than once"},
                            BadQuery{"d%61ys=1&days=2", "days: given more than once"},
                            BadQuery{"to=2024/03/01&to=", "to: given more than once"}}) {
    const std::string page = get(c.query).output;
    // The header is compared byte for byte, and the two formats spell it differently: Content-type
    // for HTML, Content-Type for JSON.
    EXPECT_EQ(page.rfind("Status: 400 Bad Request\nContent-type: text/html", 0), 0u)
        << c.query << page.substr(0, 80);
    EXPECT_NE(page.find(c.reason), std::string::npos) << c.query;
    // A refusal must not carry any part of a report, and the report's parts are section elements.
    EXPECT_EQ(page.find("<section"), std::string::npos) << c.query;
  }
  // The refusal itself comes as JSON when the query asks for JSON, whether format stands before or
  // after the bad parameter. With format given twice the first one decides: json then html answers
  // in JSON here, while html then json in the list above answers in HTML.
  for (const char* query : {"format=json&days=x", "days=1&days=2&format=json", "format=json&format=html"}) {
    const std::string json = get(query).output;
    EXPECT_EQ(
        json.rfind("Status: 400 Bad Request\nContent-Type: application/json\n\n{\"error\":", 0), 0u)
        << json;
  }
}

TEST_F(ReportProgram, TheFiguresAsJsonAndTheOwnersAddressesLeftOut) {
  put("quillant.DBF", {visit("2024/03/01", "10:00:00", "10.0.0.1"),
                       visit("2024/03/01", "11:00:00", "192.0.2.7"),
                       visit("2024/03/01", "12:00:00", "2001:db8::5")});
  const ProgramResult json = run_program(program_, folder_,
                                         {{"REQUEST_METHOD", "GET"},
                                          {"QUERY_STRING", "format=json"},
                                          {"QUILLANT_REPORT_EXCLUDE", "192.0.2.0/24, 2001:db8::/32"}});
  EXPECT_EQ(json.output.rfind("Content-Type: application/json\n\n{\"total\":1,", 0), 0u)
      << json.output.substr(0, 80);
  EXPECT_NE(json.output.find("\"excluded\":{\"rules\":[\"192.0.2.0/24\",\"2001:db8::/32\"],"
                             "\"visits\":2}"),
            std::string::npos)
      << json.output;
  const std::string page = get().output;
  EXPECT_NE(page.find("id=\"json-link\" href=\"?format=json\""), std::string::npos);
  // A rule that can't be read stops the whole report instead of being skipped, since skipping it
  // would silently count the owner's visits. It is a 500, not a 400, because the setting belongs
  // to the server and not to the request.
  const ProgramResult bad = run_program(
      program_, folder_, {{"REQUEST_METHOD", "GET"}, {"QUILLANT_REPORT_EXCLUDE", "owner"}});
  EXPECT_EQ(bad.output.rfind("Status: 500 Internal Server Error\n", 0), 0u);
  EXPECT_NE(bad.output.find("not an address or CIDR block to leave out: owner"), std::string::npos);
}

TEST_F(ReportProgram, VisitorTextsAreEscaped) {
  // Built directly because visit() leaves three of the texts empty, and here markup is needed in
  // those as well.
  put("quillant.DBF", {{' ',
                        {"2024/03/01", "10:00:00", "<b>host</b>", "\"&addr", "<script>", "",
                         "<img src=x onerror=alert(1)>"}}});
  const std::string page = get().output;
  for (const char* raw : {"<b>host", "<script>", "<img", "\"&addr"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  // The loop above would also pass if the texts were missing from the page; these two checks show
  // that they are present in escaped form.
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&quot;&amp;addr"), std::string::npos);
}

TEST_F(ReportProgram, UnusableFilesGiveAnErrorPageAndNoReport) {
  struct BadCase {
    const char* name;
    const char* file;
    std::string bytes;
    const char* message;
  };
  // Makes the header claim 3 records over a file built from one, so the count and the file's
  // length disagree.
  VisitorFileShape short_file;
  short_file.count = 3;
  const std::vector<StoredRecord> one = {visit("2024/03/01", "10:00:00", "10.0.0.1")};
  const BadCase cases[] = {
      {"NotDbase", "quillant.DBF", "GIF89a not a table at all, but long enough to hold a header",
       "quillant.DBF: not a visitor file"},
      {"CountBeyondRecords", "quillant.DBF", build_visitor_file(one, short_file),
       "quillant.DBF: damaged (its header counts 3 records, the file holds 1)"},
      {"DamagedArchive", "quillant-20240101-000000.DBF", build_visitor_file(one, short_file),
       "quillant-20240101-000000.DBF: damaged"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp replaces folder_, and TearDown removes the last folder alone, so the current one has
    // to be removed before each new start.
    remove_folder(folder_);
    SetUp();
    // In the archive case a good live file stands beside the damaged archive, which shows that one
    // bad file is enough to withhold the whole report.
    if (std::string(c.file) != "quillant.DBF") put("quillant.DBF", one);
    put_file_bytes(folder_ + "/" + c.file, c.bytes);
    const std::string page = get().output;
    EXPECT_EQ(page.rfind("Status: 500 Internal Server Error\n", 0), 0u) << page.substr(0, 80);
    EXPECT_NE(page.find(c.message), std::string::npos) << page;
    EXPECT_NE(page.find("The visit report could not be made"), std::string::npos);
    // Together with the Status line at the very start, this shows that no part of a report was
    // sent before the failure was found.
    EXPECT_EQ(page.find("<section"), std::string::npos);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
  }
}

TEST_F(ReportProgram, DataFolderIsReadInPlaceOfItsOwn) {
  // The two folders hold different numbers of visits, so the total tells which was read: 1 for the
  // program's own folder, 3 for the data folder with its archive. Reading both would give 4.
  put("quillant.DBF", {visit("2024/03/01", "10:00:00", "10.0.0.1")});
  const std::string data = make_scratch_folder();
  put_file_bytes(data + "/quillant.DBF", build_visitor_file({visit("2024/03/02", "10:00:00", "10.0.0.2"),
                                                             visit("2024/03/02", "11:00:00", "10.0.0.3")}));
  put_file_bytes(data + "/quillant-20240301-000000.DBF",
                 build_visitor_file({visit("2024/02/29", "10:00:00", "10.0.0.4")}));
  EXPECT_EQ(figure(get("", {{"QUILLANT_DATA", data}}).output, "total"), 3);
  // An empty setting counts as no setting: the program falls back to its own folder.
  EXPECT_EQ(figure(get("", {{"QUILLANT_DATA", ""}}).output, "total"), 1);
  struct BadCase {
    std::string setting;
    const char* problem;
  };
  // A relative path, a folder that does not exist, and a path that names a file where a folder is
  // needed.
  const BadCase cases[] = {{".", "is not an absolute path"},
                           {data + "/missing", "cannot be listed"},
                           {data + "/quillant.DBF", "cannot be listed"}};
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.setting);
    const ProgramResult result = get("", {{"QUILLANT_DATA", c.setting}});
    // The same sentence is expected twice: with plain quotes on standard error and with the quotes
    // escaped in the page.
    const std::string message = "QUILLANT_DATA \"" + c.setting + "\" " + c.problem + ".";
    EXPECT_EQ(result.output.rfind("Status: 500 Internal Server Error\n", 0), 0u);
    const std::string shown = "QUILLANT_DATA &quot;" + c.setting + "&quot; " + c.problem + ".";
    EXPECT_NE(result.output.find(shown), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
  }
  // TearDown knows folder_ alone, so this second folder is removed here.
  remove_folder(data);
}

}  // namespace
