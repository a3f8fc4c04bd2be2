// A table of lower-case tokens indexed at compile time by their first two
// bytes, so that finding which tokens occur in a text costs one bit test per
// position of the text instead of one search of the text per token.
// Internal to engine/report.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/report/text_values.h"

static_assert(std::endian::native == std::endian::little);

constexpr std::size_t TOKEN_LIMIT = 128;
constexpr std::size_t TOKENS_PER_LETTER = 16;
constexpr std::size_t NO_TOKEN = TOKEN_LIMIT;
constexpr std::size_t TOKEN_WORDS = 3;  // a token has at most 24 bytes
constexpr std::size_t PAIR_WORDS = 256 * 256 / 64;

struct TokenIndex {
  std::uint64_t pairs[PAIR_WORDS];  // bit (b << 8 | a): some token starts with a, b
  // Each token's bytes in words, zero beyond it, and a mask of its bytes.
  std::uint64_t words[TOKEN_LIMIT][TOKEN_WORDS];
  std::uint64_t masks[TOKEN_LIMIT][TOKEN_WORDS];
  // The tokens starting with each byte, in table order, and the second byte of each.
  std::uint8_t by_letter[256][TOKENS_PER_LETTER];
  std::uint8_t second_letter[256][TOKENS_PER_LETTER];
  std::uint8_t letter_count[256];
  bool sound;  // every token has 2 to 24 bytes, none a NUL, and fits its letter's list
};

// Indexes entries[first..N) by their token member.
template <typename Entry, std::size_t N>
consteval TokenIndex index_tokens(const Entry (&entries)[N], std::string_view Entry::*token,
                                  std::size_t first) {
  static_assert(N <= TOKEN_LIMIT);
  TokenIndex index = {};
  index.sound = true;
  for (std::size_t i = first; i < N; ++i) {
    const std::string_view text = entries[i].*token;
    const bool fits = text.size() >= 2 && text.size() <= 8 * TOKEN_WORDS &&
                      text.find('\0') == std::string_view::npos &&
                      index.letter_count[static_cast<unsigned char>(text[0])] < TOKENS_PER_LETTER;
    if (!fits) {
      index.sound = false;
      continue;
    }
    const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
    index.pairs[(b << 8 | a) >> 6] |= std::uint64_t{1} << (a & 63);
    for (std::size_t at = 0; at < text.size(); ++at) {
      index.words[i][at / 8] |= std::uint64_t{static_cast<unsigned char>(text[at])} << (at % 8 * 8);
      index.masks[i][at / 8] |= std::uint64_t{0xFF} << (at % 8 * 8);
    }
    index.second_letter[a][index.letter_count[a]] = b;
    index.by_letter[a][index.letter_count[a]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}

// A text's first TEXT_LIMIT bytes in lower case, zero beyond them for the
// widest token: no token holds a NUL, so none matches past the end.
struct LoweredText {
  char bytes[TEXT_LIMIT + 8 * TOKEN_WORDS];
};

// Bytes 'A'..'Z' of a word made lower case, the others kept, without branches.
[[nodiscard]] constexpr std::uint64_t lower_word(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGH_BITS = 0x8080808080808080ull;
  const std::uint64_t seven = word & ~HIGH_BITS;
  // Bit 7 of a byte: from 'A' up, and above 'Z'; no carry crosses bytes of seven bits.
  const std::uint64_t from_a = seven + (0x80 - 'A') * ONES;
  const std::uint64_t above_z = seven + (0x80 - 'Z' - 1) * ONES;
  const std::uint64_t capitals = (from_a & ~above_z) & ~word & HIGH_BITS;
  return word | capitals >> 2;
}

// A value's words (zero beyond its text) in lower case, zero beyond them.
inline void lower_value(const FieldValue& value, LoweredText* out) {
  static_assert(sizeof out->bytes == 8 * (VALUE_WORDS + TOKEN_WORDS));
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) {
    const std::uint64_t word = lower_word(value.words[i]);
    std::memcpy(out->bytes + 8 * i, &word, 8);
  }
  std::memset(out->bytes + 8 * VALUE_WORDS, 0, 8 * TOKEN_WORDS);
}

inline void lower_text(std::string_view text, LoweredText* out) {
  FieldValue value;
  value_of_text(text, &value);
  lower_value(value, out);
}

[[nodiscard]] inline std::uint64_t lowered_word(const LoweredText& text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.bytes + at, 8);
  return word;
}

// Bit `at` for each position of text whose two bytes have their bit in
// pairs (an index's, or the union of several), marked without branches.
[[nodiscard]] inline std::uint64_t token_candidates(const std::uint64_t* pairs,
                                                    const LoweredText& text) {
  static_assert(TEXT_LIMIT <= 64);
  std::uint64_t found = 0;
  for (std::size_t at = 0; at + 1 < TEXT_LIMIT; ++at) {
    std::uint16_t pair;  // the first byte in the low half
    std::memcpy(&pair, text.bytes + at, 2);
    found |= (pairs[pair >> 6] >> (pair & 63) & 1) << at;
  }
  return found;
}

// Whether the entry's token stands where the text's three words start.
[[nodiscard]] inline bool token_stands(const TokenIndex& index, std::size_t entry,
                                       std::uint64_t first, std::uint64_t second,
                                       std::uint64_t third) {
  const std::uint64_t* words = index.words[entry];
  const std::uint64_t* masks = index.masks[entry];
  return (((first ^ words[0]) & masks[0]) | ((second ^ words[1]) & masks[1]) |
          ((third ^ words[2]) & masks[2])) == 0;
}

// The first entry, in table order, whose token stands at one of the
// candidate positions of text; NO_TOKEN when none does.
[[nodiscard]] inline std::size_t first_token_at(const TokenIndex& index, const LoweredText& text,
                                                std::uint64_t candidates) {
  std::size_t best = NO_TOKEN;
  for (; candidates != 0; candidates &= candidates - 1) {
    const auto at = static_cast<std::size_t>(std::countr_zero(candidates));
    const auto a = static_cast<unsigned char>(text.bytes[at]);
    const auto b = static_cast<unsigned char>(text.bytes[at + 1]);
    const std::uint64_t first = lowered_word(text, at), second = lowered_word(text, at + 8),
                        third = lowered_word(text, at + 16);
    for (std::size_t k = 0; k < index.letter_count[a]; ++k) {
      const std::size_t entry = index.by_letter[a][k];
      if (entry >= best) break;
      if (index.second_letter[a][k] != b) continue;
      if (token_stands(index, entry, first, second, third)) {
        best = entry;
        break;
      }
    }
  }
  return best;
}
