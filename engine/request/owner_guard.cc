#include "engine/request/owner_guard.h"

#include <cstring>

#include "engine/form/cgi_input.h"
#include "engine/form/form_fields.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "platform/ascii.h"
#include "platform/platform.h"

namespace {

// An empty variable counts as absent: some servers pass a header they did not receive as "".
const char* given(const char* name) {
  const char* value = platform->get_environment(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

[[nodiscard]] bool served_over_tls() {
  const char* https = given("HTTPS");
  const char* scheme = given("REQUEST_SCHEME");
  return (https != nullptr && equals_ignoring_case(https, "on")) ||
         (scheme != nullptr && equals_ignoring_case(scheme, "https"));
}

// Origin "scheme://host[:port]" against the request's own scheme and Host header.
[[nodiscard]] bool is_own_origin(const char* origin) {
  const char* scheme = served_over_tls() ? "https://" : "http://";
  const std::size_t scheme_length = std::strlen(scheme);
  // A shorter origin stops at its NUL, which no scheme byte equals.
  for (std::size_t i = 0; i < scheme_length; ++i) {
    if (lower_ascii(origin[i]) != scheme[i]) return false;
  }
  const char* host = given("HTTP_HOST");
  return host != nullptr && equals_ignoring_case(origin + scheme_length, host);
}

}  // namespace

bool owner_login_present() {
  const char* open = given("QUILLANT_OPEN_COMMANDS");
  if (open != nullptr && std::strcmp(open, "1") == 0) return true;
  return cgi_request.AUTH_TYPE != nullptr && cgi_request.AUTH_TYPE[0] != '\0' &&
         cgi_request.REMOTE_USER != nullptr && cgi_request.REMOTE_USER[0] != '\0';
}

bool request_from_other_site() {
  const char* fetch_site = given("HTTP_SEC_FETCH_SITE");
  if (fetch_site != nullptr && equals_ignoring_case(fetch_site, "cross-site")) return true;
  const char* origin = given("HTTP_ORIGIN");
  return origin != nullptr && !is_own_origin(origin);
}

void write_forbidden_page(const char* reason) {
  set_status_message(reason);
  write_raw("Status: 403 Forbidden\n");
  write_error_page();
}
