// The Space-Saving summary (Metwally, Agrawal, El Abbadi 2005) in fixed tables,
// each step O(1): counters hang in buckets of equal count, the buckets in a
// list by ascending count, so the least counter, which a new text takes over,
// is the first of the first bucket.
#include "engine/report/top_counts.h"

#include <bit>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t FIELDS = static_cast<std::size_t>(TopField::COUNT);
// The index: groups of one cache line, a quarter full on average, so that a
// lookup, an insert and a removal each look at one line and never move a key.
constexpr unsigned GROUP_BITS = 10;
constexpr std::size_t GROUPS = std::size_t{1} << GROUP_BITS;
constexpr std::size_t GROUP_SLOTS = 16;
constexpr unsigned COUNTER_BITS = 13;  // counter + 1, up to TOP_CAPACITY
static_assert(GROUPS * GROUP_SLOTS == TOP_CAPACITY * 4 && TOP_CAPACITY < (1u << COUNTER_BITS) &&
              GROUP_BITS + COUNTER_BITS < 32);
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

struct Bucket {
  std::uint64_t count;
  std::uint32_t first;           // its first counter
  std::uint32_t previous, next;  // in the bucket list; next: the free list too
};

// What a step reads of a counter, in one place.
struct Node {
  std::uint32_t slot;            // its entry's place in the index: group * GROUP_SLOTS + slot
  std::uint32_t bucket;
  std::uint32_t previous, next;  // in its bucket
};

struct alignas(64) Group {
  std::uint32_t slots[GROUP_SLOTS];  // tag | counter + 1; 0: empty
};

// A summary that grows keeps its index at most a quarter full from 16 groups up, so a
// list of a few texts touches a few lines of it instead of all of them.
constexpr unsigned LEAST_GROUP_BITS = 4;

template <class Value, bool Grows>
struct SummaryOf {
  static constexpr bool GROWS = Grows;
  Node nodes[TOP_CAPACITY];
  Value values[TOP_CAPACITY];
  std::uint64_t errors[TOP_CAPACITY];
  // A new bucket is taken before the old one is given back: one more than counters.
  Bucket buckets[TOP_CAPACITY + 1];
  Group groups[GROUPS];
  // Keys that went on past each group because it was full: a lookup that
  // misses in a group with none stops there.
  std::uint16_t passed[GROUPS];
  // Buckets given back, and the first never taken: the tables are touched only as
  // far as a file needs them, and a list no file counts into costs no memory.
  std::uint32_t used, lowest, free_bucket, fresh_buckets;
  std::uint64_t visits;
  unsigned grown_bits;  // a growing index's bits above LEAST_GROUP_BITS
};

using Summary = SummaryOf<FieldValue, false>;
Summary summaries[FIELDS];

// The wide files' texts (a page, a referring host, a browser or system name), up to
// WIDE_TEXT_LIMIT bytes, counted the same way.
struct WideValue {
  std::uint64_t words[WIDE_TEXT_LIMIT / 8];
  std::size_t length;
};
// Pages and referring hosts, texts of the file's own.
constexpr std::size_t TEXT_LISTS = static_cast<std::size_t>(WideTop::BROWSER);
SummaryOf<WideValue, true> wide_summaries[TEXT_LISTS];
// Browsers, versions and systems, names kept once each by the browser classes.
struct NameValue {
  const ListName* name;
};
constexpr std::size_t NAME_LISTS = static_cast<std::size_t>(WideTop::COUNT) - TEXT_LISTS;
SummaryOf<NameValue, true> name_summaries[NAME_LISTS];

[[nodiscard]] bool same_value(const NameValue& a, const NameValue& b) { return a.name == b.name; }
[[nodiscard]] std::string_view text_of(const NameValue& value) { return value.name->text; }

template <class Value>
[[nodiscard]] bool same_value(const Value& a, const Value& b) {
  std::uint64_t differ = a.length ^ b.length;
  for (std::size_t i = 0; i < std::size(a.words); ++i) differ |= a.words[i] ^ b.words[i];
  return differ == 0;
}

constexpr std::uint32_t COUNTER_MASK = (1u << COUNTER_BITS) - 1;

// The hash's upper bits, the lowest of them set so that no entry is 0.
[[nodiscard]] std::uint32_t tag_of(std::uint32_t hash) {
  return (hash & ~COUNTER_MASK) | (COUNTER_MASK + 1);
}

template <class S>
[[nodiscard]] unsigned group_bits(const S& summary) {
  if constexpr (S::GROWS) {
    return LEAST_GROUP_BITS + summary.grown_bits;
  } else {
    return GROUP_BITS;
  }
}

template <class S>
[[nodiscard]] std::size_t group_of(const S& summary, std::uint32_t tag) {
  return tag >> (32 - group_bits(summary));
}

template <class S>
[[nodiscard]] std::size_t next_group(const S& summary, std::size_t group) {
  return (group + 1) & ((std::size_t{1} << group_bits(summary)) - 1);
}

[[nodiscard]] std::uint32_t counter_of(std::uint32_t entry) {
  return (entry & COUNTER_MASK) - 1;
}

// Bit i for each slot i whose bits under mask equal want.
[[nodiscard]] unsigned slots_matching(const Group& group, std::uint32_t want,
                                      std::uint32_t mask) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(want));
  const __m128i masked = _mm_set1_epi32(static_cast<int>(mask));
  unsigned found = 0;
  for (std::size_t quarter = 0; quarter < GROUP_SLOTS / 4; ++quarter) {
    const __m128i slots =
        _mm_load_si128(reinterpret_cast<const __m128i*>(group.slots + 4 * quarter));
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(slots, masked), wanted);
    found |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(same))) << (4 * quarter);
  }
  return found;
#else
  unsigned found = 0;
  for (std::size_t i = 0; i < GROUP_SLOTS; ++i) {
    found |= static_cast<unsigned>((group.slots[i] & mask) == want) << i;
  }
  return found;
#endif
}

template <class S, class Value>
[[nodiscard]] std::uint32_t find_counter(const S& summary, const Value& value,
                                         std::uint32_t tag) {
  for (std::size_t group = group_of(summary, tag);; group = next_group(summary, group)) {
    for (unsigned found = slots_matching(summary.groups[group], tag, ~COUNTER_MASK); found != 0;
         found &= found - 1) {
      const std::uint32_t counter =
          counter_of(summary.groups[group].slots[std::countr_zero(found)]);
      if (same_value(summary.values[counter], value)) return counter;
    }
    if (summary.passed[group] == 0) return NONE;
  }
}

template <class S>
void index_insert(S& summary, std::uint32_t counter, std::uint32_t tag) {
  for (std::size_t group = group_of(summary, tag);; group = next_group(summary, group)) {
    const unsigned free = slots_matching(summary.groups[group], 0, ~0u);
    if (free != 0) {
      const auto slot = static_cast<std::uint32_t>(std::countr_zero(free));
      summary.groups[group].slots[slot] = tag | (counter + 1);
      summary.nodes[counter].slot = static_cast<std::uint32_t>(group * GROUP_SLOTS) + slot;
      return;
    }
    ++summary.passed[group];
  }
}

// The counter's place is known, so removing it is a store, which does not
// wait for the line to arrive; only a key that went past full groups walks back.
template <class S>
void index_remove(S& summary, std::uint32_t counter) {
  const std::uint32_t place = summary.nodes[counter].slot;
  const std::size_t held_in = place / GROUP_SLOTS;
  std::uint32_t& slot = summary.groups[held_in].slots[place % GROUP_SLOTS];
  for (std::size_t group = group_of(summary, slot); group != held_in;
       group = next_group(summary, group)) {
    --summary.passed[group];
  }
  slot = 0;
}

template <class S>
[[nodiscard]] std::uint32_t new_bucket(S& summary, std::uint64_t count,
                                       std::uint32_t after) {
  std::uint32_t taken = summary.free_bucket;
  if (taken != NONE) {
    summary.free_bucket = summary.buckets[taken].next;
  } else {
    taken = summary.fresh_buckets++;
  }
  Bucket& bucket = summary.buckets[taken];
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

template <class S>
void attach(S& summary, std::uint32_t counter, std::uint32_t bucket) {
  const std::uint32_t next = summary.buckets[bucket].first;
  summary.nodes[counter].bucket = bucket;
  summary.nodes[counter].previous = NONE;
  summary.nodes[counter].next = next;
  if (next != NONE) summary.nodes[next].previous = counter;
  summary.buckets[bucket].first = counter;
}

// Takes the counter out of its bucket, and the bucket out of the list once empty.
template <class S>
void detach(S& summary, std::uint32_t counter) {
  const std::uint32_t taken = summary.nodes[counter].bucket;
  const std::uint32_t previous = summary.nodes[counter].previous, next = summary.nodes[counter].next;
  Bucket& bucket = summary.buckets[taken];
  if (previous != NONE) {
    summary.nodes[previous].next = next;
  } else {
    bucket.first = next;
  }
  if (next != NONE) summary.nodes[next].previous = previous;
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

template <class S>
void increment(S& summary, std::uint32_t counter) {
  const std::uint32_t from = summary.nodes[counter].bucket;
  const std::uint64_t count = summary.buckets[from].count + 1;
  std::uint32_t to = summary.buckets[from].next;
  // Alone in its bucket and no bucket of the next count: the bucket moves up with it.
  const bool alone = summary.buckets[from].first == counter && summary.nodes[counter].next == NONE;
  if (alone && (to == NONE || summary.buckets[to].count != count)) {
    summary.buckets[from].count = count;
    return;
  }
  if (to == NONE || summary.buckets[to].count != count) to = new_bucket(summary, count, from);
  detach(summary, counter);
  attach(summary, counter, to);
}

template <class Value>
[[nodiscard]] std::string_view text_of(const Value& value) {
  return {reinterpret_cast<const char*>(value.words), value.length};
}

// Doubles a growing index: the counters' tags read from where they stand, and each put back.
template <class S>
void grow_index(S& summary) {
  std::uint32_t tags[TOP_CAPACITY];
  for (std::uint32_t counter = 0; counter < summary.used; ++counter) {
    const std::uint32_t place = summary.nodes[counter].slot;
    tags[counter] = summary.groups[place / GROUP_SLOTS].slots[place % GROUP_SLOTS] & ~COUNTER_MASK;
  }
  // Only the groups in use hold entries: those beyond them are still clear.
  const std::size_t in_use = std::size_t{1} << group_bits(summary);
  std::memset(summary.groups, 0, in_use * sizeof summary.groups[0]);
  std::memset(summary.passed, 0, in_use * sizeof summary.passed[0]);
  ++summary.grown_bits;
  for (std::uint32_t counter = 0; counter < summary.used; ++counter) {
    index_insert(summary, counter, tags[counter]);
  }
}

template <class S>
void reset_summary(S& summary) {
  // Every count passes visits: a summary never counted into still has a clear index.
  if (summary.visits != 0) {
    const std::size_t in_use = std::size_t{1} << group_bits(summary);
    std::memset(summary.groups, 0, in_use * sizeof summary.groups[0]);
    std::memset(summary.passed, 0, in_use * sizeof summary.passed[0]);
  }
  summary.grown_bits = 0;
  summary.free_bucket = NONE;
  summary.fresh_buckets = 0;
  summary.lowest = NONE;
  summary.used = 0;
  summary.visits = 0;
}

}  // namespace

void reset_top_counts() {
  for (Summary& summary : summaries) reset_summary(summary);
  for (auto& summary : wide_summaries) reset_summary(summary);
  for (auto& summary : name_summaries) reset_summary(summary);
}

namespace {

template <class S, class Value>
void count_in(S& summary, const Value& value, std::uint64_t hash) {
  ++summary.visits;
  const std::uint32_t tag = tag_of(static_cast<std::uint32_t>(hash));
  const std::uint32_t known = find_counter(summary, value, tag);
  if (known != NONE) {
    increment(summary, known);
    return;
  }
  if (summary.used < TOP_CAPACITY) {
    if constexpr (S::GROWS) {
      if (summary.used == (GROUP_SLOTS / 4) << group_bits(summary)) grow_index(summary);
    }
    const std::uint32_t counter = summary.used++;
    summary.values[counter] = value;
    summary.errors[counter] = 0;
    std::uint32_t bucket = summary.lowest;
    if (bucket == NONE || summary.buckets[bucket].count != 1) bucket = new_bucket(summary, 1, NONE);
    attach(summary, counter, bucket);
    index_insert(summary, counter, tag);
    return;
  }
  // The least counter goes over to the new text, its count the new one's bound.
  const std::uint32_t counter = summary.buckets[summary.lowest].first;
  index_remove(summary, counter);
  summary.values[counter] = value;
  summary.errors[counter] = summary.buckets[summary.lowest].count;
  index_insert(summary, counter, tag);
  increment(summary, counter);
  // The counters new texts would take over next, fetched while other values are counted.
  const std::uint32_t next = summary.buckets[summary.lowest].first;
  const Node& node = summary.nodes[next];
  __builtin_prefetch(&summary.values[next], 1);
  __builtin_prefetch(&summary.groups[node.slot / GROUP_SLOTS], 1);
  if (node.next != NONE) __builtin_prefetch(&summary.nodes[node.next], 1);
}

template <class S>
std::size_t entries_of(const S& summary, TopEntry* out) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < summary.used; ++i) {
    const TopEntry candidate = {text_of(summary.values[i]),
                                summary.buckets[summary.nodes[i].bucket].count, summary.errors[i]};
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

}  // namespace

void count_value(TopField field, const FieldValue& value, std::uint64_t hash) {
  count_in(summaries[static_cast<std::size_t>(field)], value, hash);
}

namespace {

// The text's first WIDE_TEXT_LIMIT bytes in the value, zero beyond them, sixteen bytes
// a store: a plain clear and copy here become string instructions slow to start.
void fill_wide_value(std::string_view text, WideValue* value) {
  const std::size_t length = text.size() < WIDE_TEXT_LIMIT ? text.size() : WIDE_TEXT_LIMIT;
  value->length = length;
  auto* into = reinterpret_cast<unsigned char*>(value->words);
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= length; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + at),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)));
  }
  static_assert(WIDE_TEXT_LIMIT % 16 == 0);
  if (at < WIDE_TEXT_LIMIT) {
    alignas(16) unsigned char tail[16] = {};
    std::memcpy(tail, text.data() + at, length - at);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + at),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    at += 16;
  }
  for (; at < WIDE_TEXT_LIMIT; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + at), _mm_setzero_si128());
  }
#else
  std::memset(into, 0, WIDE_TEXT_LIMIT);
  std::memcpy(into, text.data(), length);
#endif
}

}  // namespace

void count_wide_text(WideTop list, std::string_view text) {
  WideValue value;
  fill_wide_value(text, &value);
  const std::uint64_t hash = hash_long_text({text.data(), value.length});
  count_in(wide_summaries[static_cast<std::size_t>(list)], value, hash);
}

void count_wide_name(WideTop list, const ListName& name) {
  count_in(name_summaries[static_cast<std::size_t>(list) - TEXT_LISTS], NameValue{&name}, name.hash);
}

std::size_t wide_top_entries(WideTop list, TopEntry* out) {
  const auto which = static_cast<std::size_t>(list);
  if (which >= TEXT_LISTS) return entries_of(name_summaries[which - TEXT_LISTS], out);
  return entries_of(wide_summaries[which], out);
}

std::uint64_t wide_counted_visits(WideTop list) {
  const auto which = static_cast<std::size_t>(list);
  if (which >= TEXT_LISTS) return name_summaries[which - TEXT_LISTS].visits;
  return wide_summaries[which].visits;
}

void prefetch_value(TopField field, std::uint64_t hash) {
  const std::uint32_t tag = tag_of(static_cast<std::uint32_t>(hash));
  const Summary& summary = summaries[static_cast<std::size_t>(field)];
  __builtin_prefetch(&summary.groups[group_of(summary, tag)]);
}

void count_text(TopField field, std::string_view text, std::uint64_t hash) {
  FieldValue value;
  value_of_text(text, &value);
  count_value(field, value, hash);
}

std::size_t top_entries(TopField field, TopEntry* out) {
  return entries_of(summaries[static_cast<std::size_t>(field)], out);
}

std::uint64_t counted_visits(TopField field) {
  return summaries[static_cast<std::size_t>(field)].visits;
}
