#include "engine/request/owner_guard.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/form/cgi_input.h"
#include "engine/form/form_fields.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

constexpr unsigned HTTP_PORT = 80;
constexpr unsigned HTTPS_PORT = 443;
constexpr unsigned NO_PORT = 0;

// An empty variable counts as absent: some servers pass a header they did not receive as "".
const char* given(const char* name) {
  const char* value = platform->get_environment(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The server's own word, or the trusted proxy's (the set-ups pass HTTPS=on from
// X-Forwarded-Proto only on connections from it).
[[nodiscard]] bool served_over_tls() {
  const char* https = given("HTTPS");
  const char* scheme = given("REQUEST_SCHEME");
  return (https != nullptr && (equals_ignoring_case(https, "on") || std::strcmp(https, "1") == 0)) ||
         (scheme != nullptr && equals_ignoring_case(scheme, "https"));
}

[[nodiscard]] bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// 1 to 65535 in decimal digits alone.
[[nodiscard]] bool read_port(std::string_view digits, unsigned* port) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = value;
  return true;
}

// A host and the port named after it (NO_PORT where none is); an IPv6
// literal keeps its brackets, as both Host and Origin write it.
struct Authority {
  std::string_view host;
  unsigned port = NO_PORT;
};

// "host", "host:port", "[v6]" or "[v6]:port"; false for anything else.
[[nodiscard]] bool split_authority(std::string_view text, Authority* authority) {
  std::size_t host_end = 0;
  if (!text.empty() && text[0] == '[') {
    host_end = text.find(']');
    if (host_end == std::string_view::npos) return false;
    ++host_end;
  } else {
    host_end = std::min(text.find(':'), text.size());
  }
  authority->host = text.substr(0, host_end);
  authority->port = NO_PORT;
  if (authority->host.empty()) return false;
  if (host_end == text.size()) return true;
  return text[host_end] == ':' && read_port(text.substr(host_end + 1), &authority->port);
}

// Set by the server set-ups on connections from the configured trusted proxy only.
[[nodiscard]] bool through_trusted_proxy() {
  const char* mark = given("QUILLANT_FROM_TRUSTED_PROXY");
  return mark != nullptr && std::strcmp(mark, "1") == 0;
}

// Host and port as the browser addressed this request. A server that passes
// Host without its port (nginx's $host) still names the port it listens on;
// behind the trusted proxy the Host is the browser's and SERVER_PORT the
// proxy's way in, so a Host without a port means the scheme's own.
[[nodiscard]] bool own_authority(unsigned default_port, Authority* own) {
  const char* host = given("HTTP_HOST");
  if (host == nullptr || !split_authority(host, own)) return false;
  if (own->port != NO_PORT) return true;
  const char* server_port = given("SERVER_PORT");
  if (through_trusted_proxy() || server_port == nullptr || !read_port(server_port, &own->port)) {
    own->port = default_port;
  }
  return true;
}

// Origin "scheme://host[:port]" against the request's own scheme, host and port;
// "null" and anything with a path or credentials are another origin.
[[nodiscard]] bool is_own_origin(std::string_view origin) {
  const bool tls = served_over_tls();
  const std::string_view scheme = tls ? "https://" : "http://";
  if (!same_ignoring_case(origin.substr(0, scheme.size()), scheme)) return false;
  const unsigned default_port = tls ? HTTPS_PORT : HTTP_PORT;
  Authority named;
  if (!split_authority(origin.substr(scheme.size()), &named)) return false;
  if (named.port == NO_PORT) named.port = default_port;
  Authority own;
  if (!own_authority(default_port, &own)) return false;
  return named.port == own.port && same_ignoring_case(named.host, own.host);
}

}  // namespace

bool owner_login_present() {
  const char* open = given("QUILLANT_OPEN_COMMANDS");
  if (open != nullptr && std::strcmp(open, "1") == 0) return true;
  return cgi_request.AUTH_TYPE != nullptr && cgi_request.AUTH_TYPE[0] != '\0' &&
         cgi_request.REMOTE_USER != nullptr && cgi_request.REMOTE_USER[0] != '\0';
}

bool request_is_post() { return equals_ignoring_case(cgi_request.REQUEST_METHOD, "POST"); }

bool request_from_other_site() {
  // The browser's own word decides where it gives one: a Host header is what
  // servers and proxies rewrite.
  const char* fetch_site = given("HTTP_SEC_FETCH_SITE");
  if (fetch_site != nullptr) {
    return !equals_ignoring_case(fetch_site, "same-origin") &&
           !equals_ignoring_case(fetch_site, "none");
  }
  const char* origin = given("HTTP_ORIGIN");
  return origin != nullptr && !is_own_origin(origin);
}

void write_forbidden_page(const char* reason) {
  set_status_message(reason);
  write_raw("Status: 403 Forbidden\n");
  write_error_page();
}

void write_post_only_page() {
  set_status_message("Change By GET Refused");
  write_raw("Status: 405 Method Not Allowed\nAllow: POST\n");
  write_error_page();
}
