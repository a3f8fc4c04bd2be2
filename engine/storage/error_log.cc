// The error log beside the program: four lines per failure, each ended by
// LF CR, one whole entry per write at the end of the file.
#include <cstring>

#include "engine/clock/stamps.h"
#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"
#include "platform/paths.h"

namespace {

constexpr const char LINE_END[] = "\n\r";
constexpr std::size_t LINE_END_SIZE = 2;
constexpr std::size_t ENTRY_SIZE =
    DATE_TEXT_SIZE + TIME_TEXT_SIZE + PATH_SIZE + ERROR_TEXT_SIZE + 4 * LINE_END_SIZE;


void add_line(char* entry, std::size_t* size, const char* text, std::size_t limit) {
  const std::size_t length = strnlen(text, limit);
  std::memcpy(entry + *size, text, length);
  std::memcpy(entry + *size + length, LINE_END, LINE_END_SIZE);
  *size += length + LINE_END_SIZE;
}

}  // namespace

void set_log_location(const char* drive, const char* directory, const char* base_name) {
  copy_text(log_drive, drive, LOG_PIECE_SIZE);
  copy_text(log_directory, directory, LOG_PIECE_SIZE);
  copy_text(log_base_name, base_name, LOG_PIECE_SIZE);
}

namespace {

// Opens the log for appending, creating it when missing (one that another request
// created meanwhile serves as well). Through the platform alone: a failure here has
// nowhere to be logged, so the log slot is never opened as a database.
[[nodiscard]] bool open_log(const char* path, FileHandle* handle) {
  if (platform->open_existing(path, OpenMode::APPEND_LOG, &file_security_attributes, handle) ==
      FILE_OK) {
    return true;
  }
  SecurityFailures failures;
  // The log's own set-up failing shows only in the error text.
  (void)prepare_file_security(&failures);
  if (failures.count > 0) {
    copy_text(last_error_text, failures.messages[failures.count - 1], ERROR_TEXT_SIZE);
  }
  bool found_existing = false;
  return platform->create_new(path, OpenMode::APPEND_LOG, &file_security_attributes, handle,
                              &found_existing) == FILE_OK;
}

}  // namespace

void log_error(std::size_t slot, const char* message) {
  // Failures of the log itself are never logged, so the logger cannot recurse.
  if (slot == LOG_SLOT) return;
  copy_text(last_error_text, message, ERROR_TEXT_SIZE);
  log_notice(slot, message);
}

void log_notice(std::size_t slot, const char* message) {
  if (slot == LOG_SLOT) return;
  write_log_entry(database_slots[slot].path, message);
}

void write_log_entry(const char* file_path, const char* message) {
  char* log_path = database_slots[LOG_SLOT].path;
  if (!compose_path(log_path, PATH_SIZE, log_drive, log_directory, log_base_name, ".ERR")) {
    return;
  }
  char date[DATE_TEXT_SIZE], time[TIME_TEXT_SIZE];
  make_stamps(date, time);
  FileHandle log = INVALID_FILE;
  if (!open_log(log_path, &log)) return;
  // One write of the whole entry to a file opened for appending: concurrent
  // entries never overwrite or mix.
  char entry[ENTRY_SIZE];
  std::size_t size = 0;
  add_line(entry, &size, date, DATE_TEXT_SIZE);
  add_line(entry, &size, time, TIME_TEXT_SIZE);
  add_line(entry, &size, file_path, PATH_SIZE - 1);
  add_line(entry, &size, message, ERROR_TEXT_SIZE - 1);
  (void)platform->append_bytes(log, entry, size);
  (void)platform->close_file(log);
}
