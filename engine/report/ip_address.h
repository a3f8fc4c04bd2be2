// Addresses as the front program stores them (REMOTE_ADDR), read as IPv4 or
// IPv6 bytes, and the rules (an address or CIDR block) that match them.
// Internal to engine/report.
#pragma once

#include <cstddef>
#include <string_view>

struct IpAddress {
  unsigned char bytes[16];  // IPv4 in the first 4
  bool ipv4;
};
// False when text is neither; an IPv4-mapped IPv6 address reads as IPv4, a zone (%eth0) is dropped.
[[nodiscard]] bool parse_ip(std::string_view text, IpAddress* address);

struct AddressRule {
  IpAddress network;
  std::size_t prefix_bits;
};
// ADDRESS or ADDRESS/BITS; false when it is not one.
[[nodiscard]] bool parse_rule(std::string_view text, AddressRule* rule);
[[nodiscard]] bool rule_matches(const AddressRule& rule, const IpAddress& address);
