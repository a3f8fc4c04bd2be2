// Runs a built program as a web server does: a copy named quillant.exe,
// dunmere.exe or quillant-pixel.exe in a fresh folder, argument 0 its full path, that folder as the
// current directory, only the given CGI variables, the body on standard input.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class Program { FRONT, VIEWER, PIXEL };

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProgramResult {
  int exit_status = -1;  // -1 when it did not exit normally
  bool timed_out = false;
  std::string output;
  std::string errors;  // what it wrote on standard error
};

// Which build's programs a folder holds and how they start: by default this
// build's, run directly. The wine tests give the Windows build's programs,
// started through wine (command comes before the program's path), with wine's
// own variables added to every run.
struct ProgramLauncher {
  std::string front_executable;
  std::string viewer_executable;
  std::string pixel_executable;
  std::vector<std::string> command;
  Environment environment;
  // Run as a user without privileges, so permission bits hold even when the
  // tests run as root (root ignores them): as `nobody` when the tests' user is
  // root, else as the tests' own user. The folder and programs are opened to it.
  bool unprivileged = false;
};
const ProgramLauncher& native_launcher();
// Empty when unprivileged runs work here; else why not, for a skip message.
std::string unprivileged_runs_unavailable();

// A process started beside the test: its standard input and output are pipes.
struct StartedProcess {
  int pid = -1;
  int input = -1;
  int output = -1;
};
// Starts arguments[0] with those arguments, only the given environment, folder
// as current directory; as an unprivileged user when asked and running as root;
// standard error onto error_output when one is given.
StartedProcess start_process(const std::vector<std::string>& arguments,
                             const Environment& environment, const std::string& folder,
                             bool unprivileged = false, int error_output = -1);

// Runs executable with argument 0 its path and working_folder as current directory.
ProgramResult run_program(const std::string& executable, const std::string& working_folder,
                          const Environment& environment, std::string_view body = {},
                          int timeout_ms = 20000);
ProgramResult run_program(const ProgramLauncher& launcher, const std::string& executable,
                          const std::string& working_folder, const Environment& environment,
                          std::string_view body = {}, int timeout_ms = 20000);

class ProgramFolder {
 public:
  ProgramFolder();  // a fresh temporary folder holding the three programs
  explicit ProgramFolder(const ProgramLauncher& launcher);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& path() const { return folder_; }
  std::string file_path(std::string_view name) const;
  std::string program_path(Program program) const;

  ProgramResult run(Program program, const Environment& environment, std::string_view body = {},
                    int timeout_ms = 20000) const;
  // A GET with the query string, or a URL-encoded POST of the body.
  ProgramResult get(Program program, std::string_view query, const Environment& extra = {}) const;
  ProgramResult post(Program program, std::string_view body, const Environment& extra = {}) const;

  bool exists(std::string_view name) const;
  std::string read(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;
  void remove(std::string_view name) const;

 private:
  std::string folder_;
  ProgramLauncher launcher_;
};

// The foot's date and time replaced by YYYY/MM/DD and HH:MM:SS.
std::string mask_clock(std::string page);
// URL-encodes a form value as a browser does (space as "+").
std::string form_encode(std::string_view value);
