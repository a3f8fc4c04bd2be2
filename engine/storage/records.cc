// Records between the open file and the field value buffers, and the
// byte-range locks that writers take: one read or one write call per record.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/clock/calendar.h"
#include "engine/storage/database.h"
#include "engine/storage/record_walk.h"
#include "engine/storage/storage_internal.h"

namespace {

// Room for the flag, every field (the value area bounds their widths), an end
// marker and the zero that fit_value puts after the last field.
constexpr std::size_t RECORD_IMAGE_SIZE = 1 + VALUE_AREA_SIZE + sizeof END_OF_DATA + 1;

}  // namespace

// The record, and in an append the end marker after it, go out in one write
// and one flush, so no reader meets a record half written.
int write_record_image(std::size_t slot, bool with_end_marker) {
  DatabaseSlot& database = database_slots[slot];
  unsigned char image[RECORD_IMAGE_SIZE];
  std::size_t size = 0;
  if (build_record_image(slot, image, sizeof image, &size) != FILE_OK) {
    log_error(slot, WRITE_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  if (with_end_marker) {
    std::memcpy(image + size, END_OF_DATA, sizeof END_OF_DATA);
    size += sizeof END_OF_DATA;
  }
  if (platform->write_at(database.handle, database.position, image, size) != FILE_OK) {
    log_error(slot, WRITE_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  database.position += size;
  if (platform->flush_file(database.handle) != FILE_OK) {
    log_error(slot, FLUSH_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  return FILE_OK;
}

// A record shorter than the schema's would run over the one after it.
int check_record_room(std::size_t slot) {
  if (database_slots[slot].layout.record_length < schema_record_size(slot)) {
    log_error(slot, INCORRECT_FILE_MESSAGE);
    return FILE_FAILED;
  }
  return FILE_OK;
}

namespace {

// The well-formed whole records that follow the counted ones (an append killed
// before its header write, a count read stale on a shared file system), up to
// the first that is not: *mended is the layout that counts them in.
[[nodiscard]] int count_well_formed_after(std::size_t slot, VisitorLayout* mended) {
  const DatabaseSlot& database = database_slots[slot];
  VisitorLayout every = database.layout;
  every.count = UINT32_MAX;
  measure_records(&every);
  std::uint32_t well_formed = database.layout.count;
  // Room for a wide record, which read_records fills whole.
  unsigned char image[WIDE_RECORD_SIZE];
  while (well_formed < every.whole) {
    std::size_t got = 0;
    // The size just asked of the file holds this record: a short read is a stale
    // copy of the file (a client cache of a shared file system), never its end,
    // and an append from it would write over the records it missed.
    if (read_records(database.handle, every, well_formed + 1, 1, image, &got) != FILE_OK ||
        got < every.image_size) {
      log_error(slot, READ_ERROR_MESSAGE);
      return FILE_FAILED;
    }
    if (!record_well_formed(image)) break;
    ++well_formed;
  }
  *mended = database.layout;
  mended->count = well_formed;
  measure_records(mended);
  return FILE_OK;
}

// A count beyond the whole records stored (a file cut short, a count damaged
// upward) becomes their number, a partial record after them is cut away and the
// end marker follows them, so the append lands right after the last whole one.
// A count below them counts in the well-formed ones after it, so an append never
// writes over a whole record. The layout is the one just read under the header
// lock (a file cut inside its header was refused there).
// Whether the counted records beyond the size read in full and well formed: the
// size was then a stale one (a shared file system's attribute cache), and
// cutting the file to it would remove other hosts' records.
[[nodiscard]] bool counted_records_beyond_size(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  // Room for a wide record, which read_records fills whole.
  unsigned char image[WIDE_RECORD_SIZE];
  for (std::uint32_t record = database.layout.whole + 1; record <= database.layout.count;
       ++record) {
    std::size_t got = 0;
    if (read_records(database.handle, database.layout, record, 1, image, &got) != FILE_OK ||
        got < database.layout.image_size || !record_well_formed(image)) {
      return false;
    }
  }
  return true;
}

[[nodiscard]] int mend_record_count(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  if (database.layout.whole < database.layout.count && database.layout.matches_schema &&
      counted_records_beyond_size(slot)) {
    VisitorLayout counted = database.layout;
    counted.size = std::max(counted.size, database.layout.data_start +
                                              std::uint64_t{counted.count} * counted.record_length);
    measure_records(&counted);
    if (counted.whole == counted.count) database.layout = counted;
  }
  VisitorLayout mended = database.layout;
  if (mended.whole == mended.count) {
    if (count_well_formed_after(slot, &mended) != FILE_OK) return FILE_FAILED;
    if (mended.count == database.layout.count) return FILE_OK;
  } else {
    mended.count = mended.whole;
    measure_records(&mended);
  }
  if (platform->truncate_file(database.handle, mended.end) != FILE_OK) {
    log_error(slot, WRITE_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  database.position = mended.end;
  if (write_end_marker(slot) != FILE_OK) return FILE_FAILED;
  mended.size = mended.end + sizeof END_OF_DATA;
  database.layout = mended;
  if (write_header(slot) != FILE_OK) return FILE_FAILED;
  log_notice(slot, COUNT_MENDED_MESSAGE);
  return FILE_OK;
}

}  // namespace

// A rewrite stays inside the file: a record that the count allows but the file
// does not wholly hold would grow a sparse file or leave records of zero bytes.
int check_rewrite_reach(std::size_t slot, std::uint32_t record) {
  if (read_header(slot) != FILE_OK) return FILE_FAILED;
  if (record > database_slots[slot].layout.whole) {
    log_error(slot, SEEK_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  return FILE_OK;
}

// An append that failed after its write began: the old header, the counted
// records and the end marker, as before. Silent, so the request reports the
// failure that brought it here; where a step fails the record may be in the
// file after all, and append_left_unsure says so.
void undo_append(std::size_t slot, const unsigned char* old_header, std::uint64_t record_start) {
  const FileHandle handle = database_slots[slot].handle;
  const bool header = platform->write_at(handle, 0, old_header, HEADER_SIZE) == FILE_OK;
  const bool cut = platform->truncate_file(handle, record_start) == FILE_OK;
  const bool marker =
      platform->write_at(handle, record_start, END_OF_DATA, sizeof END_OF_DATA) == FILE_OK;
  append_left_unsure = !(header && cut && marker && platform->flush_file(handle) == FILE_OK);
}

// The record's lock is held: write it, then let go of the lock.
int write_and_unlock(std::size_t slot, std::uint32_t record) {
  if (write_current_record(slot) != FILE_OK) return FILE_FAILED;
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  return unlock_bytes(slot, 1);
}


void fit_value(const char* text, char* out, std::size_t width) {
  std::memset(out, ' ', width);
  std::size_t copied = 0;
  if (text != nullptr) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    while (*in == ' ') ++in;
    for (; *in != '\0' && copied < width; ++in) {
      if (*in >= 0x20 && *in <= 0x7B) out[copied++] = static_cast<char>(*in);
    }
  }
  out[width] = '\0';
}

int count_stored_records(std::size_t slot, std::uint32_t count, std::uint32_t* stored) {
  if (seek_file(slot, 0, SeekOrigin::END) != FILE_OK) return FILE_FAILED;
  VisitorLayout counted = database_slots[slot].layout;
  counted.count = count;
  *stored = records_before(counted, database_slots[slot].position);
  return FILE_OK;
}

int seek_record(std::size_t slot, std::uint32_t record) {
  // Positions are 64-bit, but the seek reaches only 31 bits: a damaged count
  // can neither wrap into the header nor grow a sparse file.
  if (beyond_seek_limit(slot, record)) {
    log_error(slot, SEEK_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  return seek_file(slot, record_start(slot, record), SeekOrigin::BEGIN);
}

int read_current_record(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  unsigned char image[RECORD_IMAGE_SIZE];
  const std::size_t size = schema_record_size(slot);
  std::size_t got = 0;
  if (size > sizeof image ||
      platform->read_at(database.handle, database.position, image, size, &got) != FILE_OK) {
    log_error(slot, READ_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  database.position += got;
  load_record_image(slot, image, got);
  return FILE_OK;
}

int read_record(std::size_t slot, std::uint32_t record) {
  // A failed refresh only costs fresh counts: the held ones serve.
  (void)read_header(slot);
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  return read_current_record(slot);
}

int write_current_record(std::size_t slot) { return write_record_image(slot, false); }

int mend_before_append(std::size_t slot) {
  if (check_record_room(slot) != FILE_OK) return FILE_FAILED;
  return mend_record_count(slot);
}

int build_record_image(std::size_t slot, unsigned char* image, std::size_t room,
                       std::size_t* size) {
  const DatabaseSlot& database = database_slots[slot];
  *size = schema_record_size(slot);
  // fit_value puts a zero after the last field.
  if (*size + sizeof END_OF_DATA + 1 > room) return FILE_FAILED;
  image[0] = static_cast<unsigned char>(database.deletion_flag);
  std::size_t at = 1;
  for (std::size_t i = 0; i < database.field_count; ++i) {
    const FieldSpec& field = database.fields[i];
    fit_value(field.value, reinterpret_cast<char*>(image + at), field.width);
    at += field.width;
  }
  return FILE_OK;
}

int append_record_images(std::size_t slot, const unsigned char* images, std::uint32_t count,
                         unsigned char* room, std::size_t room_size) {
  DatabaseSlot& database = database_slots[slot];
  const std::size_t size = schema_record_size(slot);
  const std::uint32_t first = database.layout.count + 1;
  const std::uint64_t length = database.layout.record_length;
  // As one append after another leaves them: each record's bytes, its end
  // marker, the next record over what of the marker it reaches.
  const std::uint64_t span = (count - 1) * length + size + sizeof END_OF_DATA;
  if (count == 0 || span > room_size || beyond_seek_limit(slot, first + count - 1)) {
    return FILE_FAILED;
  }
  std::memset(room, 0, span);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::memcpy(room + i * length, images + i * size, size);
    std::memcpy(room + i * length + size, END_OF_DATA, sizeof END_OF_DATA);
  }
  if (seek_record(slot, first) != FILE_OK) return FILE_FAILED;
  const std::uint64_t start = database.position;
  unsigned char old_header[HEADER_SIZE];
  std::memcpy(old_header, database.layout.header, HEADER_SIZE);
  if (platform->write_at(database.handle, start, room, span) != FILE_OK ||
      platform->flush_file(database.handle) != FILE_OK) {
    undo_append(slot, old_header, start);
    return FILE_FAILED;
  }
  database.layout.count = first + count - 1;
  if (write_header(slot) != FILE_OK) {
    database.layout.count = first - 1;
    undo_append(slot, old_header, start);
    return FILE_FAILED;
  }
  return FILE_OK;
}

bool record_well_formed(const unsigned char* image) {
  if (image[0] != LIVE_FLAG && image[0] != DELETED_FLAG) return false;
  for (std::size_t at = 1; at < SCHEMA_RECORD_SIZE; ++at) {
    if (image[at] < 0x20 || image[at] > 0x7B) return false;
  }
  // The calendar's one rule for the stamps.
  const char* date = reinterpret_cast<const char*>(image) + 1;
  const char* time = date + VISITOR_SCHEMA[DATE_FIELD].width;
  return is_calendar_date({date, VISITOR_SCHEMA[DATE_FIELD].width}) &&
         parse_time({time, VISITOR_SCHEMA[TIME_FIELD].width}) >= 0;
}

int lock_record(std::size_t slot, std::uint32_t record) {
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  return lock_bytes(slot, 1);
}

int rewrite_locked_record(std::size_t slot, std::uint32_t record) {
  if (check_record_room(slot) != FILE_OK || check_rewrite_reach(slot, record) != FILE_OK) {
    return FILE_FAILED;
  }
  // The lock is this handle's already; taking it again would fail on Windows.
  if (seek_record(slot, record) != FILE_OK) return FILE_FAILED;
  return write_and_unlock(slot, record);
}

LockResult wait_for_lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t start = platform->monotonic_ms();
  LockResult result = platform->lock_range(handle, offset, length);
  for (std::size_t pauses = 0; result == LockResult::LOCK_BUSY;) {
    // Another request's append or rewrite takes milliseconds: wait for it, boundedly.
    const std::uint64_t waited_ms = platform->monotonic_ms() - start;
    if (waited_ms >= LOCK_WAIT_MS) return result;
    // On a local disk the kernel hands the lock over the moment it is let go.
    bool waited = false;
    result = platform->wait_for_range(handle, offset, length, &waited);
    if (waited || result != LockResult::LOCK_BUSY) continue;
    // Elsewhere, tries again soon at first and less often the longer it lasts.
    const std::uint64_t delay = LOCK_DELAYS_US[std::min(pauses++, std::size(LOCK_DELAYS_US) - 1)];
    platform->pause_us(static_cast<unsigned>(std::min(delay, (LOCK_WAIT_MS - waited_ms) * 1000)));
    result = platform->lock_range(handle, offset, length);
  }
  return result;
}

int lock_bytes(std::size_t slot, std::uint64_t count) {
  const LockResult result = wait_for_lock(database_slots[slot].handle, last_seek_position, count);
  if (result == LockResult::LOCK_TAKEN) return FILE_OK;
  // Unlocked, another host's append could land on the same record: nothing is written.
  log_error(slot,
            result == LockResult::LOCK_UNSUPPORTED ? LOCK_UNSUPPORTED_MESSAGE : LOCK_ERROR_MESSAGE);
  return FILE_FAILED;
}

int unlock_bytes(std::size_t slot, std::uint64_t count) {
  if (platform->unlock_range(database_slots[slot].handle, last_seek_position, count) != FILE_OK) {
    log_error(slot, UNLOCK_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  return FILE_OK;
}

int lock_header(std::size_t slot) {
  if (seek_file(slot, 0, SeekOrigin::BEGIN) != FILE_OK) return FILE_FAILED;
  return lock_bytes(slot, HEADER_SIZE);
}

int unlock_header(std::size_t slot) {
  if (seek_file(slot, 0, SeekOrigin::BEGIN) != FILE_OK) return FILE_FAILED;
  return unlock_bytes(slot, HEADER_SIZE);
}
