// What a wide record keeps of an address: a page's path, a referrer's origin and
// path, never a query or a fragment (queries carry personal data) nor a user name.
#pragma once

#include <cstddef>
#include <string_view>

// The path of `url` (an absolute address, or a path alone) without its query and
// fragment, into out (size bytes, always terminated); empty when it has none.
void url_path(std::string_view url, char* out, std::size_t size);
// scheme://host[:port] and the path, without user name, query or fragment; a
// text that is no absolute http(s) address keeps its path alone.
void url_origin_path(std::string_view url, char* out, std::size_t size);
// What the retention rule keeps of a stored referrer: its origin alone (the path
// of the page a visitor came from can name them); nothing of a bare path.
std::size_t referrer_origin_length(std::string_view referrer);
// The percent-decoded value of `name` in a query string (a=1&b=2), into out
// (size bytes, terminated); false, and out empty, when it is not there.
[[nodiscard]] bool query_value(std::string_view query, std::string_view name, char* out,
                               std::size_t size);
