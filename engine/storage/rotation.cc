// Moving a full visitor file aside under a dated name, as the front program does
// at the size limit and the operator's rotate does on demand.
#include <cstdio>

#include "engine/storage/database.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t PIECE_SIZE = 4096;
constexpr std::size_t STAMP_SIZE = 17;  // -YYYYMMDD-HHMMSS and its terminator
// How long a taken name waits for the clock's next second.
constexpr std::uint64_t NEXT_SECOND_WAIT_MS = 1100;
constexpr unsigned NEXT_SECOND_PAUSE_MS = 10;

// directory + the live base name in lower case + -YYYYMMDD-HHMMSS.DBF
[[nodiscard]] bool archive_name(const char* live_path, const ClockReading& now, char* out,
                                std::size_t size) {
  char drive[PIECE_SIZE], directory[PIECE_SIZE], base[PIECE_SIZE], extension[PIECE_SIZE];
  if (!split_path(live_path, {drive, PIECE_SIZE, directory, PIECE_SIZE, base, PIECE_SIZE, extension,
                              PIECE_SIZE})) {
    return false;
  }
  char name[PIECE_SIZE + STAMP_SIZE];
  std::size_t at = 0;
  for (; base[at] != '\0'; ++at) name[at] = lower_ascii(base[at]);
  auto digits = [](int value, unsigned limit) { return static_cast<unsigned>(value) % limit; };
  std::snprintf(name + at, STAMP_SIZE, "-%04u%02u%02u-%02u%02u%02u", digits(now.year, 10000),
                digits(now.month, 100), digits(now.day, 100), digits(now.hour, 100),
                digits(now.minute, 100), digits(now.second, 100));
  return compose_path(out, size, drive, directory, name, ".DBF");
}

[[nodiscard]] bool same_second(const ClockReading& a, const ClockReading& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// The clock's reading once it has moved past `stamp`, or after about a second.
ClockReading next_second(const ClockReading& stamp) {
  const std::uint64_t start = platform->monotonic_ms();
  ClockReading now = stamp;
  while (same_second(now, stamp) && platform->monotonic_ms() - start < NEXT_SECOND_WAIT_MS) {
    platform->pause_ms(NEXT_SECOND_PAUSE_MS);
    now = platform->read_clock();
  }
  return now;
}

}  // namespace

RotateResult rotate_visitor_file(FileHandle file, const char* live_path, char* archive_path,
                                 std::size_t archive_size) {
  ClockReading stamp = platform->read_clock();
  // A name taken (an archive of this second) waits once for the next second, so
  // every archive keeps the one name shape the report reads.
  for (int attempt = 0;; ++attempt) {
    if (!archive_name(live_path, stamp, archive_path, archive_size)) {
      return RotateResult::ROTATE_FAILED;
    }
    switch (platform->move_aside(file, live_path, archive_path)) {
      case MoveResult::MOVED: return RotateResult::ROTATED;
      case MoveResult::NOT_LIVE: return RotateResult::ALREADY_MOVED;
      case MoveResult::MOVE_FAILED: return RotateResult::ROTATE_FAILED;
      case MoveResult::NAME_TAKEN: break;
    }
    if (attempt > 0) return RotateResult::NAME_TAKEN;
    stamp = next_second(stamp);
  }
}
