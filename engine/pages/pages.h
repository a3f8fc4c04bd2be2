// Every page the programs answer with, after the frame.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t LIST_SPAN = 9;

void write_read_page(std::size_t slot);
void write_record_block(std::size_t slot);
void write_list_page(std::size_t slot);
void write_entry_form(std::size_t slot, bool modify);
void write_entry_field(std::size_t slot, std::size_t field);
void write_locate_page(std::size_t slot);
void write_locate_result_page(std::size_t slot);
void write_locate_form_head();
void write_locate_field(std::size_t slot, std::size_t field);
void write_delete_page();
void write_update_page();
void write_help_page();
void write_error_page();
// The visit pixel's answer: its header, then (unless a HEAD asked) the image.
void write_pixel_answer(bool with_image);
