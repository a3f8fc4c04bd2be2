/*
 * Builds the parts shared by the HTML pages: head, foot, command buttons, navigation bar and the
 * two menu pages. Markup is kept in line templates, many of which open or close tags for their
 * neighbours, so the calls must stay in their present order. Each button is a form of its own
 * whose hidden fields tell the receiving program what to do. Head and foot enclose a page: the
 * head sends the content type and shows status_message, and the foot ends the document.
 */
#include "engine/pages/frame.h"

#include "engine/clock/stamps.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/state/request_state.h"
#include "profiles/profile.h"

namespace {

constexpr auto FORM_OPEN = page_line("<FORM METHOD=%c%s%c ACTION=%c%s%c> \n");
constexpr auto HIDDEN_TEXT = page_line("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n");
constexpr auto HIDDEN_NUMBER = page_line("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%i%c> \n");
// Ends both the form and its table cell, so another button in the same row needs a new cell opened
// first.
constexpr auto BUTTON_CELL_END =
    page_line("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n");
constexpr auto DARK_CELL_OPEN = page_line("<TD BGCOLOR=#00007F> \n");
constexpr auto TITLE_CELL_OPEN =
    page_line("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=10 COLOR=#FFFFFF> \n");
constexpr auto MENU_PAGE_HTML_OPEN =
    page_line("<HTML><HEAD><TITLE>%s</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n");

constexpr auto HEAD_HTML_OPEN =
    page_line("<HTML><HEAD><TITLE>%s - %s</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n");
constexpr auto HEAD_LOGO =
    page_line("<CENTER><IMG SRC=%c%s%c ALIGN=MIDDLE> %s</CENTER></TD></FONT> \n");
constexpr auto HEAD_NAME_CELL_OPEN =
    page_line("<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n");
constexpr auto HEAD_NAME = page_line("<CENTER>%s</CENTER></TD> \n");
// Besides the form, this closes the row and table that write_page_head opened, so the status line
// can start a table of its own.
constexpr auto HEAD_MAIN_MENU_BUTTON =
    page_line("<BR><CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></TABLE> \n");
constexpr auto STATUS_LINE = page_line("<CENTER>%s</CENTER></TD></TR></TABLE></FONT> \n");

constexpr auto FOOT_CELL_OPEN =
    page_line("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF> \n");
constexpr auto FOOT_LINE =
    page_line("<CENTER>%s - Date - %s - Time - %s</CENTER></TD></TR></FONT></TABLE> \n");
constexpr auto DOCUMENT_END = page_line("</BODY></HTML> \n");

// The command bar is a whole table, so its last button closes the table as well as the row.
constexpr auto COMMAND_BAR_LAST =
    page_line("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></TABLE> \n");

constexpr auto PROGRAM_ROW_NAME = page_line("<CENTER>%s</CENTER></TD> </FONT>\n");
// Closes the row but leaves the table open, because the main menu puts several program rows in one
// table.
constexpr auto PROGRAM_ROW_LAST =
    page_line("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></FONT> \n");

constexpr auto MAIN_MENU_LOGO =
    page_line("<CENTER><IMG SRC=%c%s%c ALIGN=MIDDLE> %s</CENTER></TD></TR></TABLE></FONT> \n");
constexpr auto COMMAND_MENU_LOGO =
    page_line("<CENTER><IMG SRC=%c%s%c ALIGN=MIDDLE> %s</CENTER></TD></TR></FONT></TABLE> \n");

constexpr auto NAVIGATION_BOX =
    page_line("<CENTER><INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%i%c SIZE=7 MAXLENGTH=7> \n");
constexpr auto NAVIGATION_SEND =
    page_line("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n");

// The keyword travels in the hidden MENU field, while the caption is just what the button shows.
struct MenuCommand {
  std::string_view keyword;
  std::string_view caption;
};
// Buttons appear in this order. The last entry is written with the caller's closing template, so
// adding or moving entries needs no other change here.
constexpr MenuCommand MENU_COMMANDS[] = {
    {"NEW", "New"},       {"LIST", "List"},     {"READ", "Read"}, {"UPDATE", "Update"},
    {"LOCATE", "Locate"}, {"DELETE", "Delete"}, {"HELP", "Help"},
};
constexpr std::size_t MENU_COMMAND_COUNT = sizeof MENU_COMMANDS / sizeof MENU_COMMANDS[0];

const ProgramRow& own_row() { return active_profile->programs[OWN_PROGRAM_ROW]; }

// The seven buttons, each its own form; only the last closes the row.
void write_command_forms(const ProgramRow& target, bool with_filebase_form_open,
                         LineTemplate last_line) {
  for (std::size_t i = 0; i < MENU_COMMAND_COUNT; ++i) {
    // write_own_form_open already writes the FILEBASE field; for another program's row it is
    // written here from that row.
    if (with_filebase_form_open) {
      write_own_form_open();
    } else {
      write_form_open(target.action_url);
      write_hidden_text("FILEBASE", target.filebase);
    }
    write_hidden_text("MENU", MENU_COMMANDS[i].keyword);
    // With seven commands, the first six each end their cell and open the next; the seventh ends
    // the row.
    if (i + 1 < MENU_COMMAND_COUNT) {
      write_button_cell_end(MENU_COMMANDS[i].caption);
      write_dark_cell_open();
    } else {
      write_line(last_line, {raw(MENU_COMMANDS[i].caption)});
    }
  }
}

}  // namespace

void write_form_open(std::string_view url) { write_line(FORM_OPEN, {raw(FORM_METHOD), raw(url)}); }

// The form is left open. The caller adds its own fields and must finish with a template that
// contains the closing FORM tag.
void write_own_form_open() {
  write_form_open(own_row().action_url);
  write_hidden_text("FILEBASE", own_row().filebase);
}

// The text is escaped because it goes inside a quoted attribute; the name is written as it stands,
// so it must be plain.
void write_hidden_text(std::string_view name, std::string_view text) {
  write_line(HIDDEN_TEXT, {raw(name), escaped(text)});
}

void write_hidden_number(std::string_view name, long long value) {
  write_line(HIDDEN_NUMBER, {raw(name), number(value)});
}

void write_button_cell_end(std::string_view caption) {
  write_line(BUTTON_CELL_END, {raw(caption)});
}

void write_dark_cell_open() { write_line(DARK_CELL_OPEN); }

// Must be the first output of a page, since it sends the content type header. status_message has
// to be set beforehand, because it is written here.
void write_page_head(std::string_view page_name) {
  write_content_type_header("text/html");
  write_line(HEAD_HTML_OPEN, {raw(TITLE_TEXT), raw(page_name)});
  write_line(WIDE_TABLE_OPEN);
  write_line(TITLE_CELL_OPEN);
  write_line(HEAD_LOGO, {raw(LOGO_URL), raw(TITLE_TEXT)});
  write_line(HEAD_NAME_CELL_OPEN);
  write_line(HEAD_NAME, {raw(page_name)});
  write_dark_cell_open();
  write_own_form_open();
  write_hidden_text("MENU", "MENU");
  write_line(HEAD_MAIN_MENU_BUTTON, {raw("Main Menu")});
  write_line(WIDE_TABLE_OPEN);
  write_line(DARK_ROW_OPEN_SIZE5);
  // Escaped because the message varies at run time, unlike the fixed title above.
  write_line(STATUS_LINE, {escaped(status_message)});
}

void write_page_foot() {
  char date_text[DATE_TEXT_SIZE];
  char time_text[TIME_TEXT_SIZE];
  // These stamps are the moment the page is written, not those of the record shown.
  make_stamps(date_text, time_text);
  write_line(WIDE_TABLE_OPEN);
  write_line(FOOT_CELL_OPEN);
  write_line(FOOT_LINE, {raw(OWNER_LINE), raw(date_text), raw(time_text)});
  write_line(DOCUMENT_END);
}

void write_command_bar() {
  write_line(WIDE_TABLE_OPEN_SPACED);
  write_dark_cell_open();
  write_command_forms(own_row(), true, COMMAND_BAR_LAST);
}

// The row number indexes the profile's programs directly, so it must be a valid index. The buttons
// post to that program's own address with its filebase, which lets one menu lead to several
// programs.
void write_program_row(std::uint16_t row) {
  const ProgramRow& program = active_profile->programs[row];
  write_line(DARK_ROW_OPEN_SIZE5);
  write_line(PROGRAM_ROW_NAME, {raw(program.display_name)});
  write_dark_cell_open();
  write_command_forms(program, false, PROGRAM_ROW_LAST);
}

void write_main_menu_page() {
  write_content_type_header("text/html");
  write_line(MENU_PAGE_HTML_OPEN, {raw(TITLE_TEXT)});
  write_line(WIDE_TABLE_OPEN);
  write_line(TITLE_CELL_OPEN);
  write_line(MAIN_MENU_LOGO, {raw(LOGO_URL), raw(TITLE_TEXT)});
  write_line(WIDE_TABLE_OPEN_SPACED);
  // The profile's menu_rows selects which programs appear and in what order; with none, the table
  // is written without program rows.
  for (std::size_t i = 0; i < active_profile->menu_row_count; ++i) {
    write_program_row(active_profile->menu_rows[i]);
  }
  // Needed because the program rows close only themselves.
  write_line(TABLE_END);
  write_page_foot();
}

// Offers the commands of this program alone. No TABLE_END follows, since the last button of the
// command bar closes its table.
void write_command_menu_page() {
  write_content_type_header("text/html");
  write_line(MENU_PAGE_HTML_OPEN, {raw(TITLE_TEXT)});
  write_line(WIDE_TABLE_OPEN);
  write_line(TITLE_CELL_OPEN);
  write_line(COMMAND_MENU_LOGO, {raw(LOGO_URL), raw(TITLE_TEXT)});
  write_command_bar();
  write_page_foot();
}

// Writes five cells: Start, Back, a box for a typed number, Next and End. The caller works out the
// target records; Start is fixed at record 1. Back has a function name of its own so that its
// handler can treat the number differently from a forward step.
void write_navigation_bar(std::string_view step_function, std::string_view back_function,
                          std::uint32_t back_record, std::uint32_t goto_record,
                          std::uint32_t next_record, std::uint32_t end_record) {
  // Each step is a complete form with a fixed RECORD value, and it ends its cell, so a new cell is
  // opened before the next step.
  auto write_step_form = [&](std::string_view function, std::uint32_t record,
                             std::string_view caption) {
    write_own_form_open();
    write_hidden_text("FUNCTION", function);
    write_line(HIDDEN_NUMBER, {raw("RECORD"), record_number(record)});
    write_button_cell_end(caption);
  };
  write_line(BAR_ROW_OPEN);
  write_step_form(step_function, 1, "Start");
  write_dark_cell_open();
  write_step_form(back_function, back_record, "Back");
  write_dark_cell_open();
  write_own_form_open();
  write_hidden_text("FUNCTION", step_function);
  // The box is also named RECORD, so a typed number reaches the handler in the same way as a
  // button's hidden one. goto_record is the number it shows at first.
  write_line(NAVIGATION_BOX, {raw("RECORD"), record_number(goto_record)});
  write_line(NAVIGATION_SEND, {raw("Send")});
  write_dark_cell_open();
  write_step_form(step_function, next_record, "Next");
  write_dark_cell_open();
  write_step_form(step_function, end_record, "End");
  write_line(BAR_ROW_END);
}
