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
  database.field_count = static_cast<std::uint16_t>(wide_records_wanted() ? WIDE_FIELD_COUNT
                                                                           : FIELD_COUNT);
  for (std::size_t i = 0; i < WIDE_FIELD_COUNT; ++i) {
    const SchemaEntry& entry = schema_entry(i);
    const std::uint16_t box = i < FIELD_COUNT ? active_profile->box_sizes[i] : entry.width;
    database.fields[i] = {entry.name, entry.label, entry.width, box,
                          'C',        database.value_area + entry.value_offset};
  }
}

bool wide_records_wanted() {
  const char* setting = platform->get_environment("QUILLANT_RECORD");
  return setting != nullptr && std::strcmp(setting, "wide") == 0;
}
