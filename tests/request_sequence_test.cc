// One process serving a long mixed run of requests, resetting between them,
// answers each exactly as a fresh process per request does: nothing a request
// leaves (status, flags, windows, the decoded form, buffers, slots) reaches
// the next one.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/scratch_request.h"
#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"

namespace {

// One request of the run: viewer chooses which of the two programs answers it, and input travels
// as the query string of a GET or the body of a POST. The content type has a default, so a step
// names it just where it differs.
struct SequenceStep {
  bool viewer;
  const char* method;  // "GET", "POST", or "" for no method at all
  const char* input;   // the query string or the body
  const char* content_type = "application/x-www-form-urlencoded";
};

// The order matters: the steps work on one visitor file that is never reset, so a record added,
// changed or deleted by one step is what later steps find. Steps for the two programs are mixed,
// as are failures and successes, so that leftovers of one kind of request would show in another.
const SequenceStep SEQUENCE[] = {
    {false, "GET", ""},
    {false, "GET", "a=1"},
    {false, "POST",
     "FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h%3Cb%3E&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"},
    {true, "POST", "FILEBASE=DUNMERE&MENU=LIST"},
    {true, "POST", "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2"},
    {false, "POST", "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2"},
    {true, "POST", "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2"},
    {true, "POST",
     "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=H%3C&LOCATEVALUE=0"
     "&RECORD=1&DIRECTION=0"},
    {true, "POST",
     "FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=USER&FIELDNUM=4&USER=nobody&LOCATEVALUE=0"
     "&RECORD=3&DIRECTION=1"},
    {false, "POST",
     "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=x&ADDRESS=y&USER=z&IDENT=&BROWSER=w"},
    {false, "POST",
     "FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=99&HOST=x&ADDRESS=y&USER=z&IDENT=q&BROWSER=w"},
    {true, "POST", "FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=1"},
    {true, "POST", "FILEBASE=DUNMERE&FUNCTION=LISTBACK&RECORD=3"},
    {false, "POST", "FILEBASE=QUILLANT&FUNCTION=UPDATE&RECORD=1"},
    {false, "POST", "FILEBASE=QUILLANT&MENU=NEW", "text/plain"},  // the failure route
    {true, "", ""},
    {true, "GET", ""},
    {false, "POST", "FILEBASE=QUILLANT&FUNCTION=BOGUS"},
    {false, "POST", "FILEBASE=QUILLANT"},
    {true, "POST", "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=abc"},
    {true, "GET", "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=2"},
    {true, "POST", "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0"},
    {false, "GET", "FILEBASE=QUILLANT&MENU=READ"},
    {false, "POST", "FILEBASE=QUILLANT&MENU=LOCATE"},
    {true, "POST", "FILEBASE=DUNMERE&MENU=MENU"},
    {false, "POST", "FILEBASE=QUILLANT&MENU=MENU"},
    {true, "POST", "FILEBASE=DUNMERE&MENU=HELP"},
    {false, "POST", "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2"},
    {false, "GET", ""},
};

Environment environment_of(const SequenceStep& step) {
  // A step without a method gets no variables at all, as when the program is started outside a web
  // server.
  if (step.method[0] == '\0') return {};
  if (std::string(step.method) == "GET") {
    return {{"REQUEST_METHOD", "GET"},
            {"QUERY_STRING", step.input},
            {"REMOTE_ADDR", "192.0.2.9"},
            {"HTTP_USER_AGENT", "sequence"}};
  }
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", step.content_type},
          {"CONTENT_LENGTH", std::to_string(std::string(step.input).size())},
          {"REMOTE_ADDR", "192.0.2.9"}};
}

// The in-process run has a fixed clock, the processes the real one: every
// date and time shown or stored is masked, and the header's update date.
std::string mask_times(std::string text) {
  static const std::regex DATE(R"(\d{4}/\d{2}/\d{2})"), TIME(R"(\d{2}:\d{2}:\d{2})");
  // Both masks are as long as what they replace, 10 and 8 characters, so masking a visitor file
  // moves none of its other bytes.
  text = std::regex_replace(text, DATE, "YYYY/MM/DD");
  return std::regex_replace(text, TIME, "HH:MM:SS");
}

std::string masked_file(std::string file) {
  // Bytes 1 to 3 of a DBF header hold the date of the last update as plain numbers, which the text
  // patterns can't match. A file too short to have them is left as it is.
  if (file.size() >= 4) file.replace(1, 3, "YMD");
  return mask_times(file);
}

TEST(RequestSequence, OneProcessAnswersAsAProcessPerRequest) {
  ProgramFolder folder;
  // Both sides must begin without a visitor file, or their records would differ from the first
  // step on.
  clear_scratch_folder();
  for (std::size_t i = 0; i < std::size(SEQUENCE); ++i) {
    const SequenceStep& step = SEQUENCE[i];
    SCOPED_TRACE(testing::Message() << "step " << i << ": " << step.input);
    const Environment environment = environment_of(step);
    const std::string body = std::string(step.method) == "POST" ? step.input : "";
    const ProgramResult alone =
        folder.run(step.viewer ? Program::VIEWER : Program::FRONT, environment, body);
    // Stops the whole run, since every later step builds on the file this one leaves.
    ASSERT_EQ(alone.exit_status, 0);
    const std::string together = run_scratch_request({step.viewer, environment, body, 0});
    EXPECT_EQ(mask_times(together), mask_times(alone.output));
    // The stored file is compared after each step as well as the answer, so a wrong write is
    // reported at the step that made it and not when a later request shows it.
    EXPECT_EQ(masked_file(read_scratch_file("quillant.DBF")),
              masked_file(folder.read("quillant.DBF")));
    // Both programs' logs are compared at every step, so a message written to the other program's
    // log is noticed too.
    for (const char* log : {"quillant.ERR", "dunmere.ERR"}) {
      EXPECT_EQ(logged_messages(scratch_path(log)), logged_messages(folder.file_path(log))) << log;
    }
  }
  clear_scratch_folder();
}

}  // namespace
