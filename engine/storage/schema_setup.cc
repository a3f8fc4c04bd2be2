// The visitor slot's schema and path, built afresh for every request from the
// active profile and the program's own location.
#include <cstring>
#include <string_view>

#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "platform/paths.h"
#include "profiles/profile.h"
#include "profiles/schema.h"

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
                     VISITOR_EXTENSION);
  database.current_record = 0;
  database.layout = {};
  database.field_count = FIELD_COUNT;
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    const SchemaEntry& entry = VISITOR_SCHEMA[i];
    database.fields[i] = {entry.name,  entry.label,
                          entry.width, active_profile->box_sizes[i],
                          'C',         database.value_area + entry.value_offset};
  }
}
