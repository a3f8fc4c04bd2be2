#include "engine/report/record_lanes.h"

#include <cstring>

#include "engine/report/address_facts.h"
#include "engine/report/field_memo.h"
#include "engine/report/field_value.h"
#include "engine/report/figures.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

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
static_assert(ROBOT_KIND_LIMIT <= 256 && static_cast<std::size_t>(PlatformFamily::COUNT) <= 256);

// ---- The facts ----------------------------------------------------------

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


// Dates repeat, in time order one after another and in any order over a few
// thousand days: each date text is parsed once and remembered, direct-mapped.
struct KnownDate {
  std::uint64_t head;
  std::uint32_t day;
  std::uint16_t tail;
  std::uint8_t weekday;
};
constexpr std::size_t DATE_SLOTS = 4096;

// Browser fields repeat: each is read, hashed and classified once. Its
// result: the robot kind, and for a person the platform above it.
constexpr unsigned PLATFORM_SHIFT = 8;

// What one part of the facts remembers; each part is found by one thread at a time.
// A part's memo is cleared when it is first used after a reset, so a report
// counted in one thread never touches (nor pages in) the others.
struct alignas(64) FactMemo {
  KnownDate dates[DATE_SLOTS];
  MemoTable browsers;
  bool ready;
};
FactMemo fact_memos[FACT_PARTS];

void clear_memo(FactMemo& memo) {
  forget_all(memo.browsers);
  // Ten zero bytes are no date: each slot holds what parse_date makes of them.
  for (KnownDate& slot : memo.dates) slot = {0, NO_DAY, 0, 0};
  memo.ready = true;
}

[[nodiscard]] const KnownDate& date_of(FactMemo& memo, const unsigned char* date) {
  static_assert(DATE_TEXT_LENGTH == 8 + 2);
  std::uint64_t head;
  std::uint16_t tail;
  std::memcpy(&head, date, 8);
  std::memcpy(&tail, date + 8, 2);
  // YYYY/MM/DD: the year's last digit, the month and the day tell most dates apart.
  const std::uint64_t mixed = ((head >> 24) ^ (std::uint64_t{tail} << 40)) * 0x9E3779B97F4A7C15ull;
  KnownDate& slot = memo.dates[mixed >> 52];
  if (head != slot.head || tail != slot.tail) {
    const std::uint32_t day = parse_date({reinterpret_cast<const char*>(date), DATE_TEXT_LENGTH});
    slot = {head, day, tail, static_cast<std::uint8_t>(day == NO_DAY ? 0 : weekday_of(day))};
  }
  return slot;
}

[[nodiscard]] const FieldMemo& browser_of(FactMemo& memo, const unsigned char* bytes) {
  FieldMemo* fill = nullptr;
  if (FieldMemo* known = find_memo(memo.browsers, bytes, &fill)) return *known;
  FieldValue value;
  read_field(bytes, &value);
  const std::string_view text(reinterpret_cast<const char*>(value.words), value.length);
  const BrowserClass kind = classify_browser(text);
  const auto family = static_cast<std::size_t>(kind.family);
  remember(fill, bytes, value, static_cast<std::uint32_t>(kind.robot | family << PLATFORM_SHIFT));
  return *fill;
}

void read_top_value(const unsigned char* image, std::size_t field, TopField top,
                    RecordFacts* facts, TopValue* read) {
  const unsigned char* bytes = field_at(image, field);
  if (blank_field(bytes)) return;
  read_field(bytes, &read->value);
  if (!given(read->value)) return;
  facts->given = static_cast<std::uint8_t>(facts->given | 1u << static_cast<unsigned>(top));
  read->hash = hash_value(read->value);
}

// What every record's facts depend on, copied once a block: the figures beside
// it are written by the tally meanwhile.
struct FactRules {
  bool ranged;
  std::uint32_t from_day, to_day;
  bool address_facts;
};

void find_record_facts(FactMemo& memo, const FactRules& rules, const unsigned char* image,
                       RecordFacts* facts, TopValue* const* top, std::size_t at) {
  if (image[0] == DELETED_FLAG) {
    facts->state = RecordState::DELETED;
    return;
  }
  const KnownDate& date = date_of(memo, field_at(image, DATE_FIELD));
  const std::uint32_t day = date.day;
  if (rules.ranged && (day == NO_DAY || day < rules.from_day || day > rules.to_day)) {
    facts->state = RecordState::LEFT_OUT;
    return;
  }
  TopValue& address_read = top[static_cast<std::size_t>(TopField::ADDRESS)][at];
  const FieldValue& address = address_read.value;
  read_field(field_at(image, ADDRESS_FIELD), &address_read.value);
  const std::uint64_t address_hash = hash_value(address);
  facts->country = NO_COUNTRY;
  if (rules.address_facts) {
    const AddressFact fact =
        fact_of({reinterpret_cast<const char*>(address.words), address.length}, address_hash);
    if (fact.excluded) {
      facts->state = RecordState::EXCLUDED;
      return;
    }
    facts->country = fact.country;
  }
  // Both fill their fields exactly, so the stored bytes need no trimming.
  const int hour = parse_time(raw_field(image, TIME_FIELD));
  if (day == NO_DAY || hour < 0) {
    facts->state = RecordState::SKIPPED;
    return;
  }
  facts->state = RecordState::COUNTED;
  // The top lists' lanes take each value's hash from here, found in parts beside each other.
  facts->given = given(address) ? 1u << static_cast<unsigned>(TopField::ADDRESS) : 0u;
  address_read.hash = address_hash;
  read_top_value(image, HOST_FIELD, TopField::HOST, facts,
                 &top[static_cast<std::size_t>(TopField::HOST)][at]);
  read_top_value(image, USER_FIELD, TopField::USER, facts,
                 &top[static_cast<std::size_t>(TopField::USER)][at]);
  facts->day = day;
  facts->hour = static_cast<std::uint8_t>(hour);
  facts->weekday = date.weekday;
  const FieldMemo& browser = browser_of(memo, field_at(image, BROWSER_FIELD));
  facts->robot = static_cast<std::uint8_t>(browser.result & ((1u << PLATFORM_SHIFT) - 1));
  facts->platform = static_cast<std::uint8_t>(browser.result >> PLATFORM_SHIFT);
  if (facts->robot == PERSON) facts->visitor = hash_visitor(address_hash, browser.hash);
}

// ---- The top lists ------------------------------------------------------

// Each lane's own counts, on cache lines of their own, so that lanes side by side never share one.
struct alignas(64) LaneCounts {
  std::uint64_t not_given;
};
LaneCounts lane_counts[LANES];

static_assert(TOP_LANES == static_cast<std::size_t>(TopField::COUNT) &&
              static_cast<std::size_t>(Lane::ADDRESSES) == static_cast<std::size_t>(TopField::ADDRESS) &&
              static_cast<std::size_t>(Lane::HOSTS) == static_cast<std::size_t>(TopField::HOST) &&
              static_cast<std::size_t>(Lane::USERS) == static_cast<std::size_t>(TopField::USER));

void count_top_field(Lane lane, const RecordBlock& block) {
  const auto field = static_cast<TopField>(lane);
  const auto index = static_cast<std::size_t>(lane);
  const TopValue* read = block.top[index];
  std::uint64_t not_given = 0;
  constexpr std::size_t AHEAD = 8;
  for (std::size_t i = 0; i < block.count; ++i) {
    // A slot a few records on, fetched whether or not that record counts.
    if (i + AHEAD < block.count) prefetch_value(field, read[i + AHEAD].hash);
    const RecordFacts& facts = block.facts[i];
    if (facts.state != RecordState::COUNTED) continue;
    if ((facts.given >> index & 1u) == 0) {
      ++not_given;
      continue;
    }
    count_value(field, read[i].value, read[i].hash);
  }
  lane_counts[index].not_given += not_given;
}

// ---- The tally ----------------------------------------------------------

// The visitors of a block, added to the set once its other figures are counted.
DayVisitor pending[RECORD_BLOCK_LIMIT];

void count_tally(const RecordBlock& block) {
  VisitFigures& figures = visit_figures;
  const bool countries = countries_counted();
  std::size_t pending_count = 0;
  for (std::size_t i = 0; i < block.count; ++i) {
    const RecordFacts& facts = block.facts[i];
    switch (facts.state) {
      case RecordState::DELETED: ++figures.deleted; continue;
      case RecordState::LEFT_OUT: ++figures.left_out; continue;
      case RecordState::EXCLUDED: ++figures.excluded; continue;
      case RecordState::SKIPPED:
        ++figures.total;
        ++figures.skipped;
        continue;
      case RecordState::COUNTED: break;
    }
    ++figures.total;
    const std::uint32_t day = facts.day;
    // NO_DAY is above every day, so only last_day needs its own test.
    if (day < figures.first_day) figures.first_day = day;
    if (figures.last_day == NO_DAY || day > figures.last_day) figures.last_day = day;
    ++figures.day_visits[day];
    ++figures.per_hour[facts.hour];
    ++figures.per_weekday[facts.weekday];
    if (facts.robot == PERSON) {
      ++figures.people;
      pending[pending_count++] = {day, facts.visitor};
      ++figures.per_platform[facts.platform];
    } else {
      ++figures.robots;
      ++figures.per_robot[facts.robot];
      ++figures.day_robots[day];
    }
    if (countries) count_country(facts.country);
  }
  add_visitors(pending, pending_count, figures.day_visitors);
}

}  // namespace

bool facts_in_parts() { return !address_facts_wanted(); }

void find_facts(std::size_t part, const unsigned char* images, const RecordBlock& block,
                std::size_t first, std::size_t end) {
  FactMemo& memo = fact_memos[part];
  if (!memo.ready) clear_memo(memo);
  const FactRules rules = {visit_figures.ranged, visit_figures.from_day, visit_figures.to_day,
                           address_facts_wanted()};
  for (std::size_t i = first; i < end; ++i) {
    find_record_facts(memo, rules, images + (i - first) * block.record_length, &block.facts[i],
                      block.top, i);
  }
}

void count_lane(Lane lane, const RecordBlock& block) {
  if (lane == Lane::TALLY) {
    count_tally(block);
  } else {
    count_top_field(lane, block);
  }
}

void reset_lanes() {
  for (FactMemo& memo : fact_memos) memo.ready = false;
  for (LaneCounts& counts : lane_counts) counts = {};
}

void settle_lanes() {
  for (std::size_t lane = 0; lane < static_cast<std::size_t>(TopField::COUNT); ++lane) {
    visit_figures.not_given[lane] += lane_counts[lane].not_given;
    lane_counts[lane] = {};
  }
}
