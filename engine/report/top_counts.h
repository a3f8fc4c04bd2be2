// Bounded counting of the texts the top lists rank (addresses, hosts, users).
// Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/report/text_values.h"

constexpr std::size_t TOP_COUNT = 10;

enum class TopField : std::size_t { ADDRESS, HOST, USER, COUNT };
struct TopEntry {
  std::string_view text;
  std::uint64_t count;
};
void reset_top_counts();
// Counts a text of at most TEXT_LIMIT bytes; hash is its hash_text.
void count_text(TopField field, std::string_view text, std::uint64_t hash);
// One bit for each text in a field's table, at TOP_FILTER_BITS bits of its
// hash: most texts a full table lacks are known absent after one load, inline.
constexpr unsigned TOP_FILTER_SHIFT = 20, TOP_FILTER_BITS = 16;  // clear of the index and tag
struct TopFilter {
  std::uint64_t bits[(std::size_t{1} << TOP_FILTER_BITS) / 64];
  bool full;
  std::uint64_t untracked;
};
extern TopFilter top_filters[static_cast<std::size_t>(TopField::COUNT)];
[[nodiscard]] inline std::size_t filter_bit(std::uint64_t hash) {
  return static_cast<std::size_t>(hash >> TOP_FILTER_SHIFT) &
         ((std::size_t{1} << TOP_FILTER_BITS) - 1);
}
[[nodiscard]] inline bool filter_holds(const TopFilter& filter, std::uint64_t hash) {
  const std::size_t bit = filter_bit(hash);
  return (filter.bits[bit / 64] >> (bit % 64) & 1) != 0;
}
// Counts a value that is not empty; hash is its hash_value. Returns its entry
// for count_entry, or UNTRACKED: the table is full without it, for good.
constexpr std::uint32_t UNTRACKED = 0xFFFFFFFFu;
std::uint32_t count_in_table(TopField field, const FieldValue& value, std::uint64_t hash);
inline std::uint32_t count_value(TopField field, const FieldValue& value, std::uint64_t hash) {
  TopFilter& filter = top_filters[static_cast<std::size_t>(field)];
  if (filter.full && !filter_holds(filter, hash)) {
    ++filter.untracked;
    return UNTRACKED;
  }
  return count_in_table(field, value, hash);
}
// Counts the value count_value gave entry for once more.
void count_entry(TopField field, std::uint32_t entry);
// Up to TOP_COUNT entries by count, ties in byte order of the text; returns how many.
std::size_t top_entries(TopField field, TopEntry* out);
// Visits whose text found no room once the table was full: not ranked.
[[nodiscard]] std::uint64_t untracked_count(TopField field);
