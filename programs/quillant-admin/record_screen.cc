// The screen check puts each group of records through before looking at any one of
// them: whether every byte of the group is one a record write stores, and which
// records are live with both stamps good. Those are all a file in good order holds,
// so only the others are looked at field by field. Two forms give the same answer:
// the baseline x86-64's, and one of 32-byte vectors where the processor has them.
#include <cstring>

#include "engine/clock/calendar.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"
#include "programs/quillant-admin/check_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// GCC for 64-bit Windows does not align the stack for 32-byte spills: baseline alone there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define RECORD_SCREEN_AVX2 1
#include <immintrin.h>
#endif

bool baseline_record_screen = false;

namespace {

constexpr std::size_t DATE_AT = 1, TIME_AT = 1 + VISITOR_SCHEMA[DATE_FIELD].width;
constexpr unsigned char FIT_LOW = 0x20, FIT_HIGH = 0x7B;  // what fit_value lets through

[[nodiscard]] bool all_fitted_bytes(const unsigned char* bytes, std::size_t size) {
  unsigned char outside = 0;
  for (std::size_t i = 0; i < size; ++i) {
    outside |= static_cast<unsigned char>(bytes[i] - FIT_LOW) > FIT_HIGH - FIT_LOW;
  }
  return outside == 0;
}

// ---- The baseline x86-64 ------------------------------------------------

// A record's first 32 bytes, each between its least and greatest: the live flag,
// the date's digits and slashes, the time's digits and colons with the tens of its
// hour, minutes and seconds at most 2, 5 and 5, then field bytes. What this lets
// through is only the shape: the hour's 24 to 29 and the date's calendar are
// judged apart, the date by the calendar's own rule through its memo.
struct HeadBounds {
  unsigned char least[32], greatest[32];
};
constexpr HeadBounds head_bounds() {
  HeadBounds bounds = {};
  for (std::size_t i = 0; i < 32; ++i) {
    bounds.least[i] = FIT_LOW;
    bounds.greatest[i] = FIT_HIGH;
  }
  const char* const DATE_SHAPE = "9999/99/99";
  const char* const TIME_SHAPE = "29:59:59";
  auto place = [&bounds](std::size_t at, const char* shape) {
    for (std::size_t i = 0; shape[i] != '\0'; ++i) {
      const bool digit = shape[i] >= '0' && shape[i] <= '9';
      bounds.least[at + i] = digit ? '0' : static_cast<unsigned char>(shape[i]);
      bounds.greatest[at + i] = static_cast<unsigned char>(shape[i]);
    }
  };
  bounds.least[0] = bounds.greatest[0] = LIVE_FLAG;
  place(DATE_AT, DATE_SHAPE);
  place(TIME_AT, TIME_SHAPE);
  return bounds;
}
constexpr HeadBounds HEAD_BOUNDS = head_bounds();
static_assert(TIME_AT + 8 <= 32);

// Shaped, the hour's two digits read as one number in text order are at most 23.
[[nodiscard]] bool hour_within_day(const unsigned char* image) {
  std::uint16_t hour_digits;
  std::memcpy(&hour_digits, image + TIME_AT, 2);
  return __builtin_bswap16(hour_digits) <= ('2' << 8 | '3');
}

// Byte by byte, for records too short to hold the 32 bytes the vector forms read.
std::uint64_t screen_plain(const unsigned char* records, std::size_t count, std::size_t stride,
                           bool* fitted) {
  *fitted = all_fitted_bytes(records, count * stride);
  std::uint64_t sound = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* image = records + i * stride;
    const bool good = image[0] == LIVE_FLAG && known_calendar_date(image + DATE_AT) &&
                      parse_time({reinterpret_cast<const char*>(image + TIME_AT), 8}) >= 0;
    sound |= std::uint64_t{good} << i;
  }
  return sound;
}

// Each record's bytes tested where they are read, sixteen at a time: its first 32
// for the shape of its flag and stamps, all of them for the fitted range.
std::uint64_t screen_baseline(const unsigned char* records, std::size_t count, std::size_t stride,
                              bool* fitted) {
#if defined(__SSE2__)
  if (stride < 32) return screen_plain(records, count, stride, fitted);
  auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i least0 = load(HEAD_BOUNDS.least), least1 = load(HEAD_BOUNDS.least + 16);
  const __m128i span0 = _mm_sub_epi8(load(HEAD_BOUNDS.greatest), least0);
  const __m128i span1 = _mm_sub_epi8(load(HEAD_BOUNDS.greatest + 16), least1);
  // Fitted bytes less FIT_LOW are at most FIT_HIGH - FIT_LOW; others wrap above it.
  const __m128i fit_low = _mm_set1_epi8(FIT_LOW);
  __m128i above0 = _mm_setzero_si128(), above1 = above0;
  std::uint64_t sound = 0, last_key = 0;
  const std::size_t last = stride - 16;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* image = records + i * stride;
    const __m128i head0 = load(image), head1 = load(image + 16);
    above0 = _mm_max_epu8(above0, _mm_sub_epi8(head0, fit_low));
    above1 = _mm_max_epu8(above1, _mm_sub_epi8(head1, fit_low));
    std::size_t at = 32;
    for (; at + 16 < last; at += 32) {
      above0 = _mm_max_epu8(above0, _mm_sub_epi8(load(image + at), fit_low));
      above1 = _mm_max_epu8(above1, _mm_sub_epi8(load(image + at + 16), fit_low));
    }
    if (at < last) above0 = _mm_max_epu8(above0, _mm_sub_epi8(load(image + at), fit_low));
    above1 = _mm_max_epu8(above1, _mm_sub_epi8(load(image + last), fit_low));
    const __m128i within =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(head0, least0), span0), span0),
                      _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(head1, least1), span1), span1));
    const bool shaped = _mm_movemask_epi8(within) == 0xFFFF;
    // Shaped, the date's slashes stand in place and its key is no free way's.
    const std::uint64_t key = date_memo_key(image + DATE_AT);
    const bool known = key == last_key || date_memo_holds(date_memo[date_memo_set(key)], key);
    if (known) last_key = key;
    sound |= static_cast<std::uint64_t>(shaped & hour_within_day(image) & known) << i;
  }
  const __m128i span = _mm_set1_epi8(FIT_HIGH - FIT_LOW);
  const __m128i above = _mm_max_epu8(above0, above1);
  *fitted = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(above, span), span)) == 0xFFFF;
  return sound;
#else
  return screen_plain(records, count, stride, fitted);
#endif
}

// ---- 32-byte vectors ----------------------------------------------------

#if defined(RECORD_SCREEN_AVX2)

// Each record's bytes are tested where they are read: its first 32 bytes for the
// shape of its flag and stamps, all of them for the fitted range of the group. The
// record's length is a constant, so that its loads are laid out in a row.
template <std::size_t STRIDE>
__attribute__((target("avx2"))) std::uint64_t screen_avx2(const unsigned char* records,
                                                          std::size_t count, bool* fitted) {
  static_assert(STRIDE >= 96);
  constexpr std::size_t stride = STRIDE, last = STRIDE - 32;
  const __m256i least = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HEAD_BOUNDS.least));
  const __m256i span = _mm256_sub_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HEAD_BOUNDS.greatest)), least);
  // The date's eight digits as the memo keys them: the day's two in the slashes' places.
  const __m256i date_key =
      _mm256_setr_epi8(DATE_AT, DATE_AT + 1, DATE_AT + 2, DATE_AT + 3, DATE_AT + 8, DATE_AT + 5,
                       DATE_AT + 6, DATE_AT + 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // Fitted bytes less FIT_LOW are at most FIT_HIGH - FIT_LOW; others wrap above it.
  const __m256i fit_low = _mm256_set1_epi8(FIT_LOW);
  __m256i above0 = _mm256_setzero_si256(), above1 = above0;
  std::uint64_t sound = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* image = records + i * stride;
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image));
    above0 = _mm256_max_epu8(above0, _mm256_sub_epi8(head, fit_low));
    std::size_t at = 32;
    for (; at + 32 < last; at += 64) {
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + at));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + at + 32));
      above0 = _mm256_max_epu8(above0, _mm256_sub_epi8(first, fit_low));
      above1 = _mm256_max_epu8(above1, _mm256_sub_epi8(second, fit_low));
    }
    // What is left, fewer than 96 bytes: from `at` and ending at the record's end.
    if (at < last) {
      const __m256i rest = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + at));
      above0 = _mm256_max_epu8(above0, _mm256_sub_epi8(rest, fit_low));
    }
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image + last));
    above1 = _mm256_max_epu8(above1, _mm256_sub_epi8(tail, fit_low));

    const __m256i offset = _mm256_sub_epi8(head, least);
    const bool shaped = static_cast<unsigned>(_mm256_movemask_epi8(
                            _mm256_cmpeq_epi8(_mm256_max_epu8(offset, span), span))) == 0xFFFFFFFFu;
    const bool hour = hour_within_day(image);
    const auto key = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm256_castsi256_si128(_mm256_shuffle_epi8(head, date_key))));
    // Digits make no key zero, so no free way of the memo matches a shaped date.
    const __m256i ways =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(date_memo[date_memo_set(key)].keys));
    const bool known = _mm256_movemask_epi8(_mm256_cmpeq_epi64(
                           ways, _mm256_set1_epi64x(static_cast<long long>(key)))) != 0;
    sound |= static_cast<std::uint64_t>(shaped & hour & known) << i;
  }
  const __m256i span_all = _mm256_set1_epi8(FIT_HIGH - FIT_LOW);
  const __m256i above = _mm256_max_epu8(above0, above1);
  *fitted = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_max_epu8(above, span_all), span_all))) == 0xFFFFFFFFu;
  return sound;
}

#endif

}  // namespace

std::uint64_t screen_records(const unsigned char* records, std::size_t count, std::size_t stride,
                             bool* fitted) {
#if defined(RECORD_SCREEN_AVX2)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && !baseline_record_screen && stride == SCHEMA_RECORD_SIZE) {
    return screen_avx2<SCHEMA_RECORD_SIZE>(records, count, fitted);
  }
  if (wide && !baseline_record_screen && stride == WIDE_RECORD_SIZE) {
    return screen_avx2<WIDE_RECORD_SIZE>(records, count, fitted);
  }
#endif
  return screen_baseline(records, count, stride, fitted);
}
