// Stored text fields as the report compares, hashes and counts them.
// Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t TEXT_LIMIT = 40;  // the widest stored field

// A text field's value as the pages show it: up to its first NUL, trailing blanks removed.
[[nodiscard]] std::string_view stored_text(const unsigned char* bytes, std::size_t width);
// A 64-bit hash of a text of at most TEXT_LIMIT bytes (longer ones: their first TEXT_LIMIT).
[[nodiscard]] std::uint64_t hash_text(std::string_view text, std::uint64_t seed = 0);
// A 64-bit hash of a text of any length, sixteen bytes a step.
[[nodiscard]] std::uint64_t hash_long_text(std::string_view text);

// A text of at most TEXT_LIMIT bytes in words that are zero beyond its length,
// compared a word at a time (field_value.h reads stored fields into one).
constexpr std::size_t VALUE_WORDS = TEXT_LIMIT / 8;
struct FieldValue {
  std::uint64_t words[VALUE_WORDS];
  std::size_t length;
};
void value_of_text(std::string_view text, FieldValue* value);  // its first TEXT_LIMIT bytes
