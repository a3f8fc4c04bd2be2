// The retention step for a visitor's address: only its network part is kept.
#pragma once

#include <cstddef>
#include <string_view>

// The masked form of a stored address (at most 40 bytes): an IPv4 address with
// its last number 0, an IPv6 address with its first three groups and "::",
// blank for anything else. Masking a masked address changes nothing. Writes
// at most `size` - 1 bytes and a NUL into out; returns the length.
std::size_t mask_address(std::string_view address, char* out, std::size_t size);
