// The frame every titled page shares and the building blocks of its forms.
#pragma once

#include <cstdint>
#include <string_view>

// Declares the parts that titled pages are put together from. A page calls write_page_head first,
// then writes its own tables and forms, then write_command_bar, and write_page_foot last. No part
// returns a result, and the order of the calls is the order of the markup.
void write_page_head(std::string_view page_name);
void write_page_foot();
void write_command_bar();
void write_main_menu_page();
void write_program_row(std::uint16_t row);
void write_command_menu_page();
void write_form_open(std::string_view url);
void write_own_form_open();
void write_hidden_text(std::string_view name, std::string_view text);
void write_hidden_number(std::string_view name, long long value);
void write_button_cell_end(std::string_view caption);
void write_dark_cell_open();
void write_navigation_bar(std::string_view step_function, std::string_view back_function,
                          std::uint32_t back_record, std::uint32_t goto_record,
                          std::uint32_t next_record, std::uint32_t end_record);
