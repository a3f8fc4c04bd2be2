// The browser database's names are UTF-8 wherever they are written: the report's
// page and JSON, and export --classified's CSV and JSON Lines. A name made with a
// piece of the stored browser text (a rule's $1) holds that piece, the file's
// Latin-1, converted; the file's own texts beside them stay Latin-1 byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/report/agent_database.h"
#include "engine/report/json_string.h"
#include "engine/report/report.h"
#include "programs/quillant-admin/export_rows.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// A database of uap-core's shape: a name outside ASCII, names of a group, the group alone.
constexpr const char* NAMES_DATABASE =
    "user_agent_parsers:\n"
    "  - regex: '(SznProhlizec)/(\\d+)'\n"
    "    family_replacement: 'Seznam prohl\xC3\xAD\xC5\xBE" "e\xC4\x8D'\n"
    "  - regex: 'Named/([^/]+)/(\\d+)'\n"
    "    family_replacement: 'Named $1'\n"
    "  - regex: 'Piece/([^/]+)/(\\d+)'\n"
    "  - regex: '(Plain)/(\\d+)'\n"
    "os_parsers:\n"
    "  - regex: 'Windows'\n"
    "    os_replacement: 'Windows'\n"
    "device_parsers:\n"
    "  - regex: 'Machine'\n"
    "    device_replacement: 'Spider'\n";

struct NameCase {
  const char* agent;  // the stored AGENT, Latin-1
  const char* name;   // the browser family, as the JSON string writes it
  const char* html;   // as the page's table cell holds it
  const char* csv;    // as the CSV cell holds it
  const char* version;
};
constexpr NameCase NAME_CASES[] = {
    {"Plain/1 (Windows)", "Plain", "Plain", "Plain", "1"},
    {"SznProhlizec/7 (Windows)", "Seznam prohl\xC3\xAD\xC5\xBE" "e\xC4\x8D",
     "Seznam prohl\xC3\xAD\xC5\xBE" "e\xC4\x8D", "Seznam prohl\xC3\xAD\xC5\xBE" "e\xC4\x8D", "7"},
    {"Named/Caf\xE9/3 (Windows)", "Named Caf\xC3\xA9", "Named Caf\xC3\xA9", "Named Caf\xC3\xA9",
     "3"},
    {"Piece/a\x01" "b/4 (Windows)", "a\\u0001b", "a b", "a\x01" "b", "4"},
};
// A robot named by the database: its name takes the same path.
constexpr const char* ROBOT_AGENT = "SznProhlizec/8 Machine";
constexpr const char* PAGE = "/caf\xE9";  // the file's own text: Latin-1

StoredRecord wide_visit(const std::string& agent, const std::string& page = "") {
  return {' ', {"2027/01/03", "10:00:00", "", "192.0.2.1", "", "", agent.substr(0, 40), page, "",
                agent}};
}

class ClassifiedNames : public testing::Test {
 protected:
  void SetUp() override {
    if (!agent_database_built()) GTEST_SKIP() << "this build has no browser database";
    folder_ = make_scratch_folder();
    database_ = folder_ + "/regexes.yaml";
    put_file_bytes(database_, NAMES_DATABASE);
    std::vector<StoredRecord> records;
    for (const NameCase& each : NAME_CASES) records.push_back(wide_visit(each.agent, PAGE));
    records.push_back(wide_visit(ROBOT_AGENT));
    VisitorFileShape shape;
    shape.widths.assign(std::begin(WIDE_VISITOR_WIDTHS), std::end(WIDE_VISITOR_WIDTHS));
    file_ = folder_ + "/quillant.DBF";
    put_file_bytes(file_, build_visitor_file(records, shape));
  }
  void TearDown() override {
    if (!folder_.empty()) remove_folder(folder_);
  }
  std::string report(ReportFormat format) {
    const char* paths[] = {file_.c_str()};
    ReportOptions options;
    options.format = format;
    options.agents_path = database_.c_str();
    std::string out;
    const ReportSink sink = {[](void* context, const char* bytes, std::size_t size) {
                               static_cast<std::string*>(context)->append(bytes, size);
                               return true;
                             },
                             &out};
    char error[REPORT_ERROR_SIZE] = "";
    EXPECT_EQ(write_visit_report(paths, 1, options, sink, error, sizeof error), REPORT_OK) << error;
    return out;
  }
  // One record's row with the classified columns, as export writes it.
  std::string exported(std::size_t record, bool csv) {
    const std::string file = file_bytes(file_);
    const auto* image = reinterpret_cast<const unsigned char*>(file.data()) +
                        WIDE_VISITOR_DATA_START + record * WIDE_VISITOR_RECORD_LENGTH;
    char row[MAX_ROW_SIZE];
    RecordNumberText number;
    char* end = csv ? write_csv_row(row, &number, 1, image, true, true)
                    : write_json_line(row, &number, 1, image, true);
    const std::string agent = record < std::size(NAME_CASES) ? NAME_CASES[record].agent : ROBOT_AGENT;
    const BrowserColumns classes = browser_columns(agent, true);
    const std::string_view columns[CLASSIFIED_COLUMNS] = {classes.browser, classes.version,
                                                           classes.system, classes.robot};
    end = add_classified_columns(end, csv, true, columns);
    return {row, end};
  }
  std::string folder_, database_, file_;
};

TEST_F(ClassifiedNames, ReportWritesNamesAsUtf8AndTheFilesTextsAsLatin1) {
  const std::string json = report(ReportFormat::JSON);
  const std::string page = report(ReportFormat::HTML);
  for (const NameCase& each : NAME_CASES) {
    EXPECT_NE(json.find(std::string("{\"text\":\"") + each.name + "\",\"visits\":1,"),
              std::string::npos)
        << each.agent << "\n" << json;
    EXPECT_NE(page.find(std::string("<td>") + each.html + "</td>"), std::string::npos)
        << each.agent;
  }
  // The robots' list holds names too; the pages' list the file's Latin-1 (é from 0xE9).
  EXPECT_NE(json.find(std::string("\"top_robots\":{\"rows\":[{\"text\":\"") + NAME_CASES[1].name +
                      "\",\"visits\":1,"),
            std::string::npos)
      << json;
  EXPECT_NE(page.find(std::string("<td>") + NAME_CASES[1].html + "</td>",
                      page.find("id=\"table-top-robots\"")),
            std::string::npos);
  EXPECT_NE(json.find("\"top_pages\":{\"rows\":[{\"text\":\"/caf\xC3\xA9\",\"visits\":4,"),
            std::string::npos)
      << json;
  EXPECT_NE(page.find("<td>/caf&#233;</td>"), std::string::npos);
  // Nothing of a name is written twice over: no Latin-1 reading of UTF-8 anywhere.
  for (const std::string& out : {json, page}) {
    EXPECT_EQ(out.find("\xC3\x83"), std::string::npos);
    EXPECT_EQ(out.find("&#195;"), std::string::npos);
  }
}

TEST_F(ClassifiedNames, ExportWritesNamesAsUtf8AndTheFilesTextsAsLatin1) {
  ASSERT_TRUE(open_browser_columns(database_.c_str())) << browser_columns_note();
  for (std::size_t i = 0; i < std::size(NAME_CASES); ++i) {
    const NameCase& each = NAME_CASES[i];
    const std::string version = each.version;
    const std::string csv = exported(i, true);
    EXPECT_NE(csv.find(std::string(",") + each.csv + "," + version + ",Windows,\r\n"),
              std::string::npos)
        << each.agent << "\n" << csv;
    EXPECT_NE(csv.find(",/caf\xC3\xA9,"), std::string::npos) << csv;
    const std::string jsonl = exported(i, false);
    EXPECT_NE(jsonl.find(std::string("\"browser\":\"") + each.name + "\",\"version\":\"" +
                         version + "\",\"system\":\"Windows\",\"robot\":null}\n"),
              std::string::npos)
        << each.agent << "\n" << jsonl;
    EXPECT_NE(jsonl.find("\"PAGE\":\"/caf\xC3\xA9\""), std::string::npos) << jsonl;
  }
  const std::string robot = exported(std::size(NAME_CASES), false);
  EXPECT_NE(robot.find(std::string("\"robot\":\"") + NAME_CASES[1].name + "\"}\n"),
            std::string::npos)
      << robot;
  close_browser_columns();
}

// A name's writers pass well-formed UTF-8 through and read any other byte as the
// Latin-1 character it would be, so their output is valid UTF-8 whatever they get.
TEST(NameWriters, PassWellFormedUtf8AndReadTheRestAsLatin1) {
  struct Case {
    const char* what;
    std::string name, json, csv;
  };
  const Case cases[] = {
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"cut short", "a\xC3", "a\\u00c3", "a\xC3\x83"},
      {"overlong", "\xC0\xAF", "\\u00c0\\u00af", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\u00ed\\u00a0\\u0080", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80x", "\\u00f4\\u0090\\u0080\\u0080x",
       "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80x"},
      {"quote and control", "\"\x7F\xC2\x85", "\\\"\\u007f\xC2\x85", "\"\"\x7F\xC2\x85"},
  };
  for (const Case& each : cases) {
    char written[64];
    EXPECT_EQ(std::string(written, write_json_characters(written, each.name, TextEncoding::UTF8)),
              each.json)
        << each.what;
    char row[64] = "\r\n";
    const std::string_view columns[CLASSIFIED_COLUMNS] = {each.name, "", "", ""};
    const std::string csv(row, add_classified_columns(row + 2, true, false, columns));
    const bool quoted = each.name.find('"') != std::string::npos;
    EXPECT_EQ(csv, "," + std::string(quoted ? "\"" : "") + each.csv + (quoted ? "\"" : "") +
                       ",,,\r\n")
        << each.what;
  }
}

}  // namespace
