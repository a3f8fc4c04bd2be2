// Whole programs under hostile requests: random bytes, NUL and high bytes from
// escapes, markup and quotes in every field, CONTENT_LENGTH that lies. Every
// answer is one sound page (no markup of the input's own), exit status 0, in
// bounded time, and the visitor file stays sound.
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "tests/support/page_check.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file_check.h"
#include "tests/support/visitor_layout.h"

namespace {

constexpr int HOSTILE_TIMEOUT_MS = 30000;  // well past the slowest bounded case

// Uses EXPECT rather than ASSERT, so one bad answer reports all three faults and the calling loop
// goes on. An empty string from page_fault means no fault, and what names the input that caused a
// failure.
void expect_sound(const ProgramResult& result, const std::string& what) {
  EXPECT_FALSE(result.timed_out) << what;
  EXPECT_EQ(result.exit_status, 0) << what;
  EXPECT_EQ(page_fault(result.output), "") << what;
}

// content_length null: the body's true length.
Environment post_environment(std::string_view body, const char* content_length = nullptr) {
  // The null test has to come before the conversion to std::string, since building a string from a
  // null pointer is undefined. An empty content_length is not null, so it is sent as an empty
  // value.
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", content_length ? content_length : std::to_string(body.size())}};
}

// A fixture object is built for each test and each parameter, so no case sees the visitor file of
// another. Requests within one test do share the folder, and what one stores the next one reads.
class HostileRequest : public testing::Test {
 protected:
  // Sends the body with its true length. Tests that lie about the length call folder.run
  // themselves.
  ProgramResult post(Program program, std::string_view body, const Environment& extra = {}) {
    Environment environment = post_environment(body);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return folder.run(program, environment, body, HOSTILE_TIMEOUT_MS);
  }
  std::string file() const { return folder.read("quillant.DBF"); }
  // A file that does not exist passes, because some requests, such as asking for the entry form,
  // never create one. A test that needs the file to be there must check that itself.
  void expect_file_sound(const std::string& what) const {
    if (folder.exists("quillant.DBF")) {
      EXPECT_EQ(visitor_file_fault(file()), "") << what;
    }
  }

  ProgramFolder folder;
};

// Form-like noise: pieces of the form protocol mixed with any byte.
std::string noise(std::mt19937& random, bool allow_nul) {
  // Whole names and values are listed so that random text often gets past the first parsing step
  // and reaches the record, page and search code. Pure random bytes would rarely spell FUNCTION=
  // or a known FILEBASE.
  static const char* const PIECES[] = {"=",
                                       "&",
                                       "%",
                                       "+",
                                       "%00",
                                       "%FF",
                                       "%0A",
                                       "FILEBASE=QUILLANT&",
                                       "FILEBASE=DUNMERE&",
                                       "MENU=",
                                       "FUNCTION=",
                                       "LIST",
                                       "READ",
                                       "NEW",
                                       "READGOTO",
                                       "LISTNEXT",
                                       "LISTBACK",
                                       "LOCATENEXT",
                                       "DELETE",
                                       "MODIFY",
                                       "UPDATE",
                                       "RECORD=",
                                       "PAGE=",
                                       "FIELDNUM=",
                                       "FIELDNAME=",
                                       "LOCATEVALUE=",
                                       "DIRECTION=",
                                       "HOST=",
                                       "USER=",
                                       "-1",
                                       "0",
                                       "4294967295",
                                       "<",
                                       "\""};
  std::string text;
  // Gives 0 to 39 pieces, so an empty query string or body can come up too.
  const int length = static_cast<int>(random() % 40);
  for (int i = 0; i < length; ++i) {
    // About one piece in three is a raw byte, the others come from the table.
    if (random() % 3 == 0) {
      char byte = static_cast<char>(random() % 256);
      // An environment string ends at its first NUL, so a raw one would cut the query short before
      // the program saw the rest. The escape %00 stays in the table for both kinds of request, as
      // it is plain text until decoded.
      if (byte == '\0' && !allow_nul) byte = '\x01';
      text += byte;
    } else {
      // The table size is part of the draw: adding or removing a piece changes the inputs that a
      // given seed produces.
      text += PIECES[random() % (sizeof PIECES / sizeof PIECES[0])];
    }
  }
  return text;
}

TEST_F(HostileRequest, RandomQueryStringsAndBodies) {
  // The seed is fixed and the standard defines the output of mt19937, so a failing round comes
  // back on the next run. Drawing with % instead of a library distribution keeps the sequence the
  // same across standard libraries.
  std::mt19937 random(20261222);
  for (int i = 0; i < 60; ++i) {
    // With i % 2 choosing the method below, the rounds repeat every six: viewer GET, front POST,
    // front GET, viewer POST, front GET, front POST. Both programs thus get both methods.
    const Program program = i % 3 == 0 ? Program::VIEWER : Program::FRONT;
    // Taken anew in each round, because the file carries over from the earlier ones and the check
    // below judges the change of a single request.
    const std::string before = file();
    ProgramResult result;
    std::string what;
    if (i % 2 == 0) {
      const std::string query = noise(random, false);  // an environment holds no NUL
      what = "GET " + query;
      result = folder.run(program, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}, {},
                          HOSTILE_TIMEOUT_MS);
    } else {
      const std::string body = noise(random, true);
      what = "POST " + body;
      result = post(program, body);
    }
    expect_sound(result, what);
    expect_file_sound(what);
    // Until some round has created the file there is nothing to compare with, and only the
    // soundness check applies.
    if (!before.empty()) {
      EXPECT_EQ(one_request_change_fault(before, file()), "") << what;
    }
  }
}

struct EscapeCase {
  const char* name;
  // Sent exactly as written. NUL and high bytes appear only as % escapes, so a C string can hold
  // the body and its length is not cut short.
  const char* body;
  const char* page;  // the page's name; "Menu" for a visit
};

// Each runs on a file holding one visit.
constexpr EscapeCase ESCAPE_CASES[] = {
    {"NulEndsFilebase", "FILEBASE=QUILL%00ANT&MENU=LIST", "Menu"},
    {"NulEndsName", "FILE%00BASE=QUILLANT&MENU=LIST", "Menu"},
    {"EscapedEqualsStaysInName", "FILEBASE%3DQUILLANT=x", "Menu"},
    {"HighBytesDroppedFromFilebase", "FILEBASE=%FFQUILL%80ANT%A0&MENU=LIST", "List"},
    {"NulEndsMenu", "FILEBASE=QUILLANT&MENU=LI%00ST", "Error"},
    {"HighBytesAroundMenu", "FILEBASE=QUILLANT&MENU=%E9LIST%C3%A9", "List"},
    {"ControlBytesInMenu", "FILEBASE=QUILLANT&MENU=%0AL%09I%0DST%7F", "Error"},
    {"NulEndsRecord", "FILEBASE=QUILLANT&FUNCTION=READGOTO&RECORD=1%002", "Read"},
    {"HighBytesInRecord", "FILEBASE=QUILLANT&FUNCTION=READGOTO&RECORD=%FF1%B2", "Read"},
    {"HighAndControlBytesStored",
     "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=%FF%FEab%00cd&ADDRESS=%80%81&USER=%0A%0D%09u"
     "&IDENT=%7F%7C%7D%7E&BROWSER=%C3%A9t%C3%A9",
     "Read"},
    {"NulOnlyValue", "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=%00&ADDRESS=a&USER=u&IDENT=i&BROWSER=b",
     "Read"},
    {"HighBytesInSearch",
     "FILEBASE=QUILLANT&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=%FF%00x"
     "&LOCATEVALUE=0&RECORD=1&DIRECTION=0",
     "Error"},  // nothing left to search for
};

class EscapedBytes : public HostileRequest, public testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapedBytes, AnswerASoundPageAndStoreOnlyPlainText) {
  // Stores record 1, which the READGOTO cases ask for, and makes sure the snapshot below is of an
  // existing file.
  expect_sound(folder.get(Program::FRONT, "", {{"REMOTE_HOST", "visitor.example"}}), "visit");
  const std::string before = file();
  const ProgramResult result = post(Program::FRONT, GetParam().body);
  expect_sound(result, GetParam().body);
  EXPECT_EQ(page_name(result.output), GetParam().page);
  expect_file_sound(GetParam().body);
  // Soundness alone would not notice an older record being lost or altered, so the file is also
  // compared with its state before the request.
  EXPECT_EQ(one_request_change_fault(before, file()), "");
}

// The name of each case becomes part of the test name, so it must be unique in its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, EscapedBytes, testing::ValuesIn(ESCAPE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Markup and both quotes, within the 40 bytes of a stored field.
constexpr std::string_view MARKUP = "<script>alert(\"x\")</script>'\"&";
// The single quote stays as it is; the angle brackets, the double quote and the ampersand become
// entities. The pages are searched for this exact text, so a change in the escaping must be
// matched here.
constexpr std::string_view MARKUP_ESCAPED =
    "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;'&quot;&amp;";

struct MarkupCase {
  const char* name;
  Program program;
  const char* body;   // "@" stands for the encoded markup
  // False only drops the search for the escaped text; it does not claim that the markup is absent.
  // Unescaped markup is left to page_fault in both cases.
  bool shows_markup;  // the page echoes it, escaped
};

// Bodies without "@" show the markup that the visit stored in record 1. FoundBySearch looks for
// the plain word script, a part of the stored host, so the echo comes from the record.
// SearchedForAndNotFound adds %3E, a ">" after the markup, so that the text is longer than the
// stored user and cannot match it.
constexpr MarkupCase MARKUP_CASES[] = {
    {"InFilebase", Program::FRONT, "FILEBASE=@&MENU=LIST", false},
    {"InMenu", Program::FRONT, "FILEBASE=QUILLANT&MENU=@", false},
    {"InFunction", Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=@", false},
    {"InRecord", Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=@", true},
    {"InPage", Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=@", false},
    {"ReadPage", Program::VIEWER, "FILEBASE=DUNMERE&MENU=READ", true},
    {"ListPage", Program::VIEWER, "FILEBASE=DUNMERE&MENU=LIST", true},
    {"UpdateForm", Program::VIEWER, "FILEBASE=DUNMERE&FUNCTION=UPDATE&RECORD=1", true},
    {"DeletePage", Program::FRONT, "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1", false},
    {"InEveryEntryField", Program::FRONT,
     "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=@&ADDRESS=@&USER=@&IDENT=@&BROWSER=@", true},
    {"InModifiedFields", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=1&HOST=@&ADDRESS=@&USER=@&IDENT=@&BROWSER=@", true},
    {"FoundBySearch", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=script"
     "&LOCATEVALUE=0&RECORD=1&DIRECTION=0",
     true},
    {"SearchedForAndNotFound", Program::VIEWER,
     "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=USER&FIELDNUM=4&USER=@%3E"
     "&LOCATEVALUE=3&RECORD=1&DIRECTION=1",
     true},
    {"InLocateArguments", Program::FRONT,
     "FILEBASE=QUILLANT&FUNCTION=LOCATENEXT&FIELDNAME=@&FIELDNUM=@&HOST=@&LOCATEVALUE=@"
     "&RECORD=@&DIRECTION=@",
     false},
};

std::string with_markup(std::string_view body) {
  // Encoding keeps the markup in one field: its raw "&" would otherwise end the value and start a
  // new name. Only the template is scanned for "@", so what is inserted is not expanded again.
  const std::string encoded = form_encode(MARKUP);
  std::string filled;
  for (char c : body) filled += c == '@' ? encoded : std::string(1, c);
  return filled;
}

class MarkupInFields : public HostileRequest, public testing::WithParamInterface<MarkupCase> {};

// A visit whose every CGI value is the markup, then a request that may echo it.
TEST_P(MarkupInFields, IsNeverEchoedUnescaped) {
  const std::string markup(MARKUP);
  // The visit comes first because the read, list, update, delete and search cases need a record 1.
  // The script, server and path variables carry the markup too, in case a page prints them.
  const ProgramResult visit = folder.get(Program::FRONT, "",
                                         {{"REMOTE_HOST", markup},
                                          {"REMOTE_ADDR", markup},
                                          {"REMOTE_USER", markup},
                                          {"REMOTE_IDENT", markup},
                                          {"HTTP_USER_AGENT", markup},
                                          {"SCRIPT_NAME", markup},
                                          {"SERVER_NAME", markup},
                                          {"PATH_INFO", markup}});
  expect_sound(visit, "visit");
  const MarkupCase& markup_case = GetParam();
  const ProgramResult result = post(markup_case.program, with_markup(markup_case.body));
  expect_sound(result, markup_case.body);
  if (markup_case.shows_markup) {
    EXPECT_NE(result.output.find(MARKUP_ESCAPED), std::string::npos) << result.output;
  }
  expect_file_sound(markup_case.body);
}

// A form the program cannot store is sent back with what was typed in it.
TEST_F(HostileRequest, MarkupIsEscapedInAnEntryFormSentBack) {
  // At 300 bytes the file is longer than the header names that are checked, so it is refused for
  // its content and not for being short.
  folder.write("quillant.DBF", std::string(300, 'x'));  // refused: not a visitor file
  const ProgramResult result =
      post(Program::FRONT,
           with_markup("FILEBASE=QUILLANT&FUNCTION=NEW&HOST=@&ADDRESS=@&USER=@&IDENT=@&BROWSER=@"));
  expect_sound(result, "NEW on a refused file");
  EXPECT_EQ(page_name(result.output), "New");
  EXPECT_NE(result.output.find(MARKUP_ESCAPED), std::string::npos);
  // The refused file must keep every byte. expect_file_sound has no place here, since the file is
  // deliberately not a visitor file.
  EXPECT_EQ(file(), std::string(300, 'x'));
}

INSTANTIATE_TEST_SUITE_P(All, MarkupInFields, testing::ValuesIn(MARKUP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The leading number is taken and only its low 16 bits count. Zero means no form, hence a visit;
// more than the 26 bytes sent means the body ends too early, hence the failure route. For example,
// 65562 - 65536 = 26 reads the whole body, while 65536 leaves 0. A length of 8 covers only
// FILEBASE, without its "=", and ends as a visit.
struct LengthCase {
  const char* name;
  const char* content_length;
  const char* page;  // "New": the body was read; "Help": the failure route; "Menu": a visit
};

// The body is the 26 bytes FILEBASE=QUILLANT&MENU=NEW.
constexpr LengthCase LENGTH_CASES[] = {
    {"AsSent", "26", "New"},
    {"OneMoreThanSent", "27", "Help"},
    {"FarMoreThanSent", "60000", "Help"},
    {"Negative", "-26", "Help"},  // 65,510 bytes
    {"MinusOne", "-1", "Help"},   // 65,535 bytes
    {"NonNumeric", "abc", "Menu"},
    {"Empty", "", "Menu"},
    {"DigitsThenLetters", "26abc", "New"},
    {"LeadingWhiteSpace", " \t26", "New"},
    {"PlusSign", "+26", "New"},
    {"CutBeforeTheFirstEquals", "8", "Menu"},
    {"Exactly65536", "65536", "Menu"},
    {"WrapsTo26", "65562", "New"},
    {"BeyondALong", "99999999999", "Help"},  // 2,147,483,647: 65,535 bytes
    {"BelowALong", "-99999999999", "Menu"},  // -2,147,483,648: 0 bytes
};

class ContentLength : public HostileRequest, public testing::WithParamInterface<LengthCase> {};

TEST_P(ContentLength, AnswersInTimeAndRecordsOnlyAVisit) {
  const std::string body = "FILEBASE=QUILLANT&MENU=NEW";
  const LengthCase& length_case = GetParam();
  // The true body is sent whatever length is claimed. When the claim is too long, the program has
  // to notice the end of its input, and the timeout catches one that keeps waiting.
  const ProgramResult result = folder.run(
      Program::FRONT, post_environment(body, length_case.content_length), body, HOSTILE_TIMEOUT_MS);
  expect_sound(result, length_case.content_length);
  EXPECT_EQ(page_name(result.output), length_case.page);
  // Made a std::string so that the comparisons below compare text and not pointers.
  const std::string page = length_case.page;
  // A visit adds its record; the failure route makes an empty file; the form touches none.
  if (page == "Menu") {
    // The exact size shows that one whole record was added to a new file, with nothing left over
    // from the body.
    EXPECT_EQ(file().size(), VISITOR_EMPTY_SIZE + VISITOR_RECORD_LENGTH);
  }
  if (page == "Help") {
    EXPECT_EQ(file().size(), VISITOR_EMPTY_SIZE);
  }
  if (page == "New") {
    EXPECT_FALSE(folder.exists("quillant.DBF"));
  }
  expect_file_sound(length_case.content_length);
}

// Only the low 16 bits of the length count: the rest of the body is never read.
TEST_F(HostileRequest, BodyBeyond65535IsReadToItsLowSixteenBits) {
  // The fields that matter stand at the front, in the first 34 bytes with "&FILLER=". Of 70,000
  // bytes, 70,000 - 65,536 = 4,464 are read, so the cut falls inside the filler and the form is
  // still recognised.
  std::string body = "FILEBASE=QUILLANT&MENU=NEW&FILLER=";
  body.append(70000 - body.size(), 'x');
  const ProgramResult result =
      folder.run(Program::FRONT, post_environment(body), body, HOSTILE_TIMEOUT_MS);
  expect_sound(result, "70,000-byte body");
  EXPECT_EQ(page_name(result.output), "New");
}

TEST_F(HostileRequest, QueryBeyond65535IsReadToItsLowSixteenBits) {
  std::string query = "FILEBASE=QUILLANT&MENU=NEW&FILLER=";
  // No CONTENT_LENGTH is set here, so the length comes from the string itself and is cut to 4,464
  // in the same way. Linux caps a single environment string at 128 KiB, which limits how far this
  // size can be raised.
  query.append(70000 - query.size(), 'x');
  const ProgramResult result = folder.run(
      Program::FRONT, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}, {}, HOSTILE_TIMEOUT_MS);
  expect_sound(result, "70,000-byte query string");
  EXPECT_EQ(page_name(result.output), "New");
}

INSTANTIATE_TEST_SUITE_P(All, ContentLength, testing::ValuesIn(LENGTH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
