#include "engine/request/report_route.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/form/cgi_input.h"
#include "engine/report/report.h"
#include "engine/report/report_folder.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "profiles/profile.h"

namespace {

constexpr std::string_view JSON_URL = "?format=json";
// The link to the figures as JSON, with the days and range of the page.
char json_url[sizeof "?format=json" + 3 * (sizeof "&days=" + 64)];
constexpr std::string_view PAGE_HEADER = "Content-type: text/html; charset=utf-8\n\n";
constexpr std::string_view JSON_HEADER = "Content-Type: application/json\n\n";
constexpr std::string_view FAILURE_STATUS = "Status: 500 Internal Server Error\n";
constexpr std::string_view BAD_REQUEST_STATUS = "Status: 400 Bad Request\n";
constexpr std::uint32_t MAX_DAYS = 73049;  // the whole calendar the report knows

FolderFiles folder_files;

// The page header goes out with the first piece of the page, so a report
// that fails before writing anything can still answer with its own status.
bool header_sent = false;
std::string_view page_header = PAGE_HEADER;
bool write_page(void*, const char* bytes, std::size_t size) {
  if (!header_sent) {
    platform->write_output(page_header.data(), page_header.size());
    header_sent = true;
  }
  platform->write_output(bytes, size);
  return true;
}

// The query's values, percent-decoded, each in a buffer of its own.
constexpr std::size_t VALUE_SIZE = 64;
struct QueryValue {
  const char* name;
  char text[VALUE_SIZE];
  bool given;
};
enum QueryKey { DAYS, FROM, TO, FORMAT, KEY_COUNT };
QueryValue query_values[KEY_COUNT];

// Splits the query at "&" and keeps the known parameters; false (and why in
// reason, the first fault found) for one given twice, holding a NUL or too long.
[[nodiscard]] bool read_query(const char* query, char* reason, std::size_t size) {
  query_values[DAYS] = {"days", "", false};
  query_values[FROM] = {"from", "", false};
  query_values[TO] = {"to", "", false};
  query_values[FORMAT] = {"format", "", false};
  bool sound = true;
  const auto refuse = [&](const char* why, const char* name) {
    if (sound) std::snprintf(reason, size, why, name);
    sound = false;
  };
  // Room for any raw piece that could decode into a value: each byte is at least a third.
  char name[VALUE_SIZE * 3 + 1], value[VALUE_SIZE * 3 + 1];
  for (const char* at = query == nullptr ? "" : query; *at != '\0';) {
    const char* end = std::strchr(at, '&');
    const std::size_t length =
        end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
    const std::string_view pair(at, length);
    at = end == nullptr ? at + length : end + 1;
    const std::size_t equals = std::min(pair.find('='), length);
    if (equals >= sizeof name) continue;  // longer than any known name
    const std::size_t name_length = percent_decode(pair.data(), equals, name);
    for (QueryValue& key : query_values) {
      if (std::string_view(name, name_length) != key.name) continue;
      if (key.given) {
        refuse("%s: given more than once", key.name);
        continue;
      }
      key.given = true;
      const std::string_view raw = pair.substr(std::min(equals + 1, length));
      const std::size_t value_length =
          raw.size() < sizeof value ? percent_decode(raw.data(), raw.size(), value) : sizeof value;
      if (value_length >= VALUE_SIZE) {
        refuse("a value of the query is too long%s", "");
      } else if (std::strlen(value) != value_length) {
        refuse("%s: a value may not hold a NUL byte", key.name);
      } else {
        std::memcpy(key.text, value, value_length + 1);
      }
    }
  }
  return sound;
}

// The days=N of the query: 1 to MAX_DAYS (larger ones are clamped), 0 when absent.
[[nodiscard]] bool days_asked(std::uint32_t* days, char* reason, std::size_t size) {
  *days = 0;
  if (!query_values[DAYS].given) return true;
  const char* text = query_values[DAYS].text;
  if (text[0] == '\0') {
    std::snprintf(reason, size, "days: expected a number of days, not an empty value");
    return false;
  }
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') {
      std::snprintf(reason, size, "days: expected a number of days, not \"%s\"", text);
      return false;
    }
    *days = *days * 10 + static_cast<std::uint32_t>(*at - '0');
    if (*days > MAX_DAYS) *days = MAX_DAYS;
  }
  if (*days == 0) {
    std::snprintf(reason, size, "days: expected a number of days from 1, not 0");
    return false;
  }
  return true;
}

// The files of every folder of QUILLANT_REPORT_FOLDERS, in its order; false
// (and why, naming the folder, in error) when one is not absolute or cannot be read.
[[nodiscard]] bool find_listed_folders(const char* list, char* error, std::size_t size) {
  folder_files.count = 0;
  folder_files.archives_left_out = 0;
  char folder[FOLDER_PATH_SIZE];
  bool named = false;
  for (const char* at = list;; ++at) {
    const char* end = std::strchr(at, ':');
    const std::size_t length =
        end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
    const int shown = static_cast<int>(length < 200 ? length : 200);
    if (length == 0) {
      // An empty entry (a doubled or trailing colon) names no folder.
    } else if (at[0] != '/') {
      std::snprintf(error, size, "QUILLANT_REPORT_FOLDERS: \"%.*s\" is not an absolute path.",
                    shown, at);
      return false;
    } else {
      named = true;
      FolderResult result = FolderResult::UNREADABLE;
      if (length < sizeof folder) {
        std::memcpy(folder, at, length);
        folder[length] = '\0';
        result = add_folder_files(folder, &folder_files);
      }
      if (result == FolderResult::TOO_MANY_FILES) {
        std::snprintf(error, size, "%.*s: the folders hold more than %zu visitor files.", shown, at,
                      MAX_REPORT_FILES);
        return false;
      }
      if (result != FolderResult::LISTED) {
        std::snprintf(error, size, "%.*s: the folder cannot be read.", shown, at);
        return false;
      }
    }
    if (end == nullptr) break;
    at = end;
  }
  if (!named) std::snprintf(error, size, "QUILLANT_REPORT_FOLDERS names no folder.");
  return named;
}

// The folder of argument 0, with its last separator; false when too long.
[[nodiscard]] bool own_folder(const char* argument0, char* folder, std::size_t size) {
  char drive[8], directory[FOLDER_PATH_SIZE], base_name[FOLDER_PATH_SIZE], extension[16];
  if (std::strlen(argument0) >= FOLDER_PATH_SIZE ||
      !split_path(argument0, {drive, sizeof drive, directory, sizeof directory, base_name,
                              sizeof base_name, extension, sizeof extension})) {
    return false;
  }
  return compose_path(folder, size, drive, directory, "", "");
}

// status: FAILURE_STATUS or BAD_REQUEST_STATUS; the page, or a JSON object for ?format=json.
void answer_failure(std::string_view status, const char* error, const ReportOptions& options) {
  platform->write_output(status.data(), status.size());
  if (options.format == ReportFormat::JSON) {
    header_sent = false;
    page_header = JSON_HEADER;
    (void)write_report_failure_json(error, {write_page, nullptr});
    return;
  }
  page_header = PAGE_HEADER;
  header_sent = false;
  (void)write_report_failure_page(error, options, {write_page, nullptr});
}

// What the query asks for; false (and why in reason) when a value is bad.
[[nodiscard]] bool read_options(ReportOptions* options, char* reason, std::size_t size) {
  const bool read = read_query(platform->get_environment("QUERY_STRING"), reason, size);
  const std::string_view format = query_values[FORMAT].text;
  if (format == "json") options->format = ReportFormat::JSON;
  if (!read) return false;
  if (!format.empty() && format != "json" && format != "html") {
    std::snprintf(reason, size, "format: expected html or json, not \"%s\"",
                  query_values[FORMAT].text);
    return false;
  }
  const char* from = query_values[FROM].text;
  const char* to = query_values[TO].text;
  options->from = from;
  options->to = to;
  if (!days_asked(&options->days, reason, size)) return false;
  // A date is digits and slashes once checked; the engine refuses any other.
  char days_pair[24] = "";
  if (options->days > 0) std::snprintf(days_pair, sizeof days_pair, "&days=%u", options->days);
  std::snprintf(json_url, sizeof json_url, "%s%s%s%s%s%s", JSON_URL.data(), days_pair,
                from[0] != '\0' ? "&from=" : "", from, to[0] != '\0' ? "&to=" : "", to);
  options->json_url = json_url;
  return true;
}

// Every value a request leaves behind is set afresh here or in
// write_visit_report, so a FastCGI request answers as its own CGI process would.
void answer_request(const char* argument0, std::string_view viewer_url) {
  ReportOptions options;
  options.viewer_url = viewer_url;
  header_sent = false;
  page_header = PAGE_HEADER;
  char error[REPORT_ERROR_SIZE];
  if (!read_options(&options, error, sizeof error)) {
    answer_failure(BAD_REQUEST_STATUS, error, options);
    return;
  }
  if (options.format == ReportFormat::JSON) page_header = JSON_HEADER;
  const char* geoip = platform->get_environment("QUILLANT_GEOIP");
  options.geoip_path = geoip;
  // The site's own hosts: as set for the site, else the host this request came to.
  char site_hosts[512];
  const char* hosts = platform->get_environment("QUILLANT_SITE_HOSTS");
  const char* asked_host = platform->get_environment("HTTP_HOST");
  const char* server_name = platform->get_environment("SERVER_NAME");
  std::snprintf(site_hosts, sizeof site_hosts, "%s %s",
                hosts != nullptr && hosts[0] != '\0' ? hosts : asked_host != nullptr ? asked_host : "",
                hosts != nullptr && hosts[0] != '\0' ? "" : server_name != nullptr ? server_name : "");
  options.site_hosts = site_hosts;
  const char* exclude = platform->get_environment("QUILLANT_REPORT_EXCLUDE");
  options.exclude = exclude == nullptr ? "" : exclude;
  const char* folders = platform->get_environment("QUILLANT_REPORT_FOLDERS");
  const char* data = platform->get_environment("QUILLANT_DATA");
  char folder[FOLDER_PATH_SIZE];
  if (folders != nullptr && folders[0] != '\0') {
    if (!find_listed_folders(folders, error, sizeof error)) {
      answer_failure(FAILURE_STATUS, error, options);
      return;
    }
  } else if (data != nullptr && data[0] != '\0') {
    const char* problem = !is_absolute_path(data)                   ? "is not an absolute path"
                          : !find_folder_files(data, &folder_files) ? "cannot be listed"
                                                                     : nullptr;
    if (problem != nullptr) {
      std::snprintf(error, sizeof error, "QUILLANT_DATA \"%.200s\" %s.", data, problem);
      platform->write_diagnostic(error);
      answer_failure(FAILURE_STATUS, error, options);
      return;
    }
  } else if (!own_folder(argument0, folder, sizeof folder)) {
    answer_failure(FAILURE_STATUS, "The program's path is too long.", options);
    return;
  } else if (!find_folder_files(folder, &folder_files)) {
    answer_failure(FAILURE_STATUS, "The program's folder cannot be listed.", options);
    return;
  }
  const int result = write_visit_report(folder_files.path_list, folder_files.count, options,
                                        {write_page, nullptr}, error, sizeof error);
  if (result == REPORT_OK || header_sent) return;
  // A bad range is the asker's; anything else (a bad setting, a damaged file) the site's.
  answer_failure(result == REPORT_BAD_RANGE ? BAD_REQUEST_STATUS : FAILURE_STATUS, error, options);
}

}  // namespace

int run_report_request(const Profile& profile, int argc, char** argv) {
  answer_request(argc > 0 && argv[0] != nullptr ? argv[0] : "",
                 profile.programs[OWN_PROGRAM_ROW].action_url);
  return 0;
}
