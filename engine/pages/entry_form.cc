/*
 * Writes the page on which a record is typed in or edited. The same form serves both: the modify
 * flag selects the page name and the hidden FUNCTION value, and adds the record number when a
 * stored record is being changed. The boxes show what the slot's field buffers hold, so a form
 * written again after a failed save keeps the entries.
 */
#include <string_view>

#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/pages/pages.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

namespace {

// The %c slots take no argument in the calls; the list fills just the %s and %i slots, in order.
constexpr auto ENTRY_FIELD =
    page_line("%s <INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%s%c SIZE=%c%i%c MAXLENGTH=%c%i%c> \n");
constexpr auto LIGHT_ROW_CLOSE = page_line("</TD></TR></FONT> \n");
constexpr auto SEND_BUTTON =
    page_line("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c> </CENTER> \n");
constexpr auto FORM_END = page_line("</TD></TR></FONT></FORM></TABLE> \n");

// DATE and TIME are stamped when the record is stored, so they get no box.
constexpr std::size_t ENTRY_FIELDS[] = {HOST_FIELD, ADDRESS_FIELD, USER_FIELD, IDENT_FIELD,
                                        BROWSER_FIELD};

}  // namespace

// The value is escaped because it can hold text a visitor sent; label and name come from the field
// table.
void write_entry_field(std::size_t slot, std::size_t field) {
  const FieldSpec& box = database_slots[slot].fields[field];
  write_line(ENTRY_FIELD, {raw(box.label), raw(box.name), escaped(box.value), number(box.box_size),
                           number(box.width)});
}

void write_entry_form(std::size_t slot, bool modify) {
  const DatabaseSlot& database = database_slots[slot];
  write_page_head(modify ? "Update" : "New");
  write_line(WIDE_TABLE_OPEN);
  write_line(LIGHT_ROW_OPEN);
  write_own_form_open();
  if (modify) {
    write_hidden_text("FUNCTION", "MODIFY");
    // The number is the only link back to the record being changed.
    write_hidden_number("RECORD", record_number(database.current_record).number);
  } else {
    write_hidden_text("FUNCTION", "NEW");
  }
  // Each pass closes its row and opens the next, so the Send button lands in the last row opened,
  // which FORM_END closes.
  for (std::size_t field : ENTRY_FIELDS) {
    write_entry_field(slot, field);
    write_line(LIGHT_ROW_CLOSE);
    write_line(LIGHT_ROW_OPEN);
  }
  write_line(SEND_BUTTON, {raw("Send")});
  write_line(FORM_END);
  write_command_bar();
  write_page_foot();
}
