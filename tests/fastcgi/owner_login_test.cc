// A responder decides the owner's login afresh for every request: one request's
// credentials never open the commands to the next, and the site's setting may
// come with each request or stand in the responder's own environment.
#include <gtest/gtest.h>

#include "tests/fastcgi/fastcgi_client.h"
#include "tests/support/program_runner.h"

namespace {

// Carries neither a login nor the setting, so whatever opens the list must come from an added
// variable or from the responder's environment.
const Environment LIST_REQUEST = {{"REQUEST_METHOD", "GET"},
                                  {"QUERY_STRING", "FILEBASE=QUILLANT&MENU=LIST"},
                                  {"REMOTE_ADDR", "192.0.2.9"}};

// The first argument is taken by value, so the shared LIST_REQUEST stays bare for the requests
// that follow.
Environment with(Environment environment, const Environment& extra) {
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// rfind from position 0 matches only at the very start, so the status has to be the first line of
// the answer. False means just that this is not the refusal page, not that the list was shown.
bool refused(const FastCgiAnswer& answer) {
  return answer.output.rfind("Status: 403 Forbidden\nContent-type: text/html\n\n", 0) == 0 &&
         answer.output.find("Owner Login Required") != std::string::npos;
}

// The bare request comes before, between and after the two that open the commands. Each repeat
// goes to the same process, so a login or setting kept from the request before it would show
// there.
TEST(FastCgiOwnerLogin, IsCheckedForEachRequestOnItsOwn) {
  ProgramFolder folder;
  Responder front = start_responder(folder, Program::FRONT);
  const Environment owner = {{"AUTH_TYPE", "Basic"}, {"REMOTE_USER", "owner"}};
  const Environment opened = {{"QUILLANT_OPEN_COMMANDS", "1"}};
  EXPECT_TRUE(refused(fastcgi_request(front, LIST_REQUEST)));
  EXPECT_FALSE(refused(fastcgi_request(front, with(LIST_REQUEST, owner))));
  EXPECT_TRUE(refused(fastcgi_request(front, LIST_REQUEST)));
  EXPECT_FALSE(refused(fastcgi_request(front, with(LIST_REQUEST, opened))));
  EXPECT_TRUE(refused(fastcgi_request(front, LIST_REQUEST)));
  EXPECT_EQ(stop_responder(front), 0);
}

// Both requests are the bare one, so the outcome rests on the environment given at the start: "1"
// opens the commands, "yes" does not.
TEST(FastCgiOwnerLogin, TheSettingMayStandInTheResponderEnvironment) {
  ProgramFolder folder;
  Responder opened = start_responder(folder, Program::FRONT, {{"QUILLANT_OPEN_COMMANDS", "1"}});
  EXPECT_FALSE(refused(fastcgi_request(opened, LIST_REQUEST)));
  EXPECT_EQ(stop_responder(opened), 0);
  Responder other = start_responder(folder, Program::FRONT, {{"QUILLANT_OPEN_COMMANDS", "yes"}});
  EXPECT_TRUE(refused(fastcgi_request(other, LIST_REQUEST)));
  EXPECT_EQ(stop_responder(other), 0);
}

}  // namespace
