// quillant-report: answers a GET with the visit report of the visitor file in
// its own folder and the archives beside it; ?days=N narrows the per-day
// figures to the last N days. One request when started as CGI, each request
// the server sends when started on a FastCGI socket. Always exit status 0, as
// the other programs.
#include <cstring>

#include "engine/report/report.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/responder.h"
#include "programs/quillant-report/report_folder.h"

namespace {

constexpr std::string_view VIEWER_URL = "/quillant/dunmere.exe?";
constexpr std::string_view PAGE_HEADER = "Content-type: text/html; charset=utf-8\n\n";
constexpr std::string_view FAILURE_HEADER =
    "Status: 500 Internal Server Error\nContent-type: text/html; charset=utf-8\n\n";
constexpr std::uint32_t MAX_DAYS = 73049;  // the whole calendar the report knows

FolderFiles folder_files;

// The page header goes out with the first piece of the page, so a report
// that fails before writing anything can still answer with its own status.
bool header_sent = false;
bool write_page(void*, const char* bytes, std::size_t size) {
  if (!header_sent) {
    platform->write_output(PAGE_HEADER.data(), PAGE_HEADER.size());
    header_sent = true;
  }
  platform->write_output(bytes, size);
  return true;
}

// The days=N pair of the query, digits only; 0 (the whole range) otherwise.
[[nodiscard]] std::uint32_t days_asked(const char* query) {
  constexpr std::string_view KEY = "days=";
  for (const char* at = query; at != nullptr && *at != '\0';) {
    if (std::strncmp(at, KEY.data(), KEY.size()) == 0) {
      std::uint32_t days = 0;
      for (at += KEY.size(); *at >= '0' && *at <= '9'; ++at) {
        days = days * 10 + static_cast<std::uint32_t>(*at - '0');
        if (days > MAX_DAYS) days = MAX_DAYS;
      }
      return *at == '\0' || *at == '&' ? days : 0;
    }
    at = std::strchr(at, '&');
    if (at != nullptr) ++at;
  }
  return 0;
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

void answer_failure(const char* error, const ReportOptions& options) {
  platform->write_output(FAILURE_HEADER.data(), FAILURE_HEADER.size());
  header_sent = true;
  (void)write_report_failure_page(error, options, {write_page, nullptr});
}

// Every value a request leaves behind is set afresh here or in
// write_visit_report, so a FastCGI request answers as its own CGI process would.
void answer_request(const char* argument0) {
  ReportOptions options;
  options.viewer_url = VIEWER_URL;
  options.days = days_asked(platform->get_environment("QUERY_STRING"));
  char folder[FOLDER_PATH_SIZE];
  header_sent = false;
  if (!own_folder(argument0, folder, sizeof folder)) {
    answer_failure("The program's path is too long.", options);
    return;
  }
  if (!find_folder_files(folder, &folder_files)) {
    answer_failure("The program's folder cannot be listed.", options);
    return;
  }
  char error[REPORT_ERROR_SIZE];
  const int result = write_visit_report(folder_files.path_list, folder_files.count, options,
                                        {write_page, nullptr}, error, sizeof error);
  if (result != REPORT_OK && !header_sent) answer_failure(error, options);
}

}  // namespace

int main(int argc, char** argv) {
  const char* argument0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (responder_mode() == ResponderMode::CGI) {
    answer_request(argument0);
    return 0;
  }
  if (begin_fastcgi_serving() != FILE_OK) return 0;
  while (accept_fastcgi_request() == NextRequest::REQUEST_READY) {
    answer_request(argument0);
    finish_fastcgi_request();
  }
  end_fastcgi_serving();
  return 0;
}
