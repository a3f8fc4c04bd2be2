// quillant-report as a FastCGI responder: one process answers a run of
// requests while the folder changes between them (no visitor file, a new one,
// appends, archives, damage, a crowd that fills every table, then a few visits
// again), each answer byte for byte what its own CGI process gives on the same
// folder. The report only reads, so both runs share one folder. With
// QUILLANT_REPORT_FOLDERS, as a request's parameter or the responder's own
// setting, it reads several hosts' folders as one, each request afresh.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/fastcgi/fastcgi_client.h"
#include "tests/support/program_runner.h"
#include "tests/support/storage_fixture.h"
#include "tests/support/visitor_file.h"

namespace {

constexpr const char* LIVE = "quillant.DBF";
constexpr const char* ARCHIVE = "quillant-20240301-000000.DBF";
constexpr const char* FAILURE_STATUS = "Status: 500 Internal Server Error\n";
constexpr const char* BAD_REQUEST_STATUS = "Status: 400 Bad Request\n";

StoredRecord visit(const std::string& date, const std::string& time, const std::string& address,
                   const std::string& user = "", const std::string& browser = "curl/8.5.0") {
  return {' ', {date, time, "host-" + address, address, user, "", browser}};
}

std::vector<StoredRecord> early_march(int visits) {
  std::vector<StoredRecord> records;
  for (int i = 0; i < visits; ++i) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "2024/03/%02d", 3 + i % 5);
    std::snprintf(time, sizeof time, "%02d:00:00", 10 + i % 10);
    records.push_back(visit(date, time, "10.0.0." + std::to_string(i % 3)));
  }
  return records;
}

// More visitors in one day than the visitor set holds, more addresses and
// hosts than the top tables keep, more users and browsers than their memos:
// every bounded table of the report overflows, and the page says so.
std::vector<StoredRecord> crowd() {
  std::vector<StoredRecord> records;
  for (int i = 0; i < 100000; ++i) {
    records.push_back(visit("2024/03/09", "12:00:00", "172.16." + std::to_string(i / 250) + "." +
                                                          std::to_string(i % 250),
                            "user" + std::to_string(i % 600),
                            "Mozilla/5.0 (X11; Linux) b" + std::to_string(i % 300)));
  }
  return records;
}

class ReportFolder {
 public:
  ReportFolder() : path_(make_scratch_folder()), program_(path_ + "/quillant-report.exe") {
    put_file_bytes(program_, file_bytes(REPORT_PROGRAM));
    chmod(program_.c_str(), 0755);
  }
  ~ReportFolder() { remove_folder(path_); }
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;

  void put(const char* name, const std::vector<StoredRecord>& records,
           const VisitorFileShape& shape = {}) const {
    put_bytes(name, build_visitor_file(records, shape));
  }
  void put_bytes(const char* name, const std::string& bytes) const {
    put_file_bytes(path_ + "/" + name, bytes);
  }
  void remove(const char* name) const { std::remove((path_ + "/" + name).c_str()); }
  ProgramResult run_cgi(const Environment& environment) const {
    return run_program(program_, path_, environment);
  }
  Responder start() const { return start_responder(path_, program_, "quillant-report"); }
  const std::string& path() const { return path_; }
  const std::string& program() const { return program_; }

 private:
  std::string path_, program_;
};

Environment report_request(const char* query) {
  Environment environment = {{"REQUEST_METHOD", "GET"}, {"REMOTE_ADDR", "127.0.0.1"}};
  if (query != nullptr) environment.emplace_back("QUERY_STRING", query);
  return environment;
}

struct ReportStep {
  const char* name;
  std::function<void(const ReportFolder&)> change;
  const char* query;  // nullptr: no QUERY_STRING at all
  const char* status;  // nullptr: 200, else the status line the answer begins with
  const char* shows = "";
};

void no_change(const ReportFolder&) {}

std::vector<ReportStep> report_steps() {
  VisitorFileShape counts_beyond;
  counts_beyond.count = 40;
  return {
      {"NoVisitorFile", no_change, "", nullptr, "Nothing has been recorded yet"},
      {"FirstVisits", [](const ReportFolder& f) { f.put(LIVE, early_march(3)); }, "", nullptr},
      {"DaysThree", no_change, "days=3", nullptr},
      {"DaysAmongOthers", no_change, "x=1&days=30", nullptr},
      {"DaysNotANumber", no_change, "days=two", BAD_REQUEST_STATUS, "days: expected a number"},
      {"DaysBeyondTheCalendar", no_change, "days=99999999999", nullptr},
      {"AsJson", no_change, "format=json&days=2", nullptr, "\"per_day\":[{\"date\":\"2024/03/04\""},
      {"DaysWithARange", no_change, "days=3&from=2024/03/01", BAD_REQUEST_STATUS,
       "days: cannot be given with from or to"},
      {"Range", no_change, "from=2024/03/03&to=2024/03/03", nullptr, "id=\"left-out\">2<"},
      {"RangeBackwards", no_change, "from=2024/03/03&to=2024/03/01", BAD_REQUEST_STATUS},
      {"NoQueryString", no_change, nullptr, nullptr},
      {"Appended", [](const ReportFolder& f) { f.put(LIVE, early_march(12)); }, "", nullptr},
      {"ArchiveAdded",
       [](const ReportFolder& f) {
         f.put(ARCHIVE, {visit("2024/02/27", "09:00:00", "10.0.0.7"),
                         visit("2024/02/29", "23:59:59", "10.0.0.8", "owner")});
       },
       "days=5", nullptr},
      {"LiveDamaged", [=](const ReportFolder& f) { f.put(LIVE, early_march(12), counts_beyond); },
       "", FAILURE_STATUS},
      {"LiveMended", [](const ReportFolder& f) { f.put(LIVE, early_march(12)); }, "days=2",
       nullptr},
      {"ArchiveNotDbase",
       [](const ReportFolder& f) {
         f.put_bytes(ARCHIVE, "GIF89a not a table at all, but long enough to hold a header");
       },
       "", FAILURE_STATUS},
      {"ArchiveRemoved", [](const ReportFolder& f) { f.remove(ARCHIVE); }, "", nullptr},
      {"Crowd", [](const ReportFolder& f) { f.put(LIVE, crowd()); }, "", nullptr,
       "no longer fitted in memory"},
      {"CrowdGone", [](const ReportFolder& f) { f.put(LIVE, early_march(2)); }, "", nullptr},
      {"Rotated",
       [](const ReportFolder& f) {
         f.remove(LIVE);
         f.put(ARCHIVE, early_march(4));
       },
       "days=1", nullptr},
      {"NothingLeft", [](const ReportFolder& f) { f.remove(ARCHIVE); }, "", nullptr,
       "Nothing has been recorded yet"},
      {"VisitsAgain", [](const ReportFolder& f) { f.put(LIVE, early_march(1)); }, "", nullptr},
  };
}

TEST(ReportResponder, EveryRequestAnswersAsItsOwnCgiProcess) {
  ReportFolder folder;
  Responder responder = folder.start();
  ASSERT_GT(responder.pid, 0);
  for (const ReportStep& step : report_steps()) {
    SCOPED_TRACE(step.name);
    step.change(folder);
    const Environment environment = report_request(step.query);
    const ProgramResult cgi = folder.run_cgi(environment);
    ASSERT_EQ(cgi.exit_status, 0);
    // The step shows what it is named for, so equal answers are not equally wrong.
    if (step.status == nullptr) {
      ASSERT_EQ(cgi.output.find("Status:"), std::string::npos) << cgi.output.substr(0, 200);
    } else {
      ASSERT_EQ(cgi.output.rfind(step.status, 0), 0u) << cgi.output.substr(0, 200);
    }
    ASSERT_NE(cgi.output.find(step.shows), std::string::npos) << step.shows;
    const FastCgiAnswer answer = fastcgi_request(responder, environment);
    ASSERT_TRUE(answer.ended) << "no end of request";
    EXPECT_EQ(answer.protocol_status, 0);
    EXPECT_EQ(answer.errors, "");
    EXPECT_EQ(answer.output, cgi.output);
  }
  EXPECT_TRUE(responder_running(responder));
  EXPECT_EQ(stop_responder(responder), 0) << responder_errors(responder);
  EXPECT_EQ(responder_errors(responder), "");
}

// Hosts' folders as a request's parameter, else the responder's own setting; a
// folder gone between requests is named, and back again it counts once more.
TEST(ReportResponder, ReadsTheHostFoldersItIsGivenAsOne) {
  ReportFolder own;
  own.put(LIVE, early_march(2));
  const std::string web1 = make_scratch_folder(), web2 = make_scratch_folder();
  put_file_bytes(web1 + "/" + LIVE, build_visitor_file(early_march(5)));
  put_file_bytes(web1 + "/" + ARCHIVE, build_visitor_file({visit("2024/02/27", "09:00:00", "10.0.0.7")}));
  put_file_bytes(web2 + "/QUILLANT.DBF", build_visitor_file(early_march(7)));
  const std::string both = web1 + ":" + web2;
  Responder responder = own.start();
  Responder configured = start_responder(own.path(), own.program(), "configured",
                                         {{"QUILLANT_REPORT_FOLDERS", both}});
  ASSERT_GT(responder.pid, 0);
  ASSERT_GT(configured.pid, 0);
  struct Step {
    const char* name;
    std::string folders;  // empty: the request names none
    const char* shows;
    bool web2_present = true;
  };
  const Step steps[] = {
      {"BothAsParameter", both, "\"total\":13,"},
      {"OneAsParameter", web2, "\"total\":7,"},
      {"Web2Gone", both, "cannot be read", false},
      {"Web2Back", both, "\"total\":13,"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (!step.web2_present) {
      std::rename(web2.c_str(), (web2 + ".gone").c_str());
    } else {
      std::rename((web2 + ".gone").c_str(), web2.c_str());
    }
    Environment environment = report_request("format=json");
    environment.emplace_back("QUILLANT_REPORT_FOLDERS", step.folders);
    const ProgramResult cgi = own.run_cgi(environment);
    ASSERT_NE(cgi.output.find(step.shows), std::string::npos) << cgi.output;
    if (!step.web2_present) {
      EXPECT_EQ(cgi.output.rfind(FAILURE_STATUS, 0), 0u);
      EXPECT_NE(cgi.output.find(web2), std::string::npos) << "the folder is named";
    }
    const FastCgiAnswer answer = fastcgi_request(responder, environment);
    EXPECT_EQ(answer.output, cgi.output);
    // The responder's own setting stands where the request names no folders.
    if (step.folders == both) {
      EXPECT_EQ(fastcgi_request(configured, report_request("format=json")).output, cgi.output);
    }
  }
  // Without any setting it is the program's own folder again.
  const ProgramResult alone = own.run_cgi(report_request("format=json"));
  EXPECT_NE(alone.output.find("\"total\":2,"), std::string::npos) << alone.output;
  EXPECT_EQ(fastcgi_request(responder, report_request("format=json")).output, alone.output);
  EXPECT_EQ(stop_responder(responder), 0) << responder_errors(responder);
  EXPECT_EQ(stop_responder(configured), 0) << responder_errors(configured);
  remove_folder(web1);
  remove_folder(web2);
}

// Each request opens and closes its visitor files, whether they read well or not.
TEST(ReportResponder, HoldsNoMoreDescriptorsOrMemoryThanAfterItsFirstRequests) {
  ReportFolder folder;
  VisitorFileShape counts_beyond;
  counts_beyond.count = 9;
  folder.put(ARCHIVE, early_march(4));
  Responder responder = folder.start();
  const auto serve_round = [&] {
    folder.put(LIVE, early_march(6));
    EXPECT_TRUE(fastcgi_request(responder, report_request("days=3")).ended);
    folder.put(LIVE, early_march(6), counts_beyond);
    EXPECT_TRUE(fastcgi_request(responder, report_request("")).ended);
    folder.put_bytes(LIVE, "not a visitor file");
    EXPECT_TRUE(fastcgi_request(responder, report_request("")).ended);
  };
  serve_round();
  const std::vector<std::string> files = idle_descriptors(responder.pid);
  ASSERT_EQ(files.size(), 3u);
  const long data = status_kilobytes(responder.pid, "VmData");
  for (int round = 0; round < 30 && !testing::Test::HasFailure(); ++round) serve_round();
  EXPECT_EQ(settled_descriptors(responder.pid, files), files);
  if (!SANITIZED) {
    EXPECT_EQ(status_kilobytes(responder.pid, "VmData"), data);
  }
  EXPECT_EQ(stop_responder(responder), 0) << responder_errors(responder);
}

}  // namespace
