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

// A template line as the filler reads it: the markup with every placeholder
// taken out, and where each one that takes a value stood. Made by page_line()
// when the program is compiled, so that filling a line only copies.
struct LineTemplate {
  const char* text;
  std::size_t length;
  const std::uint16_t* places;  // offsets into text, in order
  std::size_t place_count;
  [[nodiscard]] constexpr bool empty() const { return length == 0 && place_count == 0; }
};

template <std::size_t N>
struct PageLine {
  char text[N];
  std::size_t length;
  std::uint16_t places[N / 2 + 1];
  std::size_t place_count;
  constexpr operator LineTemplate() const { return {text, length, places, place_count}; }
};

// The template as written: "%" and the byte after it are a directive - %c the
// quote, %% a "%", any other a value's place (%s a text, %i a number) - and a
// "%" that ends the line is text.
template <std::size_t N>
consteval PageLine<N> page_line(const char (&line_template)[N]) {
  static_assert(N < 65536, "a line's offsets are 16 bits");
  PageLine<N> line = {};
  const std::size_t end = N - 1;  // the literal's closing NUL
  std::size_t out = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (line_template[i] != '%' || i + 1 == end) {
      line.text[out++] = line_template[i];
      continue;
    }
    const char directive = line_template[++i];
    if (directive == 'c') {
      line.text[out++] = ATTRIBUTE_QUOTE;
    } else if (directive == '%') {
      line.text[out++] = '%';
    } else {
      line.places[line.place_count++] = static_cast<std::uint16_t>(out);
    }
  }
  line.length = out;
  return line;
}

// Writes one template line, filling its placeholders in order.
void write_line(LineTemplate line_template, std::initializer_list<FillValue> values = {});
void write_raw(std::string_view text);
void write_escaped(std::string_view text);
// The response header: "Content-type: " and the type, then an empty line.
void write_content_type_header(std::string_view type);
// Sends what the buffer holds to standard output; called once at the end of a request.
void flush_output();

// What the buffer holds and has not yet sent; tests read pages through it.
std::string_view output_buffer_contents();
void reset_output();
