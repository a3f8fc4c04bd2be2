/*
 * Builds the HTML pages that the tests expect, as strings put together piece by piece. Apart from
 * the two menus, which start from the bare header, a page is a head with title and status, the
 * tables of that page if it has some, then the command bar and the foot. Several pieces leave tags
 * open for a later one to close, so their order matters as much as their text. Nothing is kept
 * between calls but constant tables and the two program identities; what varies arrives in the
 * arguments.
 */
#include "tests/support/expected_pages.h"

namespace {

// MENU value and button caption, in the order the buttons appear. The loops over this table treat
// index 6, Help, as the last cell, so a new command has to go before it and the bounds 7 and 6
// have to move along.
const char* const COMMANDS[7][2] = {
    {"NEW", "New"},       {"LIST", "List"},     {"READ", "Read"}, {"UPDATE", "Update"},
    {"LOCATE", "Locate"}, {"DELETE", "Delete"}, {"HELP", "Help"}};

std::string form_open(std::string_view url) {
  return "<FORM METHOD=\"POST\" ACTION=\"" + std::string(url) + "\"> \n";
}

// Closes both the form and the table cell, so the caller must have opened them and has to open the
// next cell itself.
std::string button_cell_end(std::string_view caption) {
  return "<CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"" + std::string(caption) +
         "\"></CENTER></FORM></TD> \n";
}

// One table row: the program's name, then seven cells with a form each. The first command cell is
// opened ahead of the loop, and every command but Help closes its cell and opens the next, which
// makes 1 + 6 cells for the seven buttons.
std::string program_row(std::string_view name, std::string_view filebase, std::string_view url) {
  std::string row = "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  row += "<CENTER>" + std::string(name) + "</CENTER></TD> </FONT>\n";
  row += "<TD BGCOLOR=#00007F> \n";
  for (int i = 0; i < 7; ++i) {
    row += form_open(url);
    row += expected_hidden("FILEBASE", filebase);
    row += expected_hidden("MENU", COMMANDS[i][0]);
    if (i < 6) {
      row += button_cell_end(COMMANDS[i][1]);
      row += "<TD BGCOLOR=#00007F> \n";
    } else {
      row += "<CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"Help\"></CENTER></FORM></TD></TR></FONT> \n";
    }
  }
  return row;
}

// Texts of the front program's help page. expected_help_page swaps entries 2, 5 and 7 for the
// viewer, so positions matter. It also adds a space and a newline to each, which gives entry 1,
// already ending in a space, two spaces before its newline.
const char* const HELP_FRONT[8] = {
    "The following commands are a summary of the database main functions.",
    "<P> The date format is YYYY/MM/DD and time format is HH:MM:SS ",
    "<P>The NEW command is used to add new entries to the database. The page record requires a "
    "password which can be used for update or delete.",
    "<P>LIST is a command that will list the database records. A page number read link will "
    "switch to read mode.",
    "<P>The READ command will page the records forward or back or can be selected with a numeric "
    "input.",
    "<P>UPDATE is for editing a page record. The original page record password is required for "
    "any edited changes to become valid.",
    "<P>LOCATE will search the database for specific items. Case insensitive, can find sub text "
    "within text, and can search forward or back.",
    "<P>Use the DELETE command to remove or reinstate a database entry. All page records are "
    "protected and can only be deleted or undeleted by the correct case sensitive password."};

}  // namespace

const ProgramIdentity& front_identity() {
  static const ProgramIdentity identity{"QUILLANT", "/quillant/quillant.exe?"};
  return identity;
}

const ProgramIdentity& viewer_identity() {
  static const ProgramIdentity identity{"DUNMERE", "/quillant/dunmere.exe?"};
  return identity;
}

// The empty line ends the CGI header; without it the HTML would count as header text.
// expected_head puts this in front itself, so pages built on it must not add it again.
std::string expected_header() { return "Content-type: text/html\n\n"; }

std::string expected_hidden(std::string_view name, std::string_view value) {
  return "<INPUT TYPE=\"HIDDEN\" NAME=\"" + std::string(name) + "\" VALUE=\"" + std::string(value) +
         "\"> \n";
}

// Leaves the form open: callers add their own fields after FILEBASE and then close it, in many
// cases through button_cell_end.
std::string expected_own_form_open(const ProgramIdentity& program) {
  return form_open(program.url) + expected_hidden("FILEBASE", program.filebase);
}

// page_name is used twice, in the title and in the middle cell of the top table. status_html goes
// into a table of its own below and is inserted unchanged, so it may carry markup.
std::string expected_head(const ProgramIdentity& program, std::string_view page_name,
                          std::string_view status_html) {
  std::string head = expected_header();
  head += "<HTML><HEAD><TITLE>The Quillant - " + std::string(page_name) +
          "</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n";
  head += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  head += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=10 COLOR=#FFFFFF> \n";
  head +=
      "<CENTER><IMG SRC=\"/quillant/quillogo.gif\" ALIGN=MIDDLE> The "
      "Quillant</CENTER></TD></FONT> \n";
  head += "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  head += "<CENTER>" + std::string(page_name) + "</CENTER></TD> \n";
  head += "<TD BGCOLOR=#00007F> \n";
  head += expected_own_form_open(program);
  head += expected_hidden("MENU", "MENU");
  head +=
      "<BR><CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"Main "
      "Menu\"></CENTER></FORM></TD></TR></TABLE> \n";
  head += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  head += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  head += "<CENTER>" + std::string(status_html) + "</CENTER></TD></TR></TABLE></FONT> \n";
  return head;
}

// Same loop as in program_row, but the forms carry the given program's own FILEBASE and address,
// and there is no name cell. The Help branch closes the table opened here, so a caller can put the
// bar straight after a finished table.
std::string expected_command_bar(const ProgramIdentity& program) {
  std::string bar = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
  bar += "<TD BGCOLOR=#00007F> \n";
  for (int i = 0; i < 7; ++i) {
    bar += expected_own_form_open(program);
    bar += expected_hidden("MENU", COMMANDS[i][0]);
    if (i < 6) {
      bar += button_cell_end(COMMANDS[i][1]);
      bar += "<TD BGCOLOR=#00007F> \n";
    } else {
      bar += "<CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"Help\"></CENTER></FORM></TD></TR></TABLE> \n";
    }
  }
  return bar;
}

std::string expected_foot() {
  std::string foot = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  foot += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF> \n";
  // The date and time are these literal letters and not the clock, so the foot is the same on each
  // call.
  foot += "<CENTER>" + std::string(OWNER_TEXT) +
          " - Date - YYYY/MM/DD - Time - HH:MM:SS</CENTER></TD></TR></FONT></TABLE> \n";
  foot += "</BODY></HTML> \n";
  return foot;
}

// Doesn't go through expected_head, as this page has no page name, status table or Main Menu
// button. The viewer's page has the Dunmere row in front of the two shared ones, so it shows 21
// command buttons against the front's 14.
std::string expected_main_menu(bool viewer) {
  std::string page = expected_header();
  page += "<HTML><HEAD><TITLE>The Quillant</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n";
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=10 COLOR=#FFFFFF> \n";
  page +=
      "<CENTER><IMG SRC=\"/quillant/quillogo.gif\" ALIGN=MIDDLE> The "
      "Quillant</CENTER></TD></TR></TABLE></FONT> \n";
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
  if (viewer) page += program_row("Dunmere", "DUNMERE", "/quillant/dunmere.exe?");
  page += program_row("Brenmoor", "BRENMOOR", "/quillant/brenmoor.exe?");
  page += program_row("Caskalet", "CASKALET", "/quillant/caskalet.exe?");
  page += "</TABLE> \n";
  page += expected_foot();
  return page;
}

std::string expected_command_menu() {
  std::string page = expected_header();
  page += "<HTML><HEAD><TITLE>The Quillant</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n";
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=10 COLOR=#FFFFFF> \n";
  // The closing tags come in another order than in expected_main_menu, FONT before TABLE, so the
  // two banners can't share one string.
  page +=
      "<CENTER><IMG SRC=\"/quillant/quillogo.gif\" ALIGN=MIDDLE> The "
      "Quillant</CENTER></TD></TR></FONT></TABLE> \n";
  page += expected_command_bar(front_identity());
  page += expected_foot();
  return page;
}

std::string expected_help_page(const ProgramIdentity& program, bool viewer) {
  std::string page = expected_head(program, "Help", "Ready");
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#00007F> \n";
  for (int i = 0; i < 8; ++i) {
    std::string text = HELP_FRONT[i];
    // The three viewer texts leave out what the front's say about passwords.
    if (viewer && i == 2) text = "<P>The NEW command is used to add new entries to the database.";
    if (viewer && i == 5) text = "<P> Update is for editing a page record.";
    if (viewer && i == 7)
      text = "<P>Use the DELETE command to remove or reinstate a database entry.";
    page += text + " \n";
  }
  page += "</TD></TR></FONT></TABLE> \n";
  page += expected_command_bar(program);
  page += expected_foot();
  return page;
}

std::string expected_error_page(const ProgramIdentity& program, std::string_view status_html) {
  return expected_head(program, "Error", status_html) + expected_command_bar(program) +
         expected_foot();
}

namespace {

std::string hidden_number(std::string_view name, long value) {
  return expected_hidden(name, std::to_string(value));
}

const char* const LIGHT_ROW = "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";

std::string frame_end(const ProgramIdentity& program) {
  return expected_command_bar(program) + expected_foot();
}

// One text box of the entry form. front_size is the visible width in the front program; the
// viewer's differs for HOST alone, and the limit on typed text is 40 in both.
struct EntryBox {
  const char* label;
  const char* name;
  int front_size;
};
// The order has to match the shown array in expected_entry_form, which is walked with the same
// index; swapping two rows here would put one field's value under another's name.
const EntryBox ENTRY_BOXES[] = {{"Remote Host ", "HOST", 38},
                                {"Remote Address ", "ADDRESS", 40},
                                {"Remote User ", "USER", 40},
                                {"Remote Ident ", "IDENT", 40},
                                {"Browser ", "BROWSER", 40}};

}  // namespace

// Continues a table that the caller has opened, and closes it. step is the FUNCTION of Start,
// Send, Next and End; back serves the Back button alone, so the list page can send LISTBACK there
// and LISTNEXT elsewhere, while the read page passes READGOTO for both.
std::string expected_navigation_bar(const ProgramIdentity& program, std::string_view step,
                                    std::string_view back, long back_record, long goto_record,
                                    long next_record, long end_record) {
  auto step_form = [&](std::string_view function, long record, std::string_view caption) {
    return expected_own_form_open(program) + expected_hidden("FUNCTION", function) +
           hidden_number("RECORD", record) + button_cell_end(caption);
  };
  const std::string dark = "<TD BGCOLOR=#00007F> \n";
  std::string bar = "<TR><TD BGCOLOR=#00007F> \n";
  bar += step_form(step, 1, "Start") + dark;
  bar += step_form(back, back_record, "Back") + dark;
  // This form can't come from step_form: its RECORD is a text box the user can change, filled in
  // with goto_record, and not a hidden field.
  bar += expected_own_form_open(program) + expected_hidden("FUNCTION", step);
  bar += "<CENTER><INPUT TYPE=\"TEXT\" NAME=\"RECORD\" VALUE=\"" + std::to_string(goto_record) +
         "\" SIZE=7 MAXLENGTH=7> \n";
  bar += "<INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"></CENTER></FORM></TD> \n" + dark;
  bar += step_form(step, next_record, "Next") + dark;
  bar += step_form(step, end_record, "End");
  bar += "</TR></TABLE>\n";
  return bar;
}

std::string expected_record_block(const ShownRecord& r, long number, long count) {
  std::string block = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
  block += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  block +=
      "<CENTER><B>Posted Date</B> " + r.date + " <B>Time</B> " + r.time + "</CENTER></TD></FONT>\n";
  block += "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  block += "<CENTER><B>Page #</B> " + std::to_string(number) + " <B> of </B> " +
           std::to_string(count) + "</CENTER></TD></TR></FONT></TABLE> \n";
  block += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
  // The brackets matter: they make the right side a std::string first. LIGHT_ROW plus a bare
  // literal would add two char pointers, which doesn't compile.
  block += LIGHT_ROW + ("<B>Remote Host </B> " + r.host + " </TD></TR></FONT>\n");
  block += LIGHT_ROW + ("<B>Remote Address </B> " + r.address + " </TD></TR></FONT>\n");
  block += LIGHT_ROW + ("<B>Remote User </B> " + r.user + " \n") + "</TD></TR></FONT> \n";
  block += LIGHT_ROW + ("<B>Remote Ident </B> " + r.ident + " </TD></TR></FONT> \n");
  block += LIGHT_ROW + ("<B>Browser </B> " + r.browser + " </TD></TR></FONT></TABLE> \n");
  return block;
}

std::string expected_read_page(const ProgramIdentity& program, std::string_view status,
                               const ShownRecord* record, long number, long count) {
  std::string page = expected_head(program, "Read", status);
  // With no record the block is left out, but the navigation bar stays.
  if (record != nullptr) page += expected_record_block(*record, number, count);
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  // The neighbours are plain arithmetic with no clamping: number 5 of 9 gives Back 4, box 5, Next
  // 6 and End 9, while number 1 gives Back 0 and number 9 gives Next 10.
  page += expected_navigation_bar(program, "READGOTO", "READGOTO", number - 1, number, number + 1,
                                  count);
  return page + frame_end(program);
}

std::string expected_list_page(const ProgramIdentity& program, const ListedRow* rows,
                               std::size_t row_count, long back, long next, long count) {
  const std::string dark_head = "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  const std::string light_cell = "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
  std::string page = expected_head(program, "List", "Ready");
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
  page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  page += "<CENTER><B>Page</B></CENTER> </TD></FONT> \n";
  page += dark_head + "<CENTER><B>Date </B></CENTER> </TD></FONT> \n";
  page += dark_head + "<CENTER><B>Time </B></CENTER> </TD></FONT> \n";
  page += dark_head + "<CENTER><B>Remote User </B></CENTER> </TD></TR></FONT> \n";
  for (std::size_t i = 0; i < row_count; ++i) {
    page += "<TR><TD BGCOLOR=#A6CAF0> \n";
    page += expected_own_form_open(program) + expected_hidden("FUNCTION", "READGOTO");
    // The number stands between two spaces inside VALUE, and it is both the caption of the button
    // and the RECORD that is submitted.
    page += "<INPUT TYPE=\"SUBMIT\" NAME=\"RECORD\" VALUE=\" " + std::to_string(rows[i].number) +
            " \"></FORM></TD> \n";
    page += light_cell;
    const ShownRecord* r = rows[i].record;
    // A null record still gets its numbered button; the three cells for date, time and user say No
    // Entry.
    if (r == nullptr) {
      page += "No Entry </TD></FONT> \n" + light_cell + "No Entry </TD></FONT> \n" + light_cell +
              "No Entry </TD></FONT> \n";
    } else {
      page += r->date + " </TD></FONT> \n" + light_cell + r->time + " </TD></FONT> \n" +
              light_cell + r->user + " </TD></TR></FONT> \n";
    }
  }
  page += "</TABLE> \n";
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
  // next goes in twice, so the box is filled in with the record the Next button leads to. With
  // back 1, next 21 and count 30 the bar holds Back 1, box 21, Next 21 and End 30.
  page += expected_navigation_bar(program, "LISTNEXT", "LISTBACK", back, next, next, count);
  return page + frame_end(program);
}

// modify separates the two uses: title Update, FUNCTION MODIFY and a hidden RECORD, or title New,
// FUNCTION NEW and no record number, in which case record is ignored. The date and time in values
// are not shown.
std::string expected_entry_form(const ProgramIdentity& program, bool viewer, bool modify,
                                long record, const ShownRecord& values, std::string_view status) {
  std::string page = expected_head(program, modify ? "Update" : "New", status);
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += LIGHT_ROW;
  page += expected_own_form_open(program);
  if (modify) {
    page += expected_hidden("FUNCTION", "MODIFY") + hidden_number("RECORD", record);
  } else {
    page += expected_hidden("FUNCTION", "NEW");
  }
  const std::string* shown[] = {&values.host, &values.address, &values.user, &values.ident,
                                &values.browser};
  for (int i = 0; i < 5; ++i) {
    const int size = (viewer && i == 0) ? 40 : ENTRY_BOXES[i].front_size;
    page += std::string(ENTRY_BOXES[i].label) + " <INPUT TYPE=\"TEXT\" NAME=\"" +
            ENTRY_BOXES[i].name + "\" VALUE=\"" + *shown[i] + "\" SIZE=\"" + std::to_string(size) +
            "\" MAXLENGTH=\"40\"> \n";
    // Each pass closes the row of its box and opens the next one, so after five passes the Send
    // button stands in a sixth row that is already open.
    page += "</TD></TR></FONT> \n";
    page += LIGHT_ROW;
  }
  page += "<CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"> </CENTER> \n";
  page += "</TD></TR></FONT></FORM></TABLE> \n";
  return page + frame_end(program);
}

std::string expected_delete_page(const ProgramIdentity& program, std::string_view status) {
  std::string page = expected_head(program, "Delete", status);
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += LIGHT_ROW;
  page += expected_own_form_open(program) + expected_hidden("FUNCTION", "DELETE");
  // The number is sent as PAGE here, while the update form sends it as RECORD.
  page += "<BR><CENTER>Page: <INPUT TYPE=\"TEXT\" NAME=\"PAGE\" SIZE=7 MAXLENGTH=7> \n";
  page += "<INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"></CENTER></FORM></TD></TR></FONT> \n";
  page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  page += "<CENTER> Enter Delete/Undelete Page Record Number</CENTER></TD></TR></FONT></TABLE>\n";
  return page + frame_end(program);
}

std::string expected_update_page(const ProgramIdentity& program, std::string_view status) {
  std::string page = expected_head(program, "Update", status);
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += LIGHT_ROW;
  // UPDATE just asks for a record number; the form that sends the changed fields uses MODIFY, so
  // the two values must not be mixed up.
  page += expected_own_form_open(program) + expected_hidden("FUNCTION", "UPDATE");
  page += "<BR><CENTER>Page: <INPUT TYPE=\"TEXT\" NAME=\"RECORD\" SIZE=7 MAXLENGTH=7> \n";
  page +=
      " <INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"><INPUT TYPE=\"reset\" "
      "VALUE=\"Reset\"></CENTER></FORM></TD></TR></FONT> \n";
  page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  page += "<CENTER>Enter Update Page Record Number</CENTER></TD></TR></FONT></TABLE>\n";
  return page + frame_end(program);
}

std::string expected_locate_page(const ProgramIdentity& program, bool viewer,
                                 std::string_view status) {
  struct LocateBox {
    const char* name;
    const char* label;
    int size, width;
  };
  // The index in this table is sent as FIELDNUM, 2 for HOST for example, so the order is part of
  // the expected page. size is the visible width of the box and width the longest input.
  const LocateBox boxes[] = {{"DATE", "Date ", 10, 10},
                             {"TIME", "Time ", 8, 8},
                             {"HOST", "Remote Host ", viewer ? 40 : 38, 40},
                             {"ADDRESS", "Remote Address ", 40, 40},
                             {"USER", "Remote User ", 40, 40},
                             {"IDENT", "Remote Ident ", 40, 40},
                             {"BROWSER", "Browser ", 40, 40}};
  // Returns a form that is still open; the caller closes it, since the text that follows differs
  // from cell to cell. RECORD 1 and DIRECTION 0 start the search at the first record, in the same
  // direction as the Next button of the result page.
  auto form = [&](int field) {
    const LocateBox& box = boxes[field];
    return expected_own_form_open(program) + expected_hidden("FUNCTION", "LOCATENEXT") +
           hidden_number("LOCATEVALUE", 0) + hidden_number("RECORD", 1) +
           hidden_number("DIRECTION", 0) + expected_hidden("FIELDNAME", box.name) +
           hidden_number("FIELDNUM", field) + "<INPUT TYPE=\"SUBMIT\" VALUE=\"" + box.label +
           "\"> \n" + "<INPUT TYPE=\"TEXT\" NAME=\"" + box.name + "\" SIZE=\"" +
           std::to_string(box.size) + "\" MAXLENGTH=\"" + std::to_string(box.width) + "\"> \n";
  };
  const std::string table = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  std::string page = expected_head(program, "Locate", status);
  page += table;
  page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF> \n";
  page += "<CENTER> Enter Search Value & Select Field Button </CENTER></TD></FONT> \n";
  page += "</TD></TR></FONT></TABLE> \n";
  page += table + LIGHT_ROW + "<CENTER> \n" + form(0) + "</CENTER></FORM></TD> \n";
  page += "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
  page += "<CENTER> \n" + form(1) + "</CENTER></FORM></TD></TR></FONT></TABLE> \n";
  page += table;
  page += LIGHT_ROW + form(2) + "</FORM></TD></TR></FONT> \n";
  page += LIGHT_ROW + form(3) + "</FORM></TD></TR></FONT> \n";
  page += LIGHT_ROW + form(4) + "</FORM></TD></TR></FONT></TABLE> \n";
  page += table;
  page += LIGHT_ROW + form(5) + "</FORM></TD></TR></FONT> \n";
  page += LIGHT_ROW + form(6) + "</FORM></TD></TR></FONT></TABLE> \n";
  return page + frame_end(program);
}

std::string expected_locate_result_page(const ProgramIdentity& program, const ShownRecord& record,
                                        long number, long count, std::string_view field_name,
                                        int field_number, std::string_view search_text,
                                        int match_mode) {
  // Carries the whole search along in hidden fields, with the text under the field's own name, as
  // the box on the locate page sends it. A search in USER has USER as its FIELDNAME and the text
  // in a field called USER.
  auto search_form = [&](long start, int direction, std::string_view caption) {
    return expected_own_form_open(program) + expected_hidden("FUNCTION", "LOCATENEXT") +
           expected_hidden("FIELDNAME", field_name) + hidden_number("FIELDNUM", field_number) +
           expected_hidden(field_name, search_text) + hidden_number("LOCATEVALUE", match_mode) +
           hidden_number("RECORD", start) + hidden_number("DIRECTION", direction) +
           button_cell_end(caption);
  };
  std::string page = expected_head(program, "Locate", "Ready");
  page += expected_record_block(record, number, count);
  page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
  page += "<TR><TD BGCOLOR=#00007F> \n";
  // Starts one record away so that the record on show isn't found again: from record 5, Back
  // begins at 4 with DIRECTION 1 and Next at 6 with DIRECTION 0.
  page += search_form(number - 1, 1, "Back") + "<TD BGCOLOR=#00007F> \n";
  page += expected_own_form_open(program) + expected_hidden("MENU", "MENU") +
          button_cell_end("Main Menu") + "<TD BGCOLOR=#00007F> \n";
  page += search_form(number + 1, 0, "Next");
  page += "</TR></TABLE>\n";
  return page + frame_end(program);
}
