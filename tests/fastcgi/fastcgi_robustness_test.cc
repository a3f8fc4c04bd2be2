// A responder is a long-lived process: exchanges that break off or make no
// sense leave it serving the next request as before, a long run holds no more
// memory or descriptors than its first requests did, and SIGTERM ends it
// between requests with exit status 0 (and, under the sanitizers, no leak).
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/fastcgi/fastcgi_client.h"
#include "tests/fastcgi/fastcgi_steps.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// A GET without a body, so a short exchange gives a whole answer. Most tests below send it before
// a disturbance to get a reference and after it to see that the same process still answers.
const Environment HELP_REQUEST = {{"REQUEST_METHOD", "GET"},
                                  {"QUERY_STRING", "FILEBASE=DUNMERE&MENU=HELP"}};

// Plays the steps in order, each over a new connection, since a step's action may change the
// folder its request then sees. The fatal assertion returns from this function alone, so a caller
// that must stop has to ask HasFatalFailure.
void serve_steps(const Responder& front, const Responder& viewer, const std::vector<Step>& steps,
                 const ProgramFolder& folder) {
  for (const Step& step : steps) {
    apply(step.action, folder);
    const FastCgiAnswer answer =
        fastcgi_request(step.viewer ? viewer : front, environment_of(step), body_of(step));
    ASSERT_TRUE(answer.ended) << step.method << " " << step.input.substr(0, 80);
  }
}

// Rounds after the first pass, 40 unless the environment chooses. Text that is no number becomes 0
// through atoi, and the soak loop then does not run.
int soak_rounds() {
  const char* chosen = std::getenv("QUILLANT_FASTCGI_SOAK_ROUNDS");
  return chosen != nullptr ? std::atoi(chosen) : 40;
}

// The first pass over the steps sets the baseline, so whatever the programs allocate once and keep
// is already counted. Later passes repeat the same steps, and growth after that is growth per
// request.
TEST(FastCgiLongRun, HoldsNoMoreMemoryOrDescriptorsThanAfterItsFirstRequests) {
  ProgramFolder folder;
  Responder front = start_responder(folder, Program::FRONT);
  Responder viewer = start_responder(folder, Program::VIEWER);
  const std::vector<Step> steps = mixed_steps();
  serve_steps(front, viewer, steps, folder);
  const std::vector<std::string> front_files = idle_descriptors(front.pid);
  const std::vector<std::string> viewer_files = idle_descriptors(viewer.pid);
  // Three is the idle count because the listening socket is the responder's standard input: that
  // one, standard output and standard error.
  ASSERT_EQ(front_files.size(), 3u);
  ASSERT_EQ(viewer_files.size(), 3u);
  // VmData is the size of the private data mappings and must come back to the same figure. VmHWM
  // is the peak resident size, which the kernel does not lower as memory is freed, so it is held
  // to a bound instead.
  const long front_data = status_kilobytes(front.pid, "VmData");
  const long viewer_data = status_kilobytes(viewer.pid, "VmData");
  const long front_peak = status_kilobytes(front.pid, "VmHWM");
  const int rounds = soak_rounds();
  // A fatal failure inside serve_steps ends only that call; without this condition the remaining
  // rounds would go on against a responder that no longer answers.
  for (int round = 0; round < rounds && !testing::Test::HasFatalFailure(); ++round) {
    serve_steps(front, viewer, steps, folder);
  }
  EXPECT_EQ(settled_descriptors(front.pid, front_files), front_files);
  EXPECT_EQ(settled_descriptors(viewer.pid, viewer_files), viewer_files);
  if (!SANITIZED) {
    EXPECT_EQ(status_kilobytes(front.pid, "VmData"), front_data);
    EXPECT_EQ(status_kilobytes(viewer.pid, "VmData"), viewer_data);
    // Resident pages can vary a little between equal runs, so the peak may rise by 64 kB over all
    // the rounds together, not by 64 kB a round.
    EXPECT_LE(status_kilobytes(front.pid, "VmHWM"), front_peak + 64);
  }
  // The added one is the first pass: with the default 40 rounds each step is sent 41 times, shared
  // between the two responders.
  std::printf("%d requests per responder pair; VmData %ld/%ld kB, VmHWM %ld kB\n",
              static_cast<int>(steps.size()) * (rounds + 1), front_data, viewer_data, front_peak);
  // Stopping comes before the error files are compared with nothing, so that whatever a program
  // writes while it exits, a sanitizer's leak report included, is in them.
  EXPECT_EQ(stop_responder(front), 0) << responder_errors(front);
  EXPECT_EQ(stop_responder(viewer), 0) << responder_errors(viewer);
  EXPECT_EQ(responder_errors(front), "");
  EXPECT_EQ(responder_errors(viewer), "");
}

// Exchanges a server or a client may break off, each on a connection of its own.
struct BrokenExchange {
  const char* name;
  // Leaves the connection open on return; the test closes it. For an exchange that stops halfway,
  // that close is what tells the responder no more will come.
  std::function<void(int connection)> send;
};

std::string params_of(const Environment& environment) { return encode_params(environment); }

// Sends everything before the body, as request 1 on a connection the responder is to close. The
// empty PARAMS record ends the variables; without it the request would not be complete enough to
// start. STDIN is left to the caller.
void begin_with_params(int connection, const Environment& environment) {
  (void)send_record(connection, BEGIN_REQUEST, 1, begin_request_body(RESPONDER_ROLE, false));
  (void)send_record(connection, PARAMS, 1, params_of(environment));
  (void)send_record(connection, PARAMS, 1, {});
}

// CONTENT_LENGTH has to stay the length of LIST_BODY, 26 bytes. The exchanges that send too little
// or too much are measured against it.
const Environment LIST_POST = {{"REQUEST_METHOD", "POST"},
                               {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                               {"CONTENT_LENGTH", "26"}};
constexpr std::string_view LIST_BODY = "FILEBASE=DUNMERE&MENU=LIST";

// NotFastCgi opens with a byte that is not protocol version 1. TruncatedRecord sends six of a
// record header's eight bytes: version 1, type 4 (PARAMS), request 1 and a content length of
// 0x0100, 256 bytes that never follow.
const BrokenExchange BROKEN_EXCHANGES[] = {
    {"ClosedAtOnce", [](int) {}},
    {"NotFastCgi", [](int c) { (void)::write(c, "GET / HTTP/1.0\r\n\r\n", 18); }},
    {"FilterRole",
     [](int c) {
       (void)send_record(c, BEGIN_REQUEST, 1, begin_request_body(FILTER_ROLE, false));
       (void)read_answer(c, 2000);
     }},
    {"TruncatedRecord", [](int c) { (void)::write(c, "\x01\x04\x00\x01\x01\x00", 6); }},
    {"ParamsWithoutBody", [](int c) { begin_with_params(c, LIST_POST); }},
    {"HalfABody",
     [](int c) {
       // Ten of the 26 announced bytes, and no empty STDIN record to end the stream, so the body
       // is neither complete nor declared finished when the connection closes.
       begin_with_params(c, LIST_POST);
       (void)send_record(c, STDIN, 1, LIST_BODY.substr(0, 10));
     }},
    {"Aborted",
     [](int c) {
       // The abort arrives while the whole body is still owed. What comes back is read for up to
       // two seconds and not judged; only the request after it is.
       begin_with_params(c, LIST_POST);
       (void)send_record(c, ABORT_REQUEST, 1, {});
       (void)read_answer(c, 2000);
     }},
    {"GoneBeforeTheAnswer",
     [](int c) {
       // The request is complete, so the responder has a full answer to write, perhaps to a
       // connection whose other end is already closed.
       begin_with_params(c, LIST_POST);
       (void)send_record(c, STDIN, 1, LIST_BODY);
       (void)send_record(c, STDIN, 1, {});
     }},
    {"GoneMidAnswer",
     [](int c) {
       begin_with_params(c, LIST_POST);
       (void)send_record(c, STDIN, 1, LIST_BODY);
       (void)send_record(c, STDIN, 1, {});
       // Waiting for the first bytes, 64 at most, makes sure the answer has begun before the
       // connection is closed on the rest.
       char first[64];
       (void)::read(c, first, sizeof first);
     }},
    {"MoreBodyThanAnnounced",
     [](int c) {
       // One STDIN record carries 30,026 bytes where 26 were announced. It is still below the
       // 65,535 a record can hold, so the surplus is the only thing wrong with it.
       begin_with_params(c, LIST_POST);
       (void)send_record(c, STDIN, 1, std::string(LIST_BODY) + std::string(30000, 'x'));
       (void)send_record(c, STDIN, 1, {});
       (void)read_answer(c, 2000);
     }},
};

// All the exchanges go to one process in turn, so damage left by one would also show in those
// after it. Each is followed by a sound request whose answer must match the one taken before any
// of them.
TEST(FastCgiBrokenExchanges, LeaveTheResponderServing) {
  ProgramFolder folder;
  Responder viewer = start_responder(folder, Program::VIEWER);
  const FastCgiAnswer expected = fastcgi_request(viewer, HELP_REQUEST);
  ASSERT_TRUE(expected.ended);
  const std::vector<std::string> files = idle_descriptors(viewer.pid);
  ASSERT_EQ(files.size(), 3u);
  for (const BrokenExchange& exchange : BROKEN_EXCHANGES) {
    SCOPED_TRACE(exchange.name);
    const int connection = connect_responder(viewer);
    ASSERT_GE(connection, 0);
    exchange.send(connection);
    ::close(connection);
    const FastCgiAnswer next = fastcgi_request(viewer, HELP_REQUEST);
    EXPECT_TRUE(next.ended);
    EXPECT_EQ(mask_clock(next.output), mask_clock(expected.output));
    // Checked after every exchange, so a connection left open is reported under the name of the
    // exchange that leaked it.
    EXPECT_EQ(settled_descriptors(viewer.pid, files), files);
  }
  EXPECT_EQ(stop_responder(viewer), 0) << responder_errors(viewer);
}

// The begin records ask for the connection to be kept, and the id changes from 1 to 3, so the
// answers must not depend on a fresh connection or on a fixed id. The reference comes from a
// connection used once.
TEST(FastCgiBrokenExchanges, KeptConnectionServesRequestAfterRequest) {
  ProgramFolder folder;
  Responder viewer = start_responder(folder, Program::VIEWER);
  const FastCgiAnswer expected = fastcgi_request(viewer, HELP_REQUEST);
  const int connection = connect_responder(viewer);
  for (std::uint16_t id = 1; id <= 3; ++id) {
    ASSERT_TRUE(
        send_record(connection, BEGIN_REQUEST, id, begin_request_body(RESPONDER_ROLE, true)));
    ASSERT_TRUE(send_record(connection, PARAMS, id, params_of(HELP_REQUEST)));
    ASSERT_TRUE(send_record(connection, PARAMS, id, {}));
    ASSERT_TRUE(send_record(connection, STDIN, id, {}));
    // Returns at END_REQUEST without waiting for the connection to close, which is what lets the
    // loop send the next request on it.
    const FastCgiAnswer answer = read_answer(connection);
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(mask_clock(answer.output), mask_clock(expected.output));
  }
  ::close(connection);
  EXPECT_EQ(stop_responder(viewer), 0) << responder_errors(viewer);
}

// Once its answer is sent, the responder is free for the next connection even
// while the server keeps its end of this one open; and a body the request left
// unread is still taken in, so a server still sending it meets no closed socket.
TEST(FastCgiConnectionEnd, AServerHoldingItsEndOpenDoesNotHoldTheResponder) {
  ProgramFolder folder;
  Responder viewer = start_responder(folder, Program::VIEWER);
  const FastCgiAnswer expected = fastcgi_request(viewer, HELP_REQUEST);
  const std::vector<std::string> idle = idle_descriptors(viewer.pid);
  const int held = connect_responder(viewer);
  ASSERT_GE(held, 0);
  // This begins without the keep flag, so closing the connection falls to the responder. The test
  // holds its own end open until the checks are done.
  begin_with_params(held, HELP_REQUEST);
  ASSERT_TRUE(send_record(held, STDIN, 1, {}));
  const FastCgiAnswer answer = read_answer(held);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(mask_clock(answer.output), mask_clock(expected.output));
  // Lingering, the responder would keep the connection until the server closes
  // it or two seconds pass.
  EXPECT_EQ(settled_descriptors(viewer.pid, idle, 1000), idle);
  char after;
  // Zero is the end of the stream. A byte left over after END_REQUEST would make it 1, and a reset
  // connection would make it -1.
  EXPECT_EQ(::read(held, &after, 1), 0) << "the responder's end is closed";
  ::close(held);
  EXPECT_EQ(stop_responder(viewer), 0) << responder_errors(viewer);
}

TEST(FastCgiConnectionEnd, ABodyStillArrivingAfterTheAnswerIsTakenIn) {
  ProgramFolder folder;
  Responder viewer = start_responder(folder, Program::VIEWER);
  // Not a form: the request answers without reading its body.
  const Environment plain_post = {{"REQUEST_METHOD", "POST"},
                                  {"CONTENT_TYPE", "text/plain"},
                                  {"CONTENT_LENGTH", "300000"}};
  // The reference is the same request run as a CGI process with its whole body, so the early
  // answer over FastCGI is held to the page the program gives there.
  const ProgramResult cgi = folder.run(Program::VIEWER, plain_post, std::string(300000, 'b'));
  const int connection = connect_responder(viewer);
  ASSERT_GE(connection, 0);
  begin_with_params(connection, plain_post);
  // Only 1,000 of the 300,000 bytes go out before the answer is read. The ten pieces of 29,900
  // below make up the other 299,000.
  ASSERT_TRUE(send_record(connection, STDIN, 1, std::string(1000, 'b')));
  const FastCgiAnswer answer = read_answer(connection);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(mask_clock(answer.output), mask_clock(cgi.output));
  // The rest of the body, far more than a socket buffers, goes through.
  for (int piece = 0; piece < 10; ++piece) {
    // A write fails here if the responder has closed its end with the body still coming.
    ASSERT_TRUE(send_record(connection, STDIN, 1, std::string(29900, 'b'))) << "piece " << piece;
  }
  EXPECT_TRUE(send_record(connection, STDIN, 1, {}));
  ::close(connection);
  EXPECT_TRUE(fastcgi_request(viewer, HELP_REQUEST).ended);
  EXPECT_EQ(stop_responder(viewer), 0) << responder_errors(viewer);
}

// More visits wait in the spool than one visit adds: the responder adds the rest
// between requests, with no visit to wait for.
TEST(FastCgiSpool, TheRestOfABoundedDrainGoesInBetweenRequests) {
  ProgramFolder served;
  Responder front = start_responder(served, Program::FRONT);
  const Environment visit = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""},
                             {"REMOTE_ADDR", "192.0.2.9"}};
  // The first visit goes in before anything is spooled; it is one of the two visits in the final
  // count.
  ASSERT_TRUE(fastcgi_request(front, visit).ended);
  // The spool lies beside the program folder, not inside it: ".spool" is appended to the folder's
  // own path.
  const std::string waiting = served.path() + ".spool/quillant.waiting";
  std::filesystem::create_directories(waiting);
  constexpr int SPOOLED = 300;  // beyond a visit's 256
  for (int i = 0; i < SPOOLED; ++i) {
    const StoredRecord record = {' ', {"1997/03/03", "08:05:03", "spooled-" + std::to_string(i),
                                       "192.0.2.1", "", "", ""}};
    // A spooled file holds the bare record, so the header before it and the end marker after it
    // are cut away from a one-record visitor file.
    const std::string image =
        build_visitor_file({record}).substr(VISITOR_DATA_START, VISITOR_RECORD_LENGTH);
    std::ofstream(waiting + "/19970303-080503-" + std::to_string(i) + ".rec", std::ios::binary)
        << image;
  }
  ASSERT_TRUE(fastcgi_request(front, visit).ended);
  // Waits up to two seconds (200 times 10 ms) for the waiting folder to go. No request is sent
  // meanwhile, since another visit could drain the rest itself and hide a responder that does
  // nothing between requests.
  for (int tries = 0; tries < 200 && std::filesystem::exists(waiting); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(waiting));
  // Two visits of its own and the 300 spooled make 302: none lost, none added twice.
  EXPECT_EQ(stored_count(served.read("quillant.DBF")), 2u + SPOOLED);
  EXPECT_EQ(stop_responder(front), 0) << responder_errors(front);
}

// A responder holds its stop signals while it answers; a wait for a lock that
// another process keeps must still end, with the page a CGI process gives.
TEST(FastCgiBusyLock, AVisitWaitingForAHeldHeaderLockEndsAsItsCgiProcessDoes) {
  // Two folders get the same treatment, one served by CGI processes and one by a responder, so
  // each outcome of the responder has its CGI counterpart to be compared with.
  ProgramFolder alone, served;
  Responder front = start_responder(served, Program::FRONT);
  const Environment visit = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""},
                             {"REMOTE_ADDR", "192.0.2.9"}};
  // These first visits leave a visitor file in each folder; the holders below open an existing
  // file and would find none without them.
  ASSERT_TRUE(fastcgi_request(front, visit).ended);
  ASSERT_EQ(alone.run(Program::FRONT, visit).exit_status, 0);
  FileHandle holders[2] = {INVALID_FILE, INVALID_FILE};
  const ProgramFolder* folders[2] = {&alone, &served};
  for (int i = 0; i < 2; ++i) {
    const std::string file = folders[i]->path() + "/quillant.DBF";
    ASSERT_EQ(platform->open_existing(file.c_str(), OpenMode::RECORDS, nullptr, &holders[i]),
              FILE_OK);
    // The test process itself holds the first 32 bytes, the header, of both files while the two
    // programs try to record a visit.
    ASSERT_EQ(platform->lock_range(holders[i], 0, 32), LockResult::LOCK_TAKEN);
  }
  const ProgramResult cgi = alone.run(Program::FRONT, visit);
  const FastCgiAnswer answer = fastcgi_request(front, visit);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(mask_clock(answer.output), mask_clock(cgi.output));
  for (const ProgramFolder* folder : folders) {
    EXPECT_NE(folder->read("quillant.ERR").find("Lock"), std::string::npos);
  }
  // Closing the files gives up the locks, which the two visits that follow need in order to be
  // stored.
  for (FileHandle holder : holders) (void)platform->close_file(holder);
  EXPECT_TRUE(fastcgi_request(front, visit).ended);
  ASSERT_EQ(alone.run(Program::FRONT, visit).exit_status, 0);
  // The visit that met the lock waited in the spool and went in with the next one.
  EXPECT_EQ(served.read("quillant.DBF").size(), 257u + 3 * 219 + 2);
  for (const ProgramFolder* folder : folders) {
    EXPECT_NE(folder->read("quillant.ERR").find("Visit Spooled"), std::string::npos);
  }
  EXPECT_EQ(served.read("quillant.DBF").size(), alone.read("quillant.DBF").size());
  EXPECT_EQ(stop_responder(front), 0) << responder_errors(front);
}

// SIGTERM, and SIGUSR1, libfcgi's own graceful stop, end an idle responder at once.
class FastCgiStopSignal : public testing::TestWithParam<int> {};

// The wait of 3,000 ms is longer than the 2,500 allowed, so a slow but orderly stop is told apart
// from one that had to be killed.
TEST_P(FastCgiStopSignal, EndsAnIdleResponderAtOnce) {
  ProgramFolder folder;
  Responder viewer = start_responder(folder, Program::VIEWER);
  ASSERT_TRUE(fastcgi_request(viewer, HELP_REQUEST).ended);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(stop_responder(viewer, 3000, GetParam()), 0) << responder_errors(viewer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

INSTANTIATE_TEST_SUITE_P(Signals, FastCgiStopSignal, testing::Values(SIGTERM, SIGUSR1),
                         [](const auto& info) {
                           // The names become part of the test names, where GoogleTest takes only
                           // letters, digits and underscores.
                           return info.param == SIGTERM ? "Sigterm" : "Sigusr1";
                         });

TEST(FastCgiStop, SigtermDuringARequestLetsItFinishFirst) {
  ProgramFolder alone;
  const ProgramResult cgi = alone.run(Program::VIEWER, LIST_POST, LIST_BODY);
  ProgramFolder folder;
  Responder viewer = start_responder(folder, Program::VIEWER);
  const int connection = connect_responder(viewer);
  ASSERT_GE(connection, 0);
  begin_with_params(connection, LIST_POST);
  // Nine of 26 bytes, "FILEBASE=", put the responder in the middle of reading the body. The pause
  // after it lets the request be taken up before the signal is sent.
  ASSERT_TRUE(send_record(connection, STDIN, 1, LIST_BODY.substr(0, 9)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(viewer.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The signal has had 100 ms to act, so a responder that dropped its request on SIGTERM would be
  // gone by now.
  EXPECT_TRUE(responder_running(viewer));
  ASSERT_TRUE(send_record(connection, STDIN, 1, LIST_BODY.substr(9)));
  ASSERT_TRUE(send_record(connection, STDIN, 1, {}));
  const FastCgiAnswer answer = read_answer(connection);
  ::close(connection);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(mask_clock(answer.output), mask_clock(cgi.output));
  // Sends SIGTERM once more and collects the exit status, which must be 0 although the first
  // signal came during a request.
  EXPECT_EQ(stop_responder(viewer, 3000), 0) << responder_errors(viewer);
}

// Started as CGI the program owes nothing to FastCGI: a server's SIGTERM still
// ends it at once, even while it waits for a body that does not come.
TEST(FastCgiStop, CgiStartKeepsTheDefaultStopSignal) {
  ProgramFolder folder;
  // Announces 100 bytes, of which none is written. The input pipe stays open until the end of the
  // test, so the program meets no end of file that could finish it by itself.
  const Environment waiting_post = {{"REQUEST_METHOD", "POST"},
                                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                    {"CONTENT_LENGTH", "100"}};
  const StartedProcess started =
      start_process({folder.program_path(Program::VIEWER)}, waiting_post, folder.path());
  ASSERT_GT(started.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(started.pid, SIGTERM);
  int status = 0;
  pid_t waited = 0;
  // waitpid with WNOHANG gives 0 while the process runs, so this polls for up to three seconds and
  // stops as soon as there is a status to judge.
  for (int i = 0; i < 300 && (waited = ::waitpid(started.pid, &status, WNOHANG)) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (waited == 0) {
    ::kill(started.pid, SIGKILL);
    ::waitpid(started.pid, &status, 0);
    ADD_FAILURE() << "SIGTERM did not end the CGI process";
  } else {
    // The process must have died of the signal itself. A handler that caught SIGTERM and exited,
    // even with status 0, would fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  }
  ::close(started.input);
  ::close(started.output);
}

// A responder resolves its visitor file in its current directory only while that
// still is the folder at the program's path: a folder renamed away and replaced
// between requests is written at the path, never through the one it started in.
std::uint32_t stored_records(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that is missing reads as empty and, like one too short to hold a count, gives 0
  // records.
  if (bytes.size() < 8) return 0;
  std::uint32_t count = 0;
  // The count is in bytes 4 to 7, lowest first, so the loop runs from byte 7 down: 2E 01 00 00
  // gives 0x12E, 302. The cast keeps a byte of 0x80 or more from being sign-extended over the
  // higher bits.
  for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(bytes[4 + i]);
  return count;
}

TEST(FastCgiFolder, AFolderReplacedBetweenRequestsIsWrittenAtItsPath) {
  ProgramFolder folder;
  Responder front = start_responder(folder, Program::FRONT);
  const Environment visit = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""},
                             {"REMOTE_ADDR", "10.0.0.1"}};
  ASSERT_TRUE(fastcgi_request(front, visit).ended);
  const std::string moved = folder.path() + ".moved";
  // The running responder's current directory follows the renamed folder, so a relative path would
  // still reach the old visitor file there. The new folder at the old path starts empty.
  ASSERT_EQ(std::rename(folder.path().c_str(), moved.c_str()), 0);
  std::filesystem::create_directory(folder.path());
  // The listening socket moved along with the folder, so its path needs the new prefix before the
  // test can connect again.
  front.socket_path = moved + front.socket_path.substr(folder.path().size());
  // Two visits after the swap: the first has to create the visitor file in the new folder, the
  // second has to find and extend it. Hence one record in the moved file and two at the path.
  ASSERT_TRUE(fastcgi_request(front, visit).ended);
  ASSERT_TRUE(fastcgi_request(front, visit).ended);
  EXPECT_EQ(stop_responder(front), 0) << responder_errors(front);
  EXPECT_EQ(stored_records(moved + "/quillant.DBF"), 1u);
  EXPECT_EQ(stored_records(folder.path() + "/quillant.DBF"), 2u);
  std::filesystem::remove_all(moved);
}

}  // namespace
