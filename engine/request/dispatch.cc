/*
 * Matches the FILEBASE, MENU and FUNCTION form fields against fixed keywords, ignoring case, and
 * runs the handler of the row that fits. The command route tries dispatch_menu first and
 * dispatch_function only after a false, so a known MENU wins over any FUNCTION sent with it. A
 * false from both leaves the error page to the caller. The checks for file changes stand in
 * dispatch_function alone.
 */
#include "engine/request/dispatch.h"

#include "engine/commands/commands.h"
#include "engine/form/form_fields.h"
#include "engine/pages/frame.h"
#include "engine/pages/pages.h"
#include "engine/request/owner_guard.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"

namespace {

// A routing field: read within 10, trailing blanks trimmed.
[[nodiscard]] bool read_routing_field(const char* name, char* value) {
  // Callers pass ROUTING_WIDTH + 1 bytes, and must not read value after a false. LOCATENEXT fills
  // the 10 characters exactly, so a longer keyword needs a wider field.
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
    // Nothing is closed here: finish_request closes a handle the slot still holds.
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

// Both tables share this row. Only dispatch_function reads changes_file, so setting it on a
// MENU_ROUTES row would guard nothing.
struct MenuEntry {
  const char* keyword;
  bool (*run)(std::size_t slot);
  bool changes_file = false;
};

constexpr MenuEntry MENU_ROUTES[] = {
    {"NEW", run_new_menu},       {"LIST", run_list_menu},     {"READ", run_read_menu},
    {"UPDATE", run_update_menu}, {"LOCATE", run_locate_menu}, {"DELETE", run_delete_menu},
    {"HELP", run_help_menu},     {"MENU", run_menu_menu},
};

// A new command that writes to the file must carry true, or a plain link could run it. NEW stands
// in both tables: MENU=NEW shows the entry form, FUNCTION=NEW runs new_record.
constexpr MenuEntry FUNCTION_COMMANDS[] = {
    {"NEW", new_record, true},   {"UPDATE", choose_update_record}, {"MODIFY", modify_record, true},
    {"LISTBACK", list_back},     {"LISTNEXT", list_next},          {"READGOTO", read_goto},
    {"LOCATENEXT", locate_next}, {"DELETE", toggle_deleted, true},
};

}  // namespace

bool check_filebase() {
  char value[ROUTING_WIDTH + 1];
  if (!read_routing_field("FILEBASE", value)) return false;
  // data() is passed without its length, so the profile's filebase must end in a NUL.
  return equals_ignoring_case(value, active_profile->programs[OWN_PROGRAM_ROW].filebase.data());
}

bool dispatch_menu(std::size_t slot) {
  set_status_message("Ready");
  char value[ROUTING_WIDTH + 1];
  if (!read_routing_field("MENU", value)) return false;
  for (const MenuEntry& entry : MENU_ROUTES) {
    if (equals_ignoring_case(value, entry.keyword)) {
      (void)entry.run(slot);
      // True whatever the handler returned, since an error page is an answer too.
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
    if (!equals_ignoring_case(value, entry.keyword)) continue;
    // Nothing of another site may ride on the owner's cached credentials: not a
    // link or an image (a GET, whatever its origin), nor a form it posts.
    if (entry.changes_file && !request_is_post()) {
      write_post_only_page();
      return true;
    }
    // Tested after the method, so a GET from another site is answered 405, not 403.
    if (entry.changes_file && request_from_other_site()) {
      write_forbidden_page("Cross-Site Request Refused");
      return true;
    }
    return entry.run(slot);
  }
  return false;
}
