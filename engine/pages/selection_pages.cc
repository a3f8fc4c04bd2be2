/*
 * Writes the two pages that ask for a record number before a delete or an update. The shared
 * opening leaves its form, cell and centred block open. Each page's send line must close them, and
 * the instruction row that follows closes the table.
 */
#include <string_view>

#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/pages/pages.h"

namespace {

// Takes at most seven characters, so the largest number that can be typed is 9999999.
constexpr auto NUMBER_BOX =
    page_line("<BR><CENTER>Page: <INPUT TYPE=%cTEXT%c NAME=%c%s%c SIZE=7 MAXLENGTH=7> \n");

constexpr auto DELETE_SEND =
    page_line("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></FONT> \n");
constexpr auto DELETE_INSTRUCTION =
    page_line("<CENTER> Enter Delete/Undelete Page Record Number</CENTER></TD></TR></FONT></TABLE>\n");

constexpr auto UPDATE_SEND_RESET =
    page_line(" <INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c><INPUT TYPE=%creset%c VALUE=%c%s%c></CENTER></FORM>"
    "</TD></TR></FONT> \n");
constexpr auto UPDATE_INSTRUCTION =
    page_line("<CENTER>Enter Update Page Record Number</CENTER></TD></TR></FONT></TABLE>\n");

// The two commands read their number under different names: PAGE and RECORD.
void write_selection_form_open(std::string_view function, std::string_view number_name) {
  write_line(WIDE_TABLE_OPEN);
  write_line(LIGHT_ROW_OPEN);
  write_own_form_open();
  write_hidden_text("FUNCTION", function);
  // The name given here is the one the number is sent under, so it has to match what the command
  // named in FUNCTION reads.
  write_line(NUMBER_BOX, {raw(number_name)});
}

}  // namespace

void write_delete_page() {
  write_page_head("Delete");
  write_selection_form_open("DELETE", "PAGE");
  write_line(DELETE_SEND, {raw("Send")});
  write_line(DARK_ROW_OPEN_SIZE5);
  write_line(DELETE_INSTRUCTION);
  write_command_bar();
  write_page_foot();
}

void write_update_page() {
  write_page_head("Update");
  write_selection_form_open("UPDATE", "RECORD");
  // The first caption is for the submit button, the second for the reset button, which restores
  // the box in the browser and sends nothing.
  write_line(UPDATE_SEND_RESET, {raw("Send"), raw("Reset")});
  write_line(DARK_ROW_OPEN_SIZE5);
  write_line(UPDATE_INSTRUCTION);
  write_command_bar();
  write_page_foot();
}
