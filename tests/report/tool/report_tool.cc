// The report's entry point from the command line, for the Python tests and the
// benchmarks, as the admin tool's report subcommand will call it:
//   report_tool [--json] [--days N] [--from D] [--to D] [--exclude LIST] [--geoip MMDB] FILE...
//                                               the report on standard output
//   report_tool --classify                      per line of standard input: its platform,
//                                               or "Crawler" and the robot's name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/report/platform_family.h"
#include "engine/report/report.h"
#include "engine/report/robot_names.h"

namespace {

int classify_lines() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    const std::size_t robot = classify_robot({line, length});
    if (robot != PERSON) {
      const std::string_view name = robot_name(robot);
      std::printf("Crawler\t%.*s\n", static_cast<int>(name.size()), name.data());
      continue;
    }
    const std::string_view name = platform_name(classify_platform({line, length}));
    std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReportOptions options;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--classify") return classify_lines();
    if (argument == "--json") {
      options.format = ReportFormat::JSON;
    } else if (argument == "--days" && i + 1 < argc) {
      options.days = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--from" && i + 1 < argc) {
      options.from = argv[++i];
    } else if (argument == "--to" && i + 1 < argc) {
      options.to = argv[++i];
    } else if (argument == "--exclude" && i + 1 < argc) {
      options.exclude = argv[++i];
    } else if (argument == "--geoip" && i + 1 < argc) {
      options.geoip_path = argv[++i];
    } else {
      paths.push_back(argv[i]);
    }
  }
  char error[REPORT_ERROR_SIZE];
  const int result = write_visit_report(paths.data(), paths.size(), options, file_sink(stdout),
                                        error, sizeof error);
  if (result != REPORT_OK) {
    std::fprintf(stderr, "report_tool: %s\n", error);
    return result == REPORT_BAD_REQUEST || result == REPORT_BAD_RANGE ? 2 : 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
