/*
 * Holds the state that the storage sources share during a request, and sets it back to its
 * starting values so nothing carries over.
 */
#include <cstring>

#include "engine/storage/database.h"
#include "engine/storage/storage_internal.h"

DatabaseSlot database_slots[SLOT_COUNT];
std::uint64_t last_seek_position = 0;
char last_error_text[ERROR_TEXT_SIZE] = "";
SecurityAttributes file_security_attributes = {sizeof(SecurityAttributes), nullptr, true};
char log_drive[LOG_PIECE_SIZE];
char log_directory[LOG_PIECE_SIZE];
char log_base_name[LOG_PIECE_SIZE];
bool rotation_failed = false;
bool append_left_unsure = false;

void copy_text(char* out, const char* text, std::size_t size) {
  if (out == text) return;
  std::size_t length = text == nullptr ? 0 : std::strlen(text);
  // Leaves room for the terminator: with size 4, "abcdef" is cut from 6 to 3 bytes. Size must be
  // at least 1.
  if (length >= size) length = size - 1;
  // The text may overlap the buffer, which memcpy would not allow.
  if (length > 0) std::memmove(out, text, length);
  out[length] = '\0';
}

void reset_storage_state() {
  release_file_security();
  for (DatabaseSlot& slot : database_slots) slot = {};
  last_seek_position = 0;
  last_error_text[0] = '\0';
  rotation_failed = false;
  append_left_unsure = false;
  file_security_attributes = {sizeof(SecurityAttributes), nullptr, true};
  // A terminator in the first byte empties each piece; later bytes keep their old contents.
  log_drive[0] = log_directory[0] = log_base_name[0] = '\0';
}
