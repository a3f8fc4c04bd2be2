// The dBase III file: create, open, seek and close, the header and the field
// descriptors, formatting a new file, and opening the visitor file checked
// against its schema.
#include <cstring>

#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "engine/storage/record_walk.h"
#include "engine/storage/storage_internal.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace {

// The slots' files are read and written at record positions (the log is never a slot's).
OpenMode open_mode(std::size_t) { return OpenMode::RECORDS; }

// Gives the offset of record 1, counting the one terminator byte behind the descriptors: three
// fields give 32 + 3 * 32 + 1 = 129. With MAX_FIELDS it is 673, so it fits the header's 16-bit
// length field.
std::uint32_t schema_data_start(const DatabaseSlot& database) {
  return static_cast<std::uint32_t>(HEADER_SIZE + DESCRIPTOR_SIZE * database.field_count + 1);
}

// Writes at the slot's own position and moves it on only after success, so consecutive calls lay
// their bytes end to end without a seek. A failure is logged here; callers just pass the result
// on.
[[nodiscard]] int write_here(std::size_t slot, const void* bytes, std::size_t size) {
  DatabaseSlot& database = database_slots[slot];
  if (platform->write_at(database.handle, database.position, bytes, size) != FILE_OK) {
    log_error(slot, WRITE_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  database.position += size;
  return FILE_OK;
}

[[nodiscard]] int flush_slot(std::size_t slot) {
  if (platform->flush_file(database_slots[slot].handle) != FILE_OK) {
    log_error(slot, FLUSH_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  return FILE_OK;
}

}  // namespace

// On success the handle is open at position 0, either on a new file or, with found_existing true,
// on one that was already there. The caller must tell these apart, because formatting the second
// kind would overwrite its header. found_existing may be null and is set even when the call fails.
int create_file(std::size_t slot, bool* found_existing) {
  DatabaseSlot& database = database_slots[slot];
  bool found = false;
  const int result = platform->create_new(database.path, open_mode(slot), &file_security_attributes,
                                          &database.handle, &found);
  if (found_existing != nullptr) *found_existing = found;
  if (result != FILE_OK) {
    database.handle = INVALID_FILE;
    log_error(slot, CANT_CREATE_MESSAGE);
    return FILE_FAILED;
  }
  database.position = 0;
  return FILE_OK;
}

// Succeeds only with the file open and the slot's position at its end; a caller that wants the
// header has to seek back, as read_header does.
int open_existing_file(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  if (platform->open_existing(database.path, open_mode(slot), &file_security_attributes,
                              &database.handle) != FILE_OK) {
    database.handle = INVALID_FILE;
    log_error(slot, CANT_APPEND_MESSAGE);
    return FILE_FAILED;
  }
  database.position = 0;
  if (seek_file(slot, 0, SeekOrigin::END) != FILE_OK) {
    // Not left open: the caller goes on as for a file that would not open.
    (void)platform->close_file(database.handle);
    database.handle = INVALID_FILE;
    return FILE_FAILED;
  }
  return FILE_OK;
}

// Stores the resulting position in the slot, where the next read or write takes it from, and in
// last_seek_position, which all slots share. A failed seek leaves both as they were.
int seek_file(std::size_t slot, std::uint64_t offset, SeekOrigin origin) {
  DatabaseSlot& database = database_slots[slot];
  std::uint64_t position;
  if (platform->seek(database.handle, origin, offset, database.position, &position) != FILE_OK) {
    log_error(slot, SEEK_ERROR_MESSAGE);
    return FILE_FAILED;
  }
  database.position = position;
  last_seek_position = position;
  return FILE_OK;
}

// The handle becomes NO_FILE only when the close succeeds; after a failed close it keeps its old
// value.
int close_file(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  if (platform->close_file(database.handle) != FILE_OK) return FILE_FAILED;
  database.handle = NO_FILE;
  return FILE_OK;
}

int read_header(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  if (seek_file(slot, 0, SeekOrigin::BEGIN) != FILE_OK) return FILE_FAILED;
  // The held layout stays until a read gives a new one.
  VisitorLayout layout;
  LayoutFault fault;
  switch (read_visitor_layout(database.handle, false, &layout, &fault)) {
    case LayoutRead::READ:
      // Every file is read and written by its own layout, seed or wide.
      database.layout = layout;
      database.field_count = layout.fields;
      return FILE_OK;
    case LayoutRead::NOT_VISITOR_FILE:
      // Cut inside its header, the file has no place for a record: left as it is.
      log_error(slot,
                fault == LayoutFault::CUT_HEADER ? SEEK_ERROR_MESSAGE : INCORRECT_FILE_MESSAGE);
      break;
    case LayoutRead::SIZE_FAILED: log_error(slot, SEEK_ERROR_MESSAGE); break;
    case LayoutRead::READ_FAILED:
    case LayoutRead::LOCK_BUSY: log_error(slot, READ_ERROR_MESSAGE); break;
  }
  return FILE_FAILED;
}

int write_header(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  const ClockReading now = platform->read_clock();
  database.layout.header[YEAR_OFFSET] =
      static_cast<unsigned char>(now.year < 2000 ? now.year - 1900 : now.year - 2000);
  database.layout.header[MONTH_OFFSET] = static_cast<unsigned char>(now.month);
  database.layout.header[DAY_OFFSET] = static_cast<unsigned char>(now.day);
  write_u32(database.layout.header + COUNT_OFFSET, database.layout.count);
  if (seek_file(slot, 0, SeekOrigin::BEGIN) != FILE_OK) return FILE_FAILED;
  if (write_here(slot, database.layout.header, HEADER_SIZE) != FILE_OK) return FILE_FAILED;
  return flush_slot(slot);
}

int write_field_descriptors(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  // All descriptors and the terminator go out in one write.
  unsigned char image[MAX_FIELDS * DESCRIPTOR_SIZE + 1];
  std::size_t size = 0;
  for (std::size_t i = 0; i < database.field_count; ++i) {
    unsigned char descriptor[DESCRIPTOR_SIZE];
    const FieldSpec& field = database.fields[i];
    std::memset(descriptor, 0, DESCRIPTOR_SIZE);
    std::memcpy(descriptor, field.name, strnlen(field.name, NAME_FIELD_SIZE - 1));
    descriptor[TYPE_OFFSET] = static_cast<unsigned char>(field.type);
    write_u16(descriptor + WIDTH_OFFSET, field.width);
    std::memcpy(image + size, descriptor, DESCRIPTOR_SIZE);
    size += DESCRIPTOR_SIZE;
  }
  image[size++] = HEADER_TERMINATOR;
  if (write_here(slot, image, size) != FILE_OK) return FILE_FAILED;
  database.layout.data_start = static_cast<std::uint32_t>(database.position);
  return flush_slot(slot);
}

// Writes at the current position, so in a new file it has to follow the descriptors directly.
int write_end_marker(std::size_t slot) {
  if (write_here(slot, END_OF_DATA, sizeof END_OF_DATA) != FILE_OK) return FILE_FAILED;
  return flush_slot(slot);
}

int format_new_file(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  database.layout.count = 0;
  database.current_record = 0;
  std::memset(database.layout.header, 0, HEADER_SIZE);
  database.layout.header[VERSION_OFFSET] = DBF_VERSION;
  write_u16(database.layout.header + HEADER_LENGTH_OFFSET, schema_data_start(database));
  write_u16(database.layout.header + RECORD_LENGTH_OFFSET,
            static_cast<std::uint32_t>(schema_record_size(slot)));
  if (write_header(slot) != FILE_OK || write_field_descriptors(slot) != FILE_OK ||
      write_end_marker(slot) != FILE_OK || flush_slot(slot) != FILE_OK) {
    close_file(slot);  // an unpublished file leaves nothing behind
    return FILE_FAILED;
  }
  // Only a complete file becomes visible under its name.
  if (platform->publish_created(database.handle) != FILE_OK) {
    log_error(slot, CANT_CREATE_MESSAGE);
    close_file(slot);
    return FILE_FAILED;
  }
  close_file(slot);
  return FILE_OK;
}

namespace {

[[nodiscard]] int create_or_open_made(std::size_t slot) {
  // A default access list is all that a failed set-up costs; each failed step is logged.
  SecurityFailures failures;
  (void)prepare_file_security(&failures);
  for (std::size_t i = 0; i < failures.count; ++i) log_error(slot, failures.messages[i]);
  // A new file takes the site's layout, whatever the one it follows had.
  database_slots[slot].field_count =
      static_cast<std::uint16_t>(wide_records_wanted() ? WIDE_FIELD_COUNT : FIELD_COUNT);
  bool found_existing = false;
  if (create_file(slot, &found_existing) != FILE_OK) return FILE_FAILED;
  if (found_existing) {
    // Made by another request meanwhile: it is complete, so read it as it is.
    if (seek_file(slot, 0, SeekOrigin::END) != FILE_OK) {
      close_file(slot);
      return FILE_FAILED;
    }
    return FILE_OK;
  }
  if (format_new_file(slot) != FILE_OK) return FILE_FAILED;
  return open_existing_file(slot);
}

[[nodiscard]] int read_layout(std::size_t slot) {
  if (read_header(slot) != FILE_OK) {
    close_file(slot);
    set_status_message(last_error_text);
    return FILE_FAILED;
  }
  return FILE_OK;
}

}  // namespace

// Creation is tried only after the open has failed, and that failure is logged even if creation
// then succeeds. On success the file stays open for the caller.
int open_database(std::size_t slot) {
  if (open_existing_file(slot) != FILE_OK && create_or_open_made(slot) != FILE_OK) {
    return FILE_FAILED;
  }
  return read_layout(slot);
}

int open_new_database(std::size_t slot) {
  if (create_or_open_made(slot) != FILE_OK) return FILE_FAILED;
  return read_layout(slot);
}

// Room for a tool's path and its pieces.
constexpr std::size_t TOOL_PATH_SIZE = 512;

int aim_slot_at_file(std::size_t slot, const char* visitor_path) {
  reset_storage_state();
  DatabaseSlot& database = database_slots[slot];
  if (std::strlen(visitor_path) >= sizeof database.path) return FILE_FAILED;
  std::strcpy(database.path, visitor_path);
  // Seven until the file's own layout is read, which may make them ten.
  database.field_count = FIELD_COUNT;
  for (std::size_t i = 0; i < WIDE_FIELD_COUNT; ++i) {
    const SchemaEntry& entry = schema_entry(i);
    database.fields[i] = {entry.name, entry.label, entry.width,
                          0,          'C',         database.value_area + entry.value_offset};
  }
  // The file's own log beside it, named after it as the front program's is.
  char drive[DRIVE_SIZE + 4], directory[TOOL_PATH_SIZE], name[BASE_NAME_SIZE],
      extension[TOOL_PATH_SIZE];
  if (!split_path(visitor_path, {drive, sizeof drive, directory, sizeof directory, name,
                                 sizeof name, extension, sizeof extension})) {
    return FILE_FAILED;
  }
  for (char* at = name; *at != '\0'; ++at) *at = lower_ascii(*at);
  set_log_location(drive, directory, name);
  return FILE_OK;
}

int create_empty_visitor_file(const char* path, bool wide, bool* found_existing) {
  *found_existing = false;
  if (aim_slot_at_file(VISITOR_SLOT, path) != FILE_OK) return FILE_FAILED;
  DatabaseSlot& database = database_slots[VISITOR_SLOT];
  database.field_count = static_cast<std::uint16_t>(wide ? WIDE_FIELD_COUNT : FIELD_COUNT);
  // The access list the programs give the files they make.
  SecurityFailures failures;
  (void)prepare_file_security(&failures);
  if (create_file(VISITOR_SLOT, found_existing) != FILE_OK) return FILE_FAILED;
  if (*found_existing) {
    close_file(VISITOR_SLOT);
    return FILE_OK;
  }
  return format_new_file(VISITOR_SLOT);
}
