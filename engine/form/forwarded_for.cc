#include "engine/form/forwarded_for.h"

#include <cstddef>

namespace {

[[nodiscard]] bool is_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// a.b.c.d, each 0-255 in decimal without a leading zero (inet_pton's dotted quad).
[[nodiscard]] bool is_ipv4(std::string_view text) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at == text.size() || text[at++] != '.')) return false;
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && is_digit(text[at]) && at - start < 3)
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
  }
  return at == text.size();
}

// Groups of one to four hex digits, at most one "::", an IPv4 address in the last 32 bits
// allowed; no zone, no brackets.
[[nodiscard]] bool is_ipv6(std::string_view text) {
  std::size_t at = 0, groups = 0;
  bool gap = false;
  if (text.substr(0, 2) == "::") {
    gap = true;
    at = 2;
  } else if (text.empty() || text[0] == ':') {
    return false;
  }
  while (at < text.size()) {
    const std::size_t start = at;
    while (at < text.size() && is_hex(text[at]) && at - start < 5) ++at;
    if (at < text.size() && text[at] == '.') {
      if (!is_ipv4(text.substr(start))) return false;
      groups += 2;
      at = text.size();
      break;
    }
    if (at == start || at - start > 4) return false;
    ++groups;
    if (at == text.size()) break;
    if (text[at++] != ':') return false;
    if (at < text.size() && text[at] == ':') {
      if (gap) return false;
      gap = true;
      ++at;
    } else if (at == text.size()) {
      return false;  // a lone ':' at the end
    }
  }
  return gap ? groups <= 7 : groups == 8;
}

[[nodiscard]] bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view last_forwarded_address(std::string_view header) {
  const std::size_t comma = header.rfind(',');
  std::string_view entry = comma == std::string_view::npos ? header : header.substr(comma + 1);
  while (!entry.empty() && is_blank(entry.front())) entry.remove_prefix(1);
  while (!entry.empty() && is_blank(entry.back())) entry.remove_suffix(1);
  if (is_ipv4(entry)) return entry;
  if (entry.find(':') != std::string_view::npos && is_ipv6(entry)) return entry;
  return {};
}
