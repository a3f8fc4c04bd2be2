/*
 * Fills the value buffers from the entry form and appends them as a new record. The fields are
 * read before the database is opened, so an incomplete form never reaches the file. Without form
 * input the command only opens and closes the database and writes no page.
 */
#include <cstring>

#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/commands/entry_fields.h"
#include "engine/form/form_fields.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

std::uint16_t read_form_field(std::size_t slot, std::size_t field) {
  FieldSpec& spec = database_slots[slot].fields[field];
  return get_field_text(spec.name, spec.value, spec.width);
}

bool read_entry_fields(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  std::uint16_t results[MAX_FIELDS];
  // All fields are read before the first check, so one missing field does not keep the later ones
  // out of the buffers.
  for (std::size_t i = FIRST_ENTRY_FIELD; i < FIELD_COUNT; ++i) {
    results[i] = read_form_field(slot, i);
  }
  for (std::size_t i = FIRST_ENTRY_FIELD; i < FIELD_COUNT; ++i) {
    if (results[i] == FIELD_ABSENT) {
      set_status_message("Form Invalid");
      return false;
    }
    // The copy takes nine bytes with its terminator, so every entry field's buffer must hold at
    // least that.
    if (results[i] == FIELD_EMPTY) std::strcpy(database.fields[i].value, "No Entry");
  }
  return true;
}

bool new_record(std::size_t slot) {
  if (!no_form_input && !read_entry_fields(slot)) return false;
  if (open_database(slot) != FILE_OK) {
    set_status_message(last_error_text);
    if (no_form_input) return false;
    // Sending the form again retries the add.
    write_entry_form(slot, false);
    return true;
  }
  if (!no_form_input) {
    if (append_stamped_record(slot)) {
      write_read_page(slot);
    } else {
      write_entry_form(slot, false);
    }
  }
  close_file(slot);
  return true;
}
