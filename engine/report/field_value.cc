// Stored texts as the pages show them, and hashes of texts given whole.
#include "engine/report/field_value.h"

std::string_view stored_text(const unsigned char* bytes, std::size_t width) {
  constexpr std::uint64_t BLANKS = 0x2020202020202020ull;
  constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull, HIGH_BITS = 0x8080808080808080ull;
  const char* text = reinterpret_cast<const char*>(bytes);
  // Values are short and padded with blanks: trim those first, eight at a time.
  std::size_t length = width;
  while (length >= 8 && word_at(bytes + length - 8) == BLANKS) length -= 8;
  while (length > 0 && text[length - 1] == ' ') --length;
  // A NUL ends the value, as in the value buffers; looked for a word at a time.
  std::size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    const std::uint64_t word = word_at(bytes + at);
    if (((word - LOW_BITS) & ~word & HIGH_BITS) != 0) break;
  }
  for (; at < length; ++at) {
    if (text[at] == '\0') {
      length = at;
      while (length > 0 && text[length - 1] == ' ') --length;
      break;
    }
  }
  return {text, length};
}

void value_of_text(std::string_view text, FieldValue* value) {
  const std::size_t length = text.size() < TEXT_LIMIT ? text.size() : TEXT_LIMIT;
  std::memset(value->words, 0, sizeof value->words);
  std::memcpy(value->words, text.data(), length);
  value->length = length;
}

std::uint64_t hash_text(std::string_view text, std::uint64_t seed) {
  FieldValue value;
  value_of_text(text, &value);
  return hash_words(value.words, value.length ^ seed);
}
