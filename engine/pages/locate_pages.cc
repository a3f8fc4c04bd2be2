/*
 * Writes the search page, with one small form per field, and the page that shows a record found.
 * Each form sends FUNCTION=LOCATENEXT with the field's name and number, the text, a start record
 * and a direction. The result page reads the search back from locate_state and puts the same
 * inputs into its Back and Next forms. So the input names must stay the same in both places.
 */
#include <string_view>

#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"

namespace {

constexpr auto PROMPT_CELL_OPEN =
    page_line("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF> \n");
constexpr auto PROMPT_LINE =
    page_line("<CENTER> Enter Search Value & Select Field Button </CENTER></TD></FONT> \n");

constexpr auto CENTER_OPEN = page_line("<CENTER> \n");
// Leaves the row open, because the next form's cell stands in the same row.
constexpr auto CENTERED_CELL_END = page_line("</CENTER></FORM></TD> \n");
constexpr auto CENTERED_TABLE_END = page_line("</CENTER></FORM></TD></TR></FONT></TABLE> \n");
constexpr auto FORM_ROW_END = page_line("</FORM></TD></TR></FONT> \n");
constexpr auto FORM_TABLE_END = page_line("</FORM></TD></TR></FONT></TABLE> \n");

constexpr auto FIELD_BUTTON = page_line("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c> \n");
constexpr auto FIELD_BOX =
    page_line("<INPUT TYPE=%cTEXT%c NAME=%c%s%c SIZE=%c%i%c MAXLENGTH=%c%i%c> \n");

// One search form per field: DATE and TIME share a row, the others have a row each.
struct LocateForm {
  std::size_t field;
  // Must agree with form_end: the entries for fields 0, 2 and 5 open a table, and those for 1, 4
  // and 6 end with a line that closes it.
  bool opens_table;
  LineTemplate cell_open;
  // When true, the loop opens a centred block that only the two CENTERED_ endings close.
  bool centered;
  LineTemplate form_end;
};
constexpr LocateForm LOCATE_FORMS[] = {
    {0, true, LIGHT_ROW_OPEN, true, CENTERED_CELL_END},
    {1, false, LIGHT_CELL_OPEN, true, CENTERED_TABLE_END},
    {2, true, LIGHT_ROW_OPEN, false, FORM_ROW_END},
    {3, false, LIGHT_ROW_OPEN, false, FORM_ROW_END},
    {4, false, LIGHT_ROW_OPEN, false, FORM_TABLE_END},
    {5, true, LIGHT_ROW_OPEN, false, FORM_ROW_END},
    {6, false, LIGHT_ROW_OPEN, false, FORM_TABLE_END},
};

constexpr long long SEARCH_FORWARDS = 0;
constexpr long long SEARCH_BACKWARDS = 1;

// Back and Next repeat the whole search from one record off the one shown.
void write_search_again_form(std::size_t slot, std::uint32_t start_record, long long direction,
                             std::string_view caption) {
  const LocateState& state = locate_state;
  // The name serves twice: as the value of FIELDNAME and as the name of the input that carries the
  // text, just as the typed box is named on the search page. field_number must already be a valid
  // index into fields.
  const char* field_name = database_slots[slot].fields[state.field_number].name;
  write_own_form_open();
  write_hidden_text("FUNCTION", "LOCATENEXT");
  write_hidden_text("FIELDNAME", field_name);
  write_hidden_number("FIELDNUM", state.field_number);
  write_hidden_text(field_name, state.search_text);
  write_hidden_number("LOCATEVALUE", state.match_mode);
  // Goes through record_number to print as a signed 32-bit number, so a start of 4294967295 would
  // be sent as -1.
  write_hidden_number("RECORD", record_number(start_record).number);
  write_hidden_number("DIRECTION", direction);
  write_button_cell_end(caption);
}

}  // namespace

void write_locate_form_head() {
  write_own_form_open();
  write_hidden_text("FUNCTION", "LOCATENEXT");
  write_hidden_number("LOCATEVALUE", 0);
  write_hidden_number("RECORD", 1);
  write_hidden_number("DIRECTION", SEARCH_FORWARDS);
}

// Needs the form that write_locate_form_head opened, and leaves it open for the caller to close.
void write_locate_field(std::size_t slot, std::size_t field) {
  const FieldSpec& box = database_slots[slot].fields[field];
  write_hidden_text("FIELDNAME", box.name);
  write_hidden_number("FIELDNUM", static_cast<long long>(field));
  write_line(FIELD_BUTTON, {raw(box.label)});
  // The values fill NAME, SIZE and MAXLENGTH in that order: box_size is the visible length, width
  // the most characters the box takes.
  write_line(FIELD_BOX, {raw(box.name), number(box.box_size), number(box.width)});
}

void write_locate_page(std::size_t slot) {
  write_page_head("Locate");
  write_line(WIDE_TABLE_OPEN);
  write_line(PROMPT_CELL_OPEN);
  write_line(PROMPT_LINE);
  write_line(CELL_TABLE_END);
  // Each field has a form of its own, so pressing its button sends that field's box and no other.
  for (const LocateForm& form : LOCATE_FORMS) {
    if (form.opens_table) write_line(WIDE_TABLE_OPEN);
    write_line(form.cell_open);
    if (form.centered) write_line(CENTER_OPEN);
    write_locate_form_head();
    write_locate_field(slot, form.field);
    write_line(form.form_end);
  }
  write_command_bar();
  write_page_foot();
}

void write_locate_result_page(std::size_t slot) {
  // The slot must already hold the record found: write_record_block prints its fields, and the two
  // search forms count from its number.
  const std::uint32_t found = database_slots[slot].current_record;
  write_page_head("Locate");
  write_record_block(slot);
  write_line(WIDE_TABLE_OPEN);
  write_line(BAR_ROW_OPEN);
  // With record 12 shown, Back sends start 11 and direction 1, and Next sends start 13 and
  // direction 0.
  write_search_again_form(slot, found - 1, SEARCH_BACKWARDS, "Back");
  write_dark_cell_open();
  write_own_form_open();
  write_hidden_text("MENU", "MENU");
  write_button_cell_end("Main Menu");
  write_dark_cell_open();
  write_search_again_form(slot, found + 1, SEARCH_FORWARDS, "Next");
  write_line(BAR_ROW_END);
  write_command_bar();
  write_page_foot();
}
