// Each counted record that is stored, read in blocks of whole records: its
// deletion flag, and, in a file of the schema's layout, its field bytes and stamps.
#include <algorithm>
#include <cstring>

#include "engine/clock/calendar.h"

#include "engine/storage/database.h"
#include "profiles/schema.h"
#include "programs/quillant-admin/check_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bytes a record write lets through (fit_value).
[[nodiscard]] bool fitted_byte(unsigned char byte) { return byte >= 0x20 && byte <= 0x7B; }

void check_fields(const ProblemOut& out, const unsigned char* image, std::uint64_t start,
                  std::uint32_t record) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < out.summary->layout.fields; ++i) {
    const SchemaEntry& entry = schema_entry(i);
    const unsigned char* field = image + at;
    const auto stray = std::find_if_not(field, field + entry.width, fitted_byte);
    if (stray != field + entry.width) {
      report_problem(out, ProblemKind::FIELD_BYTES,
                     start + at + static_cast<std::size_t>(stray - field), record,
                     "%s holds byte 0x%02X, which a record write never stores", entry.name, *stray);
      break;
    }
    at += entry.width;
  }
}

// Most blocks hold no byte outside the fitted range: its least and greatest byte tell.
#if defined(__SSE2__)
[[nodiscard]] bool all_fitted(const unsigned char* bytes, std::size_t size) {
  // Four lanes each, so the loads and not one chain of minimums set the pace.
  __m128i least[4], greatest[4];
  for (std::size_t lane = 0; lane < 4; ++lane) {
    least[lane] = _mm_set1_epi8(0x20);
    greatest[lane] = _mm_set1_epi8(0x7B);
  }
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16 * lane));
      least[lane] = _mm_min_epu8(least[lane], part);
      greatest[lane] = _mm_max_epu8(greatest[lane], part);
    }
  }
  const __m128i low = _mm_min_epu8(_mm_min_epu8(least[0], least[1]), _mm_min_epu8(least[2], least[3]));
  const __m128i high =
      _mm_max_epu8(_mm_max_epu8(greatest[0], greatest[1]), _mm_max_epu8(greatest[2], greatest[3]));
  // Fitted where the least is still 0x20 and the greatest still 0x7B.
  const int fitted = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x20)),
                                                     _mm_cmpeq_epi8(high, _mm_set1_epi8(0x7B))));
  bool outside = fitted != 0xFFFF;
  for (; at < size; ++at) outside |= !fitted_byte(bytes[at]);
  return !outside;
}
#else
[[nodiscard]] bool all_fitted(const unsigned char* bytes, std::size_t size) {
  unsigned char outside = 0;
  for (std::size_t i = 0; i < size; ++i) {
    outside |= static_cast<unsigned char>(bytes[i] - 0x20) > 0x7B - 0x20;
  }
  return outside == 0;
}
#endif

// good_date: the last date found a date, which records in time order repeat.
void check_stamps(const ProblemOut& out, const unsigned char* image, std::uint64_t start,
                  std::uint32_t record, const unsigned char** good_date) {
  const std::size_t date_at = 1, time_at = 1 + VISITOR_SCHEMA[DATE_FIELD].width;
  if (*good_date != nullptr && std::memcmp(*good_date, image + date_at, DATE_TEXT_LENGTH) == 0) {
  } else if (date_shaped(image + date_at)) {
    *good_date = image + date_at;
  } else {
    report_problem(out, ProblemKind::DATE_SHAPE, start + date_at, record,
                   "DATE \"%.10s\" is not YYYY/MM/DD",
                   reinterpret_cast<const char*>(image + date_at));
  }
  if (!time_shaped(image + time_at)) {
    report_problem(out, ProblemKind::TIME_SHAPE, start + time_at, record,
                   "TIME \"%.8s\" is not HH:MM:SS", reinterpret_cast<const char*>(image + time_at));
  }
}

void check_record(const ProblemOut& out, const unsigned char* image, std::uint64_t start,
                  std::uint32_t record, bool fitted, const unsigned char** good_date) {
  if (image[0] == DELETED_FLAG) {
    ++out.summary->deleted;
  } else if (image[0] != LIVE_FLAG) {
    report_problem(out, ProblemKind::DELETION_FLAG, start, record,
                   "deletion flag 0x%02X, neither blank nor '*'", image[0]);
  }
  if (!out.summary->layout.matches_schema) return;
  if (!fitted) check_fields(out, image, start, record);
  check_stamps(out, image, start, record, good_date);
}

}  // namespace

bool check_records(const AdminFile& file, const ProblemOut& out) {
  auto check_block = [](void* context, std::uint32_t first, std::uint64_t offset,
                        const unsigned char* records, std::uint64_t count) {
    const ProblemOut& problems = *static_cast<const ProblemOut*>(context);
    const std::uint64_t stride = problems.summary->layout.record_length;
    const bool fitted = all_fitted(records, static_cast<std::size_t>(count * stride));
    const unsigned char* good_date = nullptr;  // within this block's bytes
    for (std::uint64_t i = 0; i < count; ++i) {
      check_record(problems, records + i * stride, offset + i * stride,
                   first + static_cast<std::uint32_t>(i), fitted, &good_date);
    }
    return true;
  };
  return walk_counted_records(file, out.summary->layout, check_block,
                              const_cast<ProblemOut*>(&out)) == BlockWalk::DONE;
}
