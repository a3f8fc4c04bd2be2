// The form decoder and the field readers on any bytes. The first byte picks a
// field width; the rest is used twice:
// - decoded as form data as it stands, after which every name in it (and the
//   routing names) is read with both readers, whose results must keep the
//   readers' rules and whose numbers must convert as the C library converts;
// - split at 0x01 bytes into names and values, which are URL-encoded and
//   decoded again: the same pairs must come back, each cut at its first NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/form/cgi_input.h"
#include "engine/form/form_fields.h"
#include "fuzz/scratch_request.h"

namespace {

constexpr const char* ROUTING_NAMES[] = {"FILEBASE", "MENU", "FUNCTION", "RECORD", "HOST", ""};

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (lower_ascii(*a) != lower_ascii(*b)) return false;
    if (*a == '\0') return true;
  }
}

std::vector<std::pair<std::string, std::string>> decoded_pairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const FormPair* pair = cgi_request.pairs; pair != nullptr; pair = pair->next) {
    pairs.emplace_back(pair->name, pair->value);
  }
  return pairs;
}

// What a reader must leave: leading blanks skipped, kept bytes up to width,
// blanks after them.
std::string expected_reading(const char* value, std::size_t width, bool number) {
  std::string kept;
  bool point_seen = false;
  while (*value == ' ') ++value;
  for (; *value != '\0' && kept.size() < width; ++value) {
    const unsigned char c = static_cast<unsigned char>(*value);
    bool keep;
    if (number) {
      keep = (c >= '0' && c <= '9') || c == '*' || c == '+' || c == '-' || c == '/' ||
             (c == '.' && !point_seen);
      if (c == '.') point_seen = true;
    } else {
      keep = c >= 32 && c <= 127;
    }
    if (keep) kept += static_cast<char>(c);
  }
  kept.append(width - kept.size(), ' ');
  return kept;
}

// The C library's conversion into a 32-bit long, taken as unsigned.
std::uint32_t library_u32(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

void check_reader(const char* name, std::size_t width, bool number) {
  const FormPair* expected = nullptr;
  for (const FormPair* pair = cgi_request.pairs; pair != nullptr; pair = pair->next) {
    if (same_name(pair->name, name)) {
      expected = pair;
      break;
    }
  }
  if (find_form_pair(name) != expected) fail_input("find_form_pair", name);
  // Exactly width + 1 bytes, so a write beyond them is caught.
  std::vector<char> buffer(width + 1, '#');
  const std::uint16_t result = number ? get_field_number_text(name, buffer.data(), width)
                                      : get_field_text(name, buffer.data(), width);
  const std::string_view held(buffer.data(), width);
  if (expected == nullptr || expected->value[0] == '\0') {
    if (result != (expected == nullptr ? FIELD_ABSENT : FIELD_EMPTY)) fail_input("result", name);
    if (held.find_first_not_of('\0') != std::string_view::npos) fail_input("not cleared", name);
    return;
  }
  if (result != FIELD_FOUND) fail_input("result of a found field", name);
  if (buffer[width] != '\0' || held != expected_reading(expected->value, width, number)) {
    fail_input("reading", std::string(held));
  }
  if (text_to_u32(buffer.data()) != library_u32(buffer.data())) {
    fail_input("text_to_u32", buffer.data());
  }
  if (text_to_u16(buffer.data()) != static_cast<std::uint16_t>(library_u32(buffer.data()))) {
    fail_input("text_to_u16", buffer.data());
  }
  std::string trimmed(held);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trim_trailing_blanks(buffer.data()) != trimmed.size() || trimmed != buffer.data()) {
    fail_input("trim_trailing_blanks", trimmed);
  }
}

void check_raw_decoding(std::string_view data, std::size_t width) {
  if (decode_form_data(data.data(), data.size()) != 0) fail_input("decode", "out of memory");
  const auto pairs = decoded_pairs();
  std::size_t equals_signs = 0, decoded_bytes = 0;
  for (char c : data) equals_signs += c == '=';
  for (const auto& [name, value] : pairs) decoded_bytes += name.size() + value.size();
  if (pairs.size() > equals_signs || decoded_bytes > data.size()) {
    fail_input("decoding", "more than the data holds");
  }
  for (const auto& [name, value] : pairs) {
    check_reader(name.c_str(), width, false);
    check_reader(name.c_str(), width, true);
  }
  for (const char* name : ROUTING_NAMES) {
    check_reader(name, width, false);
    check_reader(name, width, true);
  }
  release_form_input();
}

// Letters and digits stand as they are, a blank becomes "+", every other byte
// an escape, in upper or lower case by position.
std::string form_encoded(std::string_view text) {
  static const char UPPER[] = "0123456789ABCDEF", LOWER[] = "0123456789abcdef";
  std::string encoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      const char* digits = i % 2 ? LOWER : UPPER;
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  return encoded;
}

std::string up_to_nul(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

void check_round_trip(std::string_view data) {
  std::vector<std::pair<std::string, std::string>> sent;
  std::string form;
  std::size_t start = 0;
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || data[i] == '\x01') {
      pieces.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (!form.empty()) form += '&';
    form += form_encoded(pieces[i]) + "=" + form_encoded(pieces[i + 1]);
    sent.emplace_back(up_to_nul(pieces[i]), up_to_nul(pieces[i + 1]));
  }
  if (decode_form_data(form.data(), form.size()) != 0) fail_input("decode", "out of memory");
  if (decoded_pairs() != sent) fail_input("round trip", form);
  release_form_input();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t width = data[0] == 0xFF ? 255 : data[0] % 80;
  const std::string_view form(reinterpret_cast<const char*>(data) + 1, size - 1);
  cgi_request = {};
  check_raw_decoding(form, width);
  check_round_trip(form);
  return 0;
}
