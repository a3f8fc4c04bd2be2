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

// The program's own path pieces: the log is named after the program file.
constexpr std::size_t PIECE_SIZE = PATH_SIZE;
char log_drive[PIECE_SIZE];
char log_directory[PIECE_SIZE];
char log_base_name[PIECE_SIZE];

void add_line(char* entry, std::size_t* size, const char* text, std::size_t limit) {
  const std::size_t length = strnlen(text, limit);
  std::memcpy(entry + *size, text, length);
  std::memcpy(entry + *size + length, LINE_END, LINE_END_SIZE);
  *size += length + LINE_END_SIZE;
}

}  // namespace

void reset_log_location() { log_drive[0] = log_directory[0] = log_base_name[0] = '\0'; }

void set_log_location(const char* drive, const char* directory, const char* base_name) {
  copy_text(log_drive, drive, PIECE_SIZE);
  copy_text(log_directory, directory, PIECE_SIZE);
  copy_text(log_base_name, base_name, PIECE_SIZE);
}

int open_log_file(std::size_t slot) {
  if (open_existing_file(slot) == FILE_OK) return FILE_OK;
  (void)prepare_file_security(slot);
  // One that another request created meanwhile serves as well.
  return create_file(slot, nullptr);
}

void log_error(std::size_t slot, const char* message) {
  // Failures of the log itself are never logged, so the logger cannot recurse.
  if (slot == LOG_SLOT) return;
  copy_text(last_error_text, message, ERROR_TEXT_SIZE);
  log_notice(slot, message);
}

void log_notice(std::size_t slot, const char* message) {
  if (slot == LOG_SLOT) return;
  DatabaseSlot& log = database_slots[LOG_SLOT];
  if (!compose_path(log.path, PATH_SIZE, log_drive, log_directory, log_base_name, ".ERR")) {
    return;
  }
  char date[DATE_TEXT_SIZE], time[TIME_TEXT_SIZE];
  make_stamps(date, time);
  if (open_log_file(LOG_SLOT) != FILE_OK) return;
  // One write of the whole entry to a file opened for appending: concurrent
  // entries never overwrite or mix.
  char entry[ENTRY_SIZE];
  std::size_t size = 0;
  add_line(entry, &size, date, DATE_TEXT_SIZE);
  add_line(entry, &size, time, TIME_TEXT_SIZE);
  add_line(entry, &size, database_slots[slot].path, PATH_SIZE - 1);
  add_line(entry, &size, message, ERROR_TEXT_SIZE - 1);
  (void)platform->append_bytes(log.handle, entry, size);
  close_file(LOG_SLOT);
}
