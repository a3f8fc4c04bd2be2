// The report's pieces in process: dates, the bounded tables behind the
// distinct visitors and the rankings, the platform table, and failures of the
// files and of the sink.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/report/figures.h"
#include "engine/report/platform_family.h"
#include "engine/report/report.h"
#include "tests/support/fault_platform.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

struct DateCase {
  const char* text;
  bool good;
};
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
  for (std::uint32_t day = 0; day < DAY_COUNT; ++day) {
    format_date(day, text);
    ASSERT_EQ(parse_date({text, DATE_TEXT_LENGTH}), day) << std::string(text, DATE_TEXT_LENGTH);
  }
  EXPECT_EQ(parse_date("2099/12/31"), DAY_COUNT - 1);
}

TEST(ReportCalendar, WeekdaysAndHours) {
  EXPECT_EQ(weekday_of(parse_date("2024/03/04")), 0u);  // a Monday
  EXPECT_EQ(weekday_of(parse_date("2026/12/27")), 6u);  // a Sunday
  EXPECT_EQ(parse_time("00:00:00"), 0);
  EXPECT_EQ(parse_time("23:59:59"), 23);
  for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "1:00:00 ", "12-00-00", ""}) {
    EXPECT_EQ(parse_time(bad), -1) << bad;
  }
}

std::uint64_t visitor_of(std::string_view address, std::string_view browser) {
  return hash_visitor(hash_text(address), hash_text(browser));
}

// More distinct visitors than the table holds at once, in time order: every
// day's count stays exact as the done days give way.
TEST(ReportVisitors, ExactThroughDaysGivingWay) {
  reset_visitor_set();
  constexpr std::uint32_t DAYS = 400, PER_DAY = 1000;
  for (std::uint32_t day = 0; day < DAYS; ++day) {
    std::uint32_t distinct = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t visitor = 0; visitor < PER_DAY; ++visitor) {
        const std::string address = "10." + std::to_string(visitor);
        if (add_visitor(day, visitor_of(address, "curl"))) ++distinct;
      }
    }
    ASSERT_EQ(distinct, PER_DAY) << "day " << day;
  }
  EXPECT_EQ(visitor_recount_records(), 0u);
  // A record back on a day that gave way is counted, and said to be.
  (void)add_visitor(0, visitor_of("10.1", "curl"));
  EXPECT_EQ(visitor_recount_records(), 1u);
}

TEST(ReportVisitors, AddressAndBrowserBothMakeTheVisitor) {
  reset_visitor_set();
  EXPECT_TRUE(add_visitor(5, visitor_of("10.0.0.1", "curl")));
  EXPECT_FALSE(add_visitor(5, visitor_of("10.0.0.1", "curl")));
  EXPECT_TRUE(add_visitor(5, visitor_of("10.0.0.1", "wget")));
  EXPECT_TRUE(add_visitor(5, visitor_of("10.0.0.1c", "url")));
  EXPECT_TRUE(add_visitor(6, visitor_of("10.0.0.1", "curl")));
}

void count(TopField field, const std::string& text) { count_text(field, text, hash_text(text)); }

TEST(ReportTops, CountsStayExactOnceTheTableIsFull) {
  reset_top_counts();
  for (int i = 0; i < 4096; ++i) count(TopField::HOST, "host-" + std::to_string(i));
  for (int i = 0; i < 3; ++i) count(TopField::HOST, "host-7");
  for (int i = 0; i < 5; ++i) count(TopField::HOST, "late");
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
  EXPECT_EQ(entries[4].text, "host-10");
  EXPECT_EQ(untracked_count(TopField::HOST), 5u);
  EXPECT_EQ(top_entries(TopField::USER, entries), 0u);
}

struct PlatformCase {
  const char* browser;
  PlatformFamily family;
};
constexpr PlatformCase PLATFORM_CASES[] = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64", PlatformFamily::WINDOWS},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 l", PlatformFamily::IOS},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 1", PlatformFamily::MACOS},
    {"Mozilla/5.0 (Linux; Android 14; Pixel 8)", PlatformFamily::ANDROID},
    {"Mozilla/5.0 (X11; CrOS x86_64 15633.69.0", PlatformFamily::CHROMEOS},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:127.0", PlatformFamily::LINUX},
    {"Mozilla/5.0 (compatible; Googlebot/2.1; ", PlatformFamily::CRAWLER},
    {"Mozilla/5.0 (Windows Phone 10.0; Android", PlatformFamily::OTHER},
    {"curl/8.5.0", PlatformFamily::OTHER},
    {"", PlatformFamily::OTHER},
};

TEST(ReportPlatforms, FamiliesOfStoredBrowserTexts) {
  for (const PlatformCase& c : PLATFORM_CASES) {
    EXPECT_EQ(platform_name(classify_platform(c.browser)), platform_name(c.family)) << c.browser;
  }
}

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
    std::vector<StoredRecord> records(
        6000, {' ', {"2024/03/01", "10:00:00", "", "10.0.0.1", "", "", "curl"}});
    put_file_bytes(path_, build_visitor_file(records));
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

// The header, the first block of records (4788 of them), the second.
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
  EXPECT_NE(std::string(error_).find("reading failed at record 4789"), std::string::npos) << error_;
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
  const char* none[] = {nullptr};
  EXPECT_EQ(write_visit_report(none, 0, {}, {refuse, nullptr}, error_, sizeof error_),
            REPORT_BAD_REQUEST);
}

}  // namespace
