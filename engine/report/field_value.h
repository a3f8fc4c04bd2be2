// Stored text fields of TEXT_LIMIT bytes read as values on the record's own
// bytes, inline because every record reads several. Internal to engine/report.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/report/text_values.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Words are loaded little-endian: byte i of a field is bits 8i.. of its word.
static_assert(std::endian::native == std::endian::little);
static_assert(TEXT_LIMIT == 40 && VALUE_WORDS == 5);

[[nodiscard]] inline std::uint64_t word_at(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Bit i for byte i of the field: the blanks; and whether any byte is a NUL.
struct FieldMasks {
  std::uint64_t blanks;
  bool nul;
};

#if defined(__SSE2__)
[[nodiscard]] inline FieldMasks field_masks(const unsigned char* bytes) {
  // Bytes 0..15, 16..31 and 24..39: the last two overlap, and agree where they do.
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 24));
  const __m128i blank = _mm_set1_epi8(' ');
  const auto blanks_of = [blank](__m128i part) {
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, blank))));
  };
  // The least byte of the three parts is zero when any byte is.
  const __m128i least = _mm_min_epu8(_mm_min_epu8(low, middle), high);
  const int nuls = _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128()));
  return {blanks_of(low) | blanks_of(middle) << 16 | blanks_of(high) << 24, nuls != 0};
}
#else
// Bit 7 of each byte of word set where the byte is not zero, exactly.
[[nodiscard]] inline std::uint64_t nonzero_bytes(std::uint64_t word) {
  constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
  return ((word & LOW_SEVEN) + LOW_SEVEN) | word;
}

[[nodiscard]] inline FieldMasks field_masks(const unsigned char* bytes) {
  constexpr std::uint64_t GATHER = 0x0102040810204080ull, BIT_ZERO = 0x0101010101010101ull;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  std::uint64_t blanks = 0, nonzero = HIGH_BITS;
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) {
    const std::uint64_t word = word_at(bytes + 8 * i);
    const std::uint64_t unblank = (nonzero_bytes(word ^ 0x2020202020202020ull) >> 7) & BIT_ZERO;
    blanks |= (~(unblank * GATHER) >> 56 & 0xFF) << (8 * i);
    nonzero &= nonzero_bytes(word);
  }
  return {blanks, (nonzero & HIGH_BITS) != HIGH_BITS};
}
#endif

// Word i of a value of length n keeps KEEP_BYTES.at[TEXT_LIMIT - n + 8 * i ...].
struct KeepBytes {
  unsigned char at[2 * TEXT_LIMIT];
};
inline constexpr KeepBytes KEEP_BYTES = [] {
  KeepBytes bytes = {};
  for (std::size_t i = 0; i < TEXT_LIMIT; ++i) bytes.at[i] = 0xFF;
  return bytes;
}();

// The value ends after its last byte that is not a blank; a NUL (rare) ends it sooner.
inline void read_field(const unsigned char* bytes, FieldValue* value) {
  constexpr std::uint64_t ALL_BYTES = (std::uint64_t{1} << TEXT_LIMIT) - 1;
  const FieldMasks masks = field_masks(bytes);
  std::size_t length = static_cast<std::size_t>(std::bit_width(~masks.blanks & ALL_BYTES));
  if (masks.nul) length = stored_text(bytes, TEXT_LIMIT).size();
  const unsigned char* keep = KEEP_BYTES.at + TEXT_LIMIT - length;
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) {
    value->words[i] = word_at(bytes + 8 * i) & word_at(keep + 8 * i);
  }
  value->length = length;
}

// True when all TEXT_LIMIT bytes are blanks: one compare against a blank block.
[[nodiscard]] inline bool blank_field(const unsigned char* bytes) {
  constexpr std::uint64_t BLANKS = 0x2020202020202020ull;
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) differ |= word_at(bytes + 8 * i) ^ BLANKS;
  return differ == 0;
}

// The high and low halves of a 128-bit product, folded.
[[nodiscard]] inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Five words, zero beyond the text, and its length, in independent products.
[[nodiscard]] inline std::uint64_t hash_words(const std::uint64_t* words, std::uint64_t last) {
  constexpr std::uint64_t KEYS[6] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                     0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull,
                                     0x1D8E4E27C47D124Full, 0x9E3779B97F4A7C15ull};
  const std::uint64_t first = folded_product(words[0] ^ KEYS[0], words[1] ^ KEYS[1]);
  const std::uint64_t second = folded_product(words[2] ^ KEYS[2], words[3] ^ KEYS[3]);
  const std::uint64_t third = folded_product(words[4] ^ KEYS[4], last ^ KEYS[5]);
  return folded_product(first ^ third ^ KEYS[1], second ^ KEYS[0]);
}

// The hash_text of the value.
[[nodiscard]] inline std::uint64_t hash_value(const FieldValue& value) {
  return hash_words(value.words, value.length);
}
