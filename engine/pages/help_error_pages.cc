#include <string_view>

#include "engine/pages/frame.h"
#include "engine/pages/output.h"
#include "engine/pages/page_lines.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "profiles/profile.h"

namespace {

// Dark blue text on the light cell, unlike the black of the other light cells.
constexpr auto HELP_CELL_OPEN =
    page_line("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#00007F> \n");
constexpr auto HELP_PARAGRAPH = page_line("%s \n");

}  // namespace

void write_help_page() {
  // A help page never shows an earlier failure.
  set_status_message("Ready");
  write_page_head("Help");
  write_line(WIDE_TABLE_OPEN);
  write_line(HELP_CELL_OPEN);
  for (std::string_view paragraph : active_profile->help_paragraphs) {
    write_line(HELP_PARAGRAPH, {raw(paragraph)});
  }
  write_line(CELL_TABLE_END);
  write_command_bar();
  write_page_foot();
}

// The failure's text is already in the status line of the head.
void write_error_page() {
  write_page_head("Error");
  write_command_bar();
  write_page_foot();
}
