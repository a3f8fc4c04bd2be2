#include "programs/quillant-admin/export_rows.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "engine/report/field_value.h"
#include "engine/report/json_string.h"
#include "engine/report/utf8_text.h"
#include "engine/storage/record_walk.h"
#include "profiles/schema.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

static_assert(std::endian::native == std::endian::little, "blanks are found a word at a time");
constexpr std::size_t WIDEST_FIELD = 40;  // every field starts at least this far from the end

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Two digits a step, from the end: the digits of 0..99 in one table.
constexpr auto DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Written straight into place: digits gathered on the stack and copied on as a
// word would wait for their stores.
char* put_number(char* out, std::uint32_t number) {
  std::size_t length = 1;
  for (std::uint64_t bound = 10; number >= bound; bound *= 10) ++length;
  char* at = out + length;
  while (number >= 100) {
    at -= 2;
    std::memcpy(at, DIGIT_PAIRS.data() + 2 * (number % 100), 2);
    number /= 100;
  }
  if (number >= 10) {
    std::memcpy(at - 2, DIGIT_PAIRS.data() + 2 * number, 2);
  } else {
    at[-1] = static_cast<char>('0' + number);
  }
  return out + length;
}

// The value as the pages show it (up to a NUL, trailing blanks off), by the report's rule.
std::string_view shown_value(const unsigned char* field, std::size_t width) {
  return stored_text(field, width);
}

// One look at a record's bytes: bit i of blanks for its byte i, and whether
// any byte would need escaping (the flag's too: it only sends a record the long way).
constexpr std::size_t BLANK_WORDS = (SCHEMA_RECORD_SIZE + 63) / 64;
struct RecordScan {
  std::uint64_t blanks[BLANK_WORDS + 1];  // a word past the last, zero
  bool special;
};

// In a plain record (no NUL) the widest field's bytes are copied whole (they
// lie inside the record), the end then set back before the trailing blanks.
template <std::size_t AT, std::size_t WIDTH>
char* put_plain(char* out, const unsigned char* image, const RecordScan& scan) {
  static_assert(WIDEST_FIELD == TEXT_LIMIT && WIDTH <= WIDEST_FIELD);
  std::uint64_t blanks = scan.blanks[AT / 64] >> (AT % 64);
  if constexpr (AT % 64 != 0) blanks |= scan.blanks[AT / 64 + 1] << (64 - AT % 64);
  constexpr std::uint64_t INSIDE = (std::uint64_t{1} << WIDTH) - 1;
  std::memcpy(out, image + AT, WIDEST_FIELD);
  return out + std::bit_width(~blanks & INSIDE);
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
// Sixteen bytes at a time, the last block ending with the record.
template <typename Special>
void scan_record(const unsigned char* image, Special special, RecordScan* scan) {
  constexpr std::size_t WHOLE = SCHEMA_RECORD_SIZE / 16, REST = SCHEMA_RECORD_SIZE % 16;
  static_assert(REST != 0);
  const __m128i blank = _mm_set1_epi8(' ');
  __m128i found = _mm_setzero_si128();
  *scan = {};
  // Kept in registers: a word built from 16-bit parts and read back whole would wait.
  for (std::size_t block = 0; block < WHOLE; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + 16 * block));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
    scan->blanks[block / 4] |= std::uint64_t{bits} << (16 * (block % 4));
    found = _mm_or_si128(found, special(bytes));
  }
  const __m128i last =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + SCHEMA_RECORD_SIZE - 16));
  const auto bits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, blank))) >> (16 - REST);
  scan->blanks[WHOLE / 4] |= std::uint64_t{bits} << (16 * (WHOLE % 4));
  found = _mm_or_si128(found, special(last));
  scan->special = _mm_movemask_epi8(found) != 0;
}

void scan_for_csv(const unsigned char* image, RecordScan* scan) {
  scan_record(image, [](__m128i bytes) {
    // Signed, bytes from 0x80 up are below a blank too.
    const __m128i control = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i comma = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
    return _mm_or_si128(control, _mm_or_si128(quote, comma));
  }, scan);
}

void scan_for_json(const unsigned char* image, RecordScan* scan) {
  scan_record(image, [](__m128i bytes) {
    // Printable ASCII is a blank to '~': signed, 0x7F and up fall outside too.
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                         _mm_cmpgt_epi8(bytes, _mm_set1_epi8('~')));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    return _mm_or_si128(outside, _mm_or_si128(quote, backslash));
  }, scan);
}
#else
template <typename Special>
void scan_record(const unsigned char* image, Special special, RecordScan* scan) {
  *scan = {};
  for (std::size_t i = 0; i < SCHEMA_RECORD_SIZE; ++i) {
    scan->blanks[i / 64] |= std::uint64_t{image[i] == ' '} << (i % 64);
    scan->special |= special(image[i]);
  }
}

void scan_for_csv(const unsigned char* image, RecordScan* scan) {
  scan_record(image, [](unsigned char byte) {
    return byte == '"' || byte == ',' || byte < 0x20 || byte >= 0x80;
  }, scan);
}

void scan_for_json(const unsigned char* image, RecordScan* scan) {
  scan_record(image, [](unsigned char byte) {
    return byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x7F;
  }, scan);
}
#endif

[[nodiscard]] bool formula_start(const unsigned char* image) {
  unsigned char special = 0;
  std::size_t at = 1;
  for (const SchemaEntry& entry : VISITOR_SCHEMA) {
    special |= FORMULA_STARTS[image[at]];
    at += entry.width;
  }
  return special != 0;
}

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
// The text is the one JSON's string holds: a name's valid UTF-8 as it stands, any
// other byte above 0x7F as its Latin-1 character.
char* put_csv_field(char* out, std::string_view value, bool guard_formulas,
                    TextEncoding encoding = TextEncoding::LATIN1) {
  const bool quoted = value.find_first_of("\",\r\n") != std::string_view::npos;
  if (quoted) *out++ = '"';
  if (guard_formulas && !value.empty() && starts_formula(static_cast<unsigned char>(value[0]))) {
    *out++ = '\'';
  }
  for (std::size_t at = 0; at < value.size(); ++at) {
    const auto byte = static_cast<unsigned char>(value[at]);
    if (byte == '"') *out++ = '"';
    const std::size_t length =
        encoding == TextEncoding::UTF8 && byte >= 0x80 ? utf8_sequence_length(value.substr(at)) : 0;
    if (length == 0) {
      out = put_latin1_as_utf8(out, byte);
    } else {
      std::memcpy(out, value.data() + at, length);
      out += length;
      at += length - 1;
    }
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

// Where each field starts in the record image.
constexpr auto FIELD_AT = [] {
  std::array<std::size_t, std::size(VISITOR_SCHEMA)> at{};
  std::size_t next = 1;
  for (std::size_t i = 0; i < at.size(); ++i) {
    at[i] = next;
    next += VISITOR_SCHEMA[i].width;
  }
  return at;
}();
constexpr auto EVERY_FIELD = std::make_index_sequence<std::size(VISITOR_SCHEMA)>();

// A plain record's fields, unrolled so that each field's place and width are constants.
template <std::size_t... FIELD>
char* put_plain_csv(char* out, const unsigned char* image, const RecordScan& scan,
                    std::index_sequence<FIELD...>) {
  ((*out++ = ',', out = put_plain<FIELD_AT[FIELD], VISITOR_SCHEMA[FIELD].width>(out, image, scan)),
   ...);
  return out;
}

template <std::size_t... FIELD>
char* put_plain_json(char* out, const unsigned char* image, const RecordScan& scan,
                     std::index_sequence<FIELD...>) {
  ((out = put_key(out, JSON_KEYS[FIELD]), *out++ = '"',
    out = put_plain<FIELD_AT[FIELD], VISITOR_SCHEMA[FIELD].width>(out, image, scan),
    *out++ = '"'),
   ...);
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
  RecordScan scan;
  scan_for_csv(image, &scan);
  if (!scan.special && !(guard_formulas && formula_start(image))) {
    out = put_plain_csv(out, image, scan, EVERY_FIELD);
  } else {
    for (std::size_t i = 0; i < std::size(VISITOR_SCHEMA); ++i) {
      *out++ = ',';
      out = put_csv_field(out, shown_value(image + FIELD_AT[i], VISITOR_SCHEMA[i].width),
                          guard_formulas);
    }
  }
  if (wide) out = put_wide_csv(out, image, guard_formulas);
  return put(out, "\r\n");  // RFC 4180 ends every record so
}

char* write_json_line(char* out, std::uint32_t number, const unsigned char* image, bool wide) {
  out = put(out, "{\"record\":");
  out = put_number(out, number);
  out = put(out, image[0] == DELETED_FLAG ? ",\"deleted\":true" : ",\"deleted\":false");
  RecordScan scan;
  scan_for_json(image, &scan);
  if (!scan.special) {
    out = put_plain_json(out, image, scan, EVERY_FIELD);
  } else {
    for (std::size_t i = 0; i < std::size(VISITOR_SCHEMA); ++i) {
      out = put_key(out, JSON_KEYS[i]);
      out = write_json_string(out, shown_value(image + FIELD_AT[i], VISITOR_SCHEMA[i].width));
    }
  }
  if (wide) out = put_wide_json(out, image);
  return put(out, "}\n");
}

char* add_classified_columns(char* row_end, bool csv, bool guard_formulas,
                             const std::string_view (&columns)[CLASSIFIED_COLUMNS]) {
  char* out = row_end - 2;  // before "\r\n" or "}\n"
  for (std::size_t i = 0; i < CLASSIFIED_COLUMNS; ++i) {
    if (csv) {
      *out++ = ',';
      out = put_csv_field(out, columns[i], guard_formulas, TextEncoding::UTF8);
    } else {
      out = put(out, ",\"");
      out = put(out, CLASSIFIED_NAMES[i]);
      out = put(out, "\":");
      // A person has no robot's name: null, as JSON says "none".
      out = i + 1 == CLASSIFIED_COLUMNS && columns[i].empty()
                ? put(out, "null")
                : write_json_string(out, columns[i], TextEncoding::UTF8);
    }
  }
  return put(out, csv ? "\r\n" : "}\n");
}
