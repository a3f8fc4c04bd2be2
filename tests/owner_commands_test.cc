// Who may run the database commands: the front program's only for the owner
// whom the web server logged in, and no change from a page of another site.
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// Runs the built programs as child processes, the way a web server starts a CGI program, and
// judges each run by the page it prints and by the bytes left in its folder. run_as_served turns a
// Request and a few extra variables into environment and standard input, data_files takes a
// snapshot to compare before and after, and forbidden_page gives the text of a refusal. The login
// tests send the same requests with and without a login; the origin tests pair every change with
// every set of browser headers. Most folders start with these two live records, so record 1 can be
// changed and a visit brings the count to 3.
std::vector<StoredRecord> two_records() {
  return {{' ', {"1997/03/03", "08:05:03", "one.example", "192.0.2.1", "u", "i", "b"}},
          {' ', {"1997/03/03", "08:05:04", "two.example", "192.0.2.2", "u", "i", "b"}}};
}

// Every file of the folder but the programs, with its bytes.
std::map<std::string, std::string> data_files(const ProgramFolder& folder) {
  // Keyed by name, so two snapshots compare equal whatever order the directory is read in, and a
  // file that was added, removed or altered makes them differ.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    // The length test comes first because size() - 4 would wrap round for a shorter name and
    // substr would then throw.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".exe") continue;
    files[name] = folder.read(name);
  }
  return files;
}

// In CGI the Status line sets the HTTP status. It must precede the page's own headers, so it goes
// in front of the ordinary error page.
std::string forbidden_page(const ProgramIdentity& program, std::string_view status) {
  return "Status: 403 Forbidden\n" + expected_error_page(program, status);
}

// input is the form body when post is true and the query string otherwise; the encoding of the
// text is the same for both.
struct Request {
  bool post;
  std::string input;
};

// As a web server runs it, with no setting but the ones given (no opened commands).
ProgramResult run_as_served(const ProgramFolder& folder, Program program, const Request& request,
                            const Environment& extra) {
  // Holds no login, host or open-commands variable, so a test that needs one has to pass it in
  // extra.
  Environment environment = {{"REMOTE_ADDR", "198.51.100.7"}, {"HTTP_USER_AGENT", "probe"}};
  if (request.post) {
    // The length is taken from the same string that is fed to standard input below:
    // "FILEBASE=QUILLANT" is announced as 17 bytes and 17 bytes follow.
    environment.insert(environment.end(),
                       {{"REQUEST_METHOD", "POST"},
                        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                        {"CONTENT_LENGTH", std::to_string(request.input.size())}});
  } else {
    environment.insert(environment.end(),
                       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", request.input}});
  }
  // Appended, not merged: a name already set above would stand in the list twice. No caller here
  // repeats one.
  environment.insert(environment.end(), extra.begin(), extra.end());
  return run_program(folder.program_path(program), folder.path(), environment,
                     request.post ? std::string_view(request.input) : std::string_view());
}

// ---- The front program's commands need the server's login ------------------

struct CommandCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  Request request;
};

// The rows vary the spelling as well as the command: FILEBASE in lower and mixed case, with blanks
// around it (a + decodes to a blank), and with no command after it. Each must still count as a
// command for the owner.
const CommandCase COMMAND_CASES[] = {
    {"MenuList", {false, "FILEBASE=QUILLANT&MENU=LIST"}},
    {"MenuReadPost", {true, "FILEBASE=QUILLANT&MENU=READ"}},
    {"MenuNew", {false, "FILEBASE=QUILLANT&MENU=NEW"}},
    {"MenuHelpLowerCase", {false, "FILEBASE=quillant&MENU=help"}},
    {"ReadGoto", {false, "FILEBASE=QUILLANT&FUNCTION=READGOTO&RECORD=1"}},
    {"NewPost",
     {true, "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"}},
    {"ModifyPost",
     {true,
      "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=forged&ADDRESS=6.6.6.6&USER=x&IDENT=x"
      "&BROWSER=x"}},
    {"DeleteGet", {false, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1"}},
    {"DeleteMixedCase", {false, "FILEBASE=QuiLLant&FUNCTION=delete&PAGE=2"}},
    {"LocateNext",
     {true, "FILEBASE=QUILLANT&FUNCTION=LOCATENEXT&RECORD=0&FIELD=HOST&TEXT=one&FORWARD=1"}},
    {"FilebaseAlone", {false, "FILEBASE=QUILLANT"}},
    {"FilebaseWithBlanks", {true, "FILEBASE=+QUILLANT+&MENU=LIST"}},
};

class OwnerLogin : public testing::TestWithParam<CommandCase> {
 protected:
  // Each case gets a new fixture and so a new folder. Two records are stored because the rows
  // address records 1 and 2.
  void SetUp() override { folder.write("quillant.DBF", build_visitor_file(two_records())); }
  ProgramFolder folder;
};

// Without a whole login nothing is opened, written, recorded or logged.
TEST_P(OwnerLogin, IsRequiredForEveryCommandOfTheFrontProgram) {
  // First no variable at all, then each half of a login alone or with its other half empty, then
  // values of the opening variable that are close to "1" but not equal to it.
  const Environment refused[] = {
      {},
      {{"AUTH_TYPE", "Basic"}},
      {{"REMOTE_USER", "owner"}},
      {{"AUTH_TYPE", ""}, {"REMOTE_USER", "owner"}},
      {{"AUTH_TYPE", "Basic"}, {"REMOTE_USER", ""}},
      {{"QUILLANT_OPEN_COMMANDS", "yes"}},
      {{"QUILLANT_OPEN_COMMANDS", "0"}},
      {{"QUILLANT_OPEN_COMMANDS", ""}},
      {{"QUILLANT_OPEN_COMMANDS", " 1"}},
  };
  // Taken once for all rounds, so a write in one round also fails the rounds after it.
  const auto before = data_files(folder);
  for (const Environment& extra : refused) {
    // extra[0] may be read only when there is one; the first row is empty.
    SCOPED_TRACE(testing::Message() << "variables given: " << extra.size()
                                    << (extra.empty() ? "" : " first " + extra[0].first));
    const ProgramResult result = run_as_served(folder, Program::FRONT, GetParam().request, extra);
    // A refusal is a normal answer: the program prints its page and still exits with 0.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(mask_clock(result.output), forbidden_page(front_identity(), "Owner Login Required"));
    EXPECT_EQ(data_files(folder), before);
  }
}

TEST_P(OwnerLogin, LetsTheLoggedInOwnerOrAnOpenedSiteThrough) {
  const Environment allowed[] = {
      {{"AUTH_TYPE", "Basic"}, {"REMOTE_USER", "owner"}},
      {{"QUILLANT_OPEN_COMMANDS", "1"}},
  };
  for (const Environment& extra : allowed) {
    const ProgramResult result = run_as_served(folder, Program::FRONT, GetParam().request, extra);
    // rfind from position 0 can match only at the start, so it is a prefix test. A refused page
    // begins with its Status line and fails it. The rest of the page is not compared, since both
    // rounds share a folder and the second sees what the first changed.
    EXPECT_EQ(result.output.rfind("Content-type: text/html\n\n", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find("Owner Login Required"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(All, OwnerLogin, testing::ValuesIn(COMMAND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Here no database exists beforehand, so the refusal must also come before the program creates
// one.
TEST(OwnerLoginRoutes, AnEmptyFolderStaysEmptyWhenRefused) {
  ProgramFolder folder;
  const ProgramResult result =
      run_as_served(folder, Program::FRONT, {false, "FILEBASE=QUILLANT&MENU=LIST"}, {});
  EXPECT_EQ(mask_clock(result.output), forbidden_page(front_identity(), "Owner Login Required"));
  EXPECT_TRUE(data_files(folder).empty());
}

TEST(OwnerLoginRoutes, VisitsAndTheViewerAreUnchanged) {
  ProgramFolder folder;
  // A visit that names a sibling's database, or none, is recorded and shown the menu.
  for (const char* query : {"", "FILEBASE=BRENMOOR&MENU=LIST"}) {
    const ProgramResult visit = run_as_served(folder, Program::FRONT, {false, query}, {});
    EXPECT_EQ(mask_clock(visit.output), expected_main_menu(false));
  }
  // The folder began without a file, so 2 means that each of the two visits stored one record.
  EXPECT_EQ(stored_count(folder.read("quillant.DBF")), 2u);
  const ProgramResult viewer =
      run_as_served(folder, Program::VIEWER, {false, "FILEBASE=DUNMERE&MENU=LIST"}, {});
  // The viewer gets no login either, yet it must show its list: the login rule belongs to the
  // front program alone.
  EXPECT_EQ(viewer.output.find("Owner Login Required"), std::string::npos);
  EXPECT_NE(viewer.output.find("<TITLE>The Quillant - List</TITLE>"), std::string::npos);
}

// ---- Nothing changes from another site -------------------------------------

struct OriginCase {
  const char* name;
  // Added to a request whose host is site.example:8080 and whose scheme is http unless a row says
  // otherwise.
  Environment headers;
  bool refused;
};

// An origin matches when scheme, host and port all agree with the request, letter case aside.
// HTTPS=on or REQUEST_SCHEME=https makes the request an https one. A cross-site fetch header
// outweighs a matching origin. The last row ends in :80, a prefix of :8080, so comparing only the
// beginning would wrongly accept it.
const OriginCase ORIGIN_CASES[] = {
    {"NoHeaders", {}, false},
    {"SameOrigin", {{"HTTP_ORIGIN", "http://site.example:8080"}}, false},
    {"SameOriginOtherCase", {{"HTTP_ORIGIN", "HTTP://Site.Example:8080"}}, false},
    {"FetchSameOrigin", {{"HTTP_SEC_FETCH_SITE", "same-origin"}}, false},
    {"FetchNone", {{"HTTP_SEC_FETCH_SITE", "none"}}, false},
    {"FetchCrossSite", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, true},
    {"CrossSiteDespiteOwnOrigin",
     {{"HTTP_SEC_FETCH_SITE", "cross-site"}, {"HTTP_ORIGIN", "http://site.example:8080"}},
     true},
    {"OtherOrigin", {{"HTTP_ORIGIN", "http://evil.example"}}, true},
    {"OtherPort", {{"HTTP_ORIGIN", "http://site.example:9090"}}, true},
    {"NullOrigin", {{"HTTP_ORIGIN", "null"}}, true},
    {"HttpsPageToHttp", {{"HTTP_ORIGIN", "https://site.example:8080"}}, true},
    {"HttpPageToHttps", {{"HTTP_ORIGIN", "http://site.example:8080"}, {"HTTPS", "on"}}, true},
    {"HttpsBothByHttps",
     {{"HTTP_ORIGIN", "https://site.example:8080"}, {"HTTPS", "on"}}, false},
    {"HttpsBothByScheme",
     {{"HTTP_ORIGIN", "https://site.example:8080"}, {"REQUEST_SCHEME", "https"}}, false},
    {"OriginPrefixOfHost", {{"HTTP_ORIGIN", "http://site.example:80"}}, true},
};

struct ChangeCase {
  const char* name;
  Program program;
  std::string body;
  const char* done_status;
};

// Both programs are covered, each under its own FILEBASE. The changes to existing records all name
// record 1, which the seeded file holds.
const ChangeCase CHANGE_CASES[] = {
    {"FrontNew", Program::FRONT,
     "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b", nullptr},
    {"FrontModify", Program::FRONT,
     "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
     nullptr},
    {"FrontDelete", Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1", nullptr},
    {"ViewerNew", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b", nullptr},
    {"ViewerModify", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
     nullptr},
    {"ViewerDelete", Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1", nullptr},
};

TEST(CrossSite, AChangeFromAnotherOriginIsRefusedAndWritesNothing) {
  for (const ChangeCase& change : CHANGE_CASES) {
    for (const OriginCase& origin : ORIGIN_CASES) {
      SCOPED_TRACE(testing::Message() << change.name << " " << origin.name);
      // A new folder for each of the 90 pairs, so that no earlier change can hide or imitate the
      // effect of this one.
      ProgramFolder folder;
      folder.write("quillant.DBF", build_visitor_file(two_records()));
      const auto before = data_files(folder);
      // The full login is given so that the front program can refuse only because of the origin,
      // not for want of an owner.
      Environment extra = {{"HTTP_HOST", "site.example:8080"},
                           {"AUTH_TYPE", "Basic"},
                           {"REMOTE_USER", "owner"}};
      extra.insert(extra.end(), origin.headers.begin(), origin.headers.end());
      const ProgramResult result = run_as_served(folder, change.program, {true, change.body}, extra);
      const ProgramIdentity& identity =
          change.program == Program::FRONT ? front_identity() : viewer_identity();
      if (origin.refused) {
        EXPECT_EQ(mask_clock(result.output),
                  forbidden_page(identity, "Cross-Site Request Refused"));
        EXPECT_EQ(data_files(folder), before);
      } else {
        EXPECT_EQ(result.output.rfind("Content-type: text/html\n\n", 0), 0u);
        // An accepted change must alter the folder. Without this check, a body that never changes
        // anything would make the refused rows pass for the wrong reason.
        EXPECT_NE(data_files(folder), before);
      }
    }
  }
}

TEST(CrossSite, ReadingFromAnotherSiteGoesOn) {
  ProgramFolder folder;
  folder.write("quillant.DBF", build_visitor_file(two_records()));
  // Both signs of a foreign page are present, the fetch header and an origin that differs from the
  // host.
  const Environment cross = {{"HTTP_HOST", "site.example"},
                             {"HTTP_SEC_FETCH_SITE", "cross-site"},
                             {"HTTP_ORIGIN", "http://evil.example"}};
  // All are posted, as the refused changes were, so it is the command and not the method that
  // decides.
  for (const char* body : {"FILEBASE=DUNMERE&MENU=LIST", "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2",
                           "FILEBASE=DUNMERE&FUNCTION=UPDATE&PAGE=1", "FILEBASE=DUNMERE&MENU=DELETE"}) {
    const ProgramResult result = run_as_served(folder, Program::VIEWER, {true, body}, cross);
    EXPECT_EQ(result.output.rfind("Content-type: text/html\n\n", 0), 0u) << body;
  }
  // A visit is never refused, whatever page sent it (an image or a link of another site).
  const ProgramResult visit = run_as_served(folder, Program::FRONT, {false, ""}, cross);
  EXPECT_EQ(mask_clock(visit.output), expected_main_menu(false));
  // Two seeded records and the one visit.
  EXPECT_EQ(stored_count(folder.read("quillant.DBF")), 3u);
}

}  // namespace
