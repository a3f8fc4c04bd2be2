// Lines of markup that several pages share, each byte exact, written once.
#pragma once

#include <string_view>

// The dark full-width table most blocks stand in.
constexpr std::string_view WIDE_TABLE_OPEN = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n";
// The same with a blank before the line end, as some pages write it.
constexpr std::string_view WIDE_TABLE_OPEN_SPACED =
    "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n";
constexpr std::string_view CELL_TABLE_END = "</TD></TR></FONT></TABLE> \n";
constexpr std::string_view DARK_ROW_OPEN_SIZE4 =
    "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
constexpr std::string_view DARK_CELL_OPEN_SIZE4 =
    "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
constexpr std::string_view DARK_ROW_OPEN_SIZE5 =
    "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
constexpr std::string_view LIGHT_ROW_OPEN =
    "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
constexpr std::string_view LIGHT_CELL_OPEN =
    "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
constexpr std::string_view TABLE_END = "</TABLE> \n";
constexpr std::string_view BAR_ROW_OPEN = "<TR><TD BGCOLOR=#00007F> \n";
constexpr std::string_view BAR_ROW_END = "</TR></TABLE>\n";
