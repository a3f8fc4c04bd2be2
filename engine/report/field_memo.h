// Fields whose few texts repeat (the browser, the user) remembered by their
// stored bytes: a repeat costs one compare of five words instead of reading,
// hashing and looking up the value again. Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/report/field_value.h"

struct FieldMemo {
  std::uint64_t stored[VALUE_WORDS];  // the field's bytes as stored
  std::uint64_t hash;                 // hash_value of its value
  std::uint32_t result;               // what the field gave: a family, a table entry
  bool used, empty;                   // empty: the value is
};
constexpr std::size_t MEMO_SLOTS = 256;
struct MemoTable {
  FieldMemo slots[MEMO_SLOTS];
};

[[nodiscard]] inline bool same_bytes(const std::uint64_t* stored, const unsigned char* bytes) {
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < VALUE_WORDS; ++i) differ |= stored[i] ^ word_at(bytes + 8 * i);
  return differ == 0;
}

// The slot that remembers bytes, or null and *fill: the slot to remember them
// in. Four neighbouring slots may hold a field, so two common ones never take
// turns in one.
[[nodiscard]] inline FieldMemo* find_memo(MemoTable& table, const unsigned char* bytes,
                                          FieldMemo** fill) {
  constexpr std::size_t WAYS = 4;
  // Any mix of the bytes tells slots apart: a poor one only costs slower lookups.
  const std::uint64_t mixed = ((word_at(bytes) ^ word_at(bytes + 24)) + word_at(bytes + 8) +
                               (word_at(bytes + 16) ^ word_at(bytes + 32))) *
                              0x9E3779B97F4A7C15ull;
  const std::size_t first = static_cast<std::size_t>(mixed >> 56);
  // Fill the first free way, so that a repeat is found early; if none, one by the mix.
  std::size_t free_way = WAYS;
  for (std::size_t way = 0; way < WAYS; ++way) {
    FieldMemo& slot = table.slots[(first + way) & (MEMO_SLOTS - 1)];
    if (slot.used && same_bytes(slot.stored, bytes)) return &slot;
    if (!slot.used && free_way == WAYS) free_way = way;
  }
  if (free_way == WAYS) free_way = (mixed >> 20) % WAYS;
  *fill = &table.slots[(first + free_way) & (MEMO_SLOTS - 1)];
  return nullptr;
}

// Remembers bytes in slot, with the value read from them.
inline void remember(FieldMemo* slot, const unsigned char* bytes, const FieldValue& value,
                     std::uint32_t result) {
  std::memcpy(slot->stored, bytes, TEXT_LIMIT);
  slot->hash = hash_value(value);
  slot->result = result;
  slot->used = true;
  slot->empty = value.length == 0;
}

inline void forget_all(MemoTable& table) {
  for (FieldMemo& slot : table.slots) slot.used = false;
}
