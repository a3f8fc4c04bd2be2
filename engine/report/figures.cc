// Counting each record into the fixed tables of the figures.
#include "engine/report/figures.h"

#include <cstring>

#include "engine/report/address_facts.h"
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

// Browser fields repeat: each is read, hashed and classified once. Its
// result: the robot kind, and for a person the platform above it.
MemoTable browser_memo;
constexpr unsigned PLATFORM_SHIFT = 8;

[[nodiscard]] const FieldMemo& browser_of(const unsigned char* bytes) {
  FieldMemo* fill = nullptr;
  if (FieldMemo* known = find_memo(browser_memo, bytes, &fill)) return *known;
  FieldValue value;
  read_field(bytes, &value);
  const std::string_view text(reinterpret_cast<const char*>(value.words), value.length);
  const BrowserClass kind = classify_browser(text);
  const auto family = static_cast<std::size_t>(kind.family);
  remember(fill, bytes, value, static_cast<std::uint32_t>(kind.robot | family << PLATFORM_SHIFT));
  return *fill;
}

// "No Entry", the programs' placeholder for a field sent empty, as one word.
constexpr std::uint64_t NO_ENTRY_WORD = [] {
  constexpr char TEXT[] = "No Entry";
  std::uint64_t word = 0;
  for (std::size_t i = 8; i > 0; --i) word = word << 8 | static_cast<unsigned char>(TEXT[i - 1]);
  return word;
}();

[[nodiscard]] bool given(const FieldValue& value) {
  return value.length != 0 && !(value.length == 8 && value.words[0] == NO_ENTRY_WORD);
}

void count_field(TopField field, const FieldValue& value, std::uint64_t hash) {
  if (given(value)) {
    count_value(field, value, hash);
  } else {
    ++visit_figures.not_given[static_cast<std::size_t>(field)];
  }
}

void count_text_field(TopField field, const unsigned char* bytes) {
  if (blank_field(bytes)) {
    ++visit_figures.not_given[static_cast<std::size_t>(field)];
    return;
  }
  FieldValue value;
  read_field(bytes, &value);
  count_field(field, value, hash_value(value));
}

// Dates repeat, in time order one after another and in any order over a few
// thousand days: each date text is parsed once and remembered, direct-mapped.
struct KnownDate {
  std::uint64_t head;
  std::uint16_t tail;
  std::uint32_t day;
  std::size_t weekday;
};
constexpr std::size_t DATE_SLOTS = 4096;
KnownDate known_dates[DATE_SLOTS];

[[nodiscard]] const KnownDate& date_of(const unsigned char* date) {
  static_assert(DATE_TEXT_LENGTH == 8 + 2);
  std::uint64_t head;
  std::uint16_t tail;
  std::memcpy(&head, date, 8);
  std::memcpy(&tail, date + 8, 2);
  // YYYY/MM/DD: the year's last digit, the month and the day tell most dates apart.
  const std::uint64_t mixed = ((head >> 24) ^ (std::uint64_t{tail} << 40)) * 0x9E3779B97F4A7C15ull;
  KnownDate& slot = known_dates[mixed >> 52];
  if (head != slot.head || tail != slot.tail) {
    const std::uint32_t day = parse_date({reinterpret_cast<const char*>(date), DATE_TEXT_LENGTH});
    slot = {head, tail, day, day == NO_DAY ? 0 : weekday_of(day)};
  }
  return slot;
}

// The visitors of a run of records, added to the set once the run's other figures are counted.
constexpr std::size_t RUN_RECORDS = 1024;
DayVisitor pending[RUN_RECORDS];
std::size_t pending_count = 0;

void count_live(const unsigned char* image) {
  VisitFigures& figures = visit_figures;
  const KnownDate& date = date_of(field_at(image, DATE_FIELD));
  const std::uint32_t day = date.day;
  if (figures.ranged && (day == NO_DAY || day < figures.from_day || day > figures.to_day)) {
    ++figures.left_out;
    return;
  }
  FieldValue address;
  read_field(field_at(image, ADDRESS_FIELD), &address);
  const std::uint64_t address_hash = hash_value(address);
  prefetch_value(TopField::ADDRESS, address_hash);
  AddressFact fact = {false, NO_COUNTRY};
  if (address_facts_wanted()) {
    fact = fact_of({reinterpret_cast<const char*>(address.words), address.length}, address_hash);
    if (fact.excluded) {
      ++figures.excluded;
      return;
    }
  }
  ++figures.total;
  // Read now, so that its slot is fetched while the other figures are counted.
  const unsigned char* host_bytes = field_at(image, HOST_FIELD);
  const bool host_blank = blank_field(host_bytes);
  FieldValue host;
  std::uint64_t host_hash = 0;
  if (!host_blank) {
    read_field(host_bytes, &host);
    host_hash = hash_value(host);
    prefetch_value(TopField::HOST, host_hash);
  }
  // Both fill their fields exactly, so the stored bytes need no trimming.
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
  const FieldMemo& browser = browser_of(field_at(image, BROWSER_FIELD));
  const std::size_t robot = browser.result & ((1u << PLATFORM_SHIFT) - 1);
  if (robot == PERSON) {
    ++figures.people;
    pending[pending_count++] = {day, hash_visitor(address_hash, browser.hash)};
    ++figures.per_platform[browser.result >> PLATFORM_SHIFT];
  } else {
    ++figures.robots;
    ++figures.per_robot[robot];
    ++figures.day_robots[day];
  }
  if (countries_counted()) count_country(fact.country);
  count_field(TopField::ADDRESS, address, address_hash);
  if (host_blank) {
    ++figures.not_given[static_cast<std::size_t>(TopField::HOST)];
  } else {
    count_field(TopField::HOST, host, host_hash);
  }
  count_text_field(TopField::USER, field_at(image, USER_FIELD));
}

}  // namespace

void reset_figures() {
  std::memset(&visit_figures, 0, sizeof visit_figures);
  visit_figures.first_day = visit_figures.last_day = NO_DAY;
  reset_visitor_set();
  reset_top_counts();
  reset_address_facts();
  forget_all(browser_memo);
  pending_count = 0;
  // Ten zero bytes are no date: each slot holds what parse_date makes of them.
  for (KnownDate& slot : known_dates) slot = {0, 0, NO_DAY, 0};
}

void count_only_range(std::uint32_t from, std::uint32_t to) {
  visit_figures.ranged = from != NO_DAY || to != NO_DAY;
  visit_figures.from_day = from == NO_DAY ? 0 : from;
  visit_figures.to_day = to == NO_DAY ? DAY_COUNT - 1 : to;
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
  // The last `days` days, but none before the first visit.
  if (days > 0 && *last - *first >= days) *first = *last - (days - 1);
}

namespace {

// Inserts entry into out[0..count), kept in ranking order.
void insert_ranked(TopEntry* out, std::size_t count, const TopEntry& entry) {
  std::size_t at = count;
  while (at > 0 && ranks_before(entry, out[at - 1])) {
    out[at] = out[at - 1];
    --at;
  }
  out[at] = entry;
}

}  // namespace

std::size_t platform_entries(TopEntry* out) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(PlatformFamily::COUNT); ++i) {
    const std::uint64_t visits = visit_figures.per_platform[i];
    if (visits > 0) insert_ranked(out, count++, {platform_name(static_cast<PlatformFamily>(i)), visits, 0});
  }
  return count;
}

std::size_t robot_entries(TopEntry* out) {
  // Kinds of one name count as one robot.
  TopEntry merged[ROBOT_KIND_LIMIT];
  std::size_t names = 0;
  for (std::size_t kind = PERSON + 1; kind < ROBOT_KINDS; ++kind) {
    const std::uint64_t visits = visit_figures.per_robot[kind];
    if (visits == 0 || kind == NO_BROWSER_TEXT) continue;
    std::size_t at = 0;
    while (at < names && merged[at].text != robot_name(kind)) ++at;
    if (at == names) merged[names++] = {robot_name(kind), 0, 0};
    merged[at].count += visits;
  }
  for (std::size_t i = 0; i < names; ++i) insert_ranked(out, i, merged[i]);
  return names;
}
