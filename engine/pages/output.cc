/*
 * Gathers the response in one static buffer and passes it to the platform when it is full or
 * flushed. Texts, escaped texts, numbers and template lines all end in put_bytes or put_char,
 * which keep output_used within the capacity. The last part of a page leaves only when
 * flush_output is called.
 */
#include "engine/pages/output.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Pages are a few kilobytes; a full buffer is sent on and refilled.
constexpr std::size_t OUTPUT_CAPACITY = 64 * 1024;
char output_bytes[OUTPUT_CAPACITY];
std::size_t output_used = 0;

void send_buffer() {
  if (output_used > 0) platform->write_output(output_bytes, output_used);
  output_used = 0;
}

void put_bytes(const char* bytes, std::size_t size) {
  // A text may be split over two sends. With 65530 bytes used, a text of 10 puts in 6, the full
  // buffer is sent, and the other 4 start the next one.
  while (size > 0) {
    if (output_used == OUTPUT_CAPACITY) send_buffer();
    std::size_t room = OUTPUT_CAPACITY - output_used;
    std::size_t take = size < room ? size : room;
    std::memcpy(output_bytes + output_used, bytes, take);
    output_used += take;
    bytes += take;
    size -= take;
  }
}

void put_char(char c) {
  if (output_used == OUTPUT_CAPACITY) send_buffer();
  output_bytes[output_used++] = c;
}

void put_number(long long value) {
  char digits[24];
  std::size_t count = 0;
  // Negated as unsigned, because the lowest long long has no positive counterpart.
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  // Runs at least once, so that zero prints as 0. The digits come out last first and are written
  // in reverse.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) put_char('-');
  while (count > 0) put_char(digits[--count]);
}

}  // namespace

void write_raw(std::string_view text) { put_bytes(text.data(), text.size()); }

void write_content_type_header(std::string_view type) {
  write_raw("Content-type: ");
  // A longer type is cut after 65 characters.
  write_raw(type.substr(0, 65));
  write_raw("\n\n");
}

void write_escaped(std::string_view text) {
  // Start of the text not yet written. Plain characters are copied in runs: a&b goes out as a, the
  // reference, then b.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view reference;
    switch (text[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '"': reference = "&quot;"; break;
      default: continue;
    }
    put_bytes(text.data() + run_start, i - run_start);
    write_raw(reference);
    run_start = i + 1;
  }
  put_bytes(text.data() + run_start, text.size() - run_start);
}

void write_line(LineTemplate line_template, std::initializer_list<FillValue> values) {
  const FillValue* next = values.begin();
  // For a text of 10 bytes with places 3 and 8, this copies bytes 0 to 2, the first value, bytes 3
  // to 7, the second value, then bytes 8 and 9. Values beyond the last place are ignored.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < line_template.place_count; ++i) {
    const std::size_t place = line_template.places[i];
    put_bytes(line_template.text + copied, place - copied);
    copied = place;
    // A place beyond the values given stays empty.
    if (next == values.end()) continue;
    const FillValue& value = *next++;
    if (value.kind == FillValue::NUMBER) {
      put_number(value.number);
    } else if (value.kind == FillValue::ESCAPED) {
      write_escaped(value.text);
    } else {
      write_raw(value.text);
    }
  }
  put_bytes(line_template.text + copied, line_template.length - copied);
}

void flush_output() { send_buffer(); }

std::string_view output_buffer_contents() { return {output_bytes, output_used}; }

// Drops the unsent bytes without sending them.
void reset_output() { output_used = 0; }
