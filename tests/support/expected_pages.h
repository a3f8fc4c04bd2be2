// Expected page texts, written out line by line from the page templates, so
// whole-program tests compare the programs' bytes with an independent copy.
#pragma once

#include <string>
#include <string_view>

struct ProgramIdentity {
  std::string filebase;
  std::string url;
};
const ProgramIdentity& front_identity();
const ProgramIdentity& viewer_identity();

inline constexpr std::string_view OWNER_TEXT = EXPECTED_OWNER_LINE;

std::string expected_header();
std::string expected_head(const ProgramIdentity& program, std::string_view page_name,
                          std::string_view status_html);
std::string expected_command_bar(const ProgramIdentity& program);
std::string expected_foot();  // clock masked as mask_clock() leaves it
std::string expected_hidden(std::string_view name, std::string_view value);
std::string expected_own_form_open(const ProgramIdentity& program);
std::string expected_main_menu(bool viewer);
std::string expected_command_menu();
std::string expected_help_page(const ProgramIdentity& program, bool viewer);
std::string expected_error_page(const ProgramIdentity& program, std::string_view status_html);

// A record as the pages show it: fields in schema order, values trimmed.
struct ShownRecord {
  std::string date, time, host, address, user, ident, browser;
};

std::string expected_navigation_bar(const ProgramIdentity& program, std::string_view step,
                                    std::string_view back, long back_record, long goto_record,
                                    long next_record, long end_record);
std::string expected_record_block(const ShownRecord& record, long number, long count);
// deleted: the record block is left out.
std::string expected_read_page(const ProgramIdentity& program, std::string_view status,
                               const ShownRecord* record, long number, long count);
struct ListedRow {
  long number;
  const ShownRecord* record;  // null: a deleted record
};
std::string expected_list_page(const ProgramIdentity& program, const ListedRow* rows,
                               std::size_t row_count, long back, long next, long count);
std::string expected_entry_form(const ProgramIdentity& program, bool viewer, bool modify,
                                long record, const ShownRecord& values, std::string_view status);
std::string expected_delete_page(const ProgramIdentity& program, std::string_view status);
std::string expected_update_page(const ProgramIdentity& program, std::string_view status);
std::string expected_locate_page(const ProgramIdentity& program, bool viewer,
                                 std::string_view status);
std::string expected_locate_result_page(const ProgramIdentity& program, const ShownRecord& record,
                                        long number, long count, std::string_view field_name,
                                        int field_number, std::string_view search_text,
                                        int match_mode);

// The visit pixel's answer: its header, then a 1x1 GIF89a whose one colour is transparent.
inline constexpr std::string_view EXPECTED_PIXEL_HEADER =
    "Content-type: image/gif\nCache-Control: no-store\n\n";
inline constexpr std::string_view EXPECTED_PIXEL_IMAGE{
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
    "\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
    "\x02\x02\x44\x01\x00\x3b",
    43};
