#include "programs/quillant-admin/json_text.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_utf8(std::string* out, unsigned char byte) {
  if (byte < 0x80) {
    out->push_back(static_cast<char>(byte));
    return;
  }
  // Two bytes are enough up to 0xFF: 0xE9 becomes 0xC3 0xA9.
  out->push_back(static_cast<char>(0xC0 | (byte >> 6)));
  out->push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

}  // namespace

void append_json_string(std::string* out, std::string_view bytes) {
  out->push_back('"');
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      out->append("\\u00");
      out->push_back(HEX_DIGITS[byte >> 4]);
      out->push_back(HEX_DIGITS[byte & 0x0F]);
    } else {
      append_utf8(out, byte);
    }
  }
  out->push_back('"');
}
