#include <cstring>

#include "engine/commands/commands.h"
#include "engine/pages/pages.h"
#include "engine/request/form_fields.h"
#include "engine/request/lifecycle.h"
#include "engine/storage/database.h"

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void lower_in_place(char* text) {
  for (; *text != '\0'; ++text) *text = lower_ascii(*text);
}

bool equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (lower_ascii(*a) != lower_ascii(*b)) return false;
    if (*a == '\0') return true;
  }
}

[[nodiscard]] bool read_number_field(const char* name, std::uint16_t* value) {
  char text[ROUTING_WIDTH + 1];
  if (get_field_number_text(name, text, ROUTING_WIDTH) != FIELD_FOUND) return false;
  *value = text_to_u16(text);
  return true;
}

bool fail(const char* message) {
  set_status_message(message);
  return false;
}

}  // namespace

bool check_locate_arguments(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  LocateState& state = locate_state;
  if (!read_number_field("FIELDNUM", &state.field_number)) return fail("Invalid Field Number ");
  if (state.field_number >= database.field_count) return fail("Invalid Field Number ");

  char field_name[ROUTING_WIDTH + 1];
  if (get_field_text("FIELDNAME", field_name, ROUTING_WIDTH) != FIELD_FOUND) {
    return fail("Invalid Field Name ");
  }
  trim_trailing_blanks(field_name);
  const FieldSpec& field = database.fields[state.field_number];
  if (std::strstr(field_name, field.name) == nullptr) return fail("Invalid Field Name ");

  if (get_field_text(field.name, state.search_text, field.width) != FIELD_FOUND) {
    return fail("Invalid Field Value ");
  }
  if (trim_trailing_blanks(state.search_text) == 0) return fail("Invalid Field Value ");

  if (!read_number_field("LOCATEVALUE", &state.match_mode)) return fail("Invalid Locate Value");
  if (state.match_mode == 0) lower_in_place(state.search_text);

  char record_text[ROUTING_WIDTH + 1];
  if (get_field_number_text("RECORD", record_text, ROUTING_WIDTH) != FIELD_FOUND) {
    return fail("Invalid Record Number ");
  }
  state.start_record = text_to_u32(record_text);

  if (!read_number_field("DIRECTION", &state.direction)) return fail("Invalid Direction Number ");
  return true;
}

bool field_matches(std::size_t slot, const char* search_text, std::uint16_t field,
                   std::uint16_t mode) {
  const char* value = database_slots[slot].fields[field].value;
  switch (mode) {
    case 0: {
      char lowered[256];
      std::strncpy(lowered, value, sizeof lowered - 1);
      lowered[sizeof lowered - 1] = '\0';
      lower_in_place(lowered);
      return std::strstr(lowered, search_text) != nullptr;
    }
    case 1:
      return std::strstr(value, search_text) != nullptr;
    case 2:
      return equal_ignoring_case(value, search_text);
    case 3:
      return std::strcmp(value, search_text) == 0;
    default:
      return false;
  }
}

bool scan_records(std::size_t slot, std::uint32_t start, const char* search_text,
                  std::uint16_t mode, std::uint16_t field, std::uint16_t direction) {
  DatabaseSlot& database = database_slots[slot];
  database.current_record = start;
  std::uint32_t record = start;
  do {
    if (read_record(slot, record) != FILE_OK) return fail(last_error_text);
    if (database.deletion_flag != DELETED_FLAG &&
        field_matches(slot, search_text, field, mode)) {
      database.current_record = record;
      set_status_message("Ready");
      return true;
    }
    if (direction == 0) {
      record = record >= database.record_count ? 1 : record + 1;
    } else {
      record = record <= 1 ? database.record_count : record - 1;
    }
  } while (record != start);
  char not_found[STATUS_SIZE];
  std::strncpy(not_found, search_text, sizeof not_found - 1);
  not_found[sizeof not_found - 1] = '\0';
  std::strncat(not_found, " - Not Found ", sizeof not_found - 1 - std::strlen(not_found));
  set_status_message(not_found);
  return false;
}

bool search_records(std::size_t slot, std::uint32_t start, const char* search_text,
                    std::uint16_t mode, std::uint16_t field, std::uint16_t direction) {
  DatabaseSlot& database = database_slots[slot];
  if (open_database(slot) != FILE_OK) return fail(last_error_text);
  if (database.record_count == 0) {
    close_file(slot);
    return fail("No Records - Database Empty");
  }
  if (start == 0) {
    start = database.record_count;
  } else if (start > database.record_count) {
    start = 1;
  }
  const bool found = scan_records(slot, start, search_text, mode, field, direction);
  close_file(slot);
  return found;
}

bool locate_next(std::size_t slot) {
  if (!check_locate_arguments(slot)) return false;
  const LocateState& state = locate_state;
  if (search_records(slot, state.start_record, state.search_text, state.match_mode,
                     state.field_number, state.direction)) {
    set_status_message("Ready");
    write_locate_result_page(slot);
  } else {
    write_locate_page(slot);
  }
  return true;
}
