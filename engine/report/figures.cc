// Counting each record into the fixed tables of the figures.
#include "engine/report/figures.h"

#include <cstring>

#include "engine/report/field_memo.h"
#include "engine/report/field_value.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

VisitFigures visit_figures;

namespace {

// Where each field starts in a record image: after the flag, in schema order.
struct FieldPlace {
  std::size_t at, width;
};
constexpr FieldPlace field_place(std::size_t field) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < field; ++i) at += VISITOR_SCHEMA[i].width;
  return {at, VISITOR_SCHEMA[field].width};
}

[[nodiscard]] const unsigned char* field_at(const unsigned char* image, std::size_t field) {
  return image + field_place(field).at;
}

[[nodiscard]] std::string_view raw_field(const unsigned char* image, std::size_t field) {
  return {reinterpret_cast<const char*>(field_at(image, field)), field_place(field).width};
}

static_assert(field_place(DATE_FIELD).width == DATE_TEXT_LENGTH &&
              field_place(HOST_FIELD).width == TEXT_LIMIT &&
              field_place(ADDRESS_FIELD).width == TEXT_LIMIT &&
              field_place(USER_FIELD).width == TEXT_LIMIT &&
              field_place(BROWSER_FIELD).width == TEXT_LIMIT);

// Browser fields repeat: each is read, hashed and classified once.
MemoTable browser_memo;
// So do users; a user's memo holds its entry in the user table.
MemoTable user_memo;

[[nodiscard]] const FieldMemo& browser_of(const unsigned char* bytes) {
  FieldMemo* fill = nullptr;
  if (FieldMemo* known = find_memo(browser_memo, bytes, &fill)) return *known;
  FieldValue value;
  read_field(bytes, &value);
  const PlatformFamily family =
      classify_platform({reinterpret_cast<const char*>(value.words), value.length});
  remember(fill, bytes, value, static_cast<std::uint32_t>(family));
  return *fill;
}

void count_user(const unsigned char* bytes) {
  if (blank_field(bytes)) return;
  FieldMemo* fill = nullptr;
  if (const FieldMemo* known = find_memo(user_memo, bytes, &fill)) {
    if (!known->empty) count_entry(TopField::USER, known->result);
    return;
  }
  FieldValue value;
  read_field(bytes, &value);
  const std::uint32_t entry =
      value.length > 0 ? count_value(TopField::USER, value, hash_value(value)) : UNTRACKED;
  remember(fill, bytes, value, entry);
}

void count_host(const unsigned char* bytes) {
  FieldValue value;
  read_field(bytes, &value);
  if (value.length > 0) (void)count_value(TopField::HOST, value, hash_value(value));
}

// Visits come in time order: most have the date of the one before.
struct LastDate {
  std::uint64_t head;
  std::uint16_t tail;
  std::uint32_t day;
  std::size_t weekday;
};
LastDate last_date;

[[nodiscard]] const LastDate& date_of(const unsigned char* date) {
  static_assert(DATE_TEXT_LENGTH == 8 + 2);
  std::uint64_t head;
  std::uint16_t tail;
  std::memcpy(&head, date, 8);
  std::memcpy(&tail, date + 8, 2);
  if (head != last_date.head || tail != last_date.tail) {
    const std::uint32_t day = parse_date({reinterpret_cast<const char*>(date), DATE_TEXT_LENGTH});
    last_date = {head, tail, day, day == NO_DAY ? 0 : weekday_of(day)};
  }
  return last_date;
}

// The visitors of a run of records, added to the set once the run's other figures are counted.
constexpr std::size_t RUN_RECORDS = 1024;
DayVisitor pending[RUN_RECORDS];
std::size_t pending_count = 0;

void count_live(const unsigned char* image) {
  VisitFigures& figures = visit_figures;
  ++figures.total;
  // Both fill their fields exactly, so the stored bytes need no trimming.
  const LastDate& date = date_of(field_at(image, DATE_FIELD));
  const std::uint32_t day = date.day;
  const int hour = parse_time(raw_field(image, TIME_FIELD));
  if (day == NO_DAY || hour < 0) {
    ++figures.skipped;
    return;
  }
  // NO_DAY is above every day, so only last_day needs its own test.
  if (day < figures.first_day) figures.first_day = day;
  if (figures.last_day == NO_DAY || day > figures.last_day) figures.last_day = day;
  ++figures.day_visits[day];
  ++figures.per_hour[hour];
  ++figures.per_weekday[date.weekday];
  FieldValue address;
  read_field(field_at(image, ADDRESS_FIELD), &address);
  const std::uint64_t address_hash = hash_value(address);
  const FieldMemo& browser = browser_of(field_at(image, BROWSER_FIELD));
  pending[pending_count++] = {day, hash_visitor(address_hash, browser.hash)};
  if (address.length > 0) (void)count_value(TopField::ADDRESS, address, address_hash);
  count_host(field_at(image, HOST_FIELD));
  count_user(field_at(image, USER_FIELD));
  if (!browser.empty) ++figures.per_platform[browser.result];
}

}  // namespace

void reset_figures() {
  std::memset(&visit_figures, 0, sizeof visit_figures);
  visit_figures.first_day = visit_figures.last_day = NO_DAY;
  reset_visitor_set();
  reset_top_counts();
  forget_all(browser_memo);
  forget_all(user_memo);
  pending_count = 0;
  // Ten zero bytes are no date, so the first record's date is parsed.
  last_date = {0, 0, NO_DAY, 0};
}

void count_images(const unsigned char* images, std::size_t count, std::size_t record_length) {
  for (std::size_t first = 0; first < count; first += RUN_RECORDS) {
    const std::size_t end = count - first < RUN_RECORDS ? count : first + RUN_RECORDS;
    for (std::size_t i = first; i < end; ++i) {
      const unsigned char* image = images + i * record_length;
      if (image[0] == DELETED_FLAG) {
        ++visit_figures.deleted;
      } else {
        count_live(image);
      }
    }
    add_visitors(pending, pending_count, visit_figures.day_visitors);
    pending_count = 0;
  }
}

void shown_day_range(std::uint32_t days, std::uint32_t* first, std::uint32_t* last) {
  *first = visit_figures.first_day;
  *last = visit_figures.last_day;
  if (*last == NO_DAY) return;
  // Exactly the last `days` days, those before the first visit shown as zero.
  if (days > 0) *first = *last >= days - 1 ? *last - (days - 1) : 0;
}

std::size_t platform_entries(TopEntry* out) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(PlatformFamily::COUNT); ++i) {
    const std::uint64_t visits = visit_figures.per_platform[i];
    if (visits == 0) continue;
    const TopEntry entry = {platform_name(static_cast<PlatformFamily>(i)), visits};
    std::size_t at = count++;
    while (at > 0 && (out[at - 1].count < entry.count ||
                      (out[at - 1].count == entry.count && entry.text < out[at - 1].text))) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = entry;
  }
  return count;
}
