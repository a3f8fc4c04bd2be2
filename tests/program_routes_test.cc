// Whole-program runs of the request routes, compared byte for byte.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_layout.h"

namespace {

class ProgramRoutes : public testing::Test {
 protected:
  std::string page(const ProgramResult& result) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(result.timed_out);
    return mask_clock(result.output);
  }
  // Runs within one test share this folder, so what one program stores is there for the next.
  ProgramFolder folder;
};

TEST_F(ProgramRoutes, FirstVisitShowsEachMainMenu) {
  EXPECT_EQ(page(folder.get(Program::FRONT, "")), expected_main_menu(false));
  EXPECT_EQ(page(folder.get(Program::VIEWER, "")), expected_main_menu(true));
}

TEST_F(ProgramRoutes, ViewerVisitTouchesNoFile) {
  page(folder.get(Program::VIEWER, ""));
  // The viewer answers to DUNMERE, so the filebase here is not its own.
  page(folder.post(Program::VIEWER, "FILEBASE=QUILLANT&MENU=LIST"));
  EXPECT_FALSE(folder.exists("QUILLANT.DBF"));
  EXPECT_FALSE(folder.exists("dunmere.ERR"));
}

TEST_F(ProgramRoutes, EmptyPostAndSiblingFilebaseAreVisits) {
  EXPECT_EQ(page(folder.post(Program::FRONT, "")), expected_main_menu(false));
  // The filebase belongs to neither program under test, so MENU=LIST is not obeyed and the main
  // menu comes back.
  EXPECT_EQ(page(folder.post(Program::FRONT, "FILEBASE=BRENMOOR&MENU=LIST")),
            expected_main_menu(false));
}

TEST_F(ProgramRoutes, UnreadableInputShowsHelpWithReady) {
  // Each entry stops the input at another point: no method, a method other than GET and POST, a
  // foreign content type, a type with a parameter behind it, and a length of 50 for a body of 3
  // bytes.
  const Environment cases[] = {
      {},  // started by hand
      {{"REQUEST_METHOD", "HEAD"}},
      {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data"}},
      {{"REQUEST_METHOD", "POST"},
       {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"}},
      {{"REQUEST_METHOD", "POST"},
       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
       {"CONTENT_LENGTH", "50"}},  // body shorter than announced
  };
  for (const Environment& environment : cases) {
    // In the short-body case a program that kept waiting for the other 47 bytes would run out of
    // time, which page() reports.
    EXPECT_EQ(page(folder.run(Program::FRONT, environment, "a=1")),
              expected_help_page(front_identity(), false));
    EXPECT_EQ(page(folder.run(Program::VIEWER, environment, "a=1")),
              expected_help_page(viewer_identity(), true));
  }
}

TEST_F(ProgramRoutes, HelpPageOfEachProgram) {
  // Filebase and command are matched without regard to case, and a query string can carry them as
  // well as a posted body.
  EXPECT_EQ(page(folder.get(Program::FRONT, "FILEBASE=quillant&MENU=help")),
            expected_help_page(front_identity(), false));
  EXPECT_EQ(page(folder.post(Program::VIEWER, "FILEBASE=DUNMERE&MENU=HELP")),
            expected_help_page(viewer_identity(), true));
}

TEST_F(ProgramRoutes, MenuMenuDiffersBetweenPrograms) {
  EXPECT_EQ(page(folder.post(Program::FRONT, "FILEBASE=QUILLANT&MENU=MENU")),
            expected_command_menu());
  EXPECT_EQ(page(folder.post(Program::VIEWER, "FILEBASE=DUNMERE&MENU=MENU")),
            expected_main_menu(true));
}

TEST_F(ProgramRoutes, UnhandledCommandsShowTheErrorPage) {
  struct Case {
    const char* body;
    const char* status;
  };
  // An unknown FUNCTION leaves the status at Ready, while an unknown or missing MENU gives Invalid
  // Response. The last case shows that blanks and case in the filebase do not matter and that an
  // empty FUNCTION counts as none.
  const Case cases[] = {
      {"FILEBASE=QUILLANT", "Invalid Response"},
      {"FILEBASE=QUILLANT&MENU=LISTX", "Invalid Response"},
      {"FILEBASE=QUILLANT&MENU=", "Invalid Response"},
      {"FILEBASE=QUILLANT&FUNCTION=NOSUCH", "Ready"},
      {"FILEBASE=+QuiLLant+&MENU=LISTX&FUNCTION=", "Invalid Response"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page(folder.post(Program::FRONT, c.body)),
              expected_error_page(front_identity(), c.status))
        << c.body;
  }
}

TEST_F(ProgramRoutes, RecognisedMenuWinsOverFunction) {
  // Blanks around HELP are trimmed, and the unknown FUNCTION, which alone gives the error page, is
  // not looked at.
  EXPECT_EQ(page(folder.post(Program::FRONT, "FILEBASE=QUILLANT&MENU=+HELP+&FUNCTION=NOSUCH")),
            expected_help_page(front_identity(), false));
}

TEST_F(ProgramRoutes, ContentLengthIsTakenModulo65536) {
  const std::string body = "FILEBASE=QUILLANT&MENU=HELP";
  // The body has 27 bytes, so the announced length is 65563, and 65563 modulo 65536 is 27 again.
  Environment environment = {{"REQUEST_METHOD", "post"},
                             {"CONTENT_TYPE", "Application/X-WWW-Form-URLEncoded"},
                             {"CONTENT_LENGTH", std::to_string(65536 + body.size())}};
  EXPECT_EQ(page(folder.run(Program::FRONT, environment, body)),
            expected_help_page(front_identity(), false));
}

TEST_F(ProgramRoutes, OverlongProgramPathTouchesNothing) {
  // Folder names are added until the path has at least 140 characters; several short names are
  // used because file systems limit the length of a single one.
  std::string nested = folder.path();
  while (nested.size() < 140) nested += "/deeper-folder-name";
  std::filesystem::create_directories(nested);
  const std::string program = nested + "/quillant.exe";
  std::filesystem::copy_file(folder.program_path(Program::FRONT), program);
  const ProgramResult result =
      run_program(program, nested, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}});
  EXPECT_EQ(page(result), expected_error_page(front_identity(), "Program Path Too Long"));
  // The copied program is the one entry expected, so a data file or an error file beside it would
  // raise the count.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(nested)) ++entries;
  EXPECT_EQ(entries, 1u) << "only the program itself";
}

// A server that closes its end before it reads the page (its client went
// away) leaves the program a broken pipe; the exit status is still 0.
TEST_F(ProgramRoutes, PageIntoAClosedPipeStillExitsWithZero) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  // Closed before the fork, so neither process holds a reading end and the first write to the pipe
  // already fails.
  close(output[0]);
  std::string program = folder.program_path(Program::FRONT);
  const std::string where = folder.path();
  // execve takes pointers to writable characters, hence arrays and not literals. Everything is
  // built before the fork, so the child makes only system calls.
  char method[] = "REQUEST_METHOD=GET";
  char query[] = "QUERY_STRING=";
  char* environment[] = {method, query, nullptr};
  char* arguments[] = {program.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    // An ignored signal stays ignored across execve, so the default has to be set here and not
    // left to what the test process inherited.
    signal(SIGPIPE, SIG_DFL);  // as servers hand it to their programs
    dup2(output[1], 1);
    close(output[1]);
    // Input from /dev/null ends at once, so the program cannot wait on the terminal of the test
    // run.
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    // _exit leaves without flushing the buffers copied from the parent or running its exit
    // handlers. The 127 tells a failed start from the expected 0.
    if (chdir(where.c_str()) != 0) _exit(127);
    execve(arguments[0], arguments, environment);
    _exit(127);
  }
  close(output[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // WEXITSTATUS has a meaning only after a normal exit, so a death by signal is turned into -1,
  // which never equals 0.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(folder.read("quillant.DBF").size(), VISITOR_EMPTY_SIZE + VISITOR_RECORD_LENGTH)
      << "the visit is stored all the same";
}

}  // namespace
