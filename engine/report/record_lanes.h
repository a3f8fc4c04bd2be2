// Counting a block of records in lanes. First the facts of each record
// (whether it is counted, its day and hour, what its browser text says, the
// values of its three top fields), found in independent parts of the block;
// then four lanes over those facts, each the only writer of its own figures:
// the top lists of addresses, hosts and users, and the tally of everything
// else. Every lane sees the block's records in file order, so the figures do
// not depend on whether the lanes run one after another or side by side.
// Internal to engine/report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/report/text_values.h"
#include "engine/storage/record_walk.h"

// The bytes of a block, and the most records it holds (records never lie
// closer than the schema's record size: the report refuses files whose records do).
constexpr std::size_t LANE_BLOCK_BYTES = std::size_t{256} << 10;
constexpr std::size_t RECORD_BLOCK_LIMIT = LANE_BLOCK_BYTES / SCHEMA_RECORD_SIZE;

enum class RecordState : std::uint8_t { DELETED, LEFT_OUT, EXCLUDED, SKIPPED, COUNTED };

// A counted record's facts; of the others, only the state.
struct RecordFacts {
  std::uint64_t visitor;  // a person's hash_visitor
  std::uint32_t day;
  std::uint16_t country;
  RecordState state;
  std::uint8_t given;     // bit f: top field f holds a value, neither blank nor "No Entry"
  std::uint8_t hour, weekday;
  std::uint8_t robot;     // PERSON or a robot's kind
  std::uint8_t platform;  // a person's PlatformFamily
};

// A top field's value as the facts read it, so that its lane never reads the record again.
struct TopValue {
  FieldValue value;
  std::uint64_t hash;  // hash_value
};
constexpr std::size_t TOP_LANES = 3;  // addresses, hosts, users

// The facts of a block's `count` records; the images they were found in are not kept.
struct RecordBlock {
  std::size_t count, record_length;
  RecordFacts* facts;        // one for each record
  TopValue* top[TOP_LANES];  // one for each record, where given
};

// Facts may be found in this many parts of a block at once, each with a memo of its own.
constexpr std::size_t FACT_PARTS = 8;
// Whether parts other than the first may be used: the address facts (exclusions,
// countries) remember what they worked out in one table, so they need a single part.
[[nodiscard]] bool facts_in_parts();
// The facts of records first..end of the block, with part's memo; images holds
// their images, record_length bytes apart.
void find_facts(std::size_t part, const unsigned char* images, const RecordBlock& block,
                std::size_t first, std::size_t end);

enum class Lane : std::size_t { ADDRESSES, HOSTS, USERS, TALLY, COUNT };
constexpr std::size_t LANES = static_cast<std::size_t>(Lane::COUNT);
// Counts the block's found facts into the lane's figures.
void count_lane(Lane lane, const RecordBlock& block);

// Clears every memo and lane; called by reset_figures.
void reset_lanes();
// Adds what the lanes counted on their own into visit_figures; called once
// every lane has seen the last block.
void settle_lanes();
