// The response buffer and the template filler every page writes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// One value for a template placeholder. %s takes a text (RAW written as it is,
// ESCAPED with & < > " replaced), %i a number, %c is always the double quote.
struct FillValue {
  enum Kind : std::uint8_t { RAW, ESCAPED, NUMBER } kind;
  std::string_view text;
  long long number;
};

constexpr FillValue raw(std::string_view text) { return {FillValue::RAW, text, 0}; }
constexpr FillValue escaped(std::string_view text) { return {FillValue::ESCAPED, text, 0}; }
// %i prints a signed 32-bit int, as Windows' wsprintf does: numbers above 2^31 show negative.
constexpr FillValue number(long long value) { return {FillValue::NUMBER, {}, value}; }
constexpr FillValue record_number(std::uint32_t value) {
  return {FillValue::NUMBER, {}, static_cast<std::int32_t>(value)};
}

constexpr char ATTRIBUTE_QUOTE = '"';

// Writes one template line, filling its placeholders in order.
void write_line(std::string_view line_template, std::initializer_list<FillValue> values = {});
void write_raw(std::string_view text);
void write_escaped(std::string_view text);
// The response header: "Content-type: " and the type, then an empty line.
void write_content_type_header(std::string_view type);
// Sends what the buffer holds to standard output; called once at the end of a request.
void flush_output();

// What the buffer holds and has not yet sent; tests read pages through it.
std::string_view output_buffer_contents();
void reset_output();
