// CGI input: the captured variables and the decoded form pairs.
#pragma once

#include <cstddef>
#include <cstdint>

struct FormPair {
  char* name;
  char* value;
  FormPair* next;
};

struct CgiRequest {
  const char* SERVER_SOFTWARE;
  const char* SERVER_NAME;
  const char* GATEWAY_INTERFACE;
  const char* SERVER_PROTOCOL;
  const char* SERVER_PORT;
  const char* REQUEST_METHOD;
  const char* PATH_INFO;
  const char* PATH_TRANSLATED;
  const char* SCRIPT_NAME;
  const char* QUERY_STRING;
  const char* REMOTE_HOST;
  const char* REMOTE_ADDR;
  const char* AUTH_TYPE;
  const char* REMOTE_USER;
  const char* REMOTE_IDENT;
  const char* CONTENT_TYPE;
  const char* CONTENT_LENGTH;
  const char* HTTP_ACCEPT;
  const char* HTTP_USER_AGENT;
  const char* HTTP_REFERER;
  const char* REQUEST_URI;
  std::uint16_t input_length;
  FormPair* pairs;  // in arrival order
};

extern CgiRequest cgi_request;

// The one percent-decoder: size raw bytes into out (room for size + 1), "+" a
// blank, "%" and the next two bytes one byte by their digit values (a byte that
// is no hexadecimal digit counts as 0, so %zz is a byte 0), an escape cut short
// by the end nothing, then a NUL. Answers the bytes produced, any NUL among them.
std::size_t percent_decode(const char* raw_bytes, std::size_t size, char* out);
// Decodes n bytes of URL-encoded form data, appending pairs: 0 success, 1 out of memory.
[[nodiscard]] int decode_form_data(const char* data, std::size_t n);
// Takes the CGI variables into cgi_request; reads no body and decodes nothing.
void capture_cgi_variables();
// The variables, then the form: a GET's query or a URL-encoded POST body.
[[nodiscard]] bool read_cgi_input();
// Frees the decoded pairs and forgets the captured variables.
void release_form_input();
