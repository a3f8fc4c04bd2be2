// Whole requests inside the fuzzing process. run_request goes through a
// platform table whose files are the real ones, in one scratch folder, whose
// environment, standard input and standard output belong to the run, whose
// pauses advance a virtual clock (a lock wait costs no real time) and whose
// date is fixed. Process-wide state is set back to its start before each run,
// and files a run leaves open are closed after it, so one input never sees
// another's leftovers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Profile;

struct ScratchRequest {
  bool viewer = false;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string body;
  std::size_t input_piece = 0;  // bytes a read of standard input delivers at most; 0: no limit
  const Profile* profile = nullptr;  // another program's profile; null: by `viewer`
};

// Where the scratch folder is: made on first use in $QUILLANT_FUZZ_SCRATCH, else
// in /dev/shm when there is one (the flushes cost nothing there), else in the
// temporary folder; removed at exit.
const std::string& scratch_folder();
std::string scratch_path(std::string_view name);
void clear_scratch_folder();
std::vector<std::string> scratch_entries();            // names, sorted
std::string read_scratch_file(std::string_view name);  // empty when missing
void write_scratch_file(std::string_view name, std::string_view bytes);

// Runs one request as quillant.exe or dunmere.exe in the scratch folder and
// returns what it wrote to standard output.
std::string run_scratch_request(const ScratchRequest& request);

// The front program's visitor file (quillant.DBF) holding three visits, the
// second deleted, made once through the engine itself.
const std::string& three_record_file();
// The same program's new, empty visitor file.
const std::string& empty_visitor_file();

// Ends the run with a message when a check fails, so the fuzzer keeps the input.
[[noreturn]] void fail_input(std::string_view what, std::string_view detail);
