// Stored texts as the pages show them, and hashes of texts given whole.
#include "engine/report/field_value.h"

std::string_view stored_text(const unsigned char* bytes, std::size_t width) {
  const char* text = reinterpret_cast<const char*>(bytes);
  // Values are padded with blanks: those are trimmed first, then a NUL (rare) is
  // looked for, as in the value buffers, many bytes a test.
  std::size_t length = width, at = 0;
#if defined(__SSE2__)
  // Sixteen bytes a test: the wide fields are long and mostly blanks.
  const __m128i blanks = _mm_set1_epi8(' ');
  while (length >= 16) {
    const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + length - 16));
    const auto unblank =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, blanks))) ^ 0xFFFFu;
    if (unblank != 0) {
      length -= 16 - static_cast<std::size_t>(std::bit_width(unblank));
      break;
    }
    length -= 16;
  }
  while (length > 0 && text[length - 1] == ' ') --length;
  for (; at + 16 <= length; at += 16) {
    const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(part, _mm_setzero_si128())) != 0) break;
  }
#else
  constexpr std::uint64_t BLANKS = 0x2020202020202020ull;
  constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull, HIGH_BITS = 0x8080808080808080ull;
  while (length >= 8 && word_at(bytes + length - 8) == BLANKS) length -= 8;
  while (length > 0 && text[length - 1] == ' ') --length;
  for (; at + 8 <= length; at += 8) {
    const std::uint64_t word = word_at(bytes + at);
    if (((word - LOW_BITS) & ~word & HIGH_BITS) != 0) break;
  }
#endif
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

std::uint64_t hash_long_text(std::string_view text) {
  constexpr std::uint64_t KEYS[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                     0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  // The products of the steps do not wait for one another; only the cheap
  // rotate and add that joins them runs in order, so that the order counts.
  std::uint64_t joined = KEYS[2] ^ left;
  for (; left >= 16; left -= 16, bytes += 16) {
    joined = std::rotl(joined, 23) +
             folded_product(word_at(bytes) ^ KEYS[0], word_at(bytes + 8) ^ KEYS[1]);
  }
  std::uint64_t tail[2] = {0, 0};
  std::memcpy(tail, bytes, left);
  joined = std::rotl(joined, 23) + folded_product(tail[0] ^ KEYS[0], tail[1] ^ KEYS[3] ^ left);
  return folded_product(joined ^ KEYS[3], joined ^ KEYS[2] ^ text.size());
}
