/*
 * Turns a record number from the form into a list window or a single record to read, pulling
 * numbers outside the file back into range. Listing keeps the file open while its page is written,
 * whereas reading one record closes the file first and shows what the read left in the value
 * buffers.
 */
#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"

namespace {

// A window opened by the paging buttons is ten records: n to n + 9.
constexpr std::uint32_t PAGING_WINDOW_EXTRA = 9;

// On true set_list_window leaves the file open for the page, so it is closed here; on false there
// is nothing to close.
bool list_from(std::size_t slot, std::uint32_t first, std::uint32_t last) {
  if (!set_list_window(slot, first, last)) return false;
  write_list_page(slot);
  close_file(slot);
  return true;
}

}  // namespace

bool set_list_window(std::size_t slot, std::uint32_t first, std::uint32_t last) {
  DatabaseSlot& database = database_slots[slot];
  if (!open_records(slot)) return false;
  // With 25 records, 20 to 29 is cut to 20 to 25, while a first of 40 starts again at record 1.
  if (first == 0 || first > database.layout.count) {
    first = 1;
    last = LIST_SPAN;
  }
  list_window.first = first;
  if (last > database.layout.count) last = database.layout.count;
  list_window.last = last;
  return true;
}

bool set_read_position(std::size_t slot, std::uint32_t record) {
  DatabaseSlot& database = database_slots[slot];
  if (!open_records(slot)) return false;
  // Stepping off either end wraps round: with 12 records, 0 reads record 12 and 13 reads record 1.
  if (record == 0) {
    record = database.layout.count;
  } else if (record > database.layout.count) {
    record = 1;
  }
  if (read_record(slot, record) != FILE_OK) {
    close_file(slot);
    set_status_message(last_error_text);
    return false;
  }
  set_status_message(database.deletion_flag == DELETED_FLAG ? "Page Record Marked Deleted"
                                                            : "Ready");
  database.current_record = record;
  close_file(slot);
  return true;
}

bool list_back(std::size_t slot) {
  std::uint32_t record = 0;
  if (!read_record_number("RECORD", &record) || record == 0) {
    set_status_message("Invalid Number");
    return false;
  }
  if (record < LIST_SPAN) return list_from(slot, 1, LIST_SPAN);
  return list_from(slot, record, record + PAGING_WINDOW_EXTRA);
}

bool list_next(std::size_t slot) {
  std::uint32_t record = 0;
  if (!read_record_number("RECORD", &record)) {
    set_status_message("Invalid Number");
    write_error_page();
    return true;
  }
  if (record == 0) {
    set_status_message("Invalid Number");
    return false;
  }
  return list_from(slot, record, record + PAGING_WINDOW_EXTRA);
}

bool read_goto(std::size_t slot) {
  std::uint32_t record = 0;
  if (!read_record_number("RECORD", &record)) {
    set_status_message("Invalid Number");
    return false;
  }
  // Zero is let through here, unlike in the paging commands, because set_read_position takes it as
  // the last record.
  if (!set_read_position(slot, record)) return false;
  write_read_page(slot);
  return true;
}
