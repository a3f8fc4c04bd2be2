/*
 * Turns bytes into JSON string text in a single pass: each writer takes the output position and
 * returns the one after what it wrote, so the calls chain. Nothing checks the room left and no
 * closing zero byte is written, so the caller must size the buffer and keep the returned end.
 */
#include "engine/report/json_string.h"

#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

char* put_escaped(char* out, unsigned char byte) {
  *out++ = '\\';
  *out++ = 'u';
  *out++ = '0';
  *out++ = '0';
  *out++ = HEX_DIGITS[byte >> 4];
  *out++ = HEX_DIGITS[byte & 0x0F];
  return out;
}

// A byte below 0x80, escaped where JSON asks (0x7F too, as every control).
char* put_ascii(char* out, unsigned char byte) {
  if (byte == '"' || byte == '\\') {
    *out++ = '\\';
    *out++ = static_cast<char>(byte);
  } else if (byte < 0x20 || byte == 0x7F) {
    out = put_escaped(out, byte);
  } else {
    *out++ = static_cast<char>(byte);
  }
  return out;
}

char* write_utf8_characters(char* out, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      out = put_ascii(out, byte);
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence_length(bytes.substr(at));
    if (length == 0) {
      out = put_escaped(out, byte);
      ++at;
      continue;
    }
    std::memcpy(out, bytes.data() + at, length);
    out += length;
    at += length;
  }
  return out;
}

}  // namespace

char* write_json_characters(char* out, std::string_view bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::UTF8) return write_utf8_characters(out, bytes);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out = byte < 0x80 ? put_ascii(out, byte) : put_latin1_as_utf8(out, byte);
  }
  return out;
}

char* write_json_string(char* out, std::string_view bytes, TextEncoding encoding) {
  *out++ = '"';
  out = write_json_characters(out, bytes, encoding);
  *out++ = '"';
  return out;
}
