/*
 * Reads a record number from the form, opens a slot that must hold records, and appends a stamped
 * record, each answering false on failure. Opening and appending also leave the reason as the
 * status message; a missing number leaves none.
 */
#include "engine/commands/command_support.h"

#include "engine/clock/stamps.h"
#include "engine/form/form_fields.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

bool read_record_number(const char* name, std::uint32_t* number) {
  char text[ROUTING_WIDTH + 1];
  if (get_field_number_text(name, text, ROUTING_WIDTH) != FIELD_FOUND) return false;
  *number = text_to_u32(text);
  return true;
}

bool open_records(std::size_t slot) {
  if (open_database(slot) != FILE_OK) {
    set_status_message(last_error_text);
    return false;
  }
  if (database_slots[slot].layout.count == 0) {
    // Closed here because false means nothing is left open; after true the caller has the slot to
    // close.
    close_file(slot);
    set_status_message("No Records - Database Empty");
    return false;
  }
  return true;
}

bool append_stamped_record(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  make_stamps(database.fields[DATE_FIELD].value, database.fields[TIME_FIELD].value);
  database.deletion_flag = LIVE_FLAG;
  // The append numbers the record from the count it finds under the header lock.
  if (write_record(slot, true, database.layout.count + 1) != FILE_OK) {
    set_status_message(last_error_text);
    return false;
  }
  database.current_record = database.layout.count;
  set_status_message("Ready");
  return true;
}
