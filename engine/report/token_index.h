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

#include "platform/ascii.h"

static_assert(std::endian::native == std::endian::little);

constexpr std::size_t TOKEN_LIMIT = 128;
constexpr std::size_t TOKENS_PER_LETTER = 16;
constexpr std::size_t NO_TOKEN = TOKEN_LIMIT;

struct TokenIndex {
  std::uint64_t pairs[256 * 256 / 64];  // bit (b << 8 | a): some token starts with a, b
  std::string_view tokens[TOKEN_LIMIT];
  // The tokens starting with each byte, in table order.
  std::uint8_t by_letter[256][TOKENS_PER_LETTER];
  std::uint8_t letter_count[256];
  bool sound;  // every token has two bytes and fits its letter's list
};

// Indexes entries[first..N) by their token member; every such token has at least two bytes.
template <typename Entry, std::size_t N>
consteval TokenIndex index_tokens(const Entry (&entries)[N], std::string_view Entry::*token,
                                  std::size_t first) {
  static_assert(N <= TOKEN_LIMIT);
  TokenIndex index = {};
  index.sound = true;
  for (std::size_t i = first; i < N; ++i) {
    const std::string_view text = entries[i].*token;
    if (text.size() < 2 || index.letter_count[static_cast<unsigned char>(text[0])] ==
                               TOKENS_PER_LETTER) {
      index.sound = false;
      continue;
    }
    const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
    index.pairs[(b << 8 | a) >> 6] |= std::uint64_t{1} << (a & 63);
    index.tokens[i] = text;
    index.by_letter[a][index.letter_count[a]++] = static_cast<std::uint8_t>(i);
  }
  return index;
}

// Writes text's first SIZE bytes or fewer in lower case; answers them.
template <std::size_t SIZE>
[[nodiscard]] inline std::string_view lowered_text(std::string_view text, char (&out)[SIZE]) {
  const std::size_t length = text.size() < SIZE ? text.size() : SIZE;
  std::memset(out, 0, SIZE);
  std::memcpy(out, text.data(), length);
  // Over the whole buffer, a length the compiler knows, so that it lowers many bytes at a time.
  for (char& c : out) c = lower_ascii(c);
  return {out, length};
}

// The first entry, in table order, whose token occurs in lowered; NO_TOKEN when none does.
[[nodiscard]] inline std::size_t first_token_in(const TokenIndex& index,
                                                std::string_view lowered) {
  std::size_t best = NO_TOKEN;
  for (std::size_t at = 0; at + 1 < lowered.size(); ++at) {
    // Two bytes as one little-endian load: the first in the low byte.
    std::uint16_t pair;
    std::memcpy(&pair, lowered.data() + at, 2);
    if ((index.pairs[pair >> 6] >> (pair & 63) & 1) == 0) continue;
    const auto a = static_cast<unsigned char>(lowered[at]);
    const std::string_view rest = lowered.substr(at);
    for (std::size_t k = 0; k < index.letter_count[a]; ++k) {
      const std::size_t entry = index.by_letter[a][k];
      if (entry >= best) break;
      if (rest.starts_with(index.tokens[entry])) {
        best = entry;
        break;
      }
    }
  }
  return best;
}
