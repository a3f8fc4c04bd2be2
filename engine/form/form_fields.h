// Reading form values by name into fixed-width, blank-padded buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/form/cgi_input.h"

constexpr std::uint16_t FIELD_FOUND = 1;
constexpr std::uint16_t FIELD_EMPTY = 4;
constexpr std::uint16_t FIELD_ABSENT = 5;
constexpr std::size_t ROUTING_WIDTH = 10;

const FormPair* find_form_pair(const char* name);
[[nodiscard]] std::uint16_t get_field_text(const char* name, char* buffer, std::size_t width);
[[nodiscard]] std::uint16_t get_field_number_text(const char* name, char* buffer,
                                                  std::size_t width);
const char* skip_leading_blanks(const char* text);
std::size_t trim_trailing_blanks(char* text);
std::uint16_t text_to_u16(const char* text);
std::uint32_t text_to_u32(const char* text);
// The C library's conversion into a 32-bit long: saturates at its range.
std::int32_t text_to_long32(const char* text);
bool equals_ignoring_case(const char* a, const char* b);
