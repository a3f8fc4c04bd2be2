#include "engine/form/visit_url.h"

#include "engine/form/cgi_input.h"
#include "platform/ascii.h"

namespace {

void copy_cut(std::string_view text, char* out, std::size_t size) {
  if (size == 0) return;
  const std::size_t length = text.size() < size ? text.size() : size - 1;
  text.copy(out, length);
  out[length] = '\0';
}

std::string_view before_query(std::string_view text) {
  return text.substr(0, text.find_first_of("?#"));
}

// The length of "http://" or "https://" at the start, ignoring case; 0 for none.
std::size_t scheme_length(std::string_view url) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) same = lower_ascii(url[i]) == scheme[i];
    if (same) return scheme.size();
  }
  return 0;
}

}  // namespace

void url_path(std::string_view url, char* out, std::size_t size) {
  url = before_query(url);
  const std::size_t scheme = scheme_length(url);
  if (scheme > 0) {
    const std::size_t slash = url.find('/', scheme);
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  copy_cut(url, out, size);
}

void url_origin_path(std::string_view url, char* out, std::size_t size) {
  url = before_query(url);
  const std::size_t scheme = scheme_length(url);
  if (scheme == 0) {
    url_path(url, out, size);
    return;
  }
  const std::size_t slash = url.find('/', scheme);
  std::string_view authority = url.substr(scheme, slash == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : slash - scheme);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  char joined[1024];
  std::size_t length = 0;
  for (std::string_view piece : {url.substr(0, scheme), authority, path}) {
    const std::size_t take =
        piece.size() < sizeof joined - 1 - length ? piece.size() : sizeof joined - 1 - length;
    piece.copy(joined + length, take);
    length += take;
  }
  for (std::size_t i = 0; i < scheme; ++i) joined[i] = lower_ascii(joined[i]);
  copy_cut(std::string_view(joined, length), out, size);
}

std::size_t referrer_origin_length(std::string_view referrer) {
  const std::size_t scheme = referrer.find("://");
  if (scheme == std::string_view::npos) return 0;
  const std::size_t path = referrer.find_first_of("/ ", scheme + 3);
  return path == std::string_view::npos ? referrer.size() : path;
}

bool query_value(std::string_view query, std::string_view name, char* out, std::size_t size) {
  if (size > 0) out[0] = '\0';
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name && equals != std::string_view::npos) {
      const std::string_view raw = pair.substr(equals + 1);
      char decoded[1024];
      const std::size_t take = raw.size() < sizeof decoded - 1 ? raw.size() : sizeof decoded - 1;
      const std::size_t length = percent_decode(raw.data(), take, decoded);
      copy_cut(std::string_view(decoded, length), out, size);
      return true;
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return false;
}
