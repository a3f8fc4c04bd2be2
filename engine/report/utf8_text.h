// The two kinds of text the report and the exports write. A visitor file's fields
// are Latin-1: each byte is the character of its own value. The names the browser
// and country databases give (browser family, version, system, robot, country) are
// UTF-8, and a name that takes a piece of a stored text gets that piece converted
// when it is made, so a name is always valid UTF-8. Writers of a name pass its
// valid sequences through and read any other byte as Latin-1, so that nothing a
// name could hold is lost or makes invalid output. Header only: the browser
// database below the report converts its pieces with it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TextEncoding {
  LATIN1,  // a stored field's bytes
  UTF8,    // a database's name
};

// The Latin-1 character of byte as UTF-8 (one byte or two) at out; answers the end.
inline char* put_latin1_as_utf8(char* out, unsigned char byte) {
  if (byte < 0x80) {
    *out++ = static_cast<char>(byte);
  } else {
    *out++ = static_cast<char>(0xC0 | (byte >> 6));
    *out++ = static_cast<char>(0x80 | (byte & 0x3F));
  }
  return out;
}

inline void append_latin1_as_utf8(std::string* out, std::string_view latin1) {
  for (const char c : latin1) {
    char encoded[2];
    const char* end = put_latin1_as_utf8(encoded, static_cast<unsigned char>(c));
    out->append(encoded, static_cast<std::size_t>(end - encoded));
  }
}

// The length of the well-formed UTF-8 sequence text starts with (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF); 0 when it starts with none.
[[nodiscard]] inline std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if (next < low || next > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// At most limit bytes of a UTF-8 text, cut before a character rather than inside one.
[[nodiscard]] inline std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}
