// Distinct visitors per day (visitor_set.cc). Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>

void reset_visitor_set();
// True when (day, visitor) was not seen before.
[[nodiscard]] bool add_visitor(std::uint32_t day, std::uint64_t visitor_hash);
// add_visitor for each of a run, in order, counting the new ones into
// new_per_day[day]; each slot is fetched from memory some visitors ahead.
struct DayVisitor {
  std::uint32_t day;
  std::uint64_t hash;
};
void add_visitors(const DayVisitor* visitors, std::size_t count, std::uint32_t* new_per_day);
// Records counted after their day's entries had to be dropped (0: every count exact).
[[nodiscard]] std::uint64_t visitor_recount_records();
// The visitor of an address and a browser text, from the hash_text of each.
// Not symmetric, so an address that is another's browser text makes another visitor.
[[nodiscard]] inline std::uint64_t hash_visitor(std::uint64_t address_hash,
                                                std::uint64_t browser_hash) {
  std::uint64_t hash = (address_hash ^ (browser_hash >> 1)) * 0x9E3779B97F4A7C15ull;
  hash ^= browser_hash;
  hash ^= hash >> 31;
  return hash * 0xBF58476D1CE4E5B9ull;
}
