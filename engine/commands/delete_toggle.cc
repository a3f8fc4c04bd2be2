/*
 * Flips one stored record between live and deleted by rewriting its flag, so deleting can be
 * undone by sending the same number again. A number that cannot be used is answered on the delete
 * page, a failed open, lock or read is left to the caller's error page.
 */
#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"

bool toggle_deleted(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  std::uint32_t record = 0;
  if (!read_record_number("PAGE", &record) || record == 0) {
    set_status_message("Page Number Not Valid");
    write_delete_page();
    return true;
  }
  if (!open_records(slot)) return false;
  // The count is compared only once the file is open. With 20 records, 20 passes and 21 is
  // refused, as is a negative entry.
  if (record > database.layout.count) {
    set_status_message("Page Number Not Valid");
    write_delete_page();
    close_file(slot);
    return true;
  }
  // Held from the read to the rewrite: an update written meanwhile would be undone.
  if (lock_record(slot, record) != FILE_OK || read_record(slot, record) != FILE_OK) {
    set_status_message(last_error_text);
    close_file(slot);
    return false;
  }
  if (database.deletion_flag == DELETED_FLAG) {
    database.deletion_flag = LIVE_FLAG;
    set_status_message("Page Record Marked UnDeleted");
  } else {
    database.deletion_flag = DELETED_FLAG;
    set_status_message("Page Record Marked Deleted");
  }
  // The error page is written here, so the result is true; false would make the caller answer a
  // second time.
  if (rewrite_locked_record(slot, record) != FILE_OK) {
    set_status_message(last_error_text);
    write_error_page();
    close_file(slot);
    return true;
  }
  close_file(slot);
  write_delete_page();
  return true;
}
