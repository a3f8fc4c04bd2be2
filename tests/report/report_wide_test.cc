// The report over wide files: people told from robots on the whole AGENT with
// uap-core's database, seed files beside them on their 40-character rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/report/agent_database.h"
#include "engine/report/report.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

// The names stand in the order of the fields, which must match the three widths added in
// wide_file() and the last three texts of visit().
constexpr const char* WIDE_NAMES[] = {"PAGE", "REFERRER", "AGENT"};

// A file of the wide layout: the seven fields, then PAGE C120, REFERRER C160, AGENT C254.
std::string wide_file(const std::vector<StoredRecord>& records) {
  VisitorFileShape shape;
  // Appended after the widths the shape already has, so the seven original fields keep their
  // places and the wide ones become fields 8 to 10.
  shape.widths.insert(shape.widths.end(), {120, 160, 254});
  std::string file = build_visitor_file(records, shape);
  for (std::size_t i = 0; i < 3; ++i) {
    // A DBF header is 32 bytes followed by one 32-byte descriptor for each field, which begins
    // with the field's name. The eighth descriptor therefore starts at 32 + 32 * 7 = 256, and the
    // next two at 288 and 320. Each name replaces exactly as many bytes as it has, so nothing
    // after it moves.
    file.replace(32 + 32 * (7 + i), std::string(WIDE_NAMES[i]).size(), WIDE_NAMES[i]);
  }
  return file;
}

// A record of the day; its BROWSER the first 40 characters of agent, as the programs store it.
StoredRecord visit(const std::string& address, const std::string& agent,
                   const std::string& page = "", const std::string& referrer = "",
                   const std::string& time = "10:00:00") {
  return {' ', {"2027/01/03", time, "", address, "", "", agent.substr(0, 40), page, referrer,
                agent}};
}

// The first 40 characters end at "x64", before any browser is named, so this visit can be told to
// be Chrome from the whole AGENT alone.
constexpr const char* CHROME_WINDOWS =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
// Cut at 40 characters this ends with "rv:121.0", ahead of the word Firefox.
constexpr const char* FIREFOX_LINUX =
    "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
// This one is expected under the database's own names for it, "Mobile Safari" on "iOS".
constexpr const char* SAFARI_IPHONE =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.2 Mobile/15E148 Safari/604.1";
// Robots whose names come after character 40.
constexpr const char* WIDE_ROBOTS[] = {
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "HeadlessChrome/120.0.6099.71 Safari/537.36",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.0; "
    "+https://openai.com/gptbot)",
    "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/120.0.6099.71 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
    "+http://www.google.com/bot.html)",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Googlebot/2.1; "
    "+http://www.google.com/bot.html) Chrome/120.0.6099.71 Safari/537.36",
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; "
    "+http://www.bing.com/bingbot.htm) Chrome/116.0.1938.76 Safari/537.36",
};

// Calls the report's entry point inside the test process, and skips its tests where the browser
// database is not built in or its file is not installed.
class ReportWide : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and the test body is not run, so folder_ stays empty
    // in a skipped test.
    if (!agent_database_built()) GTEST_SKIP() << "this build has no browser database";
    if (std::FILE* file = std::fopen(DEFAULT_AGENT_DATABASE, "rb")) {
      std::fclose(file);
    } else {
      GTEST_SKIP() << DEFAULT_AGENT_DATABASE << " absent (Debian: uap-core)";
    }
    folder_ = make_scratch_folder();
  }
  void TearDown() override {
    // TearDown also runs after a skip, when no folder was made and there is nothing to remove.
    if (!folder_.empty()) remove_folder(folder_);
  }
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    put_file_bytes(path, bytes);
    return path;
  }
  // Runs one report over the files in the order given and returns all of its output as a string.
  // Several files in one call make one report, not one for each.
  std::string report(const std::vector<std::string>& files, ReportFormat format,
                     std::string_view site_hosts = {}) {
    std::vector<const char*> paths;
    // The pointers lead into the strings of files, which outlives the call; they would dangle if
    // they were taken from temporary copies.
    for (const std::string& file : files) paths.push_back(file.c_str());
    ReportOptions options;
    options.format = format;
    options.site_hosts = site_hosts;
    std::string out;
    // The lambda captures nothing so that it can serve as a plain function pointer; the string it
    // fills reaches it through the context, which is the address of out.
    const ReportSink sink = {[](void* context, const char* bytes, std::size_t size) {
                               static_cast<std::string*>(context)->append(bytes, size);
                               return true;
                             },
                             &out};
    char error[REPORT_ERROR_SIZE];
    // EXPECT and not ASSERT, because an ASSERT returns without a value and can't be used in a
    // function that returns a string. After a failure the caller gets whatever had been written.
    EXPECT_EQ(write_visit_report(paths.data(), paths.size(), options, sink, error, sizeof error),
              REPORT_OK)
        << error;
    return out;
  }
  std::string folder_;
};

// Three people and the five robots, which share one address. The counts of 3 and 5 in the tests
// come from here, so adding to WIDE_ROBOTS changes them.
std::vector<StoredRecord> people_and_wide_robots() {
  std::vector<StoredRecord> records = {visit("192.0.2.1", CHROME_WINDOWS),
                                       visit("192.0.2.2", FIREFOX_LINUX),
                                       visit("192.0.2.3", SAFARI_IPHONE)};
  for (const char* robot : WIDE_ROBOTS) records.push_back(visit("203.0.113.9", robot));
  return records;
}

TEST_F(ReportWide, RobotsNamedPastCharacterFortyAreRobots) {
  const std::string json =
      report({put("quillant.DBF", wide_file(people_and_wide_robots()))}, ReportFormat::JSON);
  EXPECT_NE(json.find("\"people\":3,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"robots\":5,"), std::string::npos) << json;
  // Four names for five robots, as two of them are Googlebot. The text's closing quote is left out
  // of the search, so a name with something after it matches too.
  for (const char* name : {"HeadlessChrome", "GPTBot", "Googlebot", "Bingbot"}) {
    EXPECT_NE(json.find(std::string("{\"text\":\"") + name), std::string::npos) << name;
  }
  // The platforms of people come from the system: the Googlebot phone is no Android.
  EXPECT_NE(json.find("\"top_platforms\""), std::string::npos);
  // Looks at the 200 characters from the key on, so that a mention of Android elsewhere in the
  // JSON does not count. The check before it comes first because substr throws when the key is
  // missing.
  const std::string platforms = json.substr(json.find("\"top_platforms\""), 200);
  EXPECT_EQ(platforms.find("Android"), std::string::npos) << platforms;
  EXPECT_NE(platforms.find("iOS"), std::string::npos) << platforms;
  EXPECT_NE(json.find("\"browser_classes\":{\"note\":\"Browsers, systems and robots come from "
                      "uap-core's database"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"seed_files\":0,\"wide_files\":1}"), std::string::npos);
}

// A seed archive beside a wide live file: one report, the seed's visits on its 40
// characters (the HeadlessChrome there is a person), and the page says so.
TEST_F(ReportWide, ASeedArchiveAndAWideLiveFileGiveOneReport) {
  // The first 40 characters of the HeadlessChrome agent end in "AppleWeb", before the robot's
  // name, so it counts as a person; curl/8.5.0 fits whole and stays a robot. With the live file
  // that makes 3 + 1 = 4 people and 5 + 1 = 6 robots.
  std::vector<StoredRecord> seed = {
      {' ', {"2027/01/02", "09:00:00", "", "198.51.100.4", "", "", std::string(WIDE_ROBOTS[0]).substr(0, 40)}},
      {' ', {"2027/01/02", "09:00:00", "", "198.51.100.5", "", "", "curl/8.5.0"}}};
  const std::string archive = put("quillant-20270102.DBF", build_visitor_file(seed));
  const std::string live = put("quillant.DBF", wide_file(people_and_wide_robots()));
  const std::string json = report({archive, live}, ReportFormat::JSON);
  EXPECT_NE(json.find("\"people\":4,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"robots\":6,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"seed_files\":1,\"wide_files\":1}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"files\":2"), std::string::npos);
  const std::string page = report({archive, live}, ReportFormat::HTML);
  EXPECT_NE(page.find("id=\"forty-character-figures\""), std::string::npos);
  EXPECT_NE(page.find("id=\"browser-classes\""), std::string::npos);
  // Only seed files: the page as it was, without the whole text's notes.
  const std::string seed_page = report({archive}, ReportFormat::HTML);
  EXPECT_EQ(seed_page.find("id=\"browser-classes\""), std::string::npos);
  EXPECT_EQ(report({archive}, ReportFormat::JSON).find("browser_classes"), std::string::npos);
}

// Pages, referring sites by host (the site's own apart, "direct" for none), browsers
// with major versions and systems: of people only, as are the addresses.
TEST_F(ReportWide, PagesReferrersBrowsersAndSystemsOfPeople) {
  // Each record tries one rule. The two news links differ in the case of the host and must be
  // counted as one; the example.org link carries a port and is the site's own; the last has a user
  // name before its host and no page; the third has no referrer and counts as direct.
  std::vector<StoredRecord> records = {
      visit("192.0.2.1", CHROME_WINDOWS, "/about.html", "https://News.Example.com/item/7"),
      visit("192.0.2.1", CHROME_WINDOWS, "/about.html", "https://news.example.com/other"),
      visit("192.0.2.2", FIREFOX_LINUX, "/about.html", ""),
      visit("192.0.2.3", SAFARI_IPHONE, "/index.html", "https://www.example.org:443/about.html"),
      visit("192.0.2.4", FIREFOX_LINUX, "", "http://user@search.example.net/?q=x"),
  };
  for (const char* robot : WIDE_ROBOTS) records.push_back(visit("203.0.113.9", robot, "/robots-page"));
  const std::string json = report({put("quillant.DBF", wide_file(records))}, ReportFormat::JSON,
                                  "WWW.example.org, example.org");
  // Cuts one list out of the JSON, from its key to its closing brace. The rows contain braces of
  // their own, so it first goes to the bracket that ends the rows and takes the next brace after
  // it. For a missing key it returns an empty string, so the checks that follow fail without
  // throwing.
  const auto list = [&](const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":{\"rows\":");
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? std::string() : json.substr(at, json.find('}', json.find(']', at)) - at + 1);
  };
  // Comparing the whole list also proves that it has no further rows. The page counts are 3 and 1,
  // and the visit without a page appears as not_given, not as a row.
  EXPECT_EQ(list("top_pages"),
            "\"top_pages\":{\"rows\":[{\"text\":\"/about.html\",\"visits\":3,\"bound\":0},"
            "{\"text\":\"/index.html\",\"visits\":1,\"bound\":0}],\"not_ranked\":0,\"not_given\":1}");
  EXPECT_EQ(list("top_referrers"),
            "\"top_referrers\":{\"rows\":[{\"text\":\"news.example.com\",\"visits\":2,\"bound\":0},"
            "{\"text\":\"direct\",\"visits\":1,\"bound\":0},"
            "{\"text\":\"search.example.net\",\"visits\":1,\"bound\":0}],\"not_ranked\":0,\"not_given\":0}");
  EXPECT_NE(json.find("\"own_site_referrals\":1"), std::string::npos);
  const std::string browsers = list("top_browsers");
  EXPECT_NE(browsers.find("{\"text\":\"Firefox\",\"visits\":2,"), std::string::npos) << browsers;
  // Both Chrome visits come from one address: the lists count visits, not visitors.
  EXPECT_NE(browsers.find("{\"text\":\"Chrome\",\"visits\":2,"), std::string::npos) << browsers;
  EXPECT_NE(browsers.find("{\"text\":\"Mobile Safari\",\"visits\":1,"), std::string::npos) << browsers;
  const std::string versions = list("top_browser_versions");
  EXPECT_NE(versions.find("\"Chrome 120\""), std::string::npos) << versions;
  EXPECT_NE(versions.find("\"Firefox 121\""), std::string::npos) << versions;
  const std::string systems = list("top_systems");
  for (const char* system : {"\"Windows\"", "\"Linux\"", "\"iOS\""}) {
    EXPECT_NE(systems.find(system), std::string::npos) << systems;
  }
  // The robot's address and page are in no list.
  EXPECT_EQ(list("top_addresses").find("203.0.113.9"), std::string::npos);
  EXPECT_EQ(json.find("/robots-page"), std::string::npos);
  // Reads the same file again, now as HTML and without the site's hosts, so the presence of the
  // lists is checked here and not their figures.
  const std::string page = report({folder_ + "/quillant.DBF"}, ReportFormat::HTML);
  for (const char* id : {"top-pages", "top-referrers", "top-browsers", "top-browser-versions", "top-systems"}) {
    EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  }
}

#ifdef ADMIN_PROGRAM
// export --classified: each record's browser, version, system and robot, as the report
// tells them; a seed file's from its 40 characters.
TEST_F(ReportWide, ExportClassifiedAddsTheReportsColumns) {
  const std::string wide = put("quillant.DBF", wide_file(people_and_wide_robots()));
  // Runs the admin program through the shell and returns the file it wrote. The output name
  // depends on the format alone, so the second CSV export meets the file of the first, which is
  // why --force is passed.
  const auto exported = [&](const std::string& file, const std::string& format) {
    const std::string out = folder_ + "/out." + format;
    const std::string command = std::string(ADMIN_PROGRAM) + " export --classified --format " +
                                format + " -o " + out + " --force " + file;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // Binary mode keeps the CR LF line ends of the CSV, which the checks below include.
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string csv = exported(wide, "csv");
  EXPECT_NE(csv.find(",AGENT,browser,version,system,robot\r\n"), std::string::npos) << csv;
  // The quote closes the AGENT field, which is quoted because it contains a comma. For a person
  // the robot column is empty, so the line ends in a bare comma.
  EXPECT_NE(csv.find(std::string(CHROME_WINDOWS) + "\",Chrome,120,Windows,\r\n"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find("GPTBot/1.0; +https://openai.com/gptbot)\",GPTBot,1,Other,GPTBot\r\n"),
            std::string::npos)
      << csv;
  const std::string jsonl = exported(wide, "jsonl");
  // Where the CSV leaves the robot empty for a person, JSON Lines writes null.
  EXPECT_NE(jsonl.find("\"browser\":\"Firefox\",\"version\":\"121\",\"system\":\"Linux\","
                       "\"robot\":null}\n"),
            std::string::npos)
      << jsonl;
  EXPECT_NE(jsonl.find("\"robot\":\"HeadlessChrome\"}\n"), std::string::npos) << jsonl;
  const std::string seed = put(
      "seed.DBF", build_visitor_file({{' ', {"2027/01/02", "09:00:00", "", "198.51.100.5", "", "",
                                             "curl/8.5.0"}}}));
  const std::string seed_csv = exported(seed, "csv");
  EXPECT_NE(seed_csv.find(",BROWSER,browser,version,system,robot\r\n"), std::string::npos);
  // For this robot in a seed file, browser, version and system are empty and just the robot column
  // is filled; the text has no comma and so stands without quotes.
  EXPECT_NE(seed_csv.find(",curl/8.5.0,,,,curl\r\n"), std::string::npos) << seed_csv;
}
#endif

}  // namespace
