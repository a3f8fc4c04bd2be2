#include "programs/quillant-admin/export_rows.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "engine/report/field_value.h"
#include "engine/report/json_string.h"
#include "engine/storage/record_walk.h"
#include "profiles/schema.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t FIELD_BYTES = SCHEMA_RECORD_SIZE - 1;  // the widths after the flag
static_assert(std::endian::native == std::endian::little, "blanks are found a word at a time");
constexpr std::size_t WIDEST_FIELD = 40;  // every field starts at least this far from the end

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_latin1(char* out, unsigned char byte) {
  if (byte < 0x80) {
    *out++ = static_cast<char>(byte);
  } else {
    *out++ = static_cast<char>(0xC0 | (byte >> 6));
    *out++ = static_cast<char>(0x80 | (byte & 0x3F));
  }
  return out;
}

char* put_number(char* out, std::uint32_t number) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The value as the pages show it (up to a NUL, trailing blanks off), by the report's rule.
std::string_view shown_value(const unsigned char* field, std::size_t width) {
  return stored_text(field, width);
}

// In a plain record (no NUL) the widest field's bytes are copied whole (they
// lie inside the record), the end then set back before the trailing blanks.
char* put_plain(char* out, const unsigned char* field, std::size_t width) {
  static_assert(WIDEST_FIELD == TEXT_LIMIT);
  const std::uint64_t inside = (std::uint64_t{1} << width) - 1;
  std::memcpy(out, field, WIDEST_FIELD);
  return out + std::bit_width(~field_masks(field).blanks & inside);
}

// A spreadsheet runs a cell that starts so as a formula.
constexpr auto FORMULA_STARTS = [] {
  std::array<unsigned char, 256> starts{};
  for (const char first : {'=', '+', '-', '@', '\t', '\r'}) {
    starts[static_cast<unsigned char>(first)] = 1;
  }
  return starts;
}();

[[nodiscard]] bool starts_formula(unsigned char first) { return FORMULA_STARTS[first] != 0; }

// Most records hold plain printable ASCII: their values are copied as they stand.
#if defined(__SSE2__)
// Every 16 bytes of the fields, the last block overlapping the one before.
template <typename Special>
[[nodiscard]] bool any_special(const unsigned char* fields, Special special) {
  static_assert(FIELD_BYTES >= 16);
  constexpr std::size_t BLOCKS = (FIELD_BYTES + 15) / 16;
  __m128i found = _mm_setzero_si128();
  for (std::size_t block = 0; block < BLOCKS; ++block) {
    const std::size_t from = block + 1 < BLOCKS ? 16 * block : FIELD_BYTES - 16;
    found = _mm_or_si128(found,
                         special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fields + from))));
  }
  return _mm_movemask_epi8(found) != 0;
}

[[nodiscard]] bool csv_special(const unsigned char* fields) {
  return any_special(fields, [](__m128i bytes) {
    // Signed, bytes from 0x80 up are below a blank too.
    const __m128i control = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i comma = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
    return _mm_or_si128(control, _mm_or_si128(quote, comma));
  });
}

[[nodiscard]] bool json_special(const unsigned char* fields) {
  return any_special(fields, [](__m128i bytes) {
    // Printable ASCII is a blank to '~': signed, 0x7F and up fall outside too.
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                         _mm_cmpgt_epi8(bytes, _mm_set1_epi8('~')));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return _mm_or_si128(outside, _mm_or_si128(quote, backslash));
  });
}
#else
template <typename Special>
[[nodiscard]] bool any_special(const unsigned char* fields, Special special) {
  bool found = false;
  for (std::size_t i = 0; i < FIELD_BYTES; ++i) found |= special(fields[i]);
  return found;
}

[[nodiscard]] bool csv_special(const unsigned char* fields) {
  return any_special(fields, [](unsigned char byte) {
    return byte == '"' || byte == ',' || byte < 0x20 || byte >= 0x80;
  });
}

[[nodiscard]] bool json_special(const unsigned char* fields) {
  return any_special(fields, [](unsigned char byte) {
    return byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x7F;
  });
}
#endif

[[nodiscard]] bool plain_for_csv(const unsigned char* fields, bool guard_formulas) {
  if (csv_special(fields)) return false;
  unsigned char special = 0;
  if (guard_formulas) {
    const unsigned char* field = fields;
    for (const SchemaEntry& entry : VISITOR_SCHEMA) {
      special |= FORMULA_STARTS[*field];
      field += entry.width;
    }
  }
  return special == 0;
}

[[nodiscard]] bool plain_for_json(const unsigned char* fields) { return !json_special(fields); }

// What stands before each field's value in a JSON line: ,"NAME":
struct JsonKey {
  char text[16];
  std::size_t length;
};
constexpr auto JSON_KEYS = [] {
  std::array<JsonKey, std::size(VISITOR_SCHEMA)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view name = VISITOR_SCHEMA[i].name;
    std::size_t at = 0;
    keys[i].text[at++] = ',';
    keys[i].text[at++] = '"';
    for (const char c : name) keys[i].text[at++] = c;
    keys[i].text[at++] = '"';
    keys[i].text[at++] = ':';
    keys[i].length = at;
  }
  return keys;
}();

// The key's bytes copied whole, a length the compiler knows; the row's room holds them.
char* put_key(char* out, const JsonKey& key) {
  std::memcpy(out, key.text, sizeof key.text);
  return out + key.length;
}

// RFC 4180: a field holding a quote, comma, CR or LF is quoted, its quotes doubled.
// A guarded formula start gets a leading ' first, which a spreadsheet shows as text.
char* put_csv_field(char* out, std::string_view value, bool guard_formulas) {
  const bool quoted = value.find_first_of("\",\r\n") != std::string_view::npos;
  if (quoted) *out++ = '"';
  if (guard_formulas && !value.empty() && starts_formula(static_cast<unsigned char>(value[0]))) {
    *out++ = '\'';
  }
  for (const char c : value) {
    if (c == '"') *out++ = '"';
    out = put_latin1(out, static_cast<unsigned char>(c));
  }
  if (quoted) *out++ = '"';
  return out;
}

// A wide record's PAGE, REFERRER and AGENT after the seven, value by value.
char* put_wide_csv(char* out, const unsigned char* image, bool guard_formulas) {
  const unsigned char* field = image + SCHEMA_RECORD_SIZE;
  for (const SchemaEntry& entry : WIDE_FIELDS) {
    *out++ = ',';
    out = put_csv_field(out, shown_value(field, entry.width), guard_formulas);
    field += entry.width;
  }
  return out;
}

char* put_wide_json(char* out, const unsigned char* image) {
  const unsigned char* field = image + SCHEMA_RECORD_SIZE;
  for (const SchemaEntry& entry : WIDE_FIELDS) {
    out = put(out, ",\"");
    out = put(out, entry.name);
    out = put(out, "\":");
    out = write_json_string(out, shown_value(field, entry.width));
    field += entry.width;
  }
  return out;
}

}  // namespace

char* write_csv_header(char* out, bool wide) {
  out = put(out, "record,deleted");
  for (std::size_t i = 0; i < (wide ? WIDE_FIELD_COUNT : FIELD_COUNT); ++i) {
    *out++ = ',';
    out = put(out, schema_entry(i).name);
  }
  return put(out, "\r\n");
}

char* write_csv_row(char* out, std::uint32_t number, const unsigned char* image,
                    bool guard_formulas, bool wide) {
  out = put_number(out, number);
  out = put(out, image[0] == DELETED_FLAG ? ",true" : ",false");
  const bool plain = plain_for_csv(image + 1, guard_formulas);
  const unsigned char* field = image + 1;
  for (const SchemaEntry& entry : VISITOR_SCHEMA) {
    *out++ = ',';
    out = plain ? put_plain(out, field, entry.width)
                : put_csv_field(out, shown_value(field, entry.width), guard_formulas);
    field += entry.width;
  }
  if (wide) out = put_wide_csv(out, image, guard_formulas);
  return put(out, "\r\n");  // RFC 4180 ends every record so
}

char* write_json_line(char* out, std::uint32_t number, const unsigned char* image, bool wide) {
  out = put(out, "{\"record\":");
  out = put_number(out, number);
  out = put(out, image[0] == DELETED_FLAG ? ",\"deleted\":true" : ",\"deleted\":false");
  const bool plain = plain_for_json(image + 1);
  const unsigned char* field = image + 1;
  for (std::size_t i = 0; i < std::size(VISITOR_SCHEMA); ++i) {
    const SchemaEntry& entry = VISITOR_SCHEMA[i];
    out = put_key(out, JSON_KEYS[i]);
    if (plain) {
      *out++ = '"';
      out = put_plain(out, field, entry.width);
      *out++ = '"';
    } else {
      out = write_json_string(out, shown_value(field, entry.width));
    }
    field += entry.width;
  }
  if (wide) out = put_wide_json(out, image);
  return put(out, "}\n");
}
