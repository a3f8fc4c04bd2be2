/*
 * Runs programs as child processes in a temporary folder and collects what they print, their
 * errors and exit status. A ProgramFolder copies the three programs into its folder and deletes it
 * at the end. Its get and post build the CGI variables and call run, which goes through
 * run_program to start_process, where the pipes, fork and exec happen. run_program then feeds the
 * body and drains the page under one deadline. When root asks for an unprivileged run, the child
 * changes user between fork and exec.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>

namespace {

// Sets the mode outright, so others get no access here; the constructor adds it for unprivileged
// runs.
void copy_executable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all |
                                       std::filesystem::perms::group_read |
                                       std::filesystem::perms::group_exec);
}

constexpr const char* UNPRIVILEGED_USER = "nobody";

// uid and gid mean something only when drop is true.
struct UserIds {
  bool drop;  // false: run as the tests' own user
  uid_t uid;
  gid_t gid;
};

UserIds unprivileged_ids() {
  // Only root can change to another user, so any other user keeps its own ids.
  if (geteuid() != 0) return {false, 0, 0};
  const passwd* user = getpwnam(UNPRIVILEGED_USER);
  if (user == nullptr) return {false, 0, 0};
  return {true, user->pw_uid, user->pw_gid};
}

// In the forked child, before exec; false when the system refuses.
bool become(const UserIds& ids) {
  if (!ids.drop) return true;
  // The order matters: after setuid the process is no longer root and could not change its groups.
  return setgroups(0, nullptr) == 0 && setgid(ids.gid) == 0 && setuid(ids.uid) == 0;
}

}  // namespace

std::string unprivileged_runs_unavailable() {
  if (geteuid() != 0) return {};
  const UserIds ids = unprivileged_ids();
  if (!ids.drop) return std::string("running as root and there is no user ") + UNPRIVILEGED_USER;
  // The change of user is tried in a child because it could not be undone in the tests' own
  // process. _exit keeps the child from running the parent's exit handlers or flushing its copied
  // buffers.
  const pid_t child = fork();
  if (child == 0) _exit(become(ids) && geteuid() == ids.uid ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::string("running as root and unable to become ") + UNPRIVILEGED_USER;
  }
  return {};
}

const ProgramLauncher& native_launcher() {
  // Built on the first call and kept until the program ends, so the reference stays valid. The
  // command is empty, which makes the program itself argument 0.
  static const ProgramLauncher native = {QUILLANT_PROGRAM, DUNMERE_PROGRAM, PIXEL_PROGRAM, {}, {}};
  return native;
}

ProgramFolder::ProgramFolder() : ProgramFolder(native_launcher()) {}

ProgramFolder::ProgramFolder(const ProgramLauncher& launcher) : launcher_(launcher) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillant-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and it opens the folder
  // to its owner alone.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  folder_ = made;
  using std::filesystem::perms;
  // Others may list and enter the folder and run the programs, but not create files there.
  const perms everyone = perms::others_read | perms::others_exec;
  if (launcher_.unprivileged) {
    std::filesystem::permissions(folder_, everyone, std::filesystem::perm_options::add);
  }
  // Pairs each source path with its program; pointers avoid copying the strings. Each copy takes
  // the fixed name from program_path, whatever its source was called.
  for (const auto& [executable, program] : {std::pair{&launcher_.front_executable, Program::FRONT},
                                             std::pair{&launcher_.viewer_executable, Program::VIEWER},
                                             std::pair{&launcher_.pixel_executable, Program::PIXEL}}) {
    copy_executable(*executable, program_path(program));
    if (launcher_.unprivileged) {
      std::filesystem::permissions(program_path(program), everyone,
                                   std::filesystem::perm_options::add);
    }
  }
}

ProgramFolder::~ProgramFolder() {
  // With an error_code a failed removal is ignored instead of thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  std::filesystem::remove_all(folder_ + ".spool", ignored);  // the default spool beside it
}

std::string ProgramFolder::file_path(std::string_view name) const {
  return folder_ + "/" + std::string(name);
}

std::string ProgramFolder::program_path(Program program) const {
  switch (program) {
    case Program::FRONT: return file_path("quillant.exe");
    case Program::VIEWER: return file_path("dunmere.exe");
    case Program::PIXEL: break;
  }
  return file_path("quillant-pixel.exe");
}

namespace {

// The commands' own tests run them as a site that opened them; the tests of the
// owner's login name the setting, or leave it out through run_program().
void open_commands_unless_named(Environment& environment) {
  // Looks at the name only, so a value the caller gave stays, even an empty one.
  for (const auto& entry : environment) {
    if (entry.first == "QUILLANT_OPEN_COMMANDS") return;
  }
  environment.emplace_back("QUILLANT_OPEN_COMMANDS", "1");
}

}  // namespace

ProgramResult ProgramFolder::run(Program program, const Environment& environment,
                                 std::string_view body, int timeout_ms) const {
  Environment opened = environment;
  open_commands_unless_named(opened);
  return run_program(launcher_, program_path(program), folder_, opened, body, timeout_ms);
}

ProgramResult run_program(const std::string& executable, const std::string& working_folder,
                          const Environment& environment, std::string_view body, int timeout_ms) {
  return run_program(native_launcher(), executable, working_folder, environment, body, timeout_ms);
}

StartedProcess start_process(const std::vector<std::string>& arguments,
                             const Environment& environment, const std::string& folder,
                             bool unprivileged, int error_output) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  // Pointers are taken only once entries is complete, because a growing vector moves its strings.
  // The null pointer ends the list for execve.
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Looked up before the fork: getpwnam is not safe in the child of a process with several
  // threads.
  const UserIds ids = unprivileged ? unprivileged_ids() : UserIds{false, 0, 0};

  // Close-on-exec from the start: children that other threads start must not hold these.
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    // Comes before chdir, so access to the folder is judged as the new user. Status 126 means the
    // change of user failed, 127 that chdir or execve did.
    if (!become(ids)) _exit(126);
    // The copies made by dup2 are not close-on-exec, so they survive execve while the pipe ends do
    // not.
    dup2(input[0], 0);
    dup2(output[1], 1);
    if (error_output >= 0) dup2(error_output, 2);
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(input[0]);
  // While the parent held this write end, reading the output would never reach its end.
  close(output[1]);
  // Holds for the whole test process: writing to a child that has gone then fails with EPIPE
  // instead of killing the tests.
  signal(SIGPIPE, SIG_IGN);
  // The caller now owns both descriptors and must wait for the child.
  return {child, input[1], output[0]};
}

ProgramResult run_program(const ProgramLauncher& launcher, const std::string& executable,
                          const std::string& working_folder, const Environment& environment,
                          std::string_view body, int timeout_ms) {
  Environment full_environment = environment;
  full_environment.insert(full_environment.end(), launcher.environment.begin(),
                          launcher.environment.end());
  // The launcher's command comes first, then the program's path as its argument; with no command
  // the path is argument 0.
  std::vector<std::string> arguments = launcher.command;
  arguments.push_back(executable);
  // A file, not a third pipe: it cannot fill and stall the child, and it can be read after the
  // exit.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) std::abort();
  const StartedProcess process = start_process(arguments, full_environment, working_folder,
                                               launcher.unprivileged, fileno(errors));
  const pid_t child = process.pid;
  // Laid out like the pipes, with -1 for the ends start_process has closed.
  int input[2] = {-1, process.input};
  int output[2] = {process.output, -1};
  // The body goes in while the page comes out, so neither pipe can fill and stall.
  fcntl(input[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  // Without a body the input closes at once, so the child reads end of file.
  if (body.empty()) {
    close(input[1]);
    input[1] = -1;
  }
  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool output_open = true;
  // Runs until the output ends, an error or the deadline. A killed child ends by a signal, so its
  // exit_status stays -1.
  while (output_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    pollfd fds[2] = {{output[0], POLLIN, 0}, {input[1], POLLOUT, 0}};
    // The input stands last so that a count of 1 leaves it out once closed.
    const int ready = poll(fds, input[1] >= 0 ? 2 : 1, static_cast<int>(left));
    // An interrupted poll leaves revents at zero, so both branches are skipped and the time left
    // is worked out again.
    if (ready < 0 && errno != EINTR) break;
    // Any event counts, not just POLLIN: a hang-up must lead to the read that returns 0 and ends
    // the loop.
    if (fds[0].revents != 0) {
      char chunk[65536];
      const ssize_t got = read(output[0], chunk, sizeof chunk);
      if (got > 0) {
        result.output.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        output_open = false;
      }
    }
    if (input[1] >= 0 && fds[1].revents != 0) {
      // A write may take only part: if 65536 of 100000 bytes go in, sent makes the next one start
      // at the remaining 34464.
      const ssize_t put = write(input[1], body.data() + sent, body.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      // The child stopped reading; the rest of the body is dropped, and its output is still
      // collected.
      if (put < 0 && errno != EAGAIN && errno != EINTR) sent = body.size();
      if (sent == body.size()) {
        close(input[1]);
        input[1] = -1;
      }
    }
  }
  // Still open when the loop ended before the whole body went in.
  if (input[1] >= 0) close(input[1]);
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child wrote through the same open file and moved the shared offset, so reading must go
  // back to the start.
  std::rewind(errors);
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, errors)) > 0;) {
    result.errors.append(chunk, got);
  }
  std::fclose(errors);
  return result;
}


ProgramResult ProgramFolder::get(Program program, std::string_view query,
                                 const Environment& extra) const {
  Environment environment = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", std::string(query)}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return run(program, environment);
}

// The body is sent as given, so values must already be encoded, as form_encode does.
// CONTENT_LENGTH is its size in bytes.
ProgramResult ProgramFolder::post(Program program, std::string_view body,
                                  const Environment& extra) const {
  Environment environment = {{"REQUEST_METHOD", "POST"},
                             {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                             {"CONTENT_LENGTH", std::to_string(body.size())}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  return run(program, environment, body);
}

bool ProgramFolder::exists(std::string_view name) const {
  return std::filesystem::exists(file_path(name));
}

// A missing file reads as empty; exists tells the two apart.
std::string ProgramFolder::read(std::string_view name) const {
  std::ifstream in(file_path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Replaces the whole content, byte for byte.
void ProgramFolder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file_path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ProgramFolder::remove(std::string_view name) const {
  std::error_code ignored;
  std::filesystem::remove(file_path(name), ignored);
}

std::string mask_clock(std::string page) {
  // Static, so the pattern is compiled once. Only the full foot text matches; a date elsewhere in
  // the page stays.
  static const std::regex FOOT_CLOCK(R"( - Date - \d{4}/\d{2}/\d{2} - Time - \d{2}:\d{2}:\d{2})");
  return std::regex_replace(page, FOOT_CLOCK, " - Date - YYYY/MM/DD - Time - HH:MM:SS");
}

std::string form_encode(std::string_view value) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      // High half first: byte E9 gives HEX[14] and HEX[9], so "%E9".
      encoded += HEX[c >> 4];
      encoded += HEX[c & 15];
    }
  }
  return encoded;
}
