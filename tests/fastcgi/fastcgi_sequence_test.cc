// The FastCGI responders answer a long mixed run of requests (visits, every
// command, failures of the visitor file, hostile input) exactly as one CGI
// process per request does: the same page, visitor file and log entries
// after every request, whatever pieces the body arrives in.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "tests/fastcgi/fastcgi_client.h"
#include "tests/fastcgi/fastcgi_steps.h"
#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// The two runs see different moments: every date and time is masked, the
// header's update date too, and the folder's own name where a log gives it.
std::string masked(std::string text, const ProgramFolder& folder, bool dbf_header = false) {
  static const std::regex DATE(R"(\d{4}/\d{2}/\d{2})"), TIME(R"(\d{2}:\d{2}:\d{2})");
  if (dbf_header && text.size() >= 4) text.replace(1, 3, "YMD");
  for (std::size_t at; (at = text.find(folder.path())) != std::string::npos;) {
    text.replace(at, folder.path().size(), "FOLDER");
  }
  text = std::regex_replace(text, DATE, "YYYY/MM/DD");
  return std::regex_replace(text, TIME, "HH:MM:SS");
}

std::string file_or_none(const ProgramFolder& folder, const char* name) {
  return folder.exists(name) ? folder.read(name) : "(none)";
}

class FastCgiSequence : public testing::Test {
 protected:
  void SetUp() override {
    front_ = start_responder(served_, Program::FRONT);
    viewer_ = start_responder(served_, Program::VIEWER);
    ASSERT_GT(front_.pid, 0);
    ASSERT_GT(viewer_.pid, 0);
  }
  void TearDown() override {
    EXPECT_EQ(stop_responder(front_), 0) << responder_errors(front_);
    EXPECT_EQ(stop_responder(viewer_), 0) << responder_errors(viewer_);
  }

  void run_step(const Step& step, std::size_t stdin_piece) {
    apply(step.action, alone_);
    apply(step.action, served_);
    const Environment environment = environment_of(step);
    const std::string body = body_of(step);
    const Program program = step.viewer ? Program::VIEWER : Program::FRONT;
    const ProgramResult cgi = alone_.run(program, environment, body);
    ASSERT_EQ(cgi.exit_status, 0);
    const FastCgiAnswer answer =
        fastcgi_request(step.viewer ? viewer_ : front_, environment, body, stdin_piece);
    ASSERT_TRUE(answer.ended) << "no end of request";
    EXPECT_EQ(answer.protocol_status, 0);
    EXPECT_EQ(answer.errors, "");
    EXPECT_EQ(masked(answer.output, served_), masked(cgi.output, alone_));
    EXPECT_EQ(masked(file_or_none(served_, "quillant.DBF"), served_, true),
              masked(file_or_none(alone_, "quillant.DBF"), alone_, true));
    for (const char* log : {"quillant.ERR", "dunmere.ERR"}) {
      EXPECT_EQ(masked(file_or_none(served_, log), served_),
                masked(file_or_none(alone_, log), alone_))
          << log;
    }
  }

  ProgramFolder alone_;
  ProgramFolder served_;
  Responder front_;
  Responder viewer_;
};

TEST_F(FastCgiSequence, EveryRequestAnswersAsItsOwnCgiProcess) {
  const std::vector<Step> steps = mixed_steps();
  // Bodies in whole records, in single bytes and in pieces that split escapes.
  constexpr std::size_t PIECES[] = {0, 1, 7, 0};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::size_t piece = PIECES[i % std::size(PIECES)];
    SCOPED_TRACE(testing::Message() << "step " << i << " (pieces of " << piece << "): "
                                    << steps[i].method << " " << steps[i].input.substr(0, 120));
    run_step(steps[i], steps[i].input.size() > 10000 ? 0 : piece);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(responder_running(front_));
  EXPECT_TRUE(responder_running(viewer_));
}

// Every step of the run sent to the pixel instead: each a visit or nothing,
// with its body left unread, the answer always the image (a HEAD its header).
TEST(FastCgiPixel, EveryRequestAnswersAsItsOwnCgiProcess) {
  ProgramFolder alone, served;
  Responder pixel = start_responder(served, Program::PIXEL);
  ASSERT_GT(pixel.pid, 0);
  const std::string image_answer =
      std::string(EXPECTED_PIXEL_HEADER) + std::string(EXPECTED_PIXEL_IMAGE);
  std::vector<Step> steps = mixed_steps();
  steps.push_back({false, "HEAD", ""});
  steps.push_back({false, "GET", "FILEBASE=QUILLANT&MENU=LIST"});
  constexpr std::size_t PIECES[] = {0, 1, 7, 0};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << ": " << step.method << " "
                                    << step.input.substr(0, 120));
    apply(step.action, alone);
    apply(step.action, served);
    const Environment environment = environment_of(step);
    const std::string body = body_of(step);
    const ProgramResult cgi = alone.run(Program::PIXEL, environment, body);
    ASSERT_EQ(cgi.exit_status, 0);
    EXPECT_EQ(cgi.output, step.method == "HEAD" ? std::string(EXPECTED_PIXEL_HEADER) : image_answer);
    const FastCgiAnswer answer = fastcgi_request(
        pixel, environment, body, step.input.size() > 10000 ? 0 : PIECES[i % std::size(PIECES)]);
    ASSERT_TRUE(answer.ended) << "no end of request";
    EXPECT_EQ(answer.errors, "");
    EXPECT_EQ(answer.output, cgi.output);
    EXPECT_EQ(masked(file_or_none(served, "quillant.DBF"), served, true),
              masked(file_or_none(alone, "quillant.DBF"), alone, true));
    EXPECT_EQ(masked(file_or_none(served, "quillant.ERR"), served),
              masked(file_or_none(alone, "quillant.ERR"), alone));
    if (HasFatalFailure()) break;
  }
  EXPECT_GT(stored_count(served.read("quillant.DBF")), 0u);
  EXPECT_FALSE(served.exists("quillant-pixel.ERR"));
  EXPECT_EQ(stop_responder(pixel), 0) << responder_errors(pixel);
}

}  // namespace
