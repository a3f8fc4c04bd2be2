// Bounded counting of addresses, hosts and users: each field has a table of
// TOP_CAPACITY distinct texts with exact counts. Once a table is full, a text
// not in it is counted as untracked, so every ranked count stays exact and the
// ranking is exact whenever a field holds at most TOP_CAPACITY distinct texts.
#include <algorithm>
#include <cstring>

#include "engine/report/figures.h"

namespace {

constexpr std::size_t TOP_CAPACITY = 4096;
constexpr std::size_t INDEX_SLOTS = TOP_CAPACITY * 2;
constexpr std::size_t FIELDS = static_cast<std::size_t>(TopField::COUNT);

struct CountedText {
  char text[TEXT_LIMIT];
  std::uint8_t length;
  std::uint64_t count;
};

struct TextTable {
  CountedText entries[TOP_CAPACITY];
  // Entry + 1 in the low half (0: empty), the upper half of the text's hash above,
  // so a probe compares texts only when those agree.
  std::uint32_t index[INDEX_SLOTS];
  std::size_t used;
  std::uint64_t untracked;
};

TextTable tables[FIELDS];

[[nodiscard]] std::string_view text_of(const CountedText& entry) {
  return {entry.text, entry.length};
}

// Greater count first, then byte order of the text.
[[nodiscard]] bool ranks_before(const TopEntry& a, const TopEntry& b) {
  return a.count != b.count ? a.count > b.count : a.text < b.text;
}

}  // namespace

void reset_top_counts() {
  for (TextTable& table : tables) {
    std::memset(table.index, 0, sizeof table.index);
    table.used = 0;
    table.untracked = 0;
  }
}

void count_text(TopField field, std::string_view text, std::uint64_t hash) {
  TextTable& table = tables[static_cast<std::size_t>(field)];
  const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 48) << 16;
  std::size_t at = static_cast<std::size_t>(hash) & (INDEX_SLOTS - 1);
  for (; table.index[at] != 0; at = (at + 1) & (INDEX_SLOTS - 1)) {
    if ((table.index[at] & 0xFFFF0000u) != tag) continue;
    CountedText& entry = table.entries[(table.index[at] & 0xFFFFu) - 1];
    if (text_of(entry) == text) {
      ++entry.count;
      return;
    }
  }
  if (table.used == TOP_CAPACITY) {
    ++table.untracked;
    return;
  }
  CountedText& entry = table.entries[table.used];
  std::memcpy(entry.text, text.data(), text.size());
  entry.length = static_cast<std::uint8_t>(text.size());
  entry.count = 1;
  table.index[at] = tag | static_cast<std::uint32_t>(++table.used);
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
  return tables[static_cast<std::size_t>(field)].untracked;
}
