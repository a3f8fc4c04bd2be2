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

// The visitor file's extension; the base name comes from the profile or the program.
constexpr const char* VISITOR_EXTENSION = ".DBF";
