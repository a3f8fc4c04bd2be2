// The Space-Saving summary (Metwally, Agrawal, El Abbadi 2005) in fixed tables,
// each step O(1): counters hang in buckets of equal count, the buckets in a
// list by ascending count, so the least counter, which a new text takes over,
// is the first of the first bucket.
#include "engine/report/top_counts.h"

#include <cstring>

namespace {

constexpr std::size_t FIELDS = static_cast<std::size_t>(TopField::COUNT);
// A quarter full at most: probes and the clusters a removal walks stay short.
constexpr unsigned HOME_BITS = 14;
constexpr std::size_t INDEX_SLOTS = std::size_t{1} << HOME_BITS;
constexpr unsigned COUNTER_BITS = 13;  // counter + 1, up to TOP_CAPACITY
static_assert(INDEX_SLOTS == TOP_CAPACITY * 4 && TOP_CAPACITY < (1u << COUNTER_BITS) &&
              HOME_BITS + COUNTER_BITS <= 32);
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// The counters in separate arrays, so that the links and the index a step
// walks stay in a few cache lines and only the text it compares is fetched.
struct Bucket {
  std::uint64_t count;
  std::uint32_t first;           // its first counter
  std::uint32_t previous, next;  // in the bucket list; next: the free list too
};

struct Summary {
  FieldValue values[TOP_CAPACITY];
  std::uint64_t errors[TOP_CAPACITY];
  std::uint32_t hashes[TOP_CAPACITY];  // the low half of each value's hash
  std::uint32_t bucket_of[TOP_CAPACITY], previous[TOP_CAPACITY], next[TOP_CAPACITY];
  // A new bucket is taken before the old one is given back: one more than counters.
  Bucket buckets[TOP_CAPACITY + 1];
  // The hash's bits above COUNTER_BITS, over counter + 1; 0: empty.
  std::uint32_t index[INDEX_SLOTS];
  std::uint32_t used, lowest, free_bucket;
  std::uint64_t visits;
};

Summary summaries[FIELDS];

[[nodiscard]] bool same_value(const FieldValue& a, const FieldValue& b) {
  std::uint64_t differ = a.length ^ b.length;
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) differ |= a.words[i] ^ b.words[i];
  return differ == 0;
}

// An entry keeps the hash's top bits, the home slot's among them, so a removal
// finds each later key's home without fetching its counter's hash.
constexpr std::uint32_t COUNTER_MASK = (1u << COUNTER_BITS) - 1;

[[nodiscard]] std::size_t home_of(std::uint32_t hash_or_entry) {
  return hash_or_entry >> (32 - HOME_BITS);
}

[[nodiscard]] std::uint32_t index_entry(std::uint32_t hash, std::uint32_t counter) {
  return (hash & ~COUNTER_MASK) | (counter + 1);
}

[[nodiscard]] std::uint32_t counter_of(std::uint32_t entry) {
  return (entry & COUNTER_MASK) - 1;
}

void index_insert(Summary& summary, std::uint32_t counter) {
  const std::uint32_t hash = summary.hashes[counter];
  std::size_t at = home_of(hash);
  while (summary.index[at] != 0) at = (at + 1) & (INDEX_SLOTS - 1);
  summary.index[at] = index_entry(hash, counter);
}

// Removes the counter's slot and moves later keys of its cluster back
// (deletion by backward shift, so no tombstones lengthen the probes).
void index_remove(Summary& summary, std::uint32_t counter) {
  const std::uint32_t entry = index_entry(summary.hashes[counter], counter);
  std::size_t hole = home_of(summary.hashes[counter]);
  while (summary.index[hole] != entry) hole = (hole + 1) & (INDEX_SLOTS - 1);
  for (std::size_t at = (hole + 1) & (INDEX_SLOTS - 1); summary.index[at] != 0;
       at = (at + 1) & (INDEX_SLOTS - 1)) {
    const std::size_t home = home_of(summary.index[at]);
    // The key may fill the hole when the hole lies on its probe path.
    if (((at - home) & (INDEX_SLOTS - 1)) >= ((at - hole) & (INDEX_SLOTS - 1))) {
      summary.index[hole] = summary.index[at];
      hole = at;
    }
  }
  summary.index[hole] = 0;
}

[[nodiscard]] std::uint32_t new_bucket(Summary& summary, std::uint64_t count,
                                       std::uint32_t after) {
  const std::uint32_t taken = summary.free_bucket;
  Bucket& bucket = summary.buckets[taken];
  summary.free_bucket = bucket.next;
  bucket.count = count;
  bucket.first = NONE;
  bucket.previous = after;
  bucket.next = after == NONE ? summary.lowest : summary.buckets[after].next;
  if (bucket.next != NONE) summary.buckets[bucket.next].previous = taken;
  if (after == NONE) {
    summary.lowest = taken;
  } else {
    summary.buckets[after].next = taken;
  }
  return taken;
}

void attach(Summary& summary, std::uint32_t counter, std::uint32_t bucket) {
  const std::uint32_t next = summary.buckets[bucket].first;
  summary.bucket_of[counter] = bucket;
  summary.previous[counter] = NONE;
  summary.next[counter] = next;
  if (next != NONE) summary.previous[next] = counter;
  summary.buckets[bucket].first = counter;
}

// Takes the counter out of its bucket, and the bucket out of the list once empty.
void detach(Summary& summary, std::uint32_t counter) {
  const std::uint32_t taken = summary.bucket_of[counter];
  const std::uint32_t previous = summary.previous[counter], next = summary.next[counter];
  Bucket& bucket = summary.buckets[taken];
  if (previous != NONE) {
    summary.next[previous] = next;
  } else {
    bucket.first = next;
  }
  if (next != NONE) summary.previous[next] = previous;
  if (bucket.first != NONE) return;
  if (bucket.previous != NONE) {
    summary.buckets[bucket.previous].next = bucket.next;
  } else {
    summary.lowest = bucket.next;
  }
  if (bucket.next != NONE) summary.buckets[bucket.next].previous = bucket.previous;
  bucket.next = summary.free_bucket;
  summary.free_bucket = taken;
}

void increment(Summary& summary, std::uint32_t counter) {
  const std::uint32_t from = summary.bucket_of[counter];
  const std::uint64_t count = summary.buckets[from].count + 1;
  std::uint32_t to = summary.buckets[from].next;
  // Alone in its bucket and no bucket of the next count: the bucket moves up with it.
  const bool alone = summary.buckets[from].first == counter && summary.next[counter] == NONE;
  if (alone && (to == NONE || summary.buckets[to].count != count)) {
    summary.buckets[from].count = count;
    return;
  }
  if (to == NONE || summary.buckets[to].count != count) to = new_bucket(summary, count, from);
  detach(summary, counter);
  attach(summary, counter, to);
}

[[nodiscard]] std::string_view text_of(const FieldValue& value) {
  return {reinterpret_cast<const char*>(value.words), value.length};
}

}  // namespace

void reset_top_counts() {
  for (Summary& summary : summaries) {
    std::memset(summary.index, 0, sizeof summary.index);
    for (std::uint32_t i = 0; i <= TOP_CAPACITY; ++i) {
      summary.buckets[i].next = i < TOP_CAPACITY ? i + 1 : NONE;
    }
    summary.free_bucket = 0;
    summary.lowest = NONE;
    summary.used = 0;
    summary.visits = 0;
  }
}

void count_value(TopField field, const FieldValue& value, std::uint64_t hash) {
  Summary& summary = summaries[static_cast<std::size_t>(field)];
  ++summary.visits;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t at = home_of(low); summary.index[at] != 0; at = (at + 1) & (INDEX_SLOTS - 1)) {
    const std::uint32_t entry = summary.index[at];
    const std::uint32_t counter = counter_of(entry);
    if (((entry ^ low) & ~COUNTER_MASK) == 0 && same_value(summary.values[counter], value)) {
      increment(summary, counter);
      return;
    }
  }
  if (summary.used < TOP_CAPACITY) {
    const std::uint32_t counter = summary.used++;
    summary.values[counter] = value;
    summary.hashes[counter] = low;
    summary.errors[counter] = 0;
    std::uint32_t bucket = summary.lowest;
    if (bucket == NONE || summary.buckets[bucket].count != 1) bucket = new_bucket(summary, 1, NONE);
    attach(summary, counter, bucket);
    index_insert(summary, counter);
    return;
  }
  // The least counter goes over to the new text, its count the new one's bound.
  const std::uint32_t counter = summary.buckets[summary.lowest].first;
  index_remove(summary, counter);
  summary.values[counter] = value;
  summary.hashes[counter] = low;
  summary.errors[counter] = summary.buckets[summary.lowest].count;
  index_insert(summary, counter);
  increment(summary, counter);
  // The counter a new text would take over next, fetched while other fields are counted.
  const std::uint32_t next = summary.buckets[summary.lowest].first;
  __builtin_prefetch(&summary.values[next], 1);
  __builtin_prefetch(&summary.index[home_of(summary.hashes[next])]);
}

void prefetch_value(TopField field, std::uint64_t hash) {
  __builtin_prefetch(&summaries[static_cast<std::size_t>(field)].index[home_of(static_cast<std::uint32_t>(hash))]);
}

void count_text(TopField field, std::string_view text, std::uint64_t hash) {
  FieldValue value;
  value_of_text(text, &value);
  count_value(field, value, hash);
}

std::size_t top_entries(TopField field, TopEntry* out) {
  const Summary& summary = summaries[static_cast<std::size_t>(field)];
  std::size_t count = 0;
  for (std::size_t i = 0; i < summary.used; ++i) {
    const TopEntry candidate = {text_of(summary.values[i]),
                                summary.buckets[summary.bucket_of[i]].count, summary.errors[i]};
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

std::uint64_t counted_visits(TopField field) {
  return summaries[static_cast<std::size_t>(field)].visits;
}
