/*
 * Carries one request from cleared state to flushed answer. run_request resets, locates the
 * program and its data folder, sets up the schema, reads the input and picks the failure, visitor
 * or command route, and finish_request then flushes and releases. The profile must be active
 * before locate_program, which takes the log name from it. Paths and database slots are
 * process-wide, so a drain between requests goes through the same reset, locate and finish steps.
 */
#include "engine/request/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "engine/commands/commands.h"
#include "engine/form/cgi_input.h"
#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/request/dispatch.h"
#include "engine/request/owner_guard.h"
#include "engine/request/request_internal.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "engine/storage/spool.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "profiles/profile.h"

namespace {

// Counts the closing NUL: an argument 0 of 255 characters fits, one of 256 is refused.
constexpr std::size_t PROGRAM_PATH_SIZE = 256;
constexpr std::size_t PROGRAM_DRIVE_SIZE = 4;
constexpr std::size_t PROGRAM_DIRECTORY_SIZE = 128;
constexpr std::size_t PROGRAM_BASE_NAME_SIZE = 68;
constexpr std::size_t PROGRAM_EXTENSION_SIZE = 8;

struct ProgramLocation {
  char path[PROGRAM_PATH_SIZE];
  char drive[PROGRAM_DRIVE_SIZE];
  char directory[PROGRAM_DIRECTORY_SIZE];
  char base_name[PROGRAM_BASE_NAME_SIZE];
  char extension[PROGRAM_EXTENSION_SIZE];
};
ProgramLocation program_location;

// The folder of the visitor file, its archives and the error logs.
struct DataFolder {
  char drive[DRIVE_SIZE];
  char directory[DIRECTORY_SIZE];
};
DataFolder data_folder;

// The folders are copied with memcpy by the slot's sizes, so unequal arrays would be overrun or
// cut short.
static_assert(PROGRAM_DRIVE_SIZE == DRIVE_SIZE && PROGRAM_DIRECTORY_SIZE == DIRECTORY_SIZE,
              "the program's folder must fit a slot's");

// Says in the server's error log why a request touched no file.
void report_data_folder(const char* setting, const char* problem) {
  // Room to spare: 67 of base name, 7 of extension, 200 of the setting and at most 63 of fixed
  // text and problem make 337 characters, against 416 bytes.
  char line[PROGRAM_PATH_SIZE + 160];
  const ProgramLocation& program = program_location;
  std::snprintf(line, sizeof line, "%s%s: QUILLANT_DATA \"%.200s\" %s; no file was touched",
                 program.base_name, program.extension, setting, problem);
  platform->write_diagnostic(line);
}

// QUILLANT_DATA, set and not empty, names the data folder in place of the
// program's own: an existing folder given by an absolute path, so that nothing
// lands where the server's current directory happens to be.
[[nodiscard]] LocateResult locate_data_folder() {
  const ProgramLocation& program = program_location;
  DataFolder& data = data_folder;
  // The program's own folder goes in first, so an unset or empty setting can return at once with a
  // usable default.
  std::memcpy(data.drive, program.drive, DRIVE_SIZE);
  std::memcpy(data.directory, program.directory, DIRECTORY_SIZE);
  const char* setting = platform->get_environment("QUILLANT_DATA");
  if (setting == nullptr || setting[0] == '\0') return LocateResult::LOCATED;
  if (!is_absolute_path(setting)) {
    report_data_folder(setting, "is not an absolute path");
    return LocateResult::DATA_FOLDER_UNUSABLE;
  }
  // The folder with its last separator, as split_path leaves a directory.
  char folder[PROGRAM_PATH_SIZE];
  // The composed path ends in a separator, which leaves base name and extension empty, so two
  // bytes each are enough.
  char unused_base_name[2], unused_extension[2];
  if (!compose_path(folder, sizeof folder, "", setting, "", "") ||
      !split_path(folder, {data.drive, DRIVE_SIZE, data.directory, DIRECTORY_SIZE,
                           unused_base_name, sizeof unused_base_name, unused_extension,
                           sizeof unused_extension})) {
    report_data_folder(setting, "is too long");
    return LocateResult::DATA_FOLDER_UNUSABLE;
  }
  FileHandle handle = INVALID_FILE;
  FileKind kind = FileKind::NONE;
  // The open only serves to learn the kind. A regular file that opens is closed again and then
  // refused below, and a kind still NONE is reported as a folder that does not exist.
  if (platform->open_regular(setting, false, &handle, &kind) == FILE_OK) {
    (void)platform->close_file(handle);
  }
  if (kind != FileKind::DIRECTORY) {
    report_data_folder(setting, kind == FileKind::NONE ? "does not exist" : "is not a folder");
    return LocateResult::DATA_FOLDER_UNUSABLE;
  }
  return LocateResult::LOCATED;
}

}  // namespace

// Fills program_location, every slot's path and the log location from argument 0, the data folder
// and the active profile. On any result but LOCATED the slots may be half filled or still name the
// program's folder, so the caller must open no file.
LocateResult locate_program(int argc, char** argv) {
  const char* argument0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  ProgramLocation& program = program_location;
  const std::size_t length = std::strlen(argument0);
  if (length >= PROGRAM_PATH_SIZE) return LocateResult::PATH_TOO_LONG;
  std::memcpy(program.path, argument0, length + 1);
  if (!split_path(program.path, {program.drive, PROGRAM_DRIVE_SIZE, program.directory,
                                 PROGRAM_DIRECTORY_SIZE, program.base_name, PROGRAM_BASE_NAME_SIZE,
                                 program.extension, PROGRAM_EXTENSION_SIZE})) {
    return LocateResult::PATH_TOO_LONG;
  }
  // Each slot takes its base name from the program's. The split is checked again because a slot's
  // base name has a size of its own, and the folder it writes is replaced below once the data
  // folder is known.
  for (DatabaseSlot& slot : database_slots) {
    char unused_extension[PROGRAM_EXTENSION_SIZE];
    if (!split_path(program.path,
                    {slot.drive, DRIVE_SIZE, slot.directory, DIRECTORY_SIZE, slot.base_name,
                     BASE_NAME_SIZE, unused_extension, PROGRAM_EXTENSION_SIZE})) {
      return LocateResult::PATH_TOO_LONG;
    }
  }
  const LocateResult data = locate_data_folder();
  if (data != LocateResult::LOCATED) return data;
  for (DatabaseSlot& slot : database_slots) {
    std::memcpy(slot.drive, data_folder.drive, DRIVE_SIZE);
    std::memcpy(slot.directory, data_folder.directory, DIRECTORY_SIZE);
  }
  // Zeroed and filled to one byte less than its size, because copy adds no NUL: a log name beyond
  // 67 characters is cut.
  char log_base[PROGRAM_BASE_NAME_SIZE] = {};
  (void)active_profile->log_base_name.copy(log_base, sizeof log_base - 1);
  set_log_location(data_folder.drive, data_folder.directory,
                   log_base[0] != '\0' ? log_base : program.base_name);
  return LocateResult::LOCATED;
}

namespace {

// Taken when the form input could not be read. The flag must be set before log_visit or new_record
// is called, since it is what keeps them from storing a record.
void run_failure_route() {
  no_form_input = true;
  // With the flag set these only make sure the visitor file exists.
  if (active_profile->logs_visits) {
    (void)log_visit(VISITOR_SLOT);
  } else {
    (void)new_record(VISITOR_SLOT);
  }
  write_help_page();
}

void run_visitor_route() {
  // The result is dropped: a visitor gets the main menu page even when the visit could not be
  // logged.
  if (active_profile->logs_visits) (void)log_visit(VISITOR_SLOT);
  write_main_menu_page();
}

void run_command_route() {
  // Stands before both dispatchers, so where the profile asks for a login, not even a menu page is
  // written without one.
  if (active_profile->commands_need_owner_login && !owner_login_present()) {
    write_forbidden_page("Owner Login Required");
    return;
  }
  set_status_message("Ready");
  if (dispatch_menu(VISITOR_SLOT)) return;
  if (dispatch_function(VISITOR_SLOT)) return;
  write_error_page();
}

}  // namespace

// Ends every request, whichever route it took, so handlers may return with a slot's file still
// open.
void finish_request() {
  flush_output();
  release_form_input();
  release_file_security();
  for (DatabaseSlot& slot : database_slots) {
    if (slot.handle != NO_FILE && slot.handle != INVALID_FILE) {
      (void)platform->close_file(slot.handle);
    }
    // In a process that serves further requests, a handle left here would be closed a second time,
    // when its number might belong to another file.
    slot.handle = NO_FILE;
  }
}

void reset_request() {
  reset_request_state();
  release_form_input();
  reset_output();
  reset_storage_state();
  // Clears the paths of the request before, which locate_program works out afresh.
  program_location = {};
  data_folder = {};
}

int run_request(const Profile& profile, int argc, char** argv) {
  reset_request();
  active_profile = &profile;
  const LocateResult located = locate_program(argc, argv);
  if (located != LocateResult::LOCATED) {
    // Answered without touching any file.
    set_status_message(located == LocateResult::PATH_TOO_LONG ? "Program Path Too Long"
                                                              : "Data Folder Not Usable");
    write_error_page();
  } else {
    setup_schema(VISITOR_SLOT);
    // The input must be read before check_filebase, which looks up a form field. A FILEBASE that
    // is absent or names another file is no error: it makes the request an ordinary visit.
    if (!read_cgi_input()) {
      run_failure_route();
    } else if (!check_filebase()) {
      run_visitor_route();
    } else {
      run_command_route();
    }
  }
  finish_request();
  // Failures are told in the page, never in the exit status.
  return 0;
}

void drain_spool_between_requests(const Profile& profile, int argc, char** argv) {
  // Tested before the reset, so a gap with nothing to drain costs only this call.
  if (!spool_needs_drain()) return;
  reset_request();
  active_profile = &profile;
  // The request before has finished, so profile, paths and schema are set up anew. If locating
  // fails the drain is skipped, but finish_request still runs.
  if (locate_program(argc, argv) == LocateResult::LOCATED) {
    setup_schema(VISITOR_SLOT);
    DrainTally tally;
    (void)drain_spool(VISITOR_SLOT, SpoolBound::ONE_VISIT, &tally);
  }
  finish_request();
}
