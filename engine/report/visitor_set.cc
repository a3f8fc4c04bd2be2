// Distinct visitors per day, exactly (but for collisions of 47-bit hashes): the
// (day, visitor hash) keys in the order placed, and an open-addressing table of
// 4-byte slots, each a key's place in that list and some bits of its hash, so a
// probe that meets another key mostly tells it apart without fetching it. When
// the keys fill the list, those of days before the one being counted are
// dropped: visits are appended in time order, so those days are done. A record
// that later comes back to a dropped day may count a visitor twice;
// visitor_recount_records says how many such records there were.
#include "engine/report/visitor_set.h"

#include <cstring>

#include "engine/clock/calendar.h"

namespace {

// The most keys held: when the days before are dropped depends on it, and so
// do the figures of a file that fills the table. The slots are 2.67 times as
// many, so that probes stay short at the fullest.
constexpr std::size_t FILL_LIMIT = 98304;
constexpr std::size_t SLOT_BITS = 18;
constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;  // 1 MiB of slots
constexpr unsigned DAY_SHIFT = 47;  // 17 bits of day + 1, 47 bits of hash
constexpr std::uint64_t HASH_MASK = (std::uint64_t{1} << DAY_SHIFT) - 1;
// A slot: the key's place in held + 1 below PLACE_BITS, bits of its mix above; 0: empty.
constexpr unsigned PLACE_BITS = 17;
constexpr std::uint32_t PLACE_MASK = (1u << PLACE_BITS) - 1;
static_assert(FILL_LIMIT < PLACE_MASK && FILL_LIMIT < SLOTS);

std::uint32_t slots[SLOTS];
// Every key the table holds, in the order placed (filled of them).
std::uint64_t held[FILL_LIMIT];
std::size_t filled = 0;
std::uint32_t dropped_below = 0;  // days below this had their keys dropped
std::uint64_t recounts = 0;
std::uint32_t lowest_day = NO_DAY;  // the earliest day the table holds

[[nodiscard]] std::uint32_t day_of_key(std::uint64_t key) {
  return static_cast<std::uint32_t>(key >> DAY_SHIFT) - 1;
}

[[nodiscard]] std::uint64_t key_of(std::uint32_t day, std::uint64_t visitor_hash) {
  return (std::uint64_t{day} + 1) << DAY_SHIFT | (visitor_hash & HASH_MASK);
}

[[nodiscard]] std::uint64_t mix_of(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ull; }

[[nodiscard]] std::size_t home_of(std::uint64_t mix) {
  return static_cast<std::size_t>(mix >> (64 - SLOT_BITS));
}

// The mix's bits just below those of the home, above the place.
[[nodiscard]] std::uint32_t tag_of(std::uint64_t mix) {
  return static_cast<std::uint32_t>(mix >> (64 - SLOT_BITS - (32 - PLACE_BITS))) << PLACE_BITS;
}

[[nodiscard]] bool holds(std::uint32_t slot, std::uint32_t tag, std::uint64_t key) {
  return (slot & ~PLACE_MASK) == tag && held[(slot & PLACE_MASK) - 1] == key;
}

// Puts the key in the table unless it is there; *added says which.
void place(std::uint64_t key, bool* added) {
  const std::uint64_t mix = mix_of(key);
  const std::uint32_t tag = tag_of(mix);
  std::size_t at = home_of(mix);
  for (;;) {
    if (slots[at] == 0) break;
    if (holds(slots[at], tag, key)) return;
    at = (at + 1) & (SLOTS - 1);
  }
  *added = true;
  held[filled++] = key;
  slots[at] = tag | static_cast<std::uint32_t>(filled);
  const std::uint32_t day = day_of_key(key);
  if (lowest_day == NO_DAY || day < lowest_day) lowest_day = day;
}

// Drops the keys of days before day: the others are gathered without
// branches, the table cleared, and each put back, its slot fetched some keys
// ahead (cheaper than moving keys within the table, which branches on every slot).
void drop_days_before(std::uint32_t day) {
  std::uint32_t lowest = NO_DAY;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < filled; ++i) {
    const std::uint64_t key = held[i];
    const std::uint32_t key_day = day_of_key(key);
    const bool keep = key_day >= day;
    held[kept] = key;
    kept += static_cast<std::size_t>(keep);
    lowest = keep && key_day < lowest ? key_day : lowest;
  }
  std::memset(slots, 0, sizeof slots);
  constexpr std::size_t AHEAD = 16;
  for (std::size_t i = 0; i < kept; ++i) {
    if (i + AHEAD < kept) __builtin_prefetch(&slots[home_of(mix_of(held[i + AHEAD]))], 1);
    const std::uint64_t mix = mix_of(held[i]);
    std::size_t at = home_of(mix);
    while (slots[at] != 0) at = (at + 1) & (SLOTS - 1);
    slots[at] = tag_of(mix) | static_cast<std::uint32_t>(i + 1);
  }
  filled = kept;
  lowest_day = lowest;
  if (day > dropped_below) dropped_below = day;
}

}  // namespace

void reset_visitor_set() {
  // Every key not zero is counted in filled: an empty table is left untouched.
  if (filled > 0) std::memset(slots, 0, sizeof slots);
  filled = 0;
  dropped_below = 0;
  recounts = 0;
  lowest_day = NO_DAY;
}

bool add_visitor(std::uint32_t day, std::uint64_t visitor_hash) {
  const std::uint64_t key = key_of(day, visitor_hash);
  if (day < dropped_below) ++recounts;
  if (filled >= FILL_LIMIT && lowest_day < day) drop_days_before(day);
  bool added = false;
  if (filled < FILL_LIMIT) {
    place(key, &added);
    return added;
  }
  // One day alone fills the table: its further visitors are counted as new.
  ++recounts;
  const std::uint64_t mix = mix_of(key);
  const std::uint32_t tag = tag_of(mix);
  std::size_t at = home_of(mix);
  for (std::size_t probes = 0; probes < SLOTS && slots[at] != 0; ++probes) {
    if (holds(slots[at], tag, key)) return false;
    at = (at + 1) & (SLOTS - 1);
  }
  return true;
}

void add_visitors(const DayVisitor* visitors, std::size_t count, std::uint32_t* new_per_day) {
  constexpr std::size_t AHEAD = 16;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + AHEAD < count) {
      __builtin_prefetch(
          &slots[home_of(mix_of(key_of(visitors[i + AHEAD].day, visitors[i + AHEAD].hash)))]);
    }
    if (add_visitor(visitors[i].day, visitors[i].hash)) ++new_per_day[visitors[i].day];
  }
}

std::uint64_t visitor_recount_records() { return recounts; }
