#include <algorithm>
#include <cstring>

#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/form/form_fields.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "platform/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void lower_in_place(char* text) {
  for (; *text != '\0'; ++text) *text = lower_ascii(*text);
}

[[nodiscard]] bool read_number_field(const char* name, std::uint16_t* value) {
  char text[ROUTING_WIDTH + 1];
  if (get_field_number_text(name, text, ROUTING_WIDTH) != FIELD_FOUND) return false;
  *value = text_to_u16(text);
  return true;
}

bool contains(const char* value, std::size_t length, const char* text, std::size_t text_length,
              bool ignore_case) {
  if (text_length > length) return false;
  for (std::size_t at = 0; at + text_length <= length; ++at) {
    std::size_t i = 0;
    while (i < text_length &&
           (ignore_case ? lower_ascii(value[at + i]) : value[at + i]) == text[i]) {
      ++i;
    }
    if (i == text_length) return true;
  }
  return false;
}

bool equal_text(const char* value, std::size_t length, const char* text, std::size_t text_length,
                bool ignore_case) {
  if (length != text_length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (ignore_case ? lower_ascii(value[i]) != lower_ascii(text[i]) : value[i] != text[i]) {
      return false;
    }
  }
  return true;
}

// Mode 0 expects the search text lower-cased already, as the argument check leaves it.
bool value_matches(const char* value, std::size_t length, const char* text, std::size_t text_length,
                   std::uint16_t mode) {
  switch (mode) {
    case 0: return contains(value, length, text, text_length, true);
    case 1: return contains(value, length, text, text_length, false);
    case 2: return equal_text(value, length, text, text_length, true);
    case 3: return equal_text(value, length, text, text_length, false);
    default: return false;
  }
}

bool fail(const char* message) {
  set_status_message(message);
  return false;
}

}  // namespace

bool check_locate_arguments(std::size_t slot) {
  const DatabaseSlot& database = database_slots[slot];
  LocateState& state = locate_state;
  if (!read_number_field("FIELDNUM", &state.field_number)) return fail("Invalid Field Number ");
  if (state.field_number >= FIELD_COUNT) return fail("Invalid Field Number ");

  char field_name[ROUTING_WIDTH + 1];
  if (get_field_text("FIELDNAME", field_name, ROUTING_WIDTH) != FIELD_FOUND) {
    return fail("Invalid Field Name ");
  }
  trim_trailing_blanks(field_name);
  const FieldSpec& field = database.fields[state.field_number];
  if (std::strstr(field_name, field.name) == nullptr) return fail("Invalid Field Name ");

  if (get_field_text(field.name, state.search_text, field.width) != FIELD_FOUND) {
    return fail("Invalid Field Value ");
  }
  if (trim_trailing_blanks(state.search_text) == 0) return fail("Invalid Field Value ");

  if (!read_number_field("LOCATEVALUE", &state.match_mode)) return fail("Invalid Locate Value");
  if (state.match_mode == 0) lower_in_place(state.search_text);

  char record_text[ROUTING_WIDTH + 1];
  if (get_field_number_text("RECORD", record_text, ROUTING_WIDTH) != FIELD_FOUND) {
    return fail("Invalid Record Number ");
  }
  state.start_record = text_to_u32(record_text);

  if (!read_number_field("DIRECTION", &state.direction)) return fail("Invalid Direction Number ");
  return true;
}

bool field_matches(std::size_t slot, const char* search_text, std::uint16_t field,
                   std::uint16_t mode) {
  const char* value = database_slots[slot].fields[field].value;
  return value_matches(value, std::strlen(value), search_text, std::strlen(search_text), mode);
}

namespace {

struct ScanTarget {
  const char* search_text;
  std::size_t search_length;
  std::uint16_t mode;
  std::size_t field_offset;  // in the record image, after the flag
  std::size_t field_width;
};

constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Whether any of the first `length` bytes is `a` or `b`: most values of a scan hold
// neither case of the search text's first letter. Sixteen bytes at a time, the last
// sixteen read again where they end; eight at a time for a shorter value.
[[nodiscard]] bool holds_either(const char* value, std::size_t length, unsigned char a,
                                unsigned char b) {
  std::size_t at = 0;
#if defined(__SSE2__)
  if (length >= 16) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(a));
    const __m128i other = _mm_set1_epi8(static_cast<char>(b));
    auto either = [&](std::size_t from) {
      const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + from));
      return _mm_or_si128(_mm_cmpeq_epi8(part, first), _mm_cmpeq_epi8(part, other));
    };
    __m128i found = either(length - 16);
    for (; at + 16 < length; at += 16) found = _mm_or_si128(found, either(at));
    return _mm_movemask_epi8(found) != 0;
  }
#endif
  for (; at + 8 <= length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, value + at, 8);
    const std::uint64_t x = word ^ (LOW_BITS * a), y = word ^ (LOW_BITS * b);
    if ((((x - LOW_BITS) & ~x) | ((y - LOW_BITS) & ~y)) & HIGH_BITS) return true;
  }
  for (; at < length; ++at) {
    const auto byte = static_cast<unsigned char>(value[at]);
    if (byte == a || byte == b) return true;
  }
  return false;
}

[[nodiscard]] unsigned char upper_ascii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Compares the chosen field straight from the record's bytes, as read_record would
// leave it: cut at a zero byte, trailing blanks removed.
bool record_matches(void* context, std::uint32_t, const unsigned char* image,
                    std::size_t available) {
  const ScanTarget& target = *static_cast<const ScanTarget*>(context);
  if (available == 0 || image[0] == DELETED_FLAG) return false;
  if (available <= target.field_offset) return false;  // past the end: an empty value
  const char* value = reinterpret_cast<const char*>(image + target.field_offset);
  std::size_t length = std::min(available - target.field_offset, target.field_width);
  // A value without the first letter in either case holds the text nowhere (a zero
  // byte or blanks at its end only shorten it).
  if (target.mode <= 1 && target.search_length > 0) {
    const auto first = static_cast<unsigned char>(target.search_text[0]);
    const unsigned char other = target.mode == 0 ? upper_ascii(first) : first;
    if (!holds_either(value, length, first, other)) return false;
  }
  length = strnlen(value, length);
  while (length > 0 && value[length - 1] == ' ') --length;
  return value_matches(value, length, target.search_text, target.search_length, target.mode);
}

// Goes on with a run one read at a time from `from`, in scan order, where a
// block read stopped: records before an unreadable one still count, and the
// scan fails at that record with its own message.
[[nodiscard]] bool scan_rest_record_by_record(std::size_t slot, std::uint32_t from,
                                              std::uint32_t first, std::uint32_t last,
                                              bool backwards, const char* search_text,
                                              std::uint16_t mode, std::uint16_t field,
                                              std::uint32_t* found) {
  const DatabaseSlot& database = database_slots[slot];
  *found = 0;
  const std::uint64_t steps = backwards ? std::uint64_t{from} - first : std::uint64_t{last} - from;
  for (std::uint64_t step = 0; step <= steps; ++step) {
    const auto record = static_cast<std::uint32_t>(backwards ? from - step : from + step);
    if (read_record(slot, record) != FILE_OK) return false;
    if (database.deletion_flag != DELETED_FLAG && field_matches(slot, search_text, field, mode)) {
      *found = record;
      return true;
    }
  }
  return true;
}

}  // namespace

namespace {

struct Run {
  std::uint32_t first, last;
};

// Every record once, from the start record on, wrapping at either end.
std::size_t plan_runs(std::uint32_t start, std::uint32_t count, bool backwards, Run* runs) {
  std::size_t run_count = 0;
  if (!backwards) {
    runs[run_count++] = {start, count};
    if (start > 1) runs[run_count++] = {1, start - 1};
  } else {
    runs[run_count++] = {1, start};
    if (start < count) runs[run_count++] = {start + 1, count};
  }
  return run_count;
}

enum class RunOutcome { NOT_HERE, FOUND, FAILED };

// One run, in blocks as far as records are stored; where a block read stops,
// record by record, so the scan fails where reading every record would.
RunOutcome scan_run(std::size_t slot, Run run, bool backwards, std::uint32_t stored,
                    ScanTarget* target, std::uint16_t field) {
  DatabaseSlot& database = database_slots[slot];
  const bool past_limit = beyond_seek_limit(slot, run.last);
  Run scanned = run;
  // Records past the end of the file read as empty values, which never match;
  // a backward run starts at its far end, so past the limit it fails at once.
  if (!(backwards && past_limit) && scanned.last > stored) scanned.last = stored;
  std::uint32_t found = 0;
  bool found_loaded = false;  // the value buffers already hold the found record
  if (scanned.first <= scanned.last && scan_record_run(slot, scanned.first, scanned.last, backwards,
                                                       record_matches, target, &found) != FILE_OK) {
    if (!scan_rest_record_by_record(slot, found, scanned.first, scanned.last, backwards,
                                    target->search_text, target->mode, field, &found)) {
      return RunOutcome::FAILED;
    }
    found_loaded = found != 0;
  }
  if (found == 0 && past_limit && !backwards) {
    (void)seek_record(slot, run.last);  // fails with the seek limit's message
    return RunOutcome::FAILED;
  }
  if (found == 0) return RunOutcome::NOT_HERE;
  // The page shows the record as a plain read leaves it.
  if (!found_loaded && read_record(slot, found) != FILE_OK) return RunOutcome::FAILED;
  database.current_record = found;
  return RunOutcome::FOUND;
}

void set_not_found_status(const char* search_text) {
  char not_found[STATUS_SIZE];
  std::strncpy(not_found, search_text, sizeof not_found - 1);
  not_found[sizeof not_found - 1] = '\0';
  std::strncat(not_found, " - Not Found ", sizeof not_found - 1 - std::strlen(not_found));
  set_status_message(not_found);
}

}  // namespace

bool scan_records(std::size_t slot, std::uint32_t start, const char* search_text,
                  std::uint16_t mode, std::uint16_t field, std::uint16_t direction) {
  DatabaseSlot& database = database_slots[slot];
  database.current_record = start;
  ScanTarget target = {search_text, std::strlen(search_text), mode, 1,
                       database.fields[field].width};
  for (std::size_t i = 0; i < field; ++i) target.field_offset += database.fields[i].width;

  const bool backwards = direction != 0;
  Run runs[2];
  std::size_t run_count = plan_runs(start, database.layout.count, backwards, runs);
  // A damaged header's record length of 0 puts every record on the start
  // record's bytes: that record alone decides, however large the count.
  if (database.layout.record_length == 0) {
    runs[0] = {start, start};
    run_count = 1;
  }
  std::uint32_t stored = 0;
  if (count_stored_records(slot, database.layout.count, &stored) != FILE_OK) {
    return fail(last_error_text);
  }
  for (std::size_t i = 0; i < run_count; ++i) {
    switch (scan_run(slot, runs[i], backwards, stored, &target, field)) {
      case RunOutcome::FOUND: set_status_message("Ready"); return true;
      case RunOutcome::FAILED: return fail(last_error_text);
      case RunOutcome::NOT_HERE: break;
    }
  }
  set_not_found_status(search_text);
  return false;
}

bool search_records(std::size_t slot, std::uint32_t start, const char* search_text,
                    std::uint16_t mode, std::uint16_t field, std::uint16_t direction) {
  const DatabaseSlot& database = database_slots[slot];
  if (!open_records(slot)) return false;
  if (start == 0) {
    start = database.layout.count;
  } else if (start > database.layout.count) {
    start = 1;
  }
  const bool found = scan_records(slot, start, search_text, mode, field, direction);
  close_file(slot);
  return found;
}

bool locate_next(std::size_t slot) {
  if (!check_locate_arguments(slot)) return false;
  const LocateState& state = locate_state;
  if (search_records(slot, state.start_record, state.search_text, state.match_mode,
                     state.field_number, state.direction)) {
    set_status_message("Ready");
    write_locate_result_page(slot);
  } else {
    write_locate_page(slot);
  }
  return true;
}
