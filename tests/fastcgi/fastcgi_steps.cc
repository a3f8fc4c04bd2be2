/*
 * Builds the request lists that the tests send in turn to a CGI program and to a FastCGI
 * responder, and turns one step into what both receive. The list functions return plain Step
 * values; mixed_steps joins them into one run, where order matters because later steps meet the
 * visitor file as earlier ones left it. For each step a test first calls apply on every folder it
 * compares, then sends the variables from environment_of with the bytes from body_of. Those two
 * must agree on which methods carry their input in the query string and which in the body.
 */
#include "tests/fastcgi/fastcgi_steps.h"

namespace {

// Repeats the default of Step::content_type, since a positional initializer has to fill that field
// before it can reach the length, the extra variables or the action.
constexpr const char* FORM_TYPE = "application/x-www-form-urlencoded";

// The fields left out keep their defaults: form content type, the body's true length, no extra
// variables and no file action.
Step front_post(std::string body) { return {false, "POST", std::move(body)}; }
Step viewer_post(std::string body) { return {true, "POST", std::move(body)}; }
Step visit(std::string query = "") { return {false, "GET", std::move(query)}; }

// A visit among many other variables: its own are looked up past all of them.
Step visit_among(int other_variables) {
  Step step = visit();
  for (int i = 0; i < other_variables; ++i) {
    step.extra.emplace_back("HTTP_X_FILLER_" + std::to_string(i), std::to_string(i));
  }
  step.extra.emplace_back("REMOTE_HOST", "among.example");
  // environment_of has already listed this name with the value "sequence", so it occurs twice, the
  // second time behind the fillers. With 100 fillers the list holds 107 entries: four for a GET,
  // the fillers, these two and the closing QUILLANT_OPEN_COMMANDS.
  step.extra.emplace_back("HTTP_USER_AGENT", "second of its name");
  return step;
}

}  // namespace

// Order is part of the test: READGOTO of record 2 is sent both before and after the DELETE with
// PAGE=2. Some values probe decoding, such as %00%FF for a zero byte and byte 255, or %zz% for an
// escape without hex digits followed by a lone percent sign.
std::vector<Step> command_steps() {
  return {
      visit(),
      visit("a=1"),
      {false,
       "GET",
       "",
       FORM_TYPE,
       "",
       {{"REMOTE_HOST", "h<b>\"&"}, {"HTTP_USER_AGENT", std::string(3000, 'U') + "<x>"}}},
      front_post("FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h%3Cb%3E&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"),
      front_post("FILEBASE=QUILLANT&FUNCTION=NEW&HOST=" + std::string(400, 'h') +
                 "&ADDRESS=%00%FF&USER=&IDENT=i&BROWSER=%zz%"),
      front_post("FILEBASE=QUILLANT&FUNCTION=NEW&HOST=only"),
      front_post("FILEBASE=QUILLANT&MENU=NEW"),
      viewer_post("FILEBASE=DUNMERE&MENU=LIST"),
      viewer_post("FILEBASE=DUNMERE&MENU=READ"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2"),
      front_post("FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=2"),
      viewer_post("FILEBASE=DUNMERE&MENU=LOCATE"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=HOST&FIELDNUM=2&HOST=H%3C"
                  "&LOCATEVALUE=0&RECORD=1&DIRECTION=0"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNAME=USER&FIELDNUM=4&USER=nobody"
                  "&LOCATEVALUE=0&RECORD=3&DIRECTION=1"),
      front_post("FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=1&HOST=x&ADDRESS=y&USER=z&IDENT="
                 "&BROWSER=w"),
      front_post("FILEBASE=QUILLANT&FUNCTION=MODIFY&RECORD=99&HOST=x&ADDRESS=y&USER=z&IDENT=q"
                 "&BROWSER=w"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=1"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=LISTBACK&RECORD=3"),
      front_post("FILEBASE=QUILLANT&MENU=UPDATE"),
      front_post("FILEBASE=QUILLANT&FUNCTION=UPDATE&RECORD=1"),
      front_post("FILEBASE=QUILLANT&MENU=DELETE"),
      front_post("FILEBASE=QUILLANT&MENU=HELP"),
      viewer_post("FILEBASE=DUNMERE&MENU=MENU"),
      front_post("FILEBASE=QUILLANT&MENU=MENU"),
      {false, "GET", "FILEBASE=QUILLANT&MENU=READ"},
      front_post("FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2"),
  };
}

// The declared length of 200 exceeds the 26 bytes really sent. 4294967296 is 2^32, which cut to 32
// bits would be 0, and record 4294967298 would likewise turn into 2. The body padded with 70000
// bytes cannot fit in one FastCGI record, whose content ends at 65535 bytes.
std::vector<Step> hostile_steps() {
  return {
      {false, "POST", "FILEBASE=QUILLANT&MENU=NEW", "text/plain"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", "multipart/form-data; boundary=x"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", std::string(FORM_TYPE) + "; charset=UTF-8"},
      {true, "", ""},
      {false, "", ""},
      {true, "HEAD", "FILEBASE=DUNMERE&MENU=LIST"},
      {true, "post", "FILEBASE=DUNMERE&MENU=LIST"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "200"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "-1"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "abc"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "4294967296"},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST&" + std::string(70000, 'p'), FORM_TYPE},
      {true, "GET", "FILEBASE=DUNMERE&MENU=LIST&x=" + std::string(70000, 'q')},
      // Changes by GET or from another site, each decided on its own request's variables.
      {false, "GET", "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=1"},
      {true, "GET", "FILEBASE=DUNMERE&FUNCTION=NEW&HOST=by-get"},
      {true, "POST", "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1", FORM_TYPE, "",
       {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://elsewhere.example"}}},
      {true, "POST", "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1", FORM_TYPE, "",
       {{"HTTP_ORIGIN", "http://elsewhere.example"}}},
      {true, "POST", "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=1", FORM_TYPE, "",
       {{"HTTP_SEC_FETCH_SITE", "same-site"}}},
      front_post("FILEBASE=QUILLANT&FUNCTION=BOGUS"),
      front_post("FILEBASE=QUILLANT&MENU=BOGUS"),
      front_post("FILEBASE=QUILLANT"),
      front_post("FILEBASE=ELSEWHERE&MENU=LIST"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=4294967298"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=abc"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0"),
      viewer_post("=&&==&FILEBASE=DUNMERE&&MENU=LIST%"),
      viewer_post("FILEBASE=DUNMERE&MENU=LIST&FILEBASE=QUILLANT&MENU=HELP"),
      {false, "GET", "", FORM_TYPE, "", {{"REMOTE_ADDR", std::string(300, '9')}}},
      visit_among(100),
      visit_among(400),
  };
}

// An action takes effect before its own step's request and lasts: the visit, the NEW and the
// READGOTO after DAMAGE_VERSION have no action, so apply leaves the file alone until
// RESTORE_VERSION. After REMOVE, two viewer requests come before the next visit.
std::vector<Step> storage_failure_steps() {
  std::vector<Step> steps = {
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "", {}, FileAction::DAMAGE_VERSION},
      visit(),
      front_post("FILEBASE=QUILLANT&FUNCTION=NEW&HOST=h&ADDRESS=a&USER=u&IDENT=i&BROWSER=b"),
      viewer_post("FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=1"),
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "", {}, FileAction::RESTORE_VERSION},
      {true, "POST", "FILEBASE=DUNMERE&MENU=LIST", FORM_TYPE, "", {}, FileAction::REMOVE},
      viewer_post("FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=1"),
      visit(),
  };
  // Enough visits to page the list past one window.
  for (int i = 0; i < 12; ++i) steps.push_back(visit("v=" + std::to_string(i)));
  // Thirteen visits have been sent since the removal, one in the list above and twelve from the
  // loop, which is where the 13 of LISTBACK comes from.
  steps.push_back(viewer_post("FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=1"));
  steps.push_back(viewer_post("FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=10"));
  steps.push_back(viewer_post("FILEBASE=DUNMERE&FUNCTION=LISTBACK&RECORD=13"));
  return steps;
}

Environment environment_of(const Step& step) {
  Environment environment;
  // An empty method leaves the variable out altogether instead of sending it empty, and such a
  // step gets no query, body or address variables either.
  if (!step.method.empty()) environment.emplace_back("REQUEST_METHOD", step.method);
  // The match is exact, so HEAD and lower-case "post" take the other branch: their input travels
  // as a body with a type and length, and no QUERY_STRING is set.
  if (step.method == "GET") {
    environment.emplace_back("QUERY_STRING", step.input);
    environment.emplace_back("REMOTE_ADDR", "192.0.2.9");
    environment.emplace_back("HTTP_USER_AGENT", "sequence");
  } else if (!step.method.empty()) {
    environment.emplace_back("CONTENT_TYPE", step.content_type);
    // A length given by the step changes only this variable; body_of still returns the whole
    // input.
    environment.emplace_back("CONTENT_LENGTH", step.content_length.empty()
                                                   ? std::to_string(step.input.size())
                                                   : step.content_length);
    environment.emplace_back("REMOTE_ADDR", "192.0.2.9");
  }
  // Appended, not replaced: an extra REMOTE_ADDR or HTTP_USER_AGENT on a GET comes second, after
  // the one set above.
  for (const auto& variable : step.extra) environment.push_back(variable);
  // As its CGI run beside it, which the test folder opens the commands to.
  environment.emplace_back("QUILLANT_OPEN_COMMANDS", "1");
  return environment;
}

// Commands and hostile input come round again on the file that the failure steps leave behind. The
// tests choose the size of the body pieces from a step's index modulo 4, so inserting a step
// shifts the pieces of the steps after it.
std::vector<Step> mixed_steps() {
  std::vector<Step> steps = command_steps();
  for (const auto& part :
       {hostile_steps(), storage_failure_steps(), command_steps(), hostile_steps()}) {
    steps.insert(steps.end(), part.begin(), part.end());
  }
  return steps;
}

std::string body_of(const Step& step) { return step.method == "GET" ? "" : step.input; }

void apply(FileAction action, const ProgramFolder& folder) {
  // With no visitor file yet, or none left after a REMOVE, there is nothing to change, and no file
  // is created.
  if (action == FileAction::NONE || !folder.exists("quillant.DBF")) return;
  if (action == FileAction::REMOVE) {
    folder.remove("quillant.DBF");
    return;
  }
  std::string file = folder.read("quillant.DBF");
  // NONE and REMOVE have returned by now, so whatever is not DAMAGE_VERSION is RESTORE_VERSION.
  // Only the first byte differs, so the records survive the damage and the restored file can be
  // used by the steps that follow.
  file[0] = action == FileAction::DAMAGE_VERSION ? 'X' : '\x03';
  folder.write("quillant.DBF", file);
}
