/*
 * Describes the visitor record and prepares a database slot to hold it. setup_schema picks the
 * base name, has compose_path join it to the slot's drive and directory, resets the counters and
 * points each field into the slot's value area. A profile must be active, and the slot's drive,
 * directory and base name filled, before it is called.
 */
#include "profiles/schema.h"

#include <cstring>

#include "engine/request/lifecycle.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"

namespace {

struct SchemaEntry {
  const char* name;
  const char* label;
  std::uint16_t width;
  std::uint16_t value_offset;
};

// Each offset is the previous one plus its width and one spare byte: TIME starts at 0 + 10 + 1 =
// 11 and HOST at 11 + 8 + 1 = 20.
constexpr SchemaEntry VISITOR_SCHEMA[FIELD_COUNT] = {
    {"DATE", "Date ", 10, 0},
    {"TIME", "Time ", 8, 11},
    {"HOST", "Remote Host ", 40, 20},
    {"ADDRESS", "Remote Address ", 40, 61},
    {"USER", "Remote User ", 40, 102},
    {"IDENT", "Remote Ident ", 40, 143},
    {"BROWSER", "Browser ", 40, 184},
};

}  // namespace

bool compose_path(char* out, std::size_t size, const char* drive, const char* directory,
                  const char* base_name, const char* extension) {
  const std::size_t directory_length = std::strlen(directory);
  const bool needs_separator =
      directory_length > 0 && !is_path_separator(directory[directory_length - 1]);
  const std::size_t length = std::strlen(drive) + directory_length + (needs_separator ? 1 : 0) +
                             std::strlen(base_name) + std::strlen(extension);
  // Equality is refused too, since the closing NUL needs a byte: 20 characters need a size of 21.
  // On failure out is left as it was.
  if (length >= size) return false;
  out[0] = '\0';
  std::strcat(out, drive);
  std::strcat(out, directory);
  const char separator[] = {PATH_SEPARATOR, '\0'};
  if (needs_separator) std::strcat(out, separator);
  std::strcat(out, base_name);
  std::strcat(out, extension);
  return true;
}

void setup_schema(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  const std::string_view fixed_base = active_profile->visitor_base_name;
  char base_name[BASE_NAME_SIZE];
  if (fixed_base.empty()) {
    std::strcpy(base_name, database.base_name);
  } else {
    std::memcpy(base_name, fixed_base.data(), fixed_base.size());
    base_name[fixed_base.size()] = '\0';
  }
  // The pieces were checked against their fields, so the path always fits.
  (void)compose_path(database.path, PATH_SIZE, database.drive, database.directory, base_name,
                     ".DBF");
  database.current_record = 0;
  database.record_count = 0;
  database.field_count = FIELD_COUNT;
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const SchemaEntry& entry = VISITOR_SCHEMA[i];
    // The value pointers lead into this very slot, so a copy of the slot would still point at the
    // original's values.
    database.fields[i] = {entry.name, entry.label, entry.width, active_profile->box_sizes[i], 'C',
                          database.value_area + entry.value_offset};
  }
}
