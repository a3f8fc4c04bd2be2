#include "engine/request/lifecycle.h"

#include <cstring>

#include "engine/commands/commands.h"
#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/request/cgi_input.h"
#include "engine/request/form_fields.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"
#include "profiles/schema.h"

char status_message[STATUS_SIZE] = "Welcome to The Quillant";
bool no_form_input = false;
const Profile* active_profile = nullptr;

namespace {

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

[[nodiscard]] bool copy_piece(char* out, std::size_t size, const char* start, std::size_t length) {
  if (length >= size) return false;
  std::memcpy(out, start, length);
  out[length] = '\0';
  return true;
}

// Drive and separators as the system writes them (platform.h); the directory
// keeps its last separator; the extension starts at the last ".".
[[nodiscard]] bool split_path(const char* path, char* drive, std::size_t drive_size,
                              char* directory, std::size_t directory_size, char* base_name,
                              std::size_t base_name_size, char* extension,
                              std::size_t extension_size) {
  const std::size_t drive_end = drive_length(path);
  const char* name = path + drive_end;
  for (const char* at = name; *at != '\0'; ++at) {
    if (is_path_separator(*at)) name = at + 1;
  }
  const char* dot = std::strrchr(name, '.');
  const char* name_end = dot ? dot : name + std::strlen(name);
  return copy_piece(drive, drive_size, path, drive_end) &&
         copy_piece(directory, directory_size, path + drive_end,
                    static_cast<std::size_t>(name - (path + drive_end))) &&
         copy_piece(base_name, base_name_size, name, static_cast<std::size_t>(name_end - name)) &&
         copy_piece(extension, extension_size, name_end, std::strlen(name_end));
}

[[nodiscard]] bool locate_program(const char* argument0) {
  ProgramLocation& program = program_location;
  if (!copy_piece(program.path, PROGRAM_PATH_SIZE, argument0, std::strlen(argument0))) {
    return false;
  }
  if (!split_path(program.path, program.drive, PROGRAM_DRIVE_SIZE, program.directory,
                  PROGRAM_DIRECTORY_SIZE, program.base_name, PROGRAM_BASE_NAME_SIZE,
                  program.extension, PROGRAM_EXTENSION_SIZE)) {
    return false;
  }
  for (DatabaseSlot& slot : database_slots) {
    char unused_extension[PROGRAM_EXTENSION_SIZE];
    if (!split_path(program.path, slot.drive, DRIVE_SIZE, slot.directory, DIRECTORY_SIZE,
                    slot.base_name, BASE_NAME_SIZE, unused_extension, PROGRAM_EXTENSION_SIZE)) {
      return false;
    }
  }
  set_log_location(program.drive, program.directory, program.base_name);
  return true;
}

// A routing field: read within 10, trailing blanks trimmed.
[[nodiscard]] bool read_routing_field(const char* name, char* value) {
  if (get_field_text(name, value, ROUTING_WIDTH) != FIELD_FOUND) return false;
  trim_trailing_blanks(value);
  return true;
}

bool run_new_menu(std::size_t slot) {
  write_entry_form(slot, false);
  return true;
}

bool run_list_menu(std::size_t slot) {
  if (set_list_window(slot, 1, LIST_SPAN)) {
    write_list_page(slot);
    close_file(slot);
  } else {
    write_error_page();
  }
  return true;
}

bool run_read_menu(std::size_t slot) {
  if (set_read_position(slot, 1)) {
    write_read_page(slot);
  } else {
    write_error_page();
  }
  return true;
}

bool run_update_menu(std::size_t) {
  write_update_page();
  return true;
}

bool run_locate_menu(std::size_t slot) {
  write_locate_page(slot);
  return true;
}

bool run_delete_menu(std::size_t) {
  write_delete_page();
  return true;
}

bool run_help_menu(std::size_t) {
  write_help_page();
  return true;
}

bool run_menu_menu(std::size_t) {
  if (active_profile->has_command_menu) {
    write_command_menu_page();
  } else {
    write_main_menu_page();
  }
  return true;
}

struct MenuEntry {
  const char* keyword;
  bool (*run)(std::size_t slot);
};

constexpr MenuEntry MENU_ROUTES[] = {
    {"NEW", run_new_menu},       {"LIST", run_list_menu},     {"READ", run_read_menu},
    {"UPDATE", run_update_menu}, {"LOCATE", run_locate_menu}, {"DELETE", run_delete_menu},
    {"HELP", run_help_menu},     {"MENU", run_menu_menu},
};

constexpr MenuEntry FUNCTION_COMMANDS[] = {
    {"NEW", new_record},        {"UPDATE", choose_update_record}, {"MODIFY", modify_record},
    {"LISTBACK", list_back},    {"LISTNEXT", list_next},          {"READGOTO", read_goto},
    {"LOCATENEXT", locate_next}, {"DELETE", toggle_deleted},
};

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
  if (active_profile->logs_visits) (void)log_visit(VISITOR_SLOT);
  write_main_menu_page();
}

void run_command_route() {
  set_status_message("Ready");
  if (dispatch_menu(VISITOR_SLOT)) return;
  if (dispatch_function(VISITOR_SLOT)) return;
  write_error_page();
}

}  // namespace

void set_status_message(const char* text) {
  std::strncpy(status_message, text, STATUS_SIZE - 1);
  status_message[STATUS_SIZE - 1] = '\0';
}

bool check_filebase() {
  char value[ROUTING_WIDTH + 1];
  if (!read_routing_field("FILEBASE", value)) return false;
  return equals_ignoring_case(value, active_profile->programs[OWN_PROGRAM_ROW].filebase.data());
}

bool dispatch_menu(std::size_t slot) {
  set_status_message("Ready");
  char value[ROUTING_WIDTH + 1];
  if (!read_routing_field("MENU", value)) return false;
  for (const MenuEntry& entry : MENU_ROUTES) {
    if (equals_ignoring_case(value, entry.keyword)) {
      (void)entry.run(slot);
      return true;
    }
  }
  return false;
}

bool dispatch_function(std::size_t slot) {
  char value[ROUTING_WIDTH + 1];
  if (!read_routing_field("FUNCTION", value)) {
    set_status_message("Invalid Response");
    return false;
  }
  for (const MenuEntry& entry : FUNCTION_COMMANDS) {
    if (equals_ignoring_case(value, entry.keyword)) return entry.run(slot);
  }
  return false;
}

int run_request(const Profile& profile, int argc, char** argv) {
  active_profile = &profile;
  reset_storage_state();
  file_security_attributes = {sizeof(SecurityAttributes), nullptr, true};
  if (!locate_program(argc > 0 && argv[0] != nullptr ? argv[0] : "")) {
    // Too long for its fields: answer without touching any file.
    set_status_message("Program Path Too Long");
    write_error_page();
  } else {
    setup_schema(VISITOR_SLOT);
    if (!read_cgi_input()) {
      run_failure_route();
    } else if (!check_filebase()) {
      run_visitor_route();
    } else {
      run_command_route();
    }
  }
  flush_output();
  release_request();
  return 0;
}
