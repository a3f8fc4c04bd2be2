// An append: under the header lock the count is mended, waiting visits go in
// first, and the record goes after the count; a full file moves aside first.
#include <cstring>

#include "engine/storage/database.h"
#include "engine/storage/spool.h"
#include "engine/storage/storage_internal.h"

namespace {

[[nodiscard]] int append_record(std::size_t slot, bool may_rotate);

// The file is full: it moves aside (unless another request moved it first), and
// the record becomes the first of the new file.
[[nodiscard]] int rotate_and_append(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  char archive[PATH_SIZE];
  const RotateResult rotated =
      rotate_visitor_file(database.handle, database.path, archive, sizeof archive);
  if (rotated != RotateResult::ROTATED && rotated != RotateResult::ALREADY_MOVED) {
    rotation_failed = true;
    log_error(slot, SEEK_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  if (rotated == RotateResult::ROTATED) log_notice(slot, FILE_ROTATED_MESSAGE);
  close_file(slot);  // lets go of the full file and its header lock
  if (open_new_database(slot) != FILE_OK) {
    rotation_failed = true;
    return FILE_FAILED;
  }
  return append_record(slot, false);
}

[[nodiscard]] int append_record(std::size_t slot, bool may_rotate) {
  DatabaseSlot& database = database_slots[slot];
  if (lock_header(slot) != FILE_OK) return FILE_FAILED;
  // The count as it stands under the lock: another request may have appended
  // since this one opened the file.
  if (read_header(slot) != FILE_OK) return FILE_FAILED;
  if (mend_before_append(slot) != FILE_OK) return FILE_FAILED;
  // Visits that could not be stored earlier go first, each once; what fails stays spooled.
  (void)drain_spool_locked(slot, SpoolBound::ONE_VISIT);
  append_left_unsure = false;  // a drain's failure says nothing of this record
  const std::uint32_t record = database.layout.count + 1;
  if (may_rotate && beyond_seek_limit(slot, record)) return rotate_and_append(slot);
  unsigned char old_header[HEADER_SIZE];
  std::memcpy(old_header, database.layout.header, HEADER_SIZE);
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  const std::uint64_t record_start = database.position;
  if (lock_bytes(slot, 1) != FILE_OK) return FILE_FAILED;
  if (write_record_image(slot, true) != FILE_OK) {
    undo_append(slot, old_header, record_start);
    return FILE_FAILED;
  }
  database.layout.count = record;
  if (write_header(slot) != FILE_OK) {
    database.layout.count = record - 1;
    undo_append(slot, old_header, record_start);
    return FILE_FAILED;
  }
  if (unlock_header(slot) != FILE_OK) return FILE_FAILED;
  // Out of the way of every other visitor, who may take the lock meanwhile.
  let_go_of_drained_claims();
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  return unlock_bytes(slot, 1);
}

}  // namespace

int write_record(std::size_t slot, bool append, std::uint32_t record) {
  // An append numbers its record from the count it finds under the header lock.
  if (append) return append_record(slot, true);
  if (check_record_room(slot) != FILE_OK || check_rewrite_reach(slot, record) != FILE_OK) {
    return FILE_FAILED;
  }
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  if (lock_bytes(slot, 1) != FILE_OK) return FILE_FAILED;
  return write_and_unlock(slot, record);
}
