// Distinct visitors per day, exactly (but for collisions of 47-bit hashes): one
// shared open-addressing table of (day, visitor hash) keys, 1 MiB. When it
// fills, the keys of days before the one being counted are dropped: visits are
// appended in time order, so those days are done. A record that later comes
// back to a dropped day may count a visitor twice; visitor_recount_records says
// how many such records there were.
#include "engine/report/figures.h"

namespace {

constexpr std::size_t SLOT_BITS = 17;
constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;  // 1 MiB of keys
constexpr std::size_t FILL_LIMIT = SLOTS / 4 * 3;
constexpr unsigned DAY_SHIFT = 47;  // 17 bits of day + 1, 47 bits of hash
constexpr std::uint64_t HASH_MASK = (std::uint64_t{1} << DAY_SHIFT) - 1;

std::uint64_t keys[SLOTS];  // 0: empty
std::size_t filled = 0;
std::uint32_t dropped_below = 0;  // days below this had their keys dropped
std::uint64_t recounts = 0;
std::uint32_t lowest_day = NO_DAY;  // the earliest day the table holds

[[nodiscard]] std::uint32_t day_of_key(std::uint64_t key) {
  return static_cast<std::uint32_t>(key >> DAY_SHIFT) - 1;
}

[[nodiscard]] std::size_t home_of(std::uint64_t key) {
  const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> (64 - SLOT_BITS));
}

// Puts the key in the table unless it is there; *added says which.
void place(std::uint64_t key, bool* added) {
  std::size_t at = home_of(key);
  for (;;) {
    if (keys[at] == key) return;
    if (keys[at] == 0) break;
    at = (at + 1) & (SLOTS - 1);
  }
  *added = true;
  keys[at] = key;
  ++filled;
  const std::uint32_t day = day_of_key(key);
  if (lowest_day == NO_DAY || day < lowest_day) lowest_day = day;
}

// Empties slot at and moves later keys of its run back where a probe from
// their home still finds them (linear probing's deletion).
void erase_at(std::size_t at) {
  std::size_t hole = at;
  keys[hole] = 0;
  for (std::size_t next = (hole + 1) & (SLOTS - 1); keys[next] != 0;
       next = (next + 1) & (SLOTS - 1)) {
    const std::size_t home = home_of(keys[next]);
    // The key may fill the hole unless its home lies cyclically in (hole, next].
    const bool home_after_hole =
        hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (home_after_hole) continue;
    keys[hole] = keys[next];
    keys[next] = 0;
    hole = next;
  }
  --filled;
}

// Drops the keys of days before day; a key moved into the slot just emptied is looked at again.
void drop_days_before(std::uint32_t day) {
  lowest_day = NO_DAY;
  for (std::size_t i = 0; i < SLOTS; ++i) {
    while (keys[i] != 0 && day_of_key(keys[i]) < day) erase_at(i);
    if (keys[i] != 0 && day_of_key(keys[i]) < lowest_day) lowest_day = day_of_key(keys[i]);
  }
  if (day > dropped_below) dropped_below = day;
}

}  // namespace

void reset_visitor_set() {
  for (std::uint64_t& key : keys) key = 0;
  filled = 0;
  dropped_below = 0;
  recounts = 0;
  lowest_day = NO_DAY;
}

bool add_visitor(std::uint32_t day, std::uint64_t visitor_hash) {
  const std::uint64_t key = (std::uint64_t{day} + 1) << DAY_SHIFT | (visitor_hash & HASH_MASK);
  if (day < dropped_below) ++recounts;
  if (filled >= FILL_LIMIT && lowest_day < day) drop_days_before(day);
  bool added = false;
  if (filled < FILL_LIMIT) {
    place(key, &added);
    return added;
  }
  // One day alone fills the table: its further visitors are counted as new.
  ++recounts;
  std::size_t at = home_of(key);
  for (std::size_t probes = 0; probes < SLOTS && keys[at] != 0; ++probes) {
    if (keys[at] == key) return false;
    at = (at + 1) & (SLOTS - 1);
  }
  return true;
}

std::uint64_t visitor_recount_records() { return recounts; }

std::uint64_t hash_visitor(std::uint64_t address_hash, std::uint64_t browser_hash) {
  // Not symmetric, so an address that is another's browser text makes another visitor.
  std::uint64_t hash = (address_hash ^ (browser_hash >> 1)) * 0x9E3779B97F4A7C15ull;
  hash ^= browser_hash;
  hash ^= hash >> 31;
  return hash * 0xBF58476D1CE4E5B9ull;
}
