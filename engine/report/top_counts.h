// Bounded counting of the texts the top lists rank (addresses, hosts, users):
// a Space-Saving summary of TOP_CAPACITY counters per field. Any text holding
// more than 1/TOP_CAPACITY of a field's counted visits is always in it; a
// count is exact until the summary first has to give a counter away, and
// never more than its bound above the true one. Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/report/text_values.h"

constexpr std::size_t TOP_COUNT = 10;
constexpr std::size_t TOP_CAPACITY = 4096;

enum class TopField : std::size_t { ADDRESS, HOST, USER, COUNT };
// count - bound <= the true count <= count; bound 0: exact.
struct TopEntry {
  std::string_view text;
  std::uint64_t count, bound;
};
void reset_top_counts();
// Counts a value that is not empty; hash is its hash_value.
void count_value(TopField field, const FieldValue& value, std::uint64_t hash);
// Fetches the index slot that count_value will look at for the hash.
void prefetch_value(TopField field, std::uint64_t hash);
// The same as count_value for a text of at most TEXT_LIMIT bytes; hash is its hash_text.
void count_text(TopField field, std::string_view text, std::uint64_t hash);
// Up to TOP_COUNT entries by count, ties in byte order of the text; returns how many.
std::size_t top_entries(TopField field, TopEntry* out);
// Every visit counted into the field.
[[nodiscard]] std::uint64_t counted_visits(TopField field);
// The wide files' lists of people's visits, of texts up to WIDE_TEXT_LIMIT bytes
// (longer ones: their first WIDE_TEXT_LIMIT).
enum class WideTop : std::size_t { PAGE, REFERRER, BROWSER, VERSION, SYSTEM, COUNT };
constexpr std::size_t WIDE_TEXT_LIMIT = 160;
void count_wide_text(WideTop list, std::string_view text);
// A name the browser classes give (BROWSER, VERSION, SYSTEM), kept once per report:
// its first WIDE_TEXT_LIMIT bytes and their hash_long_text. Equal names are one object,
// so the lists of names tell them apart by where they are kept.
struct ListName {
  std::string_view text;
  std::uint64_t hash;
};
void count_wide_name(WideTop list, const ListName& name);
std::size_t wide_top_entries(WideTop list, TopEntry* out);
[[nodiscard]] std::uint64_t wide_counted_visits(WideTop list);
// Ranks entries by count, then byte order of the text.
[[nodiscard]] inline bool ranks_before(const TopEntry& a, const TopEntry& b) {
  return a.count != b.count ? a.count > b.count : a.text < b.text;
}
