// Each counted record that is stored, read in blocks of whole records: its
// deletion flag, and, in a file of the schema's layout, its field bytes and stamps.
#include <algorithm>
#include <bit>

#include "engine/clock/calendar.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"
#include "programs/quillant-admin/check_internal.h"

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

constexpr std::size_t DATE_AT = 1, TIME_AT = 1 + VISITOR_SCHEMA[DATE_FIELD].width;

void check_stamps(const ProblemOut& out, const unsigned char* image, std::uint64_t start,
                  std::uint32_t record) {
  if (!known_calendar_date(image + DATE_AT)) {
    report_problem(out, ProblemKind::DATE_SHAPE, start + DATE_AT, record,
                   "DATE \"%.10s\" is not YYYY/MM/DD",
                   reinterpret_cast<const char*>(image + DATE_AT));
  }
  if (parse_time({reinterpret_cast<const char*>(image + TIME_AT), 8}) < 0) {
    report_problem(out, ProblemKind::TIME_SHAPE, start + TIME_AT, record,
                   "TIME \"%.8s\" is not HH:MM:SS", reinterpret_cast<const char*>(image + TIME_AT));
  }
}

void check_record(const ProblemOut& out, const unsigned char* image, std::uint64_t start,
                  std::uint32_t record, bool fitted) {
  if (image[0] == DELETED_FLAG) {
    ++out.summary->deleted;
  } else if (image[0] != LIVE_FLAG) {
    report_problem(out, ProblemKind::DELETION_FLAG, start, record,
                   "deletion flag 0x%02X, neither blank nor '*'", image[0]);
  }
  // The field positions are the schema's; in any other layout they would point at unrelated bytes,
  // so only the flag is checked there.
  if (!out.summary->layout.matches_schema) return;
  // fitted speaks for the whole block, so a single stray byte sends each of its records through
  // check_fields, which finds the one at fault.
  if (!fitted) check_fields(out, image, start, record);
  check_stamps(out, image, start, record);
}

}  // namespace

bool check_records(const AdminFile& file, const ProblemOut& out) {
  auto check_block = [](void* context, std::uint32_t first, std::uint64_t offset,
                        const unsigned char* records, std::uint64_t count) {
    const ProblemOut& problems = *static_cast<const ProblemOut*>(context);
    const VisitorLayout& layout = problems.summary->layout;
    const std::uint64_t stride = layout.record_length;
    for (std::uint64_t group = 0; group < count; group += SCREEN_GROUP) {
      const auto size =
          static_cast<std::size_t>(std::min<std::uint64_t>(SCREEN_GROUP, count - group));
      const unsigned char* images = records + group * stride;
      bool fitted = false;
      std::uint64_t sound = 0;
      if (layout.matches_schema) sound = screen_records(images, size, stride, &fitted);
      if (!fitted) sound = 0;
      // Only the records the screen did not pass, in file order.
      const std::uint64_t all = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
      for (std::uint64_t rest = ~sound & all; rest != 0; rest &= rest - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(rest));
        check_record(problems, images + i * stride, offset + (group + i) * stride,
                     first + static_cast<std::uint32_t>(group + i), fitted);
      }
    }
    return true;
  };
  // The screen keeps pace with the read, so a block a quarter of the tool's is still
  // in the second-level cache when it is screened (about 5% less time than 1 MiB).
  constexpr std::size_t CHECK_BLOCK_SIZE = ADMIN_BLOCK_SIZE / 4;
  return walk_counted_records(file, out.summary->layout, check_block, const_cast<ProblemOut*>(&out),
                              CHECK_BLOCK_SIZE) == BlockWalk::DONE;
}
