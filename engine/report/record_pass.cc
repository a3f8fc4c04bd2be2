// Each block of records is counted in two steps. The first reads every record
// once and counts what adds up in any order (states, days, hours, weekdays,
// platforms, robots, countries); it keeps the values the ordered figures need.
// Then each top list, and the visitor set, takes its values in file order, each
// in a loop of its own that fetches its table's slots a few values ahead.
#include "engine/report/record_pass.h"

#include <algorithm>
#include <cstring>

#include "engine/report/address_facts.h"
#include "engine/report/agent_classes.h"
#include "engine/report/field_memo.h"
#include "engine/report/field_value.h"
#include "engine/report/figures.h"
#include "engine/report/visitor_set.h"
#include "profiles/schema.h"

namespace {

// The bytes of a block, and the most records it holds (records never lie
// closer than the schema's record size: the report refuses files whose records do).
constexpr std::size_t BLOCK_BYTES = std::size_t{128} << 10;
constexpr std::size_t BLOCK_RECORDS = BLOCK_BYTES / SCHEMA_RECORD_SIZE;
alignas(64) unsigned char images[BLOCK_BYTES];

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

// Where a wide record's AGENT lies, after the seven fields and PAGE and REFERRER.
constexpr std::size_t wide_field_at(std::size_t field) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < field; ++i) at += schema_entry(i).width;
  return at;
}
constexpr std::size_t AGENT_AT = wide_field_at(AGENT_FIELD);
constexpr std::size_t PAGE_AT = wide_field_at(PAGE_FIELD);
constexpr std::size_t PAGE_WIDTH = schema_entry(PAGE_FIELD).width;
constexpr std::size_t REFERRER_AT = wide_field_at(REFERRER_FIELD);
constexpr std::size_t REFERRER_WIDTH = schema_entry(REFERRER_FIELD).width;

// The site's own hosts, lowered, separated by commas or blanks: referrers from them
// are the site's own pages, not referring sites.
char site_hosts[512];
std::size_t site_hosts_length = 0;
constexpr std::size_t AGENT_WIDTH = schema_entry(AGENT_FIELD).width;

// The browser database, opened at the first wide file of a report.
const char* agent_database_path = nullptr;
bool agents_open = false;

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

// ---- Memos --------------------------------------------------------------
// Both remember what a pure rule made of the stored bytes, so they hold across
// files and reports and are never cleared.

// Dates repeat, in time order one after another and in any order over a few
// thousand days: each date text is parsed once and remembered, direct-mapped.
struct KnownDate {
  std::uint64_t head;
  std::uint32_t day;
  std::uint16_t tail;
  std::uint8_t weekday;
};
constexpr std::size_t DATE_SLOTS = 4096;
KnownDate known_dates[DATE_SLOTS];
bool dates_ready = false;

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
    slot = {head, day, tail, static_cast<std::uint8_t>(day == NO_DAY ? 0 : weekday_of(day))};
  }
  return slot;
}

void ready_dates() {
  // Ten zero bytes are no date: each slot holds what parse_date makes of them.
  for (KnownDate& slot : known_dates) slot = {0, NO_DAY, 0, 0};
  dates_ready = true;
}

// Browser fields repeat: each is read, hashed and classified once. Its
// result: the robot kind, and for a person the platform above it.
constexpr unsigned PLATFORM_SHIFT = 8;
static_assert(ROBOT_KIND_LIMIT <= (1u << PLATFORM_SHIFT));
MemoTable browsers;

[[nodiscard]] const FieldMemo& browser_of(const unsigned char* bytes) {
  FieldMemo* fill = nullptr;
  if (FieldMemo* known = find_memo(browsers, bytes, &fill)) return *known;
  FieldValue value;
  read_field(bytes, &value);
  const BrowserClass kind = classify_browser(value);
  const auto family = static_cast<std::size_t>(kind.family);
  remember(fill, bytes, value, static_cast<std::uint32_t>(kind.robot | family << PLATFORM_SHIFT));
  return *fill;
}

// ---- A block ------------------------------------------------------------

// The host of a stored referrer (scheme://host[:port]/path), lowered into `into`.
[[nodiscard]] std::string_view referrer_host(std::string_view referrer, char* into) {
  const std::size_t scheme = referrer.find("://");
  if (scheme != std::string_view::npos) referrer.remove_prefix(scheme + 3);
  const std::size_t at = referrer.find('@');
  if (at != std::string_view::npos && at < referrer.find('/')) referrer.remove_prefix(at + 1);
  std::size_t length = 0;
  for (const char c : referrer) {
    if (c == '/' || c == ':' || c == '?' || c == '#') break;
    into[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {into, length};
}

[[nodiscard]] bool own_host(std::string_view host) {
  std::string_view hosts(site_hosts, site_hosts_length);
  while (!hosts.empty()) {
    const std::size_t end = hosts.find_first_of(", ");
    std::string_view one = hosts.substr(0, end);
    one = one.substr(0, one.find(':'));  // a Host header's port
    if (!one.empty() && one == host) return true;
    if (end == std::string_view::npos) break;
    hosts.remove_prefix(end + 1);
  }
  return false;
}

// A wide file's person: the page, where from, the browser and the system.
void count_wide_person(const unsigned char* image, const AgentClass& agent) {
  VisitFigures& figures = visit_figures;
  const std::string_view page = stored_text(image + PAGE_AT, PAGE_WIDTH);
  if (page.empty()) {
    ++figures.without_page;
  } else {
    count_wide_text(WideTop::PAGE, page);
  }
  char lowered[REFERRER_WIDTH];
  const std::string_view host =
      referrer_host(stored_text(image + REFERRER_AT, REFERRER_WIDTH), lowered);
  if (host.empty()) {
    ++figures.direct;
    count_wide_text(WideTop::REFERRER, "direct");
  } else if (own_host(host)) {
    ++figures.own_site;
  } else {
    count_wide_text(WideTop::REFERRER, host);
  }
  if (agent.browser.empty()) return;  // no database: the tables give no names
  count_wide_name(WideTop::BROWSER, *agent.listed_browser);
  count_wide_name(WideTop::VERSION, *agent.listed_version);
  count_wide_name(WideTop::SYSTEM, *agent.listed_system);
}

// The values of a block's counted records for each top list, in file order.
struct TopValue {
  FieldValue value;
  std::uint64_t hash;  // hash_value
};
struct TopValues {
  TopValue values[BLOCK_RECORDS];
  std::size_t count;
};
TopValues top_values[TOP_FIELDS];
// The visitors of a block's people, in file order.
DayVisitor visitors[BLOCK_RECORDS];

// What every record is measured by, read once a block.
struct Rules {
  bool ranged;
  std::uint32_t from_day, to_day;
  std::uint32_t earlier_day;  // from here to from_day, only the per-day counts
  bool address_facts, countries;
  bool wide;  // the records hold AGENT
};

// Who made a visit: a person on a platform, or a robot by kind (seed) or by name (wide).
struct Visitor {
  bool robot;
  PlatformFamily platform;
  std::size_t robot_kind;       // a seed file's; PERSON for a wide file's named robot
  std::string_view robot_name;  // a wide file's
  const AgentClass* agent;      // a wide file's classes
};

// Also the hash of BROWSER, which with the address makes the visitor. A wide file's
// classes come from AGENT, so its BROWSER is only hashed, not classified.
[[nodiscard]] Visitor visitor_of(const Rules& rules, const unsigned char* image,
                                 std::uint64_t* browser_hash) {
  if (!rules.wide) {
    const FieldMemo& browser = browser_of(field_at(image, BROWSER_FIELD));
    *browser_hash = browser.hash;
    const std::uint32_t robot = browser.result & ((1u << PLATFORM_SHIFT) - 1);
    return {robot != PERSON, static_cast<PlatformFamily>(browser.result >> PLATFORM_SHIFT), robot,
            {}, nullptr};
  }
  FieldValue browser;
  read_field(field_at(image, BROWSER_FIELD), &browser);
  *browser_hash = hash_value(browser);
  const AgentClass& agent = classify_agent(stored_text(image + AGENT_AT, AGENT_WIDTH));
  if (!agent.robot) return {false, agent.platform, PERSON, {}, &agent};
  // A visit without a browser text stays the unnamed kind it is in a seed file.
  if (agent.robot_name == robot_name(NO_BROWSER_TEXT)) {
    return {true, PlatformFamily::OTHER, NO_BROWSER_TEXT, {}, &agent};
  }
  return {true, PlatformFamily::OTHER, PERSON, agent.robot_name, &agent};
}

// Keeps a host's or user's value for its list; false when it holds none.
[[nodiscard]] bool keep_top_value(const unsigned char* image, std::size_t field,
                                  TopValues& list) {
  const unsigned char* bytes = field_at(image, field);
  if (blank_field(bytes)) return false;
  TopValue& kept = list.values[list.count];
  read_field(bytes, &kept.value);
  if (!given(kept.value)) return false;
  kept.hash = hash_value(kept.value);
  ++list.count;
  return true;
}

// A visit of the period just before the one asked for, left out of the figures:
// only its day's counts, for the headline's change. Out of line, so that the
// records of the period pay nothing for it.
[[gnu::noinline]] void count_earlier_visit(const Rules& rules, const unsigned char* image,
                                           std::uint32_t day, std::size_t* visitor_count) {
  VisitFigures& figures = visit_figures;
  if (parse_time(raw_field(image, TIME_FIELD)) < 0) return;
  FieldValue address;
  read_field(field_at(image, ADDRESS_FIELD), &address);
  const std::uint64_t address_hash = hash_value(address);
  if (rules.address_facts &&
      fact_of({reinterpret_cast<const char*>(address.words), address.length}, address_hash)
          .excluded) {
    return;
  }
  ++figures.day_visits[day];
  std::uint64_t browser_hash = 0;
  if (!visitor_of(rules, image, &browser_hash).robot) {
    visitors[(*visitor_count)++] = {day, hash_visitor(address_hash, browser_hash)};
  } else {
    ++figures.day_robots[day];
  }
}

// The additive figures of one record, and the values the ordered figures take
// from it; *visitor_count grows by one for a person.
void count_record(const Rules& rules, const unsigned char* image, std::size_t* visitor_count) {
  VisitFigures& figures = visit_figures;
  if (image[0] == DELETED_FLAG) {
    ++figures.deleted;
    return;
  }
  const KnownDate& date = date_of(field_at(image, DATE_FIELD));
  const std::uint32_t day = date.day;
  if (rules.ranged && (day == NO_DAY || day < rules.from_day || day > rules.to_day)) {
    ++figures.left_out;
    if (day >= rules.earlier_day && day < rules.from_day) {
      count_earlier_visit(rules, image, day, visitor_count);
    }
    return;
  }
  TopValues& addresses = top_values[static_cast<std::size_t>(TopField::ADDRESS)];
  TopValue& address = addresses.values[addresses.count];
  read_field(field_at(image, ADDRESS_FIELD), &address.value);
  address.hash = hash_value(address.value);
  std::uint16_t country = NO_COUNTRY;
  if (rules.address_facts) {
    const AddressFact fact = fact_of(
        {reinterpret_cast<const char*>(address.value.words), address.value.length}, address.hash);
    if (fact.excluded) {
      ++figures.excluded;
      return;
    }
    country = fact.country;
  }
  ++figures.total;
  // Both fill their fields exactly, so the stored bytes need no trimming.
  const int hour = parse_time(raw_field(image, TIME_FIELD));
  if (day == NO_DAY || hour < 0) {
    ++figures.skipped;
    return;
  }
  const std::uint64_t address_hash = address.hash;
  std::uint64_t browser_hash = 0;
  const Visitor visitor = visitor_of(rules, image, &browser_hash);
  // A wide file's top lists are of people; a seed file's keep every visit, as they did.
  if (!rules.wide || !visitor.robot) {
    if (given(address.value)) {
      ++addresses.count;
    } else {
      ++figures.not_given[static_cast<std::size_t>(TopField::ADDRESS)];
    }
    if (!keep_top_value(image, HOST_FIELD, top_values[static_cast<std::size_t>(TopField::HOST)])) {
      ++figures.not_given[static_cast<std::size_t>(TopField::HOST)];
    }
    if (!keep_top_value(image, USER_FIELD, top_values[static_cast<std::size_t>(TopField::USER)])) {
      ++figures.not_given[static_cast<std::size_t>(TopField::USER)];
    }
  }
  // NO_DAY is above every day, so only last_day needs its own test.
  if (day < figures.first_day) figures.first_day = day;
  if (figures.last_day == NO_DAY || day > figures.last_day) figures.last_day = day;
  ++figures.day_visits[day];
  ++figures.per_hour[hour];
  ++figures.per_weekday[date.weekday];
  if (!visitor.robot) {
    ++figures.people;
    if (rules.wide) count_wide_person(image, *visitor.agent);
    ++figures.per_platform[static_cast<std::size_t>(visitor.platform)];
    visitors[(*visitor_count)++] = {day, hash_visitor(address_hash, browser_hash)};
  } else {
    ++figures.robots;
    if (visitor.robot_kind != PERSON) {
      ++figures.per_robot[visitor.robot_kind];
    } else {
      count_named_robot(visitor.robot_name);
    }
    ++figures.day_robots[day];
  }
  if (rules.countries) count_country(country);
}

void count_top_values(TopField field, TopValues& list) {
  constexpr std::size_t AHEAD = 8;
  const std::size_t count = list.count;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + AHEAD < count) prefetch_value(field, list.values[i + AHEAD].hash);
    count_value(field, list.values[i].value, list.values[i].hash);
  }
  list.count = 0;
}

// context: the file's VisitorLayout.
bool count_block(void* context, std::uint32_t, const unsigned char* block, std::uint32_t count,
                 std::size_t) {
  const auto& layout = *static_cast<const VisitorLayout*>(context);
  const std::size_t record_length = layout.record_length;
  const Rules rules = {visit_figures.ranged,      visit_figures.from_day,
                       visit_figures.to_day,       visit_figures.earlier_day,
                       address_facts_wanted(), countries_counted(),
                       layout.fields == WIDE_FIELD_COUNT};
  std::size_t visitor_count = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    count_record(rules, block + std::size_t{i} * record_length, &visitor_count);
  }
  for (std::size_t field = 0; field < TOP_FIELDS; ++field) {
    count_top_values(static_cast<TopField>(field), top_values[field]);
  }
  add_visitors(visitors, visitor_count, visit_figures.day_visitors);
  return false;
}

unsigned char* block_images(void*) { return images; }

}  // namespace

int count_file_records(FileHandle file, const VisitorLayout& layout, std::uint32_t* stopped_at) {
  *stopped_at = 0;
  // Closer records would overrun the tables of a block; the report refuses such files first.
  if (layout.record_length < SCHEMA_RECORD_SIZE) {
    *stopped_at = 1;
    return FILE_FAILED;
  }
  if (!dates_ready) ready_dates();
  if (layout.fields == WIDE_FIELD_COUNT && !agents_open) {
    (void)open_agent_classes(agent_database_path);
    agents_open = true;
  }
  const BlockRoom room = {block_images, nullptr, BLOCK_BYTES};
  return walk_record_blocks(file, layout, 1, layout.count, false, count_block,
                            const_cast<VisitorLayout*>(&layout), stopped_at, &room);
}

void count_record_images(const unsigned char* records, std::uint32_t count, bool wide) {
  if (!dates_ready) ready_dates();
  VisitorLayout layout;
  layout.record_length = wide ? WIDE_RECORD_SIZE : SCHEMA_RECORD_SIZE;
  if (wide) {
    layout.fields = WIDE_FIELD_COUNT;
    if (!agents_open) {
      (void)open_agent_classes(agent_database_path);
      agents_open = true;
    }
  }
  for (std::uint32_t first = 0; first < count; first += BLOCK_RECORDS) {
    const auto block =
        static_cast<std::uint32_t>(std::min<std::size_t>(BLOCK_RECORDS, count - first));
    (void)count_block(&layout, first + 1, records + std::size_t{first} * layout.record_length,
                      block, std::size_t{block} * layout.record_length);
  }
}

void use_site_hosts(std::string_view hosts) {
  site_hosts_length = 0;
  for (const char c : hosts) {
    if (site_hosts_length == sizeof site_hosts) break;
    site_hosts[site_hosts_length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

void use_agent_database(const char* path) {
  finish_agent_classes();
  agent_database_path = path;
}

void finish_agent_classes() {
  if (agents_open) close_agent_classes();
  agents_open = false;
}

bool agent_classes_used() { return agents_open; }
