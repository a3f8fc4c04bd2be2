/*
 * Edits a record over two requests: one loads it into the entry form, the other takes the form
 * back and rewrites it. The file is closed and no lock is held in between, so the number comes
 * back in RECORD and is checked against the count again. Of two forms sent for the same record,
 * the later one wins.
 */
#include <cstring>

#include "engine/clock/stamps.h"
#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/commands/entry_fields.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

bool choose_update_record(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  std::uint32_t record = 0;
  if (!read_record_number("RECORD", &record)) {
    set_status_message("Invalid Number");
    return false;
  }
  if (!open_records(slot)) return false;
  if (record == 0 || record > database.layout.count) {
    close_file(slot);
    set_status_message("Page Number Not Valid");
    return false;
  }
  if (read_record(slot, record) != FILE_OK) {
    close_file(slot);
    set_status_message(last_error_text);
    return false;
  }
  close_file(slot);
  database.current_record = record;
  set_status_message("Ready");
  write_entry_form(slot, true);
  return true;
}

namespace {

// The owner edits the seven fields; a wide record's PAGE, REFERRER and AGENT stay as
// stored. Read and rewritten under the record's lock, so no write between is undone.
[[nodiscard]] int rewrite_keeping_wide_fields(std::size_t slot, std::uint32_t record) {
  DatabaseSlot& database = database_slots[slot];
  // The form and the stamps fill every field of a record this narrow, so it needs no read first.
  if (database.field_count <= FIELD_COUNT) return write_record(slot, false, record);
  char edited[VALUE_AREA_SIZE];
  // The offset of the first field after the seven is also the byte length of the seven values
  // before it.
  const std::size_t seven = schema_entry(FIELD_COUNT).value_offset;
  std::memcpy(edited, database.value_area, seven);
  if (lock_record(slot, record) != FILE_OK) return FILE_FAILED;
  // This read replaces the whole value area, which is why the edited values were set aside. If it
  // fails, the lock must be released here, since the rewrite is not reached.
  if (read_current_record(slot) != FILE_OK) {
    (void)unlock_bytes(slot, 1);
    return FILE_FAILED;
  }
  // Only the first seven values are put back; the bytes behind them stay as just read under the
  // lock. The flag is set again because the read brought in the stored one.
  std::memcpy(database.value_area, edited, seven);
  database.deletion_flag = LIVE_FLAG;
  return rewrite_locked_record(slot, record);
}

}  // namespace

bool modify_record(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  std::uint32_t record = 0;
  if (!read_record_number("RECORD", &record) || record == 0) {
    set_status_message("Invalid Number");
    return false;
  }
  database.current_record = record;
  if (!read_entry_fields(slot)) return false;
  if (open_database(slot) != FILE_OK) {
    set_status_message(last_error_text);
    write_entry_form(slot, true);
    return true;
  }
  // Rewriting beyond the counted records would write past the end marker.
  if (record > database.layout.count) {
    close_file(slot);
    set_status_message("Page Number Not Valid");
    return false;
  }
  // The stamps must be in place before the rewrite sets the seven values aside. They replace the
  // stored date and time with those of the edit.
  make_stamps(database.fields[DATE_FIELD].value, database.fields[TIME_FIELD].value);
  database.deletion_flag = LIVE_FLAG;  // saving a deleted record makes it live again
  if (rewrite_keeping_wide_fields(slot, record) == FILE_OK) {
    set_status_message("Ready");
    write_read_page(slot);
  } else {
    set_status_message(last_error_text);
    write_entry_form(slot, true);
  }
  close_file(slot);
  return true;
}
