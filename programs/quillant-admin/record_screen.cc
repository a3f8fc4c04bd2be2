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

// ---- The baseline x86-64 ------------------------------------------------

#if defined(__SSE2__)
[[nodiscard]] bool all_fitted_baseline(const unsigned char* bytes, std::size_t size) {
  // Four lanes each, so the loads and not one chain of minimums set the pace.
  __m128i least[4], greatest[4];
  for (std::size_t lane = 0; lane < 4; ++lane) {
    least[lane] = _mm_set1_epi8(FIT_LOW);
    greatest[lane] = _mm_set1_epi8(static_cast<char>(FIT_HIGH));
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
  // Fitted where the least is still FIT_LOW and the greatest still FIT_HIGH.
  const int fitted =
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(FIT_LOW)),
                                      _mm_cmpeq_epi8(high, _mm_set1_epi8(static_cast<char>(FIT_HIGH)))));
  bool outside = fitted != 0xFFFF;
  for (; at < size; ++at) outside |= bytes[at] < FIT_LOW || bytes[at] > FIT_HIGH;
  return !outside;
}
#else
[[nodiscard]] bool all_fitted_baseline(const unsigned char* bytes, std::size_t size) {
  unsigned char outside = 0;
  for (std::size_t i = 0; i < size; ++i) {
    outside |= static_cast<unsigned char>(bytes[i] - FIT_LOW) > FIT_HIGH - FIT_LOW;
  }
  return outside == 0;
}
#endif

std::uint64_t screen_baseline(const unsigned char* records, std::size_t count, std::size_t stride,
                              bool* fitted) {
  *fitted = all_fitted_baseline(records, count * stride);
  std::uint64_t sound = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* image = records + i * stride;
    const bool good = image[0] == LIVE_FLAG && known_calendar_date(image + DATE_AT) &&
                      parse_time({reinterpret_cast<const char*>(image + TIME_AT), 8}) >= 0;
    sound |= std::uint64_t{good} << i;
  }
  return sound;
}

// ---- 32-byte vectors ----------------------------------------------------

#if defined(RECORD_SCREEN_AVX2)

// A record's first 32 bytes, each between its least and greatest: the live flag,
// the date's digits and slashes, the time's digits and colons with the tens of its
// hour, minutes and seconds at most 2, 5 and 5, then field bytes. What this lets
// through is only the shape: the hour's 24 to 29 and the date's calendar are
// judged below, the date by the calendar's own rule through its memo.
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

__attribute__((target("avx2"))) bool all_fitted_avx2(const unsigned char* bytes,
                                                       std::size_t size) {
  __m256i least[2], greatest[2];
  for (std::size_t lane = 0; lane < 2; ++lane) {
    least[lane] = _mm256_set1_epi8(FIT_LOW);
    greatest[lane] = _mm256_set1_epi8(static_cast<char>(FIT_HIGH));
  }
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const __m256i part =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32 * lane));
      least[lane] = _mm256_min_epu8(least[lane], part);
      greatest[lane] = _mm256_max_epu8(greatest[lane], part);
    }
  }
  const __m256i low = _mm256_min_epu8(least[0], least[1]);
  const __m256i high = _mm256_max_epu8(greatest[0], greatest[1]);
  const unsigned fitted = static_cast<unsigned>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8(FIT_LOW)),
                       _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(FIT_HIGH))))));
  bool outside = fitted != 0xFFFFFFFFu;
  for (; at < size; ++at) outside |= bytes[at] < FIT_LOW || bytes[at] > FIT_HIGH;
  return !outside;
}

__attribute__((target("avx2"))) std::uint64_t screen_avx2(const unsigned char* records,
                                                            std::size_t count, std::size_t stride,
                                                            bool* fitted) {
  *fitted = all_fitted_avx2(records, count * stride);
  const __m256i least = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HEAD_BOUNDS.least));
  const __m256i greatest =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(HEAD_BOUNDS.greatest));
  // The date's eight digits as the memo keys them: the day's two in the slashes' places.
  const __m256i date_key = _mm256_setr_epi8(
      DATE_AT, DATE_AT + 1, DATE_AT + 2, DATE_AT + 3, DATE_AT + 8, DATE_AT + 5, DATE_AT + 6,
      DATE_AT + 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1);
  std::uint64_t sound = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* image = records + i * stride;
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image));
    const __m256i within =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(head, least), head),
                         _mm256_cmpeq_epi8(_mm256_min_epu8(head, greatest), head));
    const bool shaped = static_cast<unsigned>(_mm256_movemask_epi8(within)) == 0xFFFFFFFFu;
    const bool hour = (image[TIME_AT] < '2') | (image[TIME_AT + 1] <= '3');
    const auto key = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm256_castsi256_si128(_mm256_shuffle_epi8(head, date_key))));
    // Digits make no key zero, so no free way of the memo matches a shaped date.
    const DateMemoSet& set = date_memo[date_memo_set(key)];
    const __m256i ways = _mm256_load_si256(reinterpret_cast<const __m256i*>(set.keys));
    const bool known = _mm256_movemask_epi8(_mm256_cmpeq_epi64(
                           ways, _mm256_set1_epi64x(static_cast<long long>(key)))) != 0;
    sound |= static_cast<std::uint64_t>(shaped & hour & known) << i;
  }
  return sound;
}

#endif

}  // namespace

std::uint64_t screen_records(const unsigned char* records, std::size_t count, std::size_t stride,
                             bool* fitted) {
#if defined(RECORD_SCREEN_AVX2)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide && !baseline_record_screen) return screen_avx2(records, count, stride, fitted);
#endif
  return screen_baseline(records, count, stride, fitted);
}
