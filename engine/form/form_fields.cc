/*
 * Looks up decoded form pairs by name and copies their values into fixed-width buffers, filtering
 * out bytes the field may not hold. Both public readers share read_field and differ only in the
 * filter they pass. The conversions then turn such padded text into integers, skipping leading
 * white space and stopping at the first byte that is not a digit.
 */
#include "engine/form/form_fields.h"

#include <cstring>

#include "platform/ascii.h"

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Shared steps of both readers; keep() decides which bytes count.
template <typename Keep>
std::uint16_t read_field(const char* name, char* buffer, std::size_t width, Keep keep) {
  // The buffer needs width + 1 bytes. For an absent or empty field it is left zeroed, not
  // blank-padded.
  std::memset(buffer, 0, width);
  const FormPair* pair = find_form_pair(name);
  if (pair == nullptr) return FIELD_ABSENT;
  if (pair->value[0] == '\0') return FIELD_EMPTY;
  std::size_t kept = 0;
  // Only kept bytes count towards the width. With the number filter and width 10, " 12a3" gives
  // "123" and seven blanks.
  for (const char* c = skip_leading_blanks(pair->value); *c != '\0' && kept < width; ++c) {
    if (keep(static_cast<unsigned char>(*c))) buffer[kept++] = *c;
  }
  std::memset(buffer + kept, ' ', width - kept);
  buffer[width] = '\0';
  return FIELD_FOUND;
}

}  // namespace

bool equals_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (lower_ascii(*a) != lower_ascii(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Names match without regard to case, and the first of several equal names wins. The pair still
// belongs to the list.
const FormPair* find_form_pair(const char* name) {
  for (const FormPair* pair = cgi_request.pairs; pair != nullptr; pair = pair->next) {
    if (equals_ignoring_case(pair->name, name)) return pair;
  }
  return nullptr;
}

std::uint16_t get_field_text(const char* name, char* buffer, std::size_t width) {
  return read_field(name, buffer, width, [](unsigned char c) { return c >= 32 && c <= 127; });
}

// Only the first point is kept, so "1.2.3" becomes "1.23". A value with no usable byte still
// returns FIELD_FOUND, as blanks.
std::uint16_t get_field_number_text(const char* name, char* buffer, std::size_t width) {
  bool point_seen = false;
  return read_field(name, buffer, width, [&point_seen](unsigned char c) {
    if (c == '.') {
      if (point_seen) return false;
      point_seen = true;
      return true;
    }
    return (c >= '0' && c <= '9') || c == '*' || c == '+' || c == '-' || c == '/';
  });
}

const char* skip_leading_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

std::size_t trim_trailing_blanks(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = '\0';
  return length;
}

std::int32_t text_to_long32(const char* text) {
  while (is_c_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulate with saturation, as the C library's strtol does for a 32-bit long.
  long long magnitude = 0;
  // Once the magnitude passes 2147483648, further digits are read but not added, so the long long
  // cannot overflow however long the text is.
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (magnitude <= 2147483648ll) magnitude = magnitude * 10 + (*text - '0');
  }
  if (negative)
    return magnitude >= 2147483648ll ? INT32_MIN : static_cast<std::int32_t>(-magnitude);
  return magnitude > 2147483647ll ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

// A negative number wraps: "-1" becomes 4294967295.
std::uint32_t text_to_u32(const char* text) {
  return static_cast<std::uint32_t>(text_to_long32(text));
}

std::uint16_t text_to_u16(const char* text) {
  return static_cast<std::uint16_t>(text_to_long32(text));
}
