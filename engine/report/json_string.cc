#include "engine/report/json_string.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

}  // namespace

char* write_json_characters(char* out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      *out++ = '\\';
      *out++ = c;
    } else if (byte < 0x20 || byte == 0x7F) {
      *out++ = '\\';
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = HEX_DIGITS[byte >> 4];
      *out++ = HEX_DIGITS[byte & 0x0F];
    } else if (byte < 0x80) {
      *out++ = c;
    } else {
      *out++ = static_cast<char>(0xC0 | (byte >> 6));
      *out++ = static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

char* write_json_string(char* out, std::string_view bytes) {
  *out++ = '"';
  out = write_json_characters(out, bytes);
  *out++ = '"';
  return out;
}
