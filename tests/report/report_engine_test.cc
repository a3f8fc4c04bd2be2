// The report's pieces in process: dates, the bounded tables behind the
// distinct visitors and the rankings, the platform table, and failures of the
// files and of the sink.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/report/field_value.h"
#include "engine/report/figures.h"
#include "engine/report/ip_address.h"
#include "engine/report/platform_family.h"
#include "engine/report/report.h"
#include "engine/report/robot_names.h"
#include "engine/report/token_index.h"
#include "engine/report/visitor_set.h"
#include "platform/ascii.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

struct DateCase {
  const char* text;
  bool good;
};
// The years run from 1900 to 2099. 2000 is a leap year because 400 divides it, and 1900 is not
// one. Texts such as "2024/4/01 " have the right ten characters in the wrong places, so the length
// alone does not decide.
constexpr DateCase DATE_CASES[] = {
    {"2024/02/29", true},  {"2023/02/29", false}, {"2000/02/29", true},  {"1900/02/29", false},
    {"1900/01/01", true},  {"2099/12/31", true},  {"1899/12/31", false}, {"2100/01/01", false},
    {"2024/13/01", false}, {"2024/00/10", false}, {"2024/04/31", false}, {"2024-04-01", false},
    {"2024/4/01 ", false}, {" 2024/04/0", false}, {"", false},           {"2024/04/01x", false},
};

TEST(ReportCalendar, DatesOfTheCalendarOnly) {
  for (const DateCase& c : DATE_CASES) {
    EXPECT_EQ(parse_date(c.text) != NO_DAY, c.good) << c.text;
  }
}

TEST(ReportCalendar, EveryDayFormatsBackToItself) {
  char text[DATE_TEXT_LENGTH];
  // Going out and back for every day number shows that no two days share a text. ASSERT stops at
  // the first mismatch, where a broken calendar would otherwise report tens of thousands.
  for (std::uint32_t day = 0; day < DAY_COUNT; ++day) {
    // The buffer has no room for a terminating zero, so its length is passed wherever the text is
    // used.
    format_date(day, text);
    ASSERT_EQ(parse_date({text, DATE_TEXT_LENGTH}), day) << std::string(text, DATE_TEXT_LENGTH);
  }
  EXPECT_EQ(parse_date("2099/12/31"), DAY_COUNT - 1);
}

TEST(ReportCalendar, WeekdaysAndHours) {
  // Weekdays count from Monday as 0 to Sunday as 6.
  EXPECT_EQ(weekday_of(parse_date("2024/03/04")), 0u);  // a Monday
  EXPECT_EQ(weekday_of(parse_date("2026/12/27")), 6u);  // a Sunday
  // The result is the hour alone; minutes and seconds are only checked for their range. Midnight
  // is 0, so failure needs -1.
  EXPECT_EQ(parse_time("00:00:00"), 0);
  EXPECT_EQ(parse_time("23:59:59"), 23);
  for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "1:00:00 ", "12-00-00", ""}) {
    EXPECT_EQ(parse_time(bad), -1) << bad;
  }
}

// The two texts are hashed apart and then combined, so the place where the address ends and the
// browser begins counts too.
std::uint64_t visitor_of(std::string_view address, std::string_view browser) {
  return hash_visitor(hash_text(address), hash_text(browser));
}

// More distinct visitors than the table holds at once, in time order: every
// day's count stays exact as the done days give way.
// What a stored field shows: up to its first NUL, without the blanks that end it;
// every width of the wide fields and every place of a NUL and of the last letter.
TEST(ReportStoredText, EndsAtTheFirstNulAndDropsTrailingBlanks) {
  const auto expected = [](const std::string& stored) {
    std::string text = stored.substr(0, stored.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  for (const std::size_t width : {1u, 8u, 15u, 16u, 17u, 40u, 120u, 160u, 254u}) {
    for (std::size_t last = 0; last <= width; ++last) {
      for (const std::size_t nul : {std::size_t{0}, last / 2, last, width + 1}) {
        std::string stored(width, ' ');
        for (std::size_t i = 0; i < last; ++i) stored[i] = i % 3 == 0 ? ' ' : 'a';
        if (last > 0) stored[last - 1] = 'z';
        if (nul < width) stored[nul] = '\0';
        const std::string_view got =
            stored_text(reinterpret_cast<const unsigned char*>(stored.data()), width);
        ASSERT_EQ(std::string(got), expected(stored)) << width << " " << last << " " << nul;
        ASSERT_EQ(got.data(), stored.data());
      }
    }
  }
}

// More distinct visitors than the table holds at once, in time order: every
// day's count stays exact as the done days give way.
TEST(ReportVisitors, ExactThroughDaysGivingWay) {
  // The visitor set is shared by the whole process, so each test has to empty it before counting.
  reset_visitor_set();
  // This makes 400,000 pairs of day and visitor in all.
  constexpr std::uint32_t DAYS = 400, PER_DAY = 1000;
  for (std::uint32_t day = 0; day < DAYS; ++day) {
    std::uint32_t distinct = 0;
    // The second pass brings the same visitors again and must add none. A day that gave way while
    // still in use would push the count above 1000.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t visitor = 0; visitor < PER_DAY; ++visitor) {
        // The addresses are the same on every day, so each day's count also depends on the day
        // being part of what is looked up.
        const std::string address = "10." + std::to_string(visitor);
        if (add_visitor(day, visitor_of(address, "curl"))) ++distinct;
      }
    }
    ASSERT_EQ(distinct, PER_DAY) << "day " << day;
  }
  EXPECT_EQ(visitor_recount_records(), 0u);
  // A record back on a day that gave way is counted, and said to be.
  (void)add_visitor(0, visitor_of("10.1", "curl"));
  // Visitor 10.1 was counted on day 0 before, so counting it now may count it twice; this figure
  // tells how many records are in that position.
  EXPECT_EQ(visitor_recount_records(), 1u);
}

// One day with more visitors than the table holds: those it holds are still
// found, the ones past it are counted as new each time, and both are said to be.
TEST(ReportVisitors, ADayThatFillsTheTableAlone) {
  reset_visitor_set();
  constexpr std::uint32_t HELD = 98304, PAST = 1696;
  std::uint32_t first = 0, again = 0;
  for (std::uint32_t visitor = 0; visitor < HELD + PAST; ++visitor) {
    if (add_visitor(3, visitor_of("10." + std::to_string(visitor), "curl"))) ++first;
  }
  for (std::uint32_t visitor = 0; visitor < HELD + PAST; ++visitor) {
    if (add_visitor(3, visitor_of("10." + std::to_string(visitor), "curl"))) ++again;
  }
  EXPECT_EQ(first, HELD + PAST);
  EXPECT_EQ(again, PAST);
  EXPECT_EQ(visitor_recount_records(), PAST + HELD + PAST);
  // The next day drops the full one and counts from an empty table.
  EXPECT_TRUE(add_visitor(4, visitor_of("10.0", "curl")));
  EXPECT_FALSE(add_visitor(4, visitor_of("10.0", "curl")));
}

TEST(ReportVisitors, AddressAndBrowserBothMakeTheVisitor) {
  reset_visitor_set();
  EXPECT_TRUE(add_visitor(5, visitor_of("10.0.0.1", "curl")));
  EXPECT_FALSE(add_visitor(5, visitor_of("10.0.0.1", "curl")));
  EXPECT_TRUE(add_visitor(5, visitor_of("10.0.0.1", "wget")));
  EXPECT_TRUE(add_visitor(5, visitor_of("10.0.0.1c", "url")));
  EXPECT_TRUE(add_visitor(6, visitor_of("10.0.0.1", "curl")));
}

// count_text takes the hash from its caller, so it has to be the hash of the same text.
void count(TopField field, const std::string& text) { count_text(field, text, hash_text(text)); }

// Exact while every text has a counter of its own.
TEST(ReportTops, CountsAreExactUntilTheSummaryFills) {
  reset_top_counts();
  // One visit for each counter there is. The lines below only repeat texts that already have a
  // counter: host-7 goes from 1 to 4, host-12 from 1 to 2.
  for (std::size_t i = 0; i < TOP_CAPACITY; ++i) count(TopField::HOST, "host-" + std::to_string(i));
  for (int i = 0; i < 3; ++i) count(TopField::HOST, "host-7");
  count(TopField::HOST, "host-12");
  TopEntry entries[TOP_COUNT];
  ASSERT_EQ(top_entries(TopField::HOST, entries), TOP_COUNT);
  EXPECT_EQ(entries[0].text, "host-7");
  EXPECT_EQ(entries[0].count, 4u);
  EXPECT_EQ(entries[1].text, "host-12");
  EXPECT_EQ(entries[1].count, 2u);
  // Ties go in byte order of the text.
  EXPECT_EQ(entries[2].text, "host-0");
  EXPECT_EQ(entries[3].text, "host-1");
  // Byte order puts host-10 before host-2, unlike the order of the numbers.
  EXPECT_EQ(entries[4].text, "host-10");
  // The bound is how much a count may be too high, so 0 means the count is exact.
  for (const TopEntry& entry : entries) EXPECT_EQ(entry.bound, 0u) << entry.text;
  // The four more are the three repeats of host-7 and the one of host-12.
  EXPECT_EQ(counted_visits(TopField::HOST), TOP_CAPACITY + 4);
  // Each field has counts of its own, so the hosts above leave the users empty.
  EXPECT_EQ(top_entries(TopField::USER, entries), 0u);
}

// Texts whose hashes all fall on one index line overflow into the next ones;
// each is still found, counted and, once taken over, forgotten.
TEST(ReportTops, TextsSharingOneIndexLineAreCountedExactly) {
  reset_top_counts();
  const auto colliding = [](int i) {
    const std::string text = "shared-" + std::to_string(i);
    count_text(TopField::HOST, text, static_cast<std::uint64_t>(i % 4));
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 60; ++i) colliding(i);
  }
  colliding(7);
  TopEntry entries[TOP_COUNT];
  ASSERT_EQ(top_entries(TopField::HOST, entries), TOP_COUNT);
  EXPECT_EQ(entries[0].text, "shared-7");
  EXPECT_EQ(entries[0].count, 4u);
  EXPECT_EQ(entries[1].text, "shared-0");
  EXPECT_EQ(entries[1].count, 3u);
  // Past capacity, every new text takes a counter over: the shared line's
  // texts are removed from the index as they go, and found again when they come back.
  for (std::size_t i = 0; i < 6 * TOP_CAPACITY; ++i) count(TopField::HOST, "filler-" + std::to_string(i));
  for (int i = 0; i < 5; ++i) colliding(59);
  ASSERT_GE(top_entries(TopField::HOST, entries), 1u);
  EXPECT_EQ(entries[0].text, "shared-59");
  EXPECT_GT(entries[0].bound, 3u);
  EXPECT_EQ(entries[0].count - entries[0].bound, 5u);
}

// A wide list's index grows from a few lines as texts arrive: every text
// counted before and after each growth keeps its exact count, and a list
// counted again after a reset starts from nothing.
TEST(ReportTops, AWideListCountsExactlyAsItsIndexGrows) {
  reset_top_counts();
  const auto page = [](int i) { return "/page-" + std::to_string(i) + ".html"; };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      if (round == 0 || i % 500 == 0) count_wide_text(WideTop::PAGE, page(i));
    }
  }
  TopEntry entries[TOP_COUNT];
  ASSERT_EQ(wide_top_entries(WideTop::PAGE, entries), TOP_COUNT);
  for (std::size_t at = 0; at < 6; ++at) {
    EXPECT_EQ(entries[at].count, 3u) << entries[at].text;
    EXPECT_EQ(entries[at].bound, 0u) << entries[at].text;
  }
  EXPECT_EQ(entries[0].text, "/page-0.html");
  EXPECT_EQ(entries[5].text, "/page-500.html");
  EXPECT_EQ(entries[6].count, 1u);
  EXPECT_EQ(wide_counted_visits(WideTop::PAGE), 3000u + 2 * 6);
  reset_top_counts();
  count_wide_text(WideTop::PAGE, page(7));
  ASSERT_EQ(wide_top_entries(WideTop::PAGE, entries), 1u);
  EXPECT_EQ(entries[0].text, "/page-7.html");
  EXPECT_EQ(entries[0].count, 1u);
  EXPECT_EQ(wide_top_entries(WideTop::REFERRER, entries), 0u);
}

// 4,100 distinct texts first, one text 200 times after: ranked first, its
// count within its bound of the truth.
TEST(ReportTops, AHeavyHitterArrivingLateIsRankedFirst) {
  reset_top_counts();
  for (int i = 0; i < 4100; ++i) count(TopField::ADDRESS, "10.1." + std::to_string(i));
  for (int i = 0; i < 200; ++i) count(TopField::ADDRESS, "192.0.2.99");
  TopEntry entries[TOP_COUNT];
  ASSERT_EQ(top_entries(TopField::ADDRESS, entries), TOP_COUNT);
  EXPECT_EQ(entries[0].text, "192.0.2.99");
  EXPECT_GE(entries[0].count, 200u);
  // Count less bound is the least the text can have occurred. Both are unsigned, so a bound above
  // its count would wrap to a huge number and fail here.
  EXPECT_LE(entries[0].count - entries[0].bound, 200u);
  // A text that arrives late can be too high by no more than an even share of the 4,100 visits
  // before it over the counters.
  EXPECT_LE(entries[0].bound, 4100u / TOP_CAPACITY);
}

// Whatever the order, a text holding more than 1/TOP_CAPACITY of the visits
// is kept, and every count brackets the truth.
TEST(ReportTops, EveryFrequentTextIsKeptWithItsTrueCountBracketed) {
  reset_top_counts();
  // A fixed seed and a generator written out here give the same visits on every run and every
  // library.
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat in short cycles, so only the upper 31 are used.
    return state >> 33;
  };
  std::vector<std::uint64_t> truth(3, 0);
  constexpr int VISITS = 200000;
  for (int i = 0; i < VISITS; ++i) {
    // Picks 0, 1 and 2 are about one visit in a hundred each, some 2,000 of the 200,000. The other
    // 97 percent spread over 50,000 names, about four visits for each.
    const std::uint64_t pick = next() % 100;
    if (pick < 3) {
      ++truth[pick];
      count(TopField::USER, "frequent-" + std::to_string(pick));
    } else {
      count(TopField::USER, "rare-" + std::to_string(next() % 50000));
    }
  }
  TopEntry entries[TOP_COUNT];
  ASSERT_EQ(top_entries(TopField::USER, entries), TOP_COUNT);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = "frequent-" + std::to_string(i);
    bool found = false;
    // The three frequent texts come out nearly equal, so their order is not fixed and each is
    // looked up by name.
    for (const TopEntry& entry : entries) {
      if (entry.text != name) continue;
      found = true;
      EXPECT_GE(entry.count, truth[i]) << name;
      EXPECT_LE(entry.count - entry.bound, truth[i]) << name;
      // VISITS / TOP_CAPACITY is the share a text has to exceed to be sure of a counter, and no
      // count may be too high by more than that.
      EXPECT_LE(entry.bound, VISITS / TOP_CAPACITY) << name;
    }
    EXPECT_TRUE(found) << name;
  }
}

// Past the table's last place every new name is counted as "other robots", and the
// figures beside the table stay untouched however many names come.
TEST(ReportRobots, NamesPastTheTableGoToOtherRobots) {
  reset_figures();
  constexpr std::size_t NAMES = ROBOT_KIND_LIMIT * 2;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < NAMES; ++i) names.push_back("Robot-" + std::to_string(i));
  for (const std::string& name : names) count_named_robot(name);
  for (const std::string& name : names) count_named_robot(name);
  const VisitFigures& figures = visit_figures;
  ASSERT_EQ(figures.named_robot_count, ROBOT_KIND_LIMIT);
  EXPECT_EQ(figures.named_robots[ROBOT_KIND_LIMIT - 1].name, "other robots");
  EXPECT_EQ(figures.named_robots[ROBOT_KIND_LIMIT - 1].visits,
            2 * (NAMES - (ROBOT_KIND_LIMIT - 1)));
  EXPECT_EQ(figures.named_robots[0].name, "Robot-0");
  EXPECT_EQ(figures.named_robots[0].visits, 2u);
  EXPECT_EQ(figures.without_page, 0u);
  EXPECT_EQ(figures.direct, 0u);
  reset_figures();
}

struct RobotCase {
  const char* browser;
  const char* robot;  // null: a person
};
constexpr RobotCase ROBOT_CASES[] = {
    {"Mozilla/5.0 (compatible; Googlebot/2.1; ", "Googlebot"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, li", nullptr},
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebK", nullptr},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64", nullptr},
    {"curl/8.5.0", "curl"},
    {"Wget/1.21.3", "Wget"},
    {"python-requests/2.31.0", "python-requests"},
    {"Go-http-client/2.0", "Go-http-client"},
    {"Mozilla/5.0 (X11; Linux x86_64) HeadlessC", nullptr},  // the name is cut off
    {"HeadlessChrome/120.0.0.0", "HeadlessChrome"},
    {"Mozilla/5.0 (compatible; SomeNewBot/1.0;", "other robots"},
    {"Mozilla/5.0 (compatible; +https://examp", "other robots"},
    {"", "(no browser text)"},
    {"No Entry", "(no browser text)"},
    {"bingbot/2.0 (compatible; Googlebot/2.1)", "Googlebot"},  // the table's order decides
    {"Mozilla/5.0 (X11; U; Linux i686) my-xbot", "other robots"},  // in the last stored bytes
    {"MOZILLA/5.0 (COMPATIBLE; GOOGLEBOT/2.1)", "Googlebot"},
    {"\xC2\xCF\xD4 \xE2\xEF\xF4", nullptr},  // "BOT" and "bot" with the high bit set
};

// Every byte value, in every place of a word, against the one-byte rule.
TEST(ReportRobots, TextsAreLoweredAWordAtATimeAsAByteAtATime) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned place = 0; place < 8; ++place) {
      // The other bytes the ones around 'A' and 'Z', so that a carry between bytes shows.
      std::uint64_t word = 0x5B405A415B405A41ull;
      word &= ~(std::uint64_t{0xFF} << (8 * place));
      word |= std::uint64_t{byte} << (8 * place);
      std::uint64_t expected = 0;
      for (unsigned i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(lower_ascii(static_cast<char>(word >> (8 * i))));
        expected |= std::uint64_t{c} << (8 * i);
      }
      EXPECT_EQ(lower_word(word), expected) << byte << " at " << place;
    }
  }
}

TEST(ReportRobots, NamesInTheStoredTextTellRobotsFromPeople) {
  for (const RobotCase& c : ROBOT_CASES) {
    const std::size_t kind = classify_robot(c.browser);
    // PERSON is tested by its value, and robot_name() is asked only about the kinds that are
    // robots.
    if (c.robot == nullptr) {
      EXPECT_EQ(kind, PERSON) << c.browser;
    } else {
      EXPECT_EQ(robot_name(kind), c.robot) << c.browser;
    }
  }
}

struct AddressCase {
  const char* rule;
  const char* address;
  bool matches;
};
constexpr AddressCase ADDRESS_CASES[] = {
    {"192.0.2.7", "192.0.2.7", true},          {"192.0.2.7", "192.0.2.70", false},
    {"10.0.0.0/8", "10.255.1.2", true},        {"10.0.0.0/8", "11.0.0.1", false},
    {"192.0.2.128/25", "192.0.2.129", true},   {"192.0.2.128/25", "192.0.2.127", false},
    {"0.0.0.0/0", "203.0.113.9", true},        {"0.0.0.0/0", "2001:db8::1", false},
    {"2001:db8::/32", "2001:db8:ffff::1", true}, {"2001:db8::/32", "2001:db9::1", false},
    {"2001:db8::1", "2001:0db8:0:0:0:0:0:1", true}, {"::1", "::1", true},
    {"192.0.2.7", "::ffff:192.0.2.7", true},   {"fe80::/10", "fe80::1%eth0", true},
    {"2001:db8::/48", "2001:db8:0:1::1", true}, {"2001:db8::/64", "2001:db8:0:1::1", false},
};

TEST(ReportAddresses, RulesMatchAddressesOfTheirFamily) {
  for (const AddressCase& c : ADDRESS_CASES) {
    AddressRule rule;
    IpAddress address;
    // ASSERT, because a rule or address that was not parsed has nothing to match.
    ASSERT_TRUE(parse_rule(c.rule, &rule)) << c.rule;
    ASSERT_TRUE(parse_ip(c.address, &address)) << c.address;
    EXPECT_EQ(rule_matches(rule, address), c.matches) << c.rule << " " << c.address;
  }
}

TEST(ReportAddresses, TextsThatAreNoAddress) {
  // Besides broken shapes, the list has prefixes just past the widths of 32 and 128 bits, an empty
  // prefix, a leading zero and a trailing blank.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4/33",
                          "1.2.3.4/", "1::2::3", "12345::", ":1:2", "1:2:3:4:5:6:7:8:9", "g::1",
                          "::1/129", "example.com", "1.2.3.4 "}) {
    AddressRule rule;
    EXPECT_FALSE(parse_rule(bad, &rule)) << bad;
  }
}

struct PlatformCase {
  const char* browser;
  PlatformFamily family;
};
// Several texts name more than one system, so the order of tests decides: Android wins over the
// Linux beside it, CrOS wins over both, and Windows Phone is OTHER although Windows and Android
// both appear in it.
constexpr PlatformCase PLATFORM_CASES[] = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64", PlatformFamily::WINDOWS},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 l", PlatformFamily::IOS},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 1", PlatformFamily::MACOS},
    {"Mozilla/5.0 (Linux; Android 14; Pixel 8)", PlatformFamily::ANDROID},
    {"Mozilla/5.0 (X11; CrOS x86_64 15633.69.0", PlatformFamily::CHROMEOS},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:127.0", PlatformFamily::LINUX},
    {"Mozilla/5.0 (Windows Phone 10.0; Android", PlatformFamily::OTHER},
    {"curl/8.5.0", PlatformFamily::OTHER},
    {"", PlatformFamily::OTHER},
    {"Mozilla/5.0 (Linux; U; Android 4.4; CrOS", PlatformFamily::CHROMEOS},
};

TEST(ReportPlatforms, FamiliesOfStoredBrowserTexts) {
  for (const PlatformCase& c : PLATFORM_CASES) {
    // Names are compared instead of the enum values, so a failure prints words.
    EXPECT_EQ(platform_name(classify_platform(c.browser)), platform_name(c.family)) << c.browser;
  }
}

TEST(ReportPlatforms, OnePassAgreesWithBothTables) {
  // Both tables are run together, so robot texts meet the platform test and platform texts the
  // robot test. The views point at string literals, which live as long as the program.
  std::vector<std::string_view> texts;
  for (const RobotCase& c : ROBOT_CASES) texts.push_back(c.browser);
  for (const PlatformCase& c : PLATFORM_CASES) texts.push_back(c.browser);
  for (const std::string_view text : texts) {
    const BrowserClass kind = classify_browser(text);
    EXPECT_EQ(kind.robot, classify_robot(text)) << text;
    // The family is compared for people only; what it holds for a robot is left open.
    if (kind.robot == PERSON) {
      EXPECT_EQ(platform_name(kind.family), platform_name(classify_platform(text))) << text;
    }
  }
}

// A sink that counts the pieces it is handed, through the int behind `context`. Returning true
// lets the report go on.
bool count_calls(void* context, const char*, std::size_t) {
  ++*static_cast<int*>(context);
  return true;
}
bool refuse(void*, const char*, std::size_t) { return false; }

class ReportFailures : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_scratch_folder();
    path_ = folder_ + "/quillant.DBF";
    // 6,000 records fill five blocks of 1197 and start a sixth, so the planned read calls below
    // fall on full blocks.
    std::vector<StoredRecord> records(
        6000, {' ', {"2024/03/01", "10:00:00", "", "10.0.0.1", "", "", "curl"}});
    put_file_bytes(path_, build_visitor_file(records));
    // The platform table is shared by the process, so TearDown has to put the native one back or
    // later tests would run on this one.
    install_fault_platform();
  }
  void TearDown() override {
    restore_native_platform();
    remove_folder(folder_);
  }
  int report(ReportSink sink) {
    const char* paths[] = {path_.c_str()};
    return write_visit_report(paths, 1, {}, sink, error_, sizeof error_);
  }
  std::string folder_, path_;
  char error_[REPORT_ERROR_SIZE];
};

// The header, the first block of records (598 of them), the second.
TEST_F(ReportFailures, AReadFailingAnywhereWritesNothing) {
  for (unsigned call = 1; call <= 3; ++call) {
    clear_fault_plans();
    plan_fault(FaultOp::READ_AT, call);
    int pieces = 0;
    EXPECT_EQ(report({count_calls, &pieces}), REPORT_READ_FAILED) << call;
    EXPECT_EQ(faults_fired(FaultOp::READ_AT), 1u);
    EXPECT_EQ(pieces, 0);
    EXPECT_NE(std::string(error_).find(path_ + ": "), std::string::npos) << error_;
  }
  EXPECT_NE(std::string(error_).find("reading failed at record 599"), std::string::npos) << error_;
  clear_fault_plans();
  int pieces = 0;
  EXPECT_EQ(report({count_calls, &pieces}), REPORT_OK);
  EXPECT_GT(pieces, 0);
}

TEST_F(ReportFailures, AnOpenThatFailsNamesTheFile) {
  plan_fault(FaultOp::OPEN_EXISTING, 1);
  int pieces = 0;
  EXPECT_EQ(report({count_calls, &pieces}), REPORT_FILE_MISSING);
  EXPECT_EQ(std::string(error_), path_ + ": cannot be opened (missing or not readable)");
  EXPECT_EQ(pieces, 0);
}

TEST_F(ReportFailures, ARefusingSinkIsAFailure) {
  EXPECT_EQ(report({refuse, nullptr}), REPORT_WRITE_FAILED);
  // Every path is good by itself; only their number is one too many. The sink would refuse, yet
  // the result is not REPORT_WRITE_FAILED, so the number is checked before anything is written.
  std::vector<const char*> too_many(MAX_REPORT_FILES + 1, path_.c_str());
  EXPECT_EQ(write_visit_report(too_many.data(), too_many.size(), {}, {refuse, nullptr}, error_,
                               sizeof error_),
            REPORT_BAD_REQUEST);
}

}  // namespace
