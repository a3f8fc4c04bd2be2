// The visitor's address behind the trusted reverse proxy.
#pragma once

#include <string_view>

// The entry the proxy added to X-Forwarded-For: the last one, spaces around it dropped, when it
// is a whole IPv4 or IPv6 address. Empty when it is anything else (a port, brackets, a zone, a
// name, nothing), so that the connection's own address stays.
[[nodiscard]] std::string_view last_forwarded_address(std::string_view header);
