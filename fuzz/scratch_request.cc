/*
 * Runs whole engine requests in-process: run_scratch_request points the global platform table at
 * SCRATCH_OPS, calls run_request, then puts the previous table back. The hooks in that table get
 * no context argument, so the request, the read position, the collected page, the open handles and
 * the virtual clock are file-level variables, and runs must not nest or overlap. File calls still
 * reach NATIVE_PLATFORM, but opens and closes are noted on the way. The two stock visitor files
 * are made by the same route on first use and empty the folder, so fetch them before writing a
 * file of your own.
 */
#include "fuzz/scratch_request.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "engine/form/cgi_input.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/request/lifecycle.h"
#include "engine/state/request_state.h"
#include "platform/platform.h"
#include "profiles/profile.h"

namespace {

constexpr ClockReading FIXED_CLOCK = {1, 3, 3, 1997, 8, 5, 3};

// Borrowed from the caller and set only while run_request is active; the environment and input
// hooks dereference it unchecked.
const ScratchRequest* current = nullptr;
// Never exceeds the body's size, which keeps the subtraction in scratch_read_input from wrapping.
std::size_t body_taken = 0;
std::string output;
std::vector<FileHandle> open_handles;
std::uint64_t virtual_now = 0;

// A closed handle left in the list would be closed again at the end of the run, when its value may
// already belong to another file.
void forget_handle(FileHandle handle) {
  const auto at = std::find(open_handles.begin(), open_handles.end(), handle);
  if (at != open_handles.end()) open_handles.erase(at);
}

int scratch_open_existing(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                          FileHandle* handle) {
  const int result = NATIVE_PLATFORM.open_existing(path, mode, attributes, handle);
  if (result == FILE_OK) open_handles.push_back(*handle);
  return result;
}

int scratch_create_new(const char* path, OpenMode mode, const SecurityAttributes* attributes,
                       FileHandle* handle, bool* found_existing) {
  const int result = NATIVE_PLATFORM.create_new(path, mode, attributes, handle, found_existing);
  if (result == FILE_OK) open_handles.push_back(*handle);
  return result;
}

// A handle whose close failed stays listed, so the end of the run tries it once more.
int scratch_close_file(FileHandle handle) {
  const int result = NATIVE_PLATFORM.close_file(handle);
  if (result == FILE_OK) forget_handle(handle);
  return result;
}

ClockReading scratch_read_clock() { return FIXED_CLOCK; }
std::uint64_t scratch_monotonic_ms() { return virtual_now; }
// Only pauses move the clock: a wait loop that watches the time must pause in each round to reach
// its deadline.
void scratch_pause_ms(unsigned milliseconds) { virtual_now += milliseconds; }
// Pauses shorter than the clock's millisecond still add up to whole ones.
std::uint64_t pending_us = 0;
// With 600 pending, a pause of 700 makes 1300: the clock gains 1 ms and 300 stay for the next
// call.
void scratch_pause_us(unsigned microseconds) {
  pending_us += microseconds;
  virtual_now += pending_us / 1000;
  pending_us %= 1000;
}

// The first of two equal names answers, and a variable set to nothing gives an empty string, not
// null. The pointer leads into the request's own strings, so it lasts as long as they do.
const char* scratch_get_environment(const char* name) {
  for (const auto& [variable, value] : current->environment) {
    if (variable == name) return value.c_str();
  }
  // The commands are reached as on a site that opened them, unless a request says otherwise.
  if (std::string_view(name) == "QUILLANT_OPEN_COMMANDS") return "1";
  return nullptr;
}

// A body of 10 bytes with pieces of 7 arrives as 7, then 3, then 0 for the end, whatever
// CONTENT_LENGTH claims.
std::size_t scratch_read_input(void* bytes, std::size_t size) {
  std::size_t take = std::min(size, current->body.size() - body_taken);
  if (current->input_piece != 0) take = std::min(take, current->input_piece);
  std::copy_n(current->body.data() + body_taken, take, static_cast<char*>(bytes));
  body_taken += take;
  return take;
}

void scratch_write_output(const void* bytes, std::size_t size) {
  output.append(static_cast<const char*>(bytes), size);
}

PlatformOps make_scratch_ops() {
  // Starting from a copy keeps the native function for each entry not replaced below.
  PlatformOps ops = NATIVE_PLATFORM;
  ops.open_existing = scratch_open_existing;
  ops.create_new = scratch_create_new;
  ops.close_file = scratch_close_file;
  ops.read_clock = scratch_read_clock;
  ops.monotonic_ms = scratch_monotonic_ms;
  ops.pause_ms = scratch_pause_ms;
  ops.pause_us = scratch_pause_us;
  ops.get_environment = scratch_get_environment;
  ops.read_input = scratch_read_input;
  ops.write_output = scratch_write_output;
  return ops;
}

const PlatformOps SCRATCH_OPS = make_scratch_ops();

std::filesystem::path scratch_base() {
  if (const char* chosen = std::getenv("QUILLANT_FUZZ_SCRATCH")) return chosen;
  std::error_code error;
  const std::filesystem::path shared_memory = "/dev/shm";
  if (std::filesystem::is_directory(shared_memory, error)) return shared_memory;
  return std::filesystem::temp_directory_path();
}

std::string make_folder() {
  std::error_code error;
  const std::filesystem::path base = scratch_base();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "quillant-fuzz-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path folder = base / name;
    // False also when the name is already there, so a folder of another process is not shared: the
    // next attempt draws a new name.
    if (std::filesystem::create_directory(folder, error)) return folder.string();
  }
  fail_input("scratch folder", base.string());
}

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_folder(), ignored);
}

ScratchRequest visit_request(const char* host) {
  return {false,
          {{"REQUEST_METHOD", "GET"},
           {"REMOTE_HOST", host},
           {"REMOTE_ADDR", "192.0.2.1"},
           {"HTTP_USER_AGENT", "Agent"}},
          "",
          0};
}

}  // namespace

const std::string& scratch_folder() {
  // The order matters at exit: the string is complete before remove_folder is registered, so the
  // handler runs before the string is destroyed and can still read the path.
  static const std::string folder = make_folder();
  static const bool removed_at_exit = std::atexit(remove_folder) == 0;
  (void)removed_at_exit;
  return folder;
}

std::string scratch_path(std::string_view name) {
  return scratch_folder() + "/" + std::string(name);
}

void clear_scratch_folder() {
  for (const auto& entry : std::filesystem::directory_iterator(scratch_folder())) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

std::vector<std::string> scratch_entries() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the same leftovers give the same first
  // complaint.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_scratch_file(std::string_view name) {
  std::ifstream in(scratch_path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_scratch_file(std::string_view name, std::string_view bytes) {
  std::ofstream out(scratch_path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string run_scratch_request(const ScratchRequest& request) {
  std::string program = scratch_path(request.viewer ? "dunmere.exe" : "quillant.exe");
  char* argv[] = {program.data(), nullptr};
  reset_request();
  current = &request;
  body_taken = 0;
  output.clear();
  virtual_now = 0;
  const PlatformOps* previous = platform;
  // From here the engine's platform calls land in the hooks above, so the request and the counters
  // must be set before this.
  platform = &SCRATCH_OPS;
  // An explicit profile outranks the viewer flag, but the program name in argv still follows the
  // flag.
  const Profile& profile =
      request.profile != nullptr ? *request.profile : request.viewer ? VIEWER_PROFILE : FRONT_PROFILE;
  const int status = run_request(profile, 1, argv);
  platform = previous;
  current = nullptr;
  // A real process would end here and the system would close its files.
  for (FileHandle handle : open_handles) (void)NATIVE_PLATFORM.close_file(handle);
  open_handles.clear();
  // Checked last, once the table is restored and the handles are closed.
  if (status != 0) fail_input("exit status", std::to_string(status));
  return output;
}

// The bytes are kept in memory for the whole process, so later calls run no request and leave the
// folder alone.
const std::string& three_record_file() {
  static const std::string bytes = [] {
    clear_scratch_folder();
    (void)run_scratch_request(visit_request("first.example"));
    (void)run_scratch_request(visit_request("second.example"));
    (void)run_scratch_request(visit_request("third.example"));
    const std::string body = "FILEBASE=QUILLANT&FUNCTION=DELETE&PAGE=2";
    const ScratchRequest remove = {false,
                                   {{"REQUEST_METHOD", "POST"},
                                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                    {"CONTENT_LENGTH", std::to_string(body.size())}},
                                   body,
                                   0};
    (void)run_scratch_request(remove);
    std::string file = read_scratch_file("quillant.DBF");
    clear_scratch_folder();
    return file;
  }();
  return bytes;
}

const std::string& empty_visitor_file() {
  static const std::string bytes = [] {
    clear_scratch_folder();
    (void)run_scratch_request({false, {}, "", 0});  // no method: only makes the file
    std::string file = read_scratch_file("quillant.DBF");
    clear_scratch_folder();
    return file;
  }();
  return bytes;
}

// The views need not end in a zero byte, hence the explicit lengths; a zero byte inside the detail
// cuts the message there. The abort skips exit handlers, so the scratch folder stays behind with
// its files.
void fail_input(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n*** %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}
