#include "engine/form/address_mask.h"

#include <cstdio>

namespace {

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// a.b.c.d, each 0-255 in one to three digits: the first three numbers.
[[nodiscard]] bool parse_ipv4(std::string_view text, unsigned numbers[3]) {
  std::size_t at = 0;
  for (unsigned part = 0; part < 4; ++part) {
    unsigned value = 0, digits = 0;
    while (at < text.size() && is_digit(text[at]) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (part < 3) {
      numbers[part] = value;
      if (at >= text.size() || text[at++] != '.') return false;
    }
  }
  return at == text.size();
}

[[nodiscard]] unsigned hex_value(char c) {
  if (is_digit(c)) return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Up to eight groups of one to four hex digits with at most one "::"; the
// first three groups as they stand once "::" is filled with zeros. A zone
// ("%eth0") ends the address.
[[nodiscard]] bool parse_ipv6(std::string_view text, unsigned groups[3]) {
  text = text.substr(0, text.find('%'));
  unsigned before[8] = {}, count = 0, gap_at = 9;
  std::size_t at = 0;
  if (text.substr(0, 2) == "::") {
    gap_at = 0;
    at = 2;
  }
  while (at < text.size()) {
    unsigned value = 0, digits = 0;
    while (at < text.size() && is_hex(text[at]) && digits < 5) {
      value = value * 16 + hex_value(text[at++]);
      ++digits;
    }
    if (digits == 0 || digits > 4 || count == 8) return false;
    before[count++] = value;
    if (at == text.size()) break;
    if (text[at++] != ':') return false;
    if (at < text.size() && text[at] == ':') {
      if (gap_at != 9) return false;
      gap_at = count;
      ++at;
    } else if (at == text.size()) {
      return false;  // a lone ':' at the end
    }
  }
  if (gap_at == 9 ? count != 8 : count > 7) return false;
  // Groups after the gap move to the end; the gap itself is zeros.
  const unsigned shift = gap_at == 9 ? 0 : 8 - count;
  for (unsigned i = 0; i < 3; ++i) {
    groups[i] = i < gap_at ? before[i] : (i >= gap_at + shift ? before[i - shift] : 0);
  }
  return true;
}

}  // namespace

std::size_t mask_address(std::string_view address, char* out, std::size_t size) {
  unsigned parts[3];
  int length = 0;
  if (parse_ipv4(address, parts)) {
    length = std::snprintf(out, size, "%u.%u.%u.0", parts[0], parts[1], parts[2]);
  } else if (address.find(':') != std::string_view::npos && parse_ipv6(address, parts)) {
    length = std::snprintf(out, size, "%x:%x:%x::", parts[0], parts[1], parts[2]);
  } else if (size > 0) {
    out[0] = '\0';  // not an address: nothing of it is kept
  }
  return length < 0 ? 0 : static_cast<std::size_t>(length);
}
