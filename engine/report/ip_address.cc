// Address texts by RFC 4291 section 2.2 (IPv6, with "::" and a dotted IPv4
// tail) and the dotted decimal of IPv4, four parts, no leading zeros.
#include "engine/report/ip_address.h"

#include <cstring>

namespace {

[[nodiscard]] int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes each part to out as it passes, so out may hold some parts of a text that is then refused.
[[nodiscard]] bool parse_ipv4(std::string_view text, unsigned char* out) {
  std::size_t part = 0, at = 0;
  while (part < 4) {
    std::size_t digits = 0;
    unsigned value = 0;
    // Reading up to four digits is enough to see that a part is too long, and keeps value from
    // overflowing.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[at - digits] == '0')) {
      return false;
    }
    out[part++] = static_cast<unsigned char>(value);
    if (part < 4) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  return at == text.size();
}

// Collects the bytes from left to right in groups and writes out only on success; the bytes after
// a "::" are moved to the end last.
[[nodiscard]] bool parse_ipv6(std::string_view text, unsigned char* out) {
  unsigned char groups[16] = {};
  std::size_t count = 0, gap = 16;  // gap: where "::" stands, in bytes
  std::size_t at = 0;
  if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
    gap = 0;
    at = 2;
  } else if (!text.empty() && text[0] == ':') {
    return false;
  }
  while (at < text.size()) {
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && at - start < 5 && hex_digit(text[at]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(text[at]));
      ++at;
    }
    // The digits just read as hex are dropped and the text is read again from start as decimal.
    // parse_ipv4 must use up all that remains, so nothing may follow the tail.
    if (at < text.size() && text[at] == '.') {
      // A dotted IPv4 tail takes the last four bytes.
      if (count > 12 || !parse_ipv4(text.substr(start), groups + count)) return false;
      count += 4;
      at = text.size();
      break;
    }
    // Also refuses an empty group, as in "1:::2", and stops before a write past the 16 bytes.
    if (at == start || at - start > 4 || count >= 16) return false;
    groups[count++] = static_cast<unsigned char>(value >> 8);
    groups[count++] = static_cast<unsigned char>(value);
    if (at == text.size()) break;
    if (text[at] != ':') return false;
    ++at;
    if (at < text.size() && text[at] == ':') {
      if (gap != 16) return false;
      gap = count;
      ++at;
    } else if (at == text.size()) {
      return false;  // a single trailing colon
    }
  }
  if (gap == 16) {
    if (count != 16) return false;
    std::memcpy(out, groups, 16);
    return true;
  }
  // A "::" must stand for at least one group, so at most 14 bytes may be written out.
  if (count > 14) return false;
  std::memset(out, 0, 16);
  std::memcpy(out, groups, gap);
  // For "1::2", gap is 2 and count is 4: the first two bytes stay in front, the other two go to
  // out + 14, and zeros lie between.
  std::memcpy(out + 16 - (count - gap), groups + gap, count - gap);
  return true;
}

constexpr unsigned char MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

}  // namespace

bool parse_ip(std::string_view text, IpAddress* address) {
  std::memset(address, 0, sizeof *address);
  if (text.find(':') == std::string_view::npos) {
    address->ipv4 = true;
    return parse_ipv4(text, address->bytes);
  }
  const std::size_t zone = text.find('%');
  if (zone != std::string_view::npos) text = text.substr(0, zone);
  if (!parse_ipv6(text, address->bytes)) return false;
  if (std::memcmp(address->bytes, MAPPED_PREFIX, sizeof MAPPED_PREFIX) == 0) {
    std::memmove(address->bytes, address->bytes + 12, 4);
    std::memset(address->bytes + 4, 0, 12);
    address->ipv4 = true;
  }
  return true;
}

bool parse_rule(std::string_view text, AddressRule* rule) {
  const std::size_t slash = text.find('/');
  if (!parse_ip(text.substr(0, slash), &rule->network)) return false;
  // The limit follows the family parse_ip settled on, so a mapped IPv6 address takes at most 32
  // bits.
  const std::size_t limit = rule->network.ipv4 ? 32 : 128;
  rule->prefix_bits = limit;
  if (slash == std::string_view::npos) return true;
  const std::string_view bits = text.substr(slash + 1);
  if (bits.empty() || bits.size() > 3) return false;
  std::size_t value = 0;
  for (const char c : bits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value > limit) return false;
  rule->prefix_bits = value;
  return true;
}

// Compares the whole bytes of the prefix first, then the bits left over. A prefix of 0 matches
// every address of its family.
bool rule_matches(const AddressRule& rule, const IpAddress& address) {
  if (rule.network.ipv4 != address.ipv4) return false;
  const std::size_t whole = rule.prefix_bits / 8, rest = rule.prefix_bits % 8;
  if (std::memcmp(rule.network.bytes, address.bytes, whole) != 0) return false;
  // Needed for /128 too, where whole is 16 and the read below would go past the bytes.
  if (rest == 0) return true;
  // For /20, whole is 2 and rest is 4, so the mask is 0xF0 and only the upper half of the third
  // byte counts.
  const unsigned mask = 0xFFu << (8 - rest) & 0xFFu;
  return ((rule.network.bytes[whole] ^ address.bytes[whole]) & mask) == 0;
}
