#include <string_view>

#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

namespace {

constexpr auto PAGE_COLUMN_HEAD = page_line("<CENTER><B>Page</B></CENTER> </TD></FONT> \n");
constexpr auto COLUMN_HEAD = page_line("<CENTER><B>%s</B></CENTER> </TD></FONT> \n");
constexpr auto LAST_COLUMN_HEAD = page_line("<CENTER><B>%s</B></CENTER> </TD></TR></FONT> \n");

constexpr auto ROW_OPEN = page_line("<TR><TD BGCOLOR=#A6CAF0> \n");
constexpr auto RECORD_BUTTON =
    page_line("<INPUT TYPE=%cSUBMIT%c NAME=%c%s%c VALUE=%c %i %c></FORM></TD> \n");
constexpr auto VALUE_CELL = page_line("%s </TD></FONT> \n");
constexpr auto LAST_VALUE_CELL = page_line("%s </TD></TR></FONT> \n");
constexpr std::string_view DELETED_VALUE = "No Entry";

void write_column_heads(const DatabaseSlot& database) {
  write_line(WIDE_TABLE_OPEN_SPACED);
  write_line(DARK_ROW_OPEN_SIZE4);
  write_line(PAGE_COLUMN_HEAD);
  write_line(DARK_CELL_OPEN_SIZE4);
  write_line(COLUMN_HEAD, {raw(database.fields[DATE_FIELD].label)});
  write_line(DARK_CELL_OPEN_SIZE4);
  write_line(COLUMN_HEAD, {raw(database.fields[TIME_FIELD].label)});
  write_line(DARK_CELL_OPEN_SIZE4);
  write_line(LAST_COLUMN_HEAD, {raw(database.fields[USER_FIELD].label)});
}

void write_record_row(std::size_t slot, std::uint32_t record) {
  const DatabaseSlot& database = database_slots[slot];
  write_line(ROW_OPEN);
  write_own_form_open();
  write_hidden_text("FUNCTION", "READGOTO");
  write_line(RECORD_BUTTON, {raw("RECORD"), record_number(record)});
  write_line(LIGHT_CELL_OPEN);
  if (database.deletion_flag == DELETED_FLAG) {
    // A deleted row ends without its closing row tag; browsers close it at the next row.
    write_line(VALUE_CELL, {raw(DELETED_VALUE)});
    write_line(LIGHT_CELL_OPEN);
    write_line(VALUE_CELL, {raw(DELETED_VALUE)});
    write_line(LIGHT_CELL_OPEN);
    write_line(VALUE_CELL, {raw(DELETED_VALUE)});
    return;
  }
  write_line(VALUE_CELL, {escaped(database.fields[DATE_FIELD].value)});
  write_line(LIGHT_CELL_OPEN);
  write_line(VALUE_CELL, {escaped(database.fields[TIME_FIELD].value)});
  write_line(LIGHT_CELL_OPEN);
  write_line(LAST_VALUE_CELL, {escaped(database.fields[USER_FIELD].value)});
}

bool write_listed_record(void* context, std::uint32_t record, const unsigned char* image,
                         std::size_t available) {
  const std::size_t slot = *static_cast<const std::size_t*>(context);
  load_record_image(slot, image, available);
  write_record_row(slot, record);
  list_window.first = record + 1;
  return false;
}

}  // namespace

void write_list_page(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  set_status_message("Ready");
  write_page_head("List");
  write_column_heads(database);
  const std::uint32_t back_record =
      list_window.first > LIST_SPAN ? list_window.first - LIST_SPAN : 1;
  // The window comes in with one read; should that fail, the rows go on record
  // by record from where it stopped, so a failing record ends the rows where
  // it stands, with its one entry in the log.
  if (list_window.first <= list_window.last) {
    (void)read_header(slot);  // the refresh a record read makes
    std::uint32_t resume_at = 0;
    if (scan_record_run(slot, list_window.first, list_window.last, false, write_listed_record,
                        &slot, &resume_at) != FILE_OK) {
      list_window.first = resume_at;
    }
  }
  while (list_window.first <= list_window.last) {
    if (read_record(slot, list_window.first) != FILE_OK) {
      // Too late for this page's status line; kept for whoever reads it next.
      set_status_message(last_error_text);
      break;
    }
    write_record_row(slot, list_window.first);
    ++list_window.first;
  }
  const std::uint32_t next_record = list_window.first;
  write_line(TABLE_END);
  write_line(WIDE_TABLE_OPEN_SPACED);
  write_navigation_bar("LISTNEXT", "LISTBACK", back_record, next_record, next_record,
                       database.layout.count);
  write_command_bar();
  write_page_foot();
}
