// Lines of markup that several pages share, each byte exact, written once.
#pragma once

#include <string_view>

// The dark full-width table most blocks stand in.
constexpr auto WIDE_TABLE_OPEN = page_line("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
// The same with a blank before the line end, as some pages write it.
constexpr auto WIDE_TABLE_OPEN_SPACED =
    page_line("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
constexpr auto CELL_TABLE_END = page_line("</TD></TR></FONT></TABLE> \n");
constexpr auto DARK_ROW_OPEN_SIZE4 =
    page_line("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n");
constexpr auto DARK_CELL_OPEN_SIZE4 =
    page_line("<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n");
constexpr auto DARK_ROW_OPEN_SIZE5 =
    page_line("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n");
constexpr auto LIGHT_ROW_OPEN =
    page_line("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
constexpr auto LIGHT_CELL_OPEN =
    page_line("<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
constexpr auto TABLE_END = page_line("</TABLE> \n");
constexpr auto BAR_ROW_OPEN = page_line("<TR><TD BGCOLOR=#00007F> \n");
constexpr auto BAR_ROW_END = page_line("</TR></TABLE>\n");
