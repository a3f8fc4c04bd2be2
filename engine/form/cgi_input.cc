#include "engine/form/cgi_input.h"

#include <cstring>
#include <string_view>

#include "engine/form/form_fields.h"
#include "engine/form/forwarded_for.h"
#include "platform/platform.h"

CgiRequest cgi_request;

namespace {

// Its data() is passed on as a C string, which works because the view covers a whole literal and a
// NUL follows it.
constexpr std::string_view FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";

// The tail of cgi_request.pairs, so that appending keeps arrival order without walking the list.
// It must be reset whenever pairs is, or new pairs would be linked to a freed one.
FormPair* last_pair = nullptr;

// A byte that is not a hexadecimal digit counts as 0, so every odd escape
// decodes to a defined byte.
unsigned digit_value(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return 0;
}

char* unescape(const char* raw_bytes, std::size_t size) {
  char* text = static_cast<char*>(platform->allocate(size + 1));
  if (text != nullptr) (void)percent_decode(raw_bytes, size, text);
  return text;
}

[[nodiscard]] bool append_pair(const char* name, std::size_t name_size, const char* value,
                               std::size_t value_size) {
  char* decoded_name = unescape(name, name_size);
  char* decoded_value = decoded_name ? unescape(value, value_size) : nullptr;
  FormPair* pair =
      decoded_value ? static_cast<FormPair*>(platform->allocate(sizeof(FormPair))) : nullptr;
  // Each allocation is tried only if the one before it succeeded, so this single test covers all
  // three and nothing half-built enters the list.
  if (pair == nullptr) {
    platform->release(decoded_name);
    platform->release(decoded_value);
    return false;
  }
  *pair = {decoded_name, decoded_value, nullptr};
  if (last_pair == nullptr) {
    cgi_request.pairs = pair;
  } else {
    last_pair->next = pair;
  }
  last_pair = pair;
  return true;
}

// Gives an empty string for an unset variable, so readers of the captured fields need no null
// test.
const char* captured(const char* name) {
  const char* value = platform->get_environment(name);
  return value ? value : "";
}

// The longest address text is an IPv6 one ending in a dotted quad: 45 bytes.
char forwarded_address[64];

// Behind the trusted proxy the visitor is the one the proxy names. Only the server can say that
// a connection came from it (QUILLANT_FROM_TRUSTED_PROXY=1): a client's headers all become HTTP_*.
const char* visitor_address() {
  const char* connection = captured("REMOTE_ADDR");
  if (std::strcmp(captured("QUILLANT_FROM_TRUSTED_PROXY"), "1") != 0) return connection;
  const std::string_view named = last_forwarded_address(captured("HTTP_X_FORWARDED_FOR"));
  if (named.empty() || named.size() >= sizeof forwarded_address) return connection;
  named.copy(forwarded_address, named.size());
  forwarded_address[named.size()] = '\0';
  return forwarded_address;
}

// Reads the whole announced body, however many pieces it arrives in.
int read_post_body() {
  const std::size_t length = cgi_request.input_length;
  if (length == 0) return 0;
  // No room for a NUL is needed, because decode_form_data works by byte count.
  char* body = static_cast<char*>(platform->allocate(length));
  if (body == nullptr) return 1;
  std::size_t received = 0;
  while (received < length) {
    const std::size_t got = platform->read_input(body + received, length - received);
    if (got == 0) break;
    received += got;
  }
  // 2 means the body ended before its announced length, and nothing of it is decoded. 1 means
  // memory ran out, and 0 is success.
  int result = 2;
  if (received == length) result = decode_form_data(body, length);
  platform->release(body);
  return result;
}

}  // namespace

std::size_t percent_decode(const char* raw_bytes, std::size_t size, char* out) {
  enum { PLAIN, FIRST_DIGIT, SECOND_DIGIT } state = PLAIN;
  unsigned held = 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(raw_bytes[i]);
    switch (state) {
      case PLAIN:
        if (byte == '%') {
          state = FIRST_DIGIT;
        } else {
          out[length++] = byte == '+' ? ' ' : static_cast<char>(byte);
        }
        break;
      case FIRST_DIGIT:
        held = digit_value(byte) * 16;
        state = SECOND_DIGIT;
        break;
      case SECOND_DIGIT:
        out[length++] = static_cast<char>(held + digit_value(byte));
        state = PLAIN;
        break;
    }
  }
  out[length] = '\0';
  return length;
}

// "A=1&B=&C" gives A with "1" and B with an empty value; C has no "=" and is dropped.
int decode_form_data(const char* data, std::size_t n) {
  std::size_t position = 0;
  while (position != n) {
    const std::size_t name_start = position;
    while (position != n && data[position] != '=') ++position;
    if (position == n) break;  // a trailing segment without "=" is ignored
    const std::size_t name_end = position++;
    const std::size_t value_start = position;
    while (position != n && data[position] != '&') ++position;
    if (!append_pair(data + name_start, name_end - name_start, data + value_start,
                     position - value_start)) {
      return 1;
    }
    // Stopping here keeps position from stepping past n, which the loop's inequality test would
    // not catch.
    if (position == n) break;
    ++position;
  }
  return 0;
}

void capture_cgi_variables() {
  cgi_request.pairs = nullptr;
  last_pair = nullptr;
  cgi_request.SERVER_SOFTWARE = captured("SERVER_SOFTWARE");
  cgi_request.SERVER_NAME = captured("SERVER_NAME");
  cgi_request.GATEWAY_INTERFACE = captured("GATEWAY_INTERFACE");
  cgi_request.SERVER_PROTOCOL = captured("SERVER_PROTOCOL");
  cgi_request.SERVER_PORT = captured("SERVER_PORT");
  cgi_request.REQUEST_METHOD = captured("REQUEST_METHOD");
  cgi_request.PATH_INFO = captured("PATH_INFO");
  cgi_request.PATH_TRANSLATED = captured("PATH_TRANSLATED");
  cgi_request.SCRIPT_NAME = captured("SCRIPT_NAME");
  cgi_request.QUERY_STRING = captured("QUERY_STRING");
  cgi_request.REMOTE_HOST = captured("REMOTE_HOST");
  cgi_request.REMOTE_ADDR = visitor_address();
  cgi_request.AUTH_TYPE = captured("AUTH_TYPE");
  cgi_request.REMOTE_USER = captured("REMOTE_USER");
  cgi_request.REMOTE_IDENT = captured("REMOTE_IDENT");
  cgi_request.CONTENT_TYPE = captured("CONTENT_TYPE");
  cgi_request.CONTENT_LENGTH = captured("CONTENT_LENGTH");
  cgi_request.HTTP_ACCEPT = captured("HTTP_ACCEPT");
  cgi_request.HTTP_USER_AGENT = captured("HTTP_USER_AGENT");
  cgi_request.HTTP_REFERER = captured("HTTP_REFERER");
  cgi_request.REQUEST_URI = captured("REQUEST_URI");
  cgi_request.input_length = static_cast<std::uint16_t>(text_to_long32(cgi_request.CONTENT_LENGTH));
}

// Methods other than POST and GET return false, but the variables have been captured by then.
bool read_cgi_input() {
  capture_cgi_variables();
  if (equals_ignoring_case(cgi_request.REQUEST_METHOD, "POST")) {
    // The whole type must match: a charset parameter after it is refused.
    if (!equals_ignoring_case(cgi_request.CONTENT_TYPE, FORM_CONTENT_TYPE.data())) return false;
    return read_post_body() == 0;
  }
  if (equals_ignoring_case(cgi_request.REQUEST_METHOD, "GET")) {
    cgi_request.input_length = static_cast<std::uint16_t>(std::strlen(cgi_request.QUERY_STRING));
    return decode_form_data(cgi_request.QUERY_STRING, cgi_request.input_length) == 0;
  }
  return false;
}

void release_form_input() {
  FormPair* pair = cgi_request.pairs;
  while (pair != nullptr) {
    // The link is saved first because the pair holding it is about to be released.
    FormPair* next = pair->next;
    platform->release(pair->name);
    platform->release(pair->value);
    platform->release(pair);
    pair = next;
  }
  // The variables become null pointers here, not empty strings, until the next capture.
  cgi_request = {};
  last_pair = nullptr;
}
