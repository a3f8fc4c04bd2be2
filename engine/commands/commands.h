// Visit logging and the database commands. Each returns true once it has
// written its page, false when the caller must answer with the error page.
#pragma once

#include <cstddef>
#include <cstdint>

bool log_visit(std::size_t slot);
std::uint16_t read_form_field(std::size_t slot, std::size_t field);
bool new_record(std::size_t slot);
bool choose_update_record(std::size_t slot);
bool modify_record(std::size_t slot);
bool set_list_window(std::size_t slot, std::uint32_t first, std::uint32_t last);
bool set_read_position(std::size_t slot, std::uint32_t record);
bool list_back(std::size_t slot);
bool list_next(std::size_t slot);
bool read_goto(std::size_t slot);
bool locate_next(std::size_t slot);
bool check_locate_arguments(std::size_t slot);
bool search_records(std::size_t slot, std::uint32_t start, const char* search_text,
                    std::uint16_t mode, std::uint16_t field, std::uint16_t direction);
bool scan_records(std::size_t slot, std::uint32_t start, const char* search_text,
                  std::uint16_t mode, std::uint16_t field, std::uint16_t direction);
bool field_matches(std::size_t slot, const char* search_text, std::uint16_t field,
                   std::uint16_t mode);
bool toggle_deleted(std::size_t slot);
