// Who may run the database commands: the front program's only for the owner
// whom the web server logged in, and a change only when a page of the site's
// own origin posts it.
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
  const char* name;
  Request request;
  bool change_by_get = false;  // past the login, refused as not posted
};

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
    {"DeleteGet", {false, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1"}, true},
    {"DeleteMixedCase", {true, "FILEBASE=QuiLLant&FUNCTION=delete&PAGE=2"}},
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
    const char* const answer_start = GetParam().change_by_get ? "Status: 405 Method Not Allowed\n"
                                                              : "Content-type: text/html\n\n";
    EXPECT_EQ(result.output.rfind(answer_start, 0), 0u) << result.output;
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

// ---- Changes are posted by the site's own pages ----------------------------

constexpr int ALLOWED = 200;

// What reaches the program: the method and the variables a server passes (nullptr: not given).
struct GuardCase {
  const char* name;
  bool post;
  const char* fetch_site;
  const char* origin;
  const char* host;
  const char* server_port;
  const char* https;
  const char* scheme;
  int answer;  // ALLOWED, 403 (another site) or 405 (not a POST)
};

constexpr const char* OWN_HOST = "site.example:8080";
constexpr const char* OWN = "http://site.example:8080";

// clang-format off
const GuardCase GUARD_CASES[] = {
    // name                          post   Sec-Fetch-Site  Origin                       Host                 SERVER_PORT HTTPS  REQUEST_SCHEME
    {"PostWithNeither",               true,  nullptr,       nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"GetWithNeither",                false, nullptr,       nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, 405},
    {"GetFromOwnPage",                false, "same-origin", OWN,                         OWN_HOST,            nullptr,   nullptr, nullptr, 405},
    {"GetTypedByTheOwner",            false, "none",        nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, 405},
    {"GetOfAnImageElsewhere",         false, "same-site",   nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, 405},
    {"GetCrossSite",                  false, "cross-site",  "http://evil.example",       OWN_HOST,            nullptr,   nullptr, nullptr, 405},
    {"FetchSameOrigin",               true,  "same-origin", nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"FetchNone",                     true,  "none",        nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"FetchSameOriginUpperCase",      true,  "Same-Origin", nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"FetchSameSite",                 true,  "same-site",   nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"FetchCrossSite",                true,  "cross-site",  nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"FetchUnknownValue",             true,  "elsewhere",   nullptr,                     OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"FetchDecidesOverForeignOrigin", true,  "same-origin", "http://evil.example",       OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"FetchDecidesOverOwnOrigin",     true,  "same-site",   OWN,                         OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"CrossSiteDespiteOwnOrigin",     true,  "cross-site",  OWN,                         OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"FetchSameOriginBehindAProxy",   true,  "same-origin", "https://site.example",      "site.example",      "8080",    nullptr, "http",  ALLOWED},
    {"OwnOrigin",                     true,  nullptr,       OWN,                         OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"OwnOriginOtherCase",            true,  nullptr,       "HTTP://Site.Example:8080",  OWN_HOST,            nullptr,   nullptr, nullptr, ALLOWED},
    {"OwnOriginHostInCapitals",       true,  nullptr,       OWN,                         "SITE.EXAMPLE:8080", nullptr,   nullptr, nullptr, ALLOWED},
    {"OtherHost",                     true,  nullptr,       "http://evil.example",       OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"HostWithASuffix",               true,  nullptr,       "http://site.example.evil.example:8080", OWN_HOST, nullptr,  nullptr, nullptr, 403},
    {"OtherPort",                     true,  nullptr,       "http://site.example:9090",  OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"OriginPrefixOfHost",            true,  nullptr,       "http://site.example:80",    OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"OriginWithoutThePort",          true,  nullptr,       "http://site.example",       OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"NullOrigin",                    true,  nullptr,       "null",                      OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"OriginWithAPath",               true,  nullptr,       "http://site.example:8080/", OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"OriginWithCredentials",         true,  nullptr,       "http://site.example:8080@evil.example", OWN_HOST, nullptr,  nullptr, nullptr, 403},
    {"OriginWithAnEmptyPort",         true,  nullptr,       "http://site.example:",      "site.example",      nullptr,   nullptr, nullptr, 403},
    {"NoHostToCompare",               true,  nullptr,       OWN,                         nullptr,             "8080",    nullptr, nullptr, 403},
    // nginx's fastcgi_params pass Host without its port: the server's port stands in.
    {"HostWithoutPortTakesServerPort", true, nullptr,       "http://site.example:8097",  "site.example",      "8097",    nullptr, nullptr, ALLOWED},
    {"HostWithoutPortOtherPort",      true,  nullptr,       "http://site.example:9302",  "site.example",      "8097",    nullptr, nullptr, 403},
    {"HostWithoutPortOriginDefault",  true,  nullptr,       "http://site.example",       "site.example",      "8097",    nullptr, nullptr, 403},
    {"DefaultPortBoth",               true,  nullptr,       "http://site.example",       "site.example",      "80",      nullptr, nullptr, ALLOWED},
    {"DefaultPortNamedInOrigin",      true,  nullptr,       "http://site.example:80",    "site.example",      "80",      nullptr, nullptr, ALLOWED},
    {"DefaultPortNoServerPort",       true,  nullptr,       "http://site.example",       "site.example",      nullptr,   nullptr, nullptr, ALLOWED},
    {"HostPortBeatsServerPort",       true,  nullptr,       OWN,                         OWN_HOST,            "9000",    nullptr, nullptr, ALLOWED},
    // TLS: the server's HTTPS or REQUEST_SCHEME, or the trusted proxy's HTTPS=on.
    {"HttpsPageToHttp",               true,  nullptr,       "https://site.example:8080", OWN_HOST,            nullptr,   nullptr, nullptr, 403},
    {"HttpPageToHttps",               true,  nullptr,       OWN,                         OWN_HOST,            nullptr,   "on",    nullptr, 403},
    {"HttpsByHttpsOn",                true,  nullptr,       "https://site.example:8080", OWN_HOST,            nullptr,   "on",    nullptr, ALLOWED},
    {"HttpsByHttpsOne",               true,  nullptr,       "https://site.example:8080", OWN_HOST,            nullptr,   "1",     nullptr, ALLOWED},
    {"HttpsByHttpsOff",               true,  nullptr,       "https://site.example:8080", OWN_HOST,            nullptr,   "off",   nullptr, 403},
    {"HttpsByScheme",                 true,  nullptr,       "https://site.example:8080", OWN_HOST,            nullptr,   nullptr, "https", ALLOWED},
    {"HttpsDefaultPort",              true,  nullptr,       "https://site.example",      "site.example",      "443",     "on",    nullptr, ALLOWED},
    {"HttpsDefaultAgainstHostPort",   true,  nullptr,       "https://site.example",      "site.example:443",  "8080",    "on",    "http",  ALLOWED},
    {"HttpsOriginAgainstPort80",      true,  nullptr,       "https://site.example",      "site.example",      "80",      "on",    nullptr, 403},
    {"HttpDefaultAgainstPort443",     true,  nullptr,       "http://site.example",       "site.example",      "443",     nullptr, nullptr, 403},
    // IPv6 literals keep their brackets in Host and Origin.
    {"Ipv6Own",                       true,  nullptr,       "http://[::1]:8080",         "[::1]:8080",        nullptr,   nullptr, nullptr, ALLOWED},
    {"Ipv6OtherCase",                 true,  nullptr,       "http://[fe80::a]:8080",     "[FE80::A]:8080",    nullptr,   nullptr, nullptr, ALLOWED},
    {"Ipv6HostWithoutPort",           true,  nullptr,       "http://[::1]:8097",         "[::1]",             "8097",    nullptr, nullptr, ALLOWED},
    {"Ipv6DefaultPort",               true,  nullptr,       "https://[2001:db8::1]",     "[2001:db8::1]",     "443",     "on",    nullptr, ALLOWED},
    {"Ipv6OtherAddress",              true,  nullptr,       "http://[::2]:8080",         "[::1]:8080",        nullptr,   nullptr, nullptr, 403},
    {"Ipv6OtherPort",                 true,  nullptr,       "http://[::1]:9090",         "[::1]:8080",        nullptr,   nullptr, nullptr, 403},
    {"Ipv6WithoutBrackets",           true,  nullptr,       "http://::1:8080",           "[::1]:8080",        nullptr,   nullptr, nullptr, 403},
};
// clang-format on

struct ChangeCase {
  const char* name;
  Program program;
  std::string input;
};

const ChangeCase CHANGE_CASES[] = {
    {"FrontNew", Program::FRONT,
     "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"},
    {"FrontModify", Program::FRONT,
     "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"},
    {"FrontDelete", Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1"},
    {"ViewerNew", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"},
    {"ViewerModify", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=1&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"},
    {"ViewerDelete", Program::VIEWER, "FILEBASE=dunmere&FUNCTION=delete&PAGE=1"},
};

Environment guard_variables(const GuardCase& guard) {
  Environment variables = {{"AUTH_TYPE", "Basic"}, {"REMOTE_USER", "owner"}};
  const std::pair<const char*, const char*> given[] = {
      {"HTTP_SEC_FETCH_SITE", guard.fetch_site}, {"HTTP_ORIGIN", guard.origin},
      {"HTTP_HOST", guard.host},                 {"SERVER_PORT", guard.server_port},
      {"HTTPS", guard.https},                    {"REQUEST_SCHEME", guard.scheme}};
  for (const auto& [name, value] : given) {
    if (value != nullptr) variables.emplace_back(name, value);
  }
  return variables;
}

std::string post_only_page(const ProgramIdentity& program) {
  return "Status: 405 Method Not Allowed\nAllow: POST\n" +
         expected_error_page(program, "Change By GET Refused");
}

TEST(ChangeGuard, OnlyAPostOfTheSitesOwnPageChangesTheFile) {
  for (const ChangeCase& change : CHANGE_CASES) {
    for (const GuardCase& guard : GUARD_CASES) {
      SCOPED_TRACE(testing::Message() << change.name << " " << guard.name);
      ProgramFolder folder;
      folder.write("quillant.DBF", build_visitor_file(two_records()));
      const auto before = data_files(folder);
      const ProgramResult result = run_as_served(folder, change.program,
                                                 {guard.post, change.input}, guard_variables(guard));
      EXPECT_EQ(result.exit_status, 0);
      const ProgramIdentity& identity =
          change.program == Program::FRONT ? front_identity() : viewer_identity();
      if (guard.answer == ALLOWED) {
        EXPECT_EQ(result.output.rfind("Content-type: text/html\n\n", 0), 0u) << result.output;
        EXPECT_NE(data_files(folder), before);
        continue;
      }
      EXPECT_EQ(mask_clock(result.output), guard.answer == 405
                                               ? post_only_page(identity)
                                               : forbidden_page(identity, "Cross-Site Request Refused"));
      EXPECT_EQ(data_files(folder), before);
    }
  }
}

// Behind the trusted proxy the Host is the browser's: without a port it means the scheme's own,
// not the port the proxy reached this server on. Elsewhere SERVER_PORT stands in.
TEST(ChangeGuard, BehindTheTrustedProxyAHostWithoutPortIsTheSchemesDefault) {
  const GuardCase tls_proxy = {"TlsProxy", true,  nullptr, "https://site.example", "site.example",
                               "8080",     "on",  "http",  ALLOWED};
  const struct {
    const char* mark;
    int answer;
  } cases[] = {{"1", ALLOWED}, {nullptr, 403}, {"0", 403}};
  for (const auto& proxy : cases) {
    SCOPED_TRACE(proxy.mark == nullptr ? "unmarked" : proxy.mark);
    ProgramFolder folder;
    folder.write("quillant.DBF", build_visitor_file(two_records()));
    const auto before = data_files(folder);
    Environment variables = guard_variables(tls_proxy);
    if (proxy.mark != nullptr) variables.emplace_back("QUILLANT_FROM_TRUSTED_PROXY", proxy.mark);
    const ProgramResult result = run_as_served(
        folder, Program::VIEWER, {true, "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1"}, variables);
    if (proxy.answer == ALLOWED) {
      EXPECT_NE(data_files(folder), before) << result.output;
    } else {
      EXPECT_EQ(mask_clock(result.output),
                forbidden_page(viewer_identity(), "Cross-Site Request Refused"));
      EXPECT_EQ(data_files(folder), before);
    }
  }
}

// The login is asked first, so a stranger learns nothing of the other checks.
TEST(ChangeGuard, TheFrontProgramAsksForTheLoginFirst) {
  ProgramFolder folder;
  folder.write("quillant.DBF", build_visitor_file(two_records()));
  const auto before = data_files(folder);
  for (const bool post : {false, true}) {
    const ProgramResult result =
        run_as_served(folder, Program::FRONT, {post, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1"},
                      {{"HTTP_SEC_FETCH_SITE", "cross-site"}});
    EXPECT_EQ(mask_clock(result.output), forbidden_page(front_identity(), "Owner Login Required"));
  }
  EXPECT_EQ(data_files(folder), before);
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
