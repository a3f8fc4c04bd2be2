/*
 * Converts a named form value to a number, leaving the output untouched unless it is found.
 */
#include "engine/commands/record_number.h"

#include "engine/request/form_fields.h"

bool read_record_number(const char* name, std::uint32_t* number) {
  char text[ROUTING_WIDTH + 1];
  if (get_field_number_text(name, text, ROUTING_WIDTH) != FIELD_FOUND) return false;
  *number = text_to_u32(text);
  return true;
}
