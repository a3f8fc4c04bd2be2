/*
 * Gathers the report's text in one fixed buffer and passes it to a sink in blocks. The buffer, its
 * fill, the sink and the refusal flag are shared by the whole program, so only one output can be
 * under way at a time. begin_output sets them, the put functions add text, and finish_output sends
 * the rest and tells whether the sink took everything. After a refusal the writers run on as
 * before, but their text is dropped.
 */
#include "engine/report/report_output.h"

#include <algorithm>
#include <cstring>

#include "engine/report/json_string.h"

namespace {

constexpr std::size_t OUTPUT_CAPACITY = 64 * 1024;
char bytes[OUTPUT_CAPACITY];
std::size_t used = 0;
ReportSink current_sink = {nullptr, nullptr};
bool refused = false;

// The buffer is emptied even after a refusal, so that put and put_char find room again and put's
// loop comes to an end. Once refused, the sink is not called again.
void send() {
  if (used > 0 && !refused && !current_sink.write(current_sink.context, bytes, used)) {
    refused = true;
  }
  used = 0;
}

void put_char(char c) {
  if (used == OUTPUT_CAPACITY) send();
  bytes[used++] = c;
}

}  // namespace

void begin_output(ReportSink sink) {
  current_sink = sink;
  used = 0;
  refused = false;
}

void put(std::string_view text) {
  while (!text.empty()) {
    // A full buffer is sent only when more text comes. 100000 bytes put into an empty buffer fill
    // it with 65536, which are sent on the next round, and 34464 stay behind.
    if (used == OUTPUT_CAPACITY) send();
    const std::size_t take = std::min(text.size(), OUTPUT_CAPACITY - used);
    std::memcpy(bytes + used, text.data(), take);
    used += take;
    text.remove_prefix(take);
  }
}

std::size_t format_number(std::uint64_t value, char* out) {
  char reversed[NUMBER_TEXT_SIZE];
  std::size_t count = 0;
  // The loop runs at least once, so 0 gives one digit. The largest 64-bit value has 20 digits,
  // which is just NUMBER_TEXT_SIZE.
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

void put_number(std::uint64_t value) {
  char digits[NUMBER_TEXT_SIZE];
  put({digits, format_number(value, digits)});
}

void put_tenths(std::uint64_t tenths) {
  put_number(tenths / 10);
  put_char('.');
  put_number(tenths % 10);
}

void put_html_text(std::string_view text, TextEncoding encoding) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': put("&amp;"); continue;
      case '<': put("&lt;"); continue;
      case '>': put("&gt;"); continue;
      case '"': put("&quot;"); continue;
      default: break;
    }
    if (byte < 0x80) {
      put_char(byte < 0x20 || byte == 0x7F ? ' ' : c);
      continue;
    }
    const std::size_t length =
        encoding == TextEncoding::UTF8 ? utf8_sequence_length(text.substr(at)) : 0;
    if (length == 0) {
      put("&#");
      put_number(byte);
      // A length of 0 means Latin-1 text or a byte that starts no valid sequence; either way the
      // byte becomes a numeric reference, such as &#233; for 0xE9.
      put_char(';');
    } else if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      put_char(' ');  // a C1 control
    } else {
      put(text.substr(at, length));
    }
    // The loop adds one itself, so a sequence of three bytes moves on by two here.
    at += length == 0 ? 0 : length - 1;
  }
}

void put_json_string(std::string_view text, TextEncoding encoding) {
  constexpr std::size_t PIECE = 256;
  // Room for a full piece in which each byte grows to its longest escaped form.
  char written[PIECE * JSON_BYTES_PER_BYTE];
  put_char('"');
  for (std::size_t at = 0; at < text.size();) {
    std::string_view piece = text.substr(at, PIECE);
    // A piece ends before a character, never inside one.
    if (encoding == TextEncoding::UTF8) piece = utf8_prefix(text.substr(at), PIECE);
    // If no whole character fits at this place, one byte is taken alone; an empty piece would keep
    // the loop here for ever.
    if (piece.empty()) piece = text.substr(at, 1);
    const char* end = write_json_characters(written, piece, encoding);
    put({written, static_cast<std::size_t>(end - written)});
    at += piece.size();
  }
  put_char('"');
}

bool finish_output() {
  send();
  return !refused;
}
