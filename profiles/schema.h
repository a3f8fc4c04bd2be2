// The visitor file's seven fields: names, labels, stored widths and where
// each value lives in a slot's value area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "profiles/profile.h"

// Field positions of the visitor schema, in record order.
constexpr std::size_t DATE_FIELD = 0;
constexpr std::size_t TIME_FIELD = 1;
constexpr std::size_t HOST_FIELD = 2;
constexpr std::size_t ADDRESS_FIELD = 3;
constexpr std::size_t USER_FIELD = 4;
constexpr std::size_t IDENT_FIELD = 5;
constexpr std::size_t BROWSER_FIELD = 6;
constexpr std::size_t FIRST_ENTRY_FIELD = HOST_FIELD;  // DATE and TIME are always stamped

struct SchemaEntry {
  const char* name;   // dBase name, also the form field's name
  const char* label;  // ends in a blank
  std::uint16_t width;
  std::uint16_t value_offset;
};

constexpr SchemaEntry VISITOR_SCHEMA[FIELD_COUNT] = {
    {"DATE", "Date ", 10, 0},          {"TIME", "Time ", 8, 11},
    {"HOST", "Remote Host ", 40, 20},  {"ADDRESS", "Remote Address ", 40, 61},
    {"USER", "Remote User ", 40, 102}, {"IDENT", "Remote Ident ", 40, 143},
    {"BROWSER", "Browser ", 40, 184},
};

// A wide file's three fields after the seven, in record order. Their widths come
// from measured texts: AGENT holds 99.6% of the uap-core test browser texts whole
// (254 is the widest character field); PAGE and REFERRER hold a path, and an
// origin and path, well past their 99.9th percentiles.
constexpr std::size_t WIDE_FIELD_COUNT = 10;
constexpr std::size_t PAGE_FIELD = 7;
constexpr std::size_t REFERRER_FIELD = 8;
constexpr std::size_t AGENT_FIELD = 9;
constexpr SchemaEntry WIDE_FIELDS[WIDE_FIELD_COUNT - FIELD_COUNT] = {
    {"PAGE", "Page ", 120, 225},
    {"REFERRER", "Referrer ", 160, 346},
    {"AGENT", "Agent ", 254, 507},
};
// Field i of the wide layout: the seven of the seed, then the three.
constexpr const SchemaEntry& schema_entry(std::size_t field) {
  return field < FIELD_COUNT ? VISITOR_SCHEMA[field] : WIDE_FIELDS[field - FIELD_COUNT];
}

// The visitor file's extension; the base name comes from the profile or the program.
constexpr const char* VISITOR_EXTENSION = ".DBF";
