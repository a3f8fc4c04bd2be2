// The pages, compared byte for byte with the expected texts of expected_pages.
#include "engine/pages/pages.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "engine/pages/output.h"
#include "engine/request/lifecycle.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"
#include "profiles/schema.h"
#include "tests/support/expected_pages.h"
#include "tests/support/fault_platform.h"
#include "tests/support/program_runner.h"
#include "tests/support/visitor_file.h"

namespace {

// ---- Fixture --------------------------------------------------------------

class Pages : public testing::Test {
 protected:
  void SetUp() override { use_profile(FRONT_PROFILE); }

  // The reset comes first, then the profile, then the schema and slot values set on top. It
  // discards the earlier request's state, so a test must choose its profile before it fills in
  // fields.
  void use_profile(const Profile& profile) {
    reset_request();
    active_profile = &profile;
    setup_schema(VISITOR_SLOT);
    slot().deletion_flag = LIVE_FLAG;
    set_status_message("Ready");
  }

  // The page writers read global state. This is the same slot they are given, so whatever a test
  // sets here is what the page shows.
  static DatabaseSlot& slot() { return database_slots[VISITOR_SLOT]; }

  static void set_value(std::size_t field, const char* text) {
    FieldSpec& target = slot().fields[field];
    // Keeps the strcpy inside the field. A failed ASSERT leaves only this helper, so the test
    // itself runs on with the old value.
    ASSERT_LE(std::strlen(text), target.width);
    std::strcpy(target.value, text);
  }

  // The parameter is a reference to an array of exactly seven, so a shorter list does not compile.
  // The order is date, time, host, address, user, ident, browser.
  static void fill_record(const char* const (&values)[7]) {
    for (std::size_t i = 0; i < 7; ++i) set_value(i, values[i]);
  }

  // Tests that write a second page reset the request in between, so the buffer holds one page when
  // it is read.
  static std::string page() { return mask_clock(std::string(output_buffer_contents())); }
};

const char* const PLAIN_RECORD[7] = {"2024/03/09",
                                     "14:05:59",
                                     "host.example",
                                     "192.0.2.7",
                                     "alice",
                                     "ident-1",
                                     "Mozilla/4.0 (compatible)"};
// The same texts as PLAIN_RECORD, because none of them has a character that HTML escaping changes.
const ShownRecord PLAIN_SHOWN = {"2024/03/09",
                                 "14:05:59",
                                 "host.example",
                                 "192.0.2.7",
                                 "alice",
                                 "ident-1",
                                 "Mozilla/4.0 (compatible)"};

// ---- Template filler ------------------------------------------------------

// The %c of a line is turned into the quote when the line is compiled; every
// other directive is left to the filler, which must read the result the same way.
TEST(TemplateFiller, CompiledLinesFillAsWritten) {
  struct Case {
    LineTemplate line;
    std::initializer_list<FillValue> values;
    std::string_view expected;
  };
  static constexpr auto QUOTED = page_line("<A HREF=%c%s%c>%i</A>");
  // Pairs are read from the left: %% gives a percent sign, %%c gives a literal %c because the pair
  // is used up first, %%%c gives a percent sign and a quote, and the lone % at the end stays as it
  // is.
  static constexpr auto PERCENTS = page_line("100%% %%c %%%c 5%");
  // A quote takes no value from the list, so the one value supplied is left over without harm.
  static constexpr auto QUOTES_ONLY = page_line("%c%c%c");
  // The second %s finds no value and is filled with nothing, giving [x|"|].
  static constexpr auto MORE_PLACES_THAN_VALUES = page_line("[%s|%c|%s]");
  static constexpr auto EMPTY = page_line("");
  const Case cases[] = {
      {QUOTED, {escaped("a<b"), number(-7)}, "<A HREF=\"a&lt;b\">-7</A>"},
      {PERCENTS, {}, "100% %c %\" 5%"},
      {QUOTES_ONLY, {raw("unused")}, "\"\"\""},
      {MORE_PLACES_THAN_VALUES, {raw("x")}, "[x|\"|]"},
      {EMPTY, {}, ""},
  };
  for (const Case& c : cases) {
    // Clears the global buffer so that each row is compared with its own line only.
    reset_output();
    write_line(c.line, c.values);
    EXPECT_EQ(output_buffer_contents(), c.expected) << c.expected;
  }
  // This test has no fixture to clean up after it, so it empties the shared buffer itself.
  reset_output();
}

// ---- Read page ------------------------------------------------------------

TEST_F(Pages, ReadPageShowsRecordAndWrapsItsNeighbours) {
  fill_record(PLAIN_RECORD);
  slot().current_record = 1;
  slot().layout.count = 5;
  write_read_page(VISITOR_SLOT);
  EXPECT_EQ(page(), expected_read_page(front_identity(), "Ready", &PLAIN_SHOWN, 1, 5));
}

TEST_F(Pages, ReadPageOfDeletedRecordHasNoRecordBlock) {
  fill_record(PLAIN_RECORD);
  slot().deletion_flag = DELETED_FLAG;
  slot().current_record = 5;
  slot().layout.count = 5;
  set_status_message("Page Record Marked Deleted");
  write_read_page(VISITOR_SLOT);
  EXPECT_EQ(page(),
            expected_read_page(front_identity(), "Page Record Marked Deleted", nullptr, 5, 5));
}

TEST_F(Pages, RecordValuesAndStatusAreEscapedLabelsAreNot) {
  const char* const markup[7] = {"<b>", "a&b", "\"q\"", "<i>x</i>", "R&D \"1\"", ">", "<script>"};
  fill_record(markup);
  slot().current_record = 2;
  slot().layout.count = 3;
  set_status_message("<em>\"busy\" & more</em>");
  write_read_page(VISITOR_SLOT);
  const ShownRecord shown = {"&lt;b&gt;",
                             "a&amp;b",
                             "&quot;q&quot;",
                             "&lt;i&gt;x&lt;/i&gt;",
                             "R&amp;D &quot;1&quot;",
                             "&gt;",
                             "&lt;script&gt;"};
  EXPECT_EQ(page(),
            expected_read_page(front_identity(), "&lt;em&gt;&quot;busy&quot; &amp; more&lt;/em&gt;",
                               &shown, 2, 3));
}

// ---- Entry form -----------------------------------------------------------

struct EntryCase {
  const char* name;
  bool viewer;
  bool modify;
  std::uint32_t record;
  const char* values[5];  // HOST .. BROWSER
  // The same five values as they must stand in the page, after escaping.
  const char* shown[5];
};
// The rows cover an empty form for a new record, a change form that carries its record number and
// values with markup, and the viewer's form. An unescaped quote in say "hi" would end a quoted
// HTML attribute early.
const EntryCase ENTRY_CASES[] = {
    {"FrontNewIsEmpty", false, false, 0, {"", "", "", "", ""}, {"", "", "", "", ""}},
    {"FrontModifyCarriesRecord",
     false,
     true,
     7,
     {"h.example", "192.0.2.1", "say \"hi\"", "<id>", "A&B"},
     {"h.example", "192.0.2.1", "say &quot;hi&quot;", "&lt;id&gt;", "A&amp;B"}},
    {"ViewerHostBoxIsWider",
     true,
     true,
     3,
     {"x", "", "No Entry", "", "y"},
     {"x", "", "No Entry", "", "y"}},
};

// GoogleTest finds this by the type's namespace and prints the case name on failure; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// Pages already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EntryForm : public Pages, public testing::WithParamInterface<EntryCase> {};

TEST_P(EntryForm, MatchesTemplate) {
  const EntryCase& c = GetParam();
  // Must precede the set_value calls, because it resets the request.
  use_profile(c.viewer ? VIEWER_PROFILE : FRONT_PROFILE);
  const ProgramIdentity& program = c.viewer ? viewer_identity() : front_identity();
  // Relies on the five fields lying next to each other from HOST to BROWSER: i = 2 reaches USER,
  // which is field 4.
  for (std::size_t i = 0; i < 5; ++i) set_value(HOST_FIELD + i, c.values[i]);
  slot().current_record = c.record;
  write_entry_form(VISITOR_SLOT, c.modify);
  const ShownRecord shown = {"", "", c.shown[0], c.shown[1], c.shown[2], c.shown[3], c.shown[4]};
  EXPECT_EQ(page(), expected_entry_form(program, c.viewer, c.modify, c.record, shown, "Ready"));
}

INSTANTIATE_TEST_SUITE_P(All, EntryForm, testing::ValuesIn(ENTRY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Locate pages ---------------------------------------------------------

TEST_F(Pages, LocatePageHasOneFormPerField) {
  // The blank at the end is part of the message and must reach the page, since the comparison is
  // byte for byte.
  set_status_message("zeta - Not Found ");
  write_locate_page(VISITOR_SLOT);
  EXPECT_EQ(page(), expected_locate_page(front_identity(), false, "zeta - Not Found "));
}

TEST_F(Pages, LocateResultRepeatsTheSearchAroundTheFoundRecord) {
  fill_record(PLAIN_RECORD);
  slot().current_record = 12;
  slot().layout.count = 30;
  locate_state.field_number = USER_FIELD;
  locate_state.match_mode = 0;
  std::strcpy(locate_state.search_text, "al\"<ice");
  write_locate_result_page(VISITOR_SLOT);
  EXPECT_EQ(page(), expected_locate_result_page(front_identity(), PLAIN_SHOWN, 12, 30, "USER", 4,
                                                "al&quot;&lt;ice", 0));
}

// ---- Delete and update selection pages ------------------------------------

TEST_F(Pages, DeletePagePostsPage) {
  set_status_message("Page Record Marked Deleted");
  write_delete_page();
  EXPECT_EQ(page(), expected_delete_page(front_identity(), "Page Record Marked Deleted"));
}

TEST_F(Pages, UpdatePagePostsRecord) {
  // The two selection pages look alike but post different names: DELETE reads PAGE, UPDATE reads
  // RECORD.
  write_update_page();
  EXPECT_EQ(page(), expected_update_page(front_identity(), "Ready"));
}

// ---- Help and error pages -------------------------------------------------

TEST_F(Pages, HelpPageOfEachProfileResetsTheStatus) {
  for (const bool viewer : {false, true}) {
    use_profile(viewer ? VIEWER_PROFILE : FRONT_PROFILE);
    // An old error is planted first, because the help page must replace it both on the page and in
    // status_message.
    set_status_message("File Record Read Error");
    write_help_page();
    EXPECT_EQ(page(), expected_help_page(viewer ? viewer_identity() : front_identity(), viewer))
        << (viewer ? "viewer" : "front");
    EXPECT_STREQ(status_message, "Ready");
  }
}

TEST_F(Pages, ErrorPageShowsTheStatusEscaped) {
  set_status_message("No <Records> & \"none\"");
  write_error_page();
  EXPECT_EQ(page(),
            expected_error_page(front_identity(), "No &lt;Records&gt; &amp; &quot;none&quot;"));
  // Escaping happens on the way out only. Were the stored message escaped as well, showing it
  // again would turn &lt; into &amp;lt;.
  EXPECT_STREQ(status_message, "No <Records> & \"none\"");
}

// ---- List page: reads its window from a visitor file ----------------------

// A stored record as the list reads it: date, time and user stand in its row.
StoredRecord listed_record(char flag, const std::string& date, const std::string& time,
                           const std::string& user) {
  return {flag, {date, time, "host", "addr", user, "", ""}};
}

// The row values the list shows, already escaped.
ShownRecord listed_values(const std::string& date, const std::string& time,
                          const std::string& user) {
  return {date, time, "", "", user, "", ""};
}

// Pads to two digits so that the text keeps the ten characters of a date: 9 gives 2024/01/09 and
// 12 gives 2024/01/12.
std::string live_date(std::size_t n) {
  return "2024/01/" + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

class ListPage : public Pages {
 protected:
  void SetUp() override {
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's folders.
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("quillant-pages-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    // Goes in before any file is opened, so that the database's reads pass through the layer that
    // can make them fail. The base SetUp is not called, hence use_profile below.
    install_fault_platform();
    use_profile(FRONT_PROFILE);
  }

  void TearDown() override {
    // The order matters: the file is closed while the platform that opened it is still installed,
    // and before its folder is removed, since Windows may refuse to delete an open file.
    close_if_open();
    restore_native_platform();
    std::filesystem::remove_all(folder_);
  }

  // The slot points at a visitor file in the test's folder, opened for the page.
  void open_visitor_file(const std::vector<StoredRecord>& records) {
    const std::string directory = folder_.string() + "/";
    // Strictly less, which leaves room for the terminating zero that strcpy writes.
    ASSERT_LT(directory.size(), DIRECTORY_SIZE);
    // Saved across the reset and put back before setup_schema, so the test keeps the profile it
    // chose.
    const Profile* profile = active_profile;
    reset_request();
    active_profile = profile;
    for (DatabaseSlot& each : database_slots) {
      std::strcpy(each.directory, directory.c_str());
      std::strcpy(each.base_name, "quillant");
    }
    set_log_location("", directory.c_str(), "quillant");
    setup_schema(VISITOR_SLOT);
    // The stream is a temporary that closes at the end of the statement, so the whole file is on
    // disk before it is opened below. Binary mode keeps Windows from rewriting newline bytes.
    std::ofstream(folder_ / "QUILLANT.DBF", std::ios::binary) << build_visitor_file(records);
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  }

  static void close_if_open() {
    const FileHandle handle = database_slots[VISITOR_SLOT].handle;
    // Both marks for "no open file" are excluded, so it can be called after a failed open or when
    // nothing was opened.
    if (handle != NO_FILE && handle != INVALID_FILE) close_file(VISITOR_SLOT);
  }

  // Record i carries i in its date and user, so a row taken from the wrong record shows up in the
  // comparison.
  static std::vector<StoredRecord> live_records(std::size_t count) {
    std::vector<StoredRecord> records;
    for (std::size_t i = 1; i <= count; ++i) {
      records.push_back(listed_record(' ', live_date(i), "10:00:00", "user" + std::to_string(i)));
    }
    return records;
  }

  static ShownRecord live_shown(std::size_t n) {
    return listed_values(live_date(n), "10:00:00", "user" + std::to_string(n));
  }

  std::filesystem::path folder_;
};

TEST_F(ListPage, DeletedRecordShowsNoEntryAndLeavesItsRowOpen) {
  open_visitor_file({listed_record(' ', "2024/01/01", "08:00:00", "alice"),
                     listed_record('*', "2024/01/02", "09:00:00", "bob"),
                     listed_record(' ', "2024/01/03", "10:00:00", "<c&\"d\">")});
  list_window = {1, 3};
  write_list_page(VISITOR_SLOT);
  const ShownRecord first = listed_values("2024/01/01", "08:00:00", "alice");
  const ShownRecord third = listed_values("2024/01/03", "10:00:00", "&lt;c&amp;&quot;d&quot;&gt;");
  const ListedRow rows[] = {{1, &first}, {2, nullptr}, {3, &third}};
  EXPECT_EQ(page(), expected_list_page(front_identity(), rows, std::size(rows), 1, 4, 3));
  // The window start moves one past the last row shown, here from 1 to 4, even though the file
  // ends at 3.
  EXPECT_EQ(list_window.first, 4u);
  EXPECT_STREQ(status_message, "Ready");
}

TEST_F(ListPage, BackNumberIsTakenFromTheWindowStart) {
  struct Case {
    std::uint32_t first, last, back;
  };
  // In both cases the back number is the start less nine: 10 gives 1 and 11 gives 2. The length of
  // the window has no part in it.
  for (const Case c : {Case{10, 12, 1}, Case{11, 12, 2}}) {
    open_visitor_file(live_records(12));
    list_window = {c.first, c.last};
    write_list_page(VISITOR_SLOT);
    std::vector<ShownRecord> shown;
    // Filled completely before any row takes a pointer into it, since a growing vector moves its
    // elements.
    for (std::uint32_t n = c.first; n <= c.last; ++n) shown.push_back(live_shown(n));
    std::vector<ListedRow> rows;
    // Turns a record number into an index: with a window from 11, record 12 is shown[1].
    for (std::uint32_t n = c.first; n <= c.last; ++n) rows.push_back({n, &shown[n - c.first]});
    EXPECT_EQ(page(), expected_list_page(front_identity(), rows.data(), rows.size(), c.back,
                                         c.last + 1, 12))
        << "window from " << c.first;
    close_if_open();
  }
}

TEST_F(ListPage, EmptyWindowWritesHeadsAndBarOnly) {
  open_visitor_file(live_records(3));
  // A last number below the first means no rows. The next number then stays at the window start,
  // 3.
  list_window = {3, 2};
  write_list_page(VISITOR_SLOT);
  EXPECT_EQ(page(), expected_list_page(front_identity(), nullptr, 0, 1, 3, 3));
}

TEST_F(ListPage, FailedReadEndsTheRowsAndKeepsItsMessage) {
  open_visitor_file(live_records(3));
  plan_unreadable_record(VISITOR_DATA_START, VISITOR_RECORD_LENGTH, 2);
  list_window = {1, 3};
  write_list_page(VISITOR_SLOT);
  // Confirms that the planned fault was really met. It has to be asked before the plans are
  // cleared.
  EXPECT_GT(faults_fired(FaultOp::READ_AT), 0u);
  clear_fault_plans();
  const ShownRecord first = live_shown(1);
  const ListedRow rows[] = {{1, &first}};
  EXPECT_EQ(page(), expected_list_page(front_identity(), rows, std::size(rows), 1, 2, 3));
  // Stops at the record that failed, not after it, so the next list begins with record 2 again.
  EXPECT_EQ(list_window.first, 2u);
  EXPECT_STREQ(status_message, "File Record Read Error");
}

}  // namespace
