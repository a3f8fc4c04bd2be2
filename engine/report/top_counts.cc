// Bounded counting of addresses, hosts and users: each field has a table of
// TOP_CAPACITY distinct texts with exact counts. Once a table is full, a text
// not in it is counted as untracked, so every ranked count stays exact and the
// ranking is exact whenever a field holds at most TOP_CAPACITY distinct texts.
#include <algorithm>
#include <cstring>

#include "engine/report/top_counts.h"

namespace {

constexpr std::size_t TOP_CAPACITY = 4096;
constexpr std::size_t INDEX_SLOTS = TOP_CAPACITY * 2;
constexpr std::size_t FIELDS = static_cast<std::size_t>(TopField::COUNT);

struct CountedText {
  FieldValue value;
  std::uint64_t count;
};

struct TextTable {
  CountedText entries[TOP_CAPACITY];
  // Entry + 1 in the low half (0: empty), the upper half of the text's hash above,
  // so a probe compares texts only when those agree.
  std::uint32_t index[INDEX_SLOTS];
  std::size_t used;
};

TextTable tables[FIELDS];
static_assert(std::size_t{1} << TOP_FILTER_BITS >= 8 * TOP_CAPACITY, "a sparse filter");

[[nodiscard]] std::string_view text_of(const CountedText& entry) {
  return {reinterpret_cast<const char*>(entry.value.words), entry.value.length};
}

[[nodiscard]] bool same_value(const FieldValue& a, const FieldValue& b) {
  std::uint64_t differ = a.length ^ b.length;
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) differ |= a.words[i] ^ b.words[i];
  return differ == 0;
}

// Greater count first, then byte order of the text.
[[nodiscard]] bool ranks_before(const TopEntry& a, const TopEntry& b) {
  return a.count != b.count ? a.count > b.count : a.text < b.text;
}

}  // namespace

TopFilter top_filters[FIELDS];

void reset_top_counts() {
  std::memset(top_filters, 0, sizeof top_filters);
  for (TextTable& table : tables) {
    std::memset(table.index, 0, sizeof table.index);
    table.used = 0;
  }
}

void count_text(TopField field, std::string_view text, std::uint64_t hash) {
  FieldValue value;
  value_of_text(text, &value);
  (void)count_value(field, value, hash);
}

std::uint32_t count_in_table(TopField field, const FieldValue& value, std::uint64_t hash) {
  TextTable& table = tables[static_cast<std::size_t>(field)];
  TopFilter& filter = top_filters[static_cast<std::size_t>(field)];
  const bool maybe_in = filter_holds(filter, hash);
  const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 48) << 16;
  std::size_t at = static_cast<std::size_t>(hash) & (INDEX_SLOTS - 1);
  for (; table.index[at] != 0; at = (at + 1) & (INDEX_SLOTS - 1)) {
    if (!maybe_in) continue;
    if ((table.index[at] & 0xFFFF0000u) != tag) continue;
    CountedText& entry = table.entries[(table.index[at] & 0xFFFFu) - 1];
    if (same_value(entry.value, value)) {
      ++entry.count;
      return (table.index[at] & 0xFFFFu) - 1;
    }
  }
  if (filter.full) {
    ++filter.untracked;
    return UNTRACKED;
  }
  CountedText& entry = table.entries[table.used];
  entry.value = value;
  entry.count = 1;
  table.index[at] = tag | static_cast<std::uint32_t>(++table.used);
  const std::size_t bit = filter_bit(hash);
  filter.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  filter.full = table.used == TOP_CAPACITY;
  return static_cast<std::uint32_t>(table.used - 1);
}

void count_entry(TopField field, std::uint32_t entry) {
  if (entry == UNTRACKED) {
    ++top_filters[static_cast<std::size_t>(field)].untracked;
  } else {
    ++tables[static_cast<std::size_t>(field)].entries[entry].count;
  }
}

std::size_t top_entries(TopField field, TopEntry* out) {
  const TextTable& table = tables[static_cast<std::size_t>(field)];
  std::size_t count = 0;
  for (std::size_t i = 0; i < table.used; ++i) {
    const TopEntry candidate = {text_of(table.entries[i]), table.entries[i].count};
    if (count == TOP_COUNT && !ranks_before(candidate, out[count - 1])) continue;
    std::size_t at = count < TOP_COUNT ? count++ : count - 1;
    while (at > 0 && ranks_before(candidate, out[at - 1])) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = candidate;
  }
  return count;
}

std::uint64_t untracked_count(TopField field) {
  return top_filters[static_cast<std::size_t>(field)].untracked;
}
