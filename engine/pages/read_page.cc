#include <string_view>

#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/pages/pages.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

namespace {

constexpr auto STAMPS_LINE =
    page_line("<CENTER><B>Posted Date</B> %s <B>Time</B> %s</CENTER></TD></FONT>\n");
constexpr auto PAGE_NUMBER_LINE =
    page_line("<CENTER><B>Page #</B> %i <B> of </B> %i</CENTER></TD></TR></FONT></TABLE> \n");

// The rows differ in their endings; USER's row is split over two lines.
constexpr auto ROW_END = page_line("<B>%s</B> %s </TD></TR></FONT>\n");
constexpr auto ROW_END_SPACED = page_line("<B>%s</B> %s </TD></TR></FONT> \n");
constexpr auto ROW_SPLIT = page_line("<B>%s</B> %s \n");
constexpr auto ROW_SPLIT_CLOSING = page_line("</TD></TR></FONT> \n");
constexpr auto ROW_TABLE_END = page_line("<B>%s</B> %s </TD></TR></FONT></TABLE> \n");
// Has neither text nor places, so empty() is true and the block writes no second line.
constexpr auto NO_CLOSING = page_line("");

struct FieldRow {
  std::size_t field;
  LineTemplate line;
  LineTemplate closing;  // empty: the line closes the row itself
};
// The order here is the order on the page. The last entry must keep ROW_TABLE_END, as nothing else
// in the block closes the second table.
constexpr FieldRow FIELD_ROWS[] = {
    {HOST_FIELD, ROW_END, NO_CLOSING},
    {ADDRESS_FIELD, ROW_END, NO_CLOSING},
    {USER_FIELD, ROW_SPLIT, ROW_SPLIT_CLOSING},
    {IDENT_FIELD, ROW_END_SPACED, NO_CLOSING},
    {BROWSER_FIELD, ROW_TABLE_END, NO_CLOSING},
};

}  // namespace

void write_record_block(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  write_line(WIDE_TABLE_OPEN_SPACED);
  write_line(DARK_ROW_OPEN_SIZE4);
  write_line(STAMPS_LINE, {escaped(database.fields[DATE_FIELD].value),
                           escaped(database.fields[TIME_FIELD].value)});
  write_line(DARK_CELL_OPEN_SIZE4);
  write_line(PAGE_NUMBER_LINE,
             {record_number(database.current_record), record_number(database.layout.count)});
  write_line(WIDE_TABLE_OPEN_SPACED);
  for (const FieldRow& row : FIELD_ROWS) {
    const FieldSpec& field = database.fields[row.field];
    write_line(LIGHT_ROW_OPEN);
    write_line(row.line, {raw(field.label), escaped(field.value)});
    if (!row.closing.empty()) write_line(row.closing);
  }
}

void write_read_page(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  write_page_head("Read");
  // A deleted record shows neither its fields nor its page number.
  if (database.deletion_flag != DELETED_FLAG) write_record_block(slot);
  write_line(WIDE_TABLE_OPEN);
  const std::uint32_t current = database.current_record;
  write_navigation_bar("READGOTO", "READGOTO", current - 1, current, current + 1,
                       database.layout.count);
  write_command_bar();
  write_page_foot();
}
