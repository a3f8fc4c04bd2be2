// The pages, compared byte for byte with texts written out here line by line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/request/lifecycle.h"
#include "engine/pages/output.h"
#include "engine/pages/pages.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/profile.h"
#include "profiles/schema.h"
#include "tests/support/expected_pages.h"
#include "tests/support/program_runner.h"

namespace {

// ---- Expected texts -------------------------------------------------------

const std::string WIDE_TABLE = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
const std::string WIDE_TABLE_SPACED = "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%> \n";
const std::string DARK_CELL = "<TD BGCOLOR=#00007F> \n";
const std::string LIGHT_ROW = "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
const std::string LIGHT_CELL = "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";

struct ExpectedField {
  const char* name;
  const char* label;
  int front_box;
  int viewer_box;
  int width;
};
const ExpectedField FIELDS[7] = {
    {"DATE", "Date ", 10, 10, 10},
    {"TIME", "Time ", 8, 8, 8},
    {"HOST", "Remote Host ", 38, 40, 40},
    {"ADDRESS", "Remote Address ", 40, 40, 40},
    {"USER", "Remote User ", 40, 40, 40},
    {"IDENT", "Remote Ident ", 40, 40, 40},
    {"BROWSER", "Browser ", 40, 40, 40},
};

std::string hidden_number(std::string_view name, long long value) {
  return expected_hidden(name, std::to_string(value));
}

std::string button_cell_end(std::string_view caption) {
  return "<CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"" + std::string(caption) +
         "\"></CENTER></FORM></TD> \n";
}

std::string step_form(std::string_view function, long long record, std::string_view caption) {
  return expected_own_form_open(front_identity()) + expected_hidden("FUNCTION", function) +
         hidden_number("RECORD", record) + button_cell_end(caption);
}

std::string navigation_bar(std::string_view step, std::string_view back_function, long long back,
                           long long go_to, long long next, long long end) {
  std::string bar = "<TR><TD BGCOLOR=#00007F> \n";
  bar += step_form(step, 1, "Start") + DARK_CELL;
  bar += step_form(back_function, back, "Back") + DARK_CELL;
  bar += expected_own_form_open(front_identity()) + expected_hidden("FUNCTION", step);
  bar += "<CENTER><INPUT TYPE=\"TEXT\" NAME=\"RECORD\" VALUE=\"" + std::to_string(go_to) +
         "\" SIZE=7 MAXLENGTH=7> \n";
  bar += "<INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"></CENTER></FORM></TD> \n" + DARK_CELL;
  bar += step_form(step, next, "Next") + DARK_CELL;
  bar += step_form(step, end, "End");
  bar += "</TR></TABLE>\n";
  return bar;
}

// Values as they appear in the page, already escaped.
struct ShownRecord {
  std::string date, time, host, address, user, ident, browser;
};

std::string record_block(const ShownRecord& r, long long current, long long count) {
  std::string block = WIDE_TABLE_SPACED;
  block += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  block += "<CENTER><B>Posted Date</B> " + r.date + " <B>Time</B> " + r.time +
           "</CENTER></TD></FONT>\n";
  block += "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  block += "<CENTER><B>Page #</B> " + std::to_string(current) + " <B> of </B> " +
           std::to_string(count) + "</CENTER></TD></TR></FONT></TABLE> \n";
  block += WIDE_TABLE_SPACED;
  block += LIGHT_ROW + "<B>Remote Host </B> " + r.host + " </TD></TR></FONT>\n";
  block += LIGHT_ROW + "<B>Remote Address </B> " + r.address + " </TD></TR></FONT>\n";
  block += LIGHT_ROW + "<B>Remote User </B> " + r.user + " \n" + "</TD></TR></FONT> \n";
  block += LIGHT_ROW + "<B>Remote Ident </B> " + r.ident + " </TD></TR></FONT> \n";
  block += LIGHT_ROW + "<B>Browser </B> " + r.browser + " </TD></TR></FONT></TABLE> \n";
  return block;
}

std::string titled_page(const ProgramIdentity& program, std::string_view name,
                        std::string_view status_html, const std::string& body) {
  return expected_head(program, name, status_html) + body + expected_command_bar(program) +
         expected_foot();
}

// ---- Fixture --------------------------------------------------------------

class Pages : public testing::Test {
 protected:
  void SetUp() override { use_profile(FRONT_PROFILE); }

  void use_profile(const Profile& profile) {
    reset_request();
    active_profile = &profile;
    setup_schema(VISITOR_SLOT);
    slot().deletion_flag = LIVE_FLAG;
    set_status_message("Ready");
  }

  static DatabaseSlot& slot() { return database_slots[VISITOR_SLOT]; }

  static void set_value(std::size_t field, const char* text) {
    FieldSpec& target = slot().fields[field];
    ASSERT_LE(std::strlen(text), target.width);
    std::strcpy(target.value, text);
  }

  static void fill_record(const char* const (&values)[7]) {
    for (std::size_t i = 0; i < 7; ++i) set_value(i, values[i]);
  }

  static std::string page() { return mask_clock(std::string(output_buffer_contents())); }
};

const char* const PLAIN_RECORD[7] = {"2024/03/09", "14:05:59", "host.example",
                                     "192.0.2.7",  "alice",    "ident-1",
                                     "Mozilla/4.0 (compatible)"};
const ShownRecord PLAIN_SHOWN = {"2024/03/09", "14:05:59", "host.example", "192.0.2.7",
                                 "alice",      "ident-1",  "Mozilla/4.0 (compatible)"};

// ---- Read page ------------------------------------------------------------

TEST_F(Pages, ReadPageShowsRecordAndWrapsItsNeighbours) {
  fill_record(PLAIN_RECORD);
  slot().current_record = 1;
  slot().record_count = 5;
  write_read_page(VISITOR_SLOT);
  const std::string body = record_block(PLAIN_SHOWN, 1, 5) + WIDE_TABLE +
                           navigation_bar("READGOTO", "READGOTO", 0, 1, 2, 5);
  EXPECT_EQ(page(), titled_page(front_identity(), "Read", "Ready", body));
}

TEST_F(Pages, ReadPageOfDeletedRecordHasNoRecordBlock) {
  fill_record(PLAIN_RECORD);
  slot().deletion_flag = DELETED_FLAG;
  slot().current_record = 5;
  slot().record_count = 5;
  set_status_message("Page Record Marked Deleted");
  write_read_page(VISITOR_SLOT);
  const std::string body = WIDE_TABLE + navigation_bar("READGOTO", "READGOTO", 4, 5, 6, 5);
  EXPECT_EQ(page(), titled_page(front_identity(), "Read", "Page Record Marked Deleted", body));
}

TEST_F(Pages, RecordValuesAndStatusAreEscapedLabelsAreNot) {
  const char* const markup[7] = {"<b>", "a&b", "\"q\"", "<i>x</i>", "R&D \"1\"", ">", "<script>"};
  fill_record(markup);
  slot().current_record = 2;
  slot().record_count = 3;
  set_status_message("<em>\"busy\" & more</em>");
  write_read_page(VISITOR_SLOT);
  const ShownRecord shown = {"&lt;b&gt;",     "a&amp;b",
                             "&quot;q&quot;", "&lt;i&gt;x&lt;/i&gt;",
                             "R&amp;D &quot;1&quot;", "&gt;",
                             "&lt;script&gt;"};
  const std::string body =
      record_block(shown, 2, 3) + WIDE_TABLE + navigation_bar("READGOTO", "READGOTO", 1, 2, 3, 3);
  EXPECT_EQ(page(), titled_page(front_identity(), "Read",
                                "&lt;em&gt;&quot;busy&quot; &amp; more&lt;/em&gt;", body));
}

// ---- Entry form -----------------------------------------------------------

struct EntryCase {
  const char* name;
  bool viewer;
  bool modify;
  std::uint32_t record;
  const char* values[5];  // HOST .. BROWSER
  const char* shown[5];
};
const EntryCase ENTRY_CASES[] = {
    {"FrontNewIsEmpty", false, false, 0, {"", "", "", "", ""}, {"", "", "", "", ""}},
    {"FrontModifyCarriesRecord",
     false,
     true,
     7,
     {"h.example", "192.0.2.1", "say \"hi\"", "<id>", "A&B"},
     {"h.example", "192.0.2.1", "say &quot;hi&quot;", "&lt;id&gt;", "A&amp;B"}},
    {"ViewerHostBoxIsWider", true, true, 3, {"x", "", "No Entry", "", "y"},
     {"x", "", "No Entry", "", "y"}},
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryForm : public Pages, public testing::WithParamInterface<EntryCase> {};

TEST_P(EntryForm, MatchesTemplate) {
  const EntryCase& c = GetParam();
  use_profile(c.viewer ? VIEWER_PROFILE : FRONT_PROFILE);
  const ProgramIdentity& program = c.viewer ? viewer_identity() : front_identity();
  for (std::size_t i = 0; i < 5; ++i) set_value(HOST_FIELD + i, c.values[i]);
  slot().current_record = c.record;
  write_entry_form(VISITOR_SLOT, c.modify);

  std::string body = WIDE_TABLE + LIGHT_ROW + expected_own_form_open(program);
  if (c.modify) {
    body += expected_hidden("FUNCTION", "MODIFY") + hidden_number("RECORD", c.record);
  } else {
    body += expected_hidden("FUNCTION", "NEW");
  }
  for (std::size_t i = 0; i < 5; ++i) {
    const ExpectedField& field = FIELDS[2 + i];
    body += std::string(field.label) + " <INPUT TYPE=\"TEXT\" NAME=\"" + field.name +
            "\" VALUE=\"" + c.shown[i] + "\" SIZE=\"" +
            std::to_string(c.viewer ? field.viewer_box : field.front_box) + "\" MAXLENGTH=\"" +
            std::to_string(field.width) + "\"> \n";
    body += "</TD></TR></FONT> \n" + LIGHT_ROW;
  }
  body += "<CENTER><INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"> </CENTER> \n";
  body += "</TD></TR></FONT></FORM></TABLE> \n";
  EXPECT_EQ(page(), titled_page(program, c.modify ? "Update" : "New", "Ready", body));
}

INSTANTIATE_TEST_SUITE_P(All, EntryForm, testing::ValuesIn(ENTRY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Locate pages ---------------------------------------------------------

std::string locate_form(std::size_t field) {
  const ExpectedField& f = FIELDS[field];
  std::string form = expected_own_form_open(front_identity());
  form += expected_hidden("FUNCTION", "LOCATENEXT") + hidden_number("LOCATEVALUE", 0) +
          hidden_number("RECORD", 1) + hidden_number("DIRECTION", 0);
  form += expected_hidden("FIELDNAME", f.name) + hidden_number("FIELDNUM", field);
  form += "<INPUT TYPE=\"SUBMIT\" VALUE=\"" + std::string(f.label) + "\"> \n";
  form += "<INPUT TYPE=\"TEXT\" NAME=\"" + std::string(f.name) + "\" SIZE=\"" +
          std::to_string(f.front_box) + "\" MAXLENGTH=\"" + std::to_string(f.width) + "\"> \n";
  return form;
}

TEST_F(Pages, LocatePageHasOneFormPerField) {
  set_status_message("zeta - Not Found ");
  write_locate_page(VISITOR_SLOT);
  const std::string row_end = "</FORM></TD></TR></FONT> \n";
  const std::string table_end = "</FORM></TD></TR></FONT></TABLE> \n";
  std::string body = WIDE_TABLE;
  body += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF> \n";
  body += "<CENTER> Enter Search Value & Select Field Button </CENTER></TD></FONT> \n";
  body += "</TD></TR></FONT></TABLE> \n";
  body += WIDE_TABLE + LIGHT_ROW + "<CENTER> \n" + locate_form(0) + "</CENTER></FORM></TD> \n";
  body += LIGHT_CELL + "<CENTER> \n" + locate_form(1) +
          "</CENTER></FORM></TD></TR></FONT></TABLE> \n";
  body += WIDE_TABLE + LIGHT_ROW + locate_form(2) + row_end + LIGHT_ROW + locate_form(3) +
          row_end + LIGHT_ROW + locate_form(4) + table_end;
  body += WIDE_TABLE + LIGHT_ROW + locate_form(5) + row_end + LIGHT_ROW + locate_form(6) +
          table_end;
  EXPECT_EQ(page(), titled_page(front_identity(), "Locate", "zeta - Not Found ", body));
}

TEST_F(Pages, LocateResultRepeatsTheSearchAroundTheFoundRecord) {
  fill_record(PLAIN_RECORD);
  slot().current_record = 12;
  slot().record_count = 30;
  locate_state.field_number = USER_FIELD;
  locate_state.match_mode = 0;
  std::strcpy(locate_state.search_text, "al\"<ice");
  write_locate_result_page(VISITOR_SLOT);

  auto search_form = [](long long record, long long direction, std::string_view caption) {
    return expected_own_form_open(front_identity()) + expected_hidden("FUNCTION", "LOCATENEXT") +
           expected_hidden("FIELDNAME", "USER") + hidden_number("FIELDNUM", 4) +
           expected_hidden("USER", "al&quot;&lt;ice") + hidden_number("LOCATEVALUE", 0) +
           hidden_number("RECORD", record) + hidden_number("DIRECTION", direction) +
           button_cell_end(caption);
  };
  std::string body = record_block(PLAIN_SHOWN, 12, 30) + WIDE_TABLE;
  body += "<TR><TD BGCOLOR=#00007F> \n";
  body += search_form(11, 1, "Back") + DARK_CELL;
  body += expected_own_form_open(front_identity()) + expected_hidden("MENU", "MENU") +
          button_cell_end("Main Menu") + DARK_CELL;
  body += search_form(13, 0, "Next");
  body += "</TR></TABLE>\n";
  EXPECT_EQ(page(), titled_page(front_identity(), "Locate", "Ready", body));
}

// ---- Delete and update selection pages ------------------------------------

TEST_F(Pages, DeletePagePostsPage) {
  set_status_message("Page Record Marked Deleted");
  write_delete_page();
  std::string body = WIDE_TABLE + LIGHT_ROW + expected_own_form_open(front_identity()) +
                     expected_hidden("FUNCTION", "DELETE");
  body += "<BR><CENTER>Page: <INPUT TYPE=\"TEXT\" NAME=\"PAGE\" SIZE=7 MAXLENGTH=7> \n";
  body += "<INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"></CENTER></FORM></TD></TR></FONT> \n";
  body += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  body += "<CENTER> Enter Delete/Undelete Page Record Number</CENTER></TD></TR></FONT></TABLE>\n";
  EXPECT_EQ(page(), titled_page(front_identity(), "Delete", "Page Record Marked Deleted", body));
}

TEST_F(Pages, UpdatePagePostsRecord) {
  write_update_page();
  std::string body = WIDE_TABLE + LIGHT_ROW + expected_own_form_open(front_identity()) +
                     expected_hidden("FUNCTION", "UPDATE");
  body += "<BR><CENTER>Page: <INPUT TYPE=\"TEXT\" NAME=\"RECORD\" SIZE=7 MAXLENGTH=7> \n";
  body += " <INPUT TYPE=\"SUBMIT\" VALUE=\"Send\"><INPUT TYPE=\"reset\" "
          "VALUE=\"Reset\"></CENTER></FORM></TD></TR></FONT> \n";
  body += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n";
  body += "<CENTER>Enter Update Page Record Number</CENTER></TD></TR></FONT></TABLE>\n";
  EXPECT_EQ(page(), titled_page(front_identity(), "Update", "Ready", body));
}

// ---- Help and error pages -------------------------------------------------

TEST_F(Pages, HelpPageOfEachProfileResetsTheStatus) {
  for (const bool viewer : {false, true}) {
    use_profile(viewer ? VIEWER_PROFILE : FRONT_PROFILE);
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
  EXPECT_EQ(page(), expected_error_page(front_identity(),
                                        "No &lt;Records&gt; &amp; &quot;none&quot;"));
  EXPECT_STREQ(status_message, "No <Records> & \"none\"");
}

// ---- List page: reads its window from a visitor file ----------------------

struct StoredRecord {
  bool deleted;
  std::string date, time, user;
};

// A visitor file written byte by byte, independent of the storage code.
std::string visitor_file(const std::vector<StoredRecord>& records) {
  std::string file(32, '\0');
  file[0] = 3;
  file[1] = 124;
  file[2] = 3;
  file[3] = 9;
  const std::uint32_t count = static_cast<std::uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  file[8] = static_cast<char>(257 & 0xFF);
  file[9] = static_cast<char>(257 >> 8);
  file[10] = static_cast<char>(219);
  file[11] = 0;
  for (const ExpectedField& field : FIELDS) {
    std::string descriptor(32, '\0');
    descriptor.replace(0, std::strlen(field.name), field.name);
    descriptor[11] = 'C';
    descriptor[16] = static_cast<char>(field.width);
    file += descriptor;
  }
  file += '\x0D';
  auto padded = [](const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), ' ');
  };
  for (const StoredRecord& record : records) {
    file += record.deleted ? '*' : ' ';
    file += padded(record.date, 10) + padded(record.time, 8) + padded("host", 40) +
            padded("addr", 40) + padded(record.user, 40) + padded("", 40) + padded("", 40);
  }
  file += "\x0D\x1A";
  return file;
}

std::string list_heads() {
  std::string heads = WIDE_TABLE_SPACED;
  heads += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  heads += "<CENTER><B>Page</B></CENTER> </TD></FONT> \n";
  heads += "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  heads += "<CENTER><B>Date </B></CENTER> </TD></FONT> \n";
  heads += "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  heads += "<CENTER><B>Time </B></CENTER> </TD></FONT> \n";
  heads += "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
  heads += "<CENTER><B>Remote User </B></CENTER> </TD></TR></FONT> \n";
  return heads;
}

// cells: the three shown values, or empty for a deleted record.
std::string list_row(long long record, const std::vector<std::string>& cells) {
  std::string row = "<TR><TD BGCOLOR=#A6CAF0> \n" + expected_own_form_open(front_identity()) +
                    expected_hidden("FUNCTION", "READGOTO");
  row += "<INPUT TYPE=\"SUBMIT\" NAME=\"RECORD\" VALUE=\" " + std::to_string(record) +
         " \"></FORM></TD> \n";
  row += LIGHT_CELL;
  if (cells.empty()) {
    row += "No Entry </TD></FONT> \n" + LIGHT_CELL + "No Entry </TD></FONT> \n" + LIGHT_CELL +
           "No Entry </TD></FONT> \n";
  } else {
    row += cells[0] + " </TD></FONT> \n" + LIGHT_CELL + cells[1] + " </TD></FONT> \n" +
           LIGHT_CELL + cells[2] + " </TD></TR></FONT> \n";
  }
  return row;
}

std::string list_page(const std::string& rows, long long back, long long next, long long count) {
  return titled_page(front_identity(), "List", "Ready",
                     list_heads() + rows + "</TABLE> \n" + WIDE_TABLE_SPACED +
                         navigation_bar("LISTNEXT", "LISTBACK", back, next, next, count));
}

// Fails every read that touches the bytes of one record.
std::uint64_t failing_record_start = 0;
int read_failing_record(FileHandle handle, std::uint64_t offset, void* bytes, std::size_t size,
                        std::size_t* got) {
  const std::uint64_t record_end = failing_record_start + 219;
  if (offset < record_end && offset + size > failing_record_start) return FILE_FAILED;
  return NATIVE_PLATFORM.read_at(handle, offset, bytes, size, got);
}

class ListPage : public Pages {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("quillant-pages-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    use_profile(FRONT_PROFILE);
  }

  void TearDown() override {
    close_if_open();
    platform = &NATIVE_PLATFORM;
    std::filesystem::remove_all(folder_);
  }

  // The slot points at a visitor file in the test's folder, opened for the page.
  void open_visitor_file(const std::vector<StoredRecord>& records) {
    const std::string directory = folder_.string() + "/";
    ASSERT_LT(directory.size(), DIRECTORY_SIZE);
    const Profile* profile = active_profile;
    reset_request();
    active_profile = profile;
    for (DatabaseSlot& each : database_slots) {
      std::strcpy(each.directory, directory.c_str());
      std::strcpy(each.base_name, "quillant");
    }
    set_log_location("", directory.c_str(), "quillant");
    setup_schema(VISITOR_SLOT);
    std::ofstream(folder_ / "QUILLANT.DBF", std::ios::binary) << visitor_file(records);
    ASSERT_EQ(open_database(VISITOR_SLOT), FILE_OK) << last_error_text;
  }

  static void close_if_open() {
    const FileHandle handle = database_slots[VISITOR_SLOT].handle;
    if (handle != NO_FILE && handle != INVALID_FILE) close_file(VISITOR_SLOT);
  }

  static std::vector<StoredRecord> live_records(std::size_t count) {
    std::vector<StoredRecord> records;
    for (std::size_t i = 1; i <= count; ++i) {
      records.push_back({false, "2024/01/" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                         "10:00:00", "user" + std::to_string(i)});
    }
    return records;
  }

  std::filesystem::path folder_;
};

TEST_F(ListPage, DeletedRecordShowsNoEntryAndLeavesItsRowOpen) {
  open_visitor_file({{false, "2024/01/01", "08:00:00", "alice"},
                     {true, "2024/01/02", "09:00:00", "bob"},
                     {false, "2024/01/03", "10:00:00", "<c&\"d\">"}});
  list_window = {1, 3};
  write_list_page(VISITOR_SLOT);
  const std::string rows = list_row(1, {"2024/01/01", "08:00:00", "alice"}) + list_row(2, {}) +
                           list_row(3, {"2024/01/03", "10:00:00", "&lt;c&amp;&quot;d&quot;&gt;"});
  EXPECT_EQ(page(), list_page(rows, 1, 4, 3));
  EXPECT_EQ(list_window.first, 4u);
  EXPECT_STREQ(status_message, "Ready");
}

TEST_F(ListPage, BackNumberIsTakenFromTheWindowStart) {
  struct Case {
    std::uint32_t first, last, back;
  };
  for (const Case c : {Case{10, 12, 1}, Case{11, 12, 2}}) {
    open_visitor_file(live_records(12));
    list_window = {c.first, c.last};
    write_list_page(VISITOR_SLOT);
    std::string rows;
    for (std::uint32_t n = c.first; n <= c.last; ++n) {
      rows += list_row(n, {"2024/01/" + std::to_string(n), "10:00:00", "user" + std::to_string(n)});
    }
    EXPECT_EQ(page(), list_page(rows, c.back, c.last + 1, 12)) << "window from " << c.first;
    close_if_open();
  }
}

TEST_F(ListPage, EmptyWindowWritesHeadsAndBarOnly) {
  open_visitor_file(live_records(3));
  list_window = {3, 2};
  write_list_page(VISITOR_SLOT);
  EXPECT_EQ(page(), list_page("", 1, 3, 3));
}

TEST_F(ListPage, FailedReadEndsTheRowsAndKeepsItsMessage) {
  open_visitor_file(live_records(3));
  static PlatformOps failing_platform = NATIVE_PLATFORM;
  failing_platform.read_at = read_failing_record;
  failing_record_start = 257 + 219;  // record 2
  platform = &failing_platform;
  list_window = {1, 3};
  write_list_page(VISITOR_SLOT);
  platform = &NATIVE_PLATFORM;
  EXPECT_EQ(page(), list_page(list_row(1, {"2024/01/01", "10:00:00", "user1"}), 1, 2, 3));
  EXPECT_EQ(list_window.first, 2u);
  EXPECT_STREQ(status_message, "File Record Read Error");
}

}  // namespace
