// The browser classes' cost: loading uap-core's database, classifying a text
// the first time (the regexes), and a remembered one (the memo), over the texts
// of uap-core's tests/test_ua.yaml. Prints one line per figure.
//   agent_bench [REGEXES.yaml [TEST_UA.yaml]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/report/agent_classes.h"
#include "engine/report/agent_database.h"

namespace {

using Clock = std::chrono::steady_clock;

[[nodiscard]] double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The list comes by value, so sorting leaves the caller's order alone. It must hold at least one
// value; with the seven rounds, index 7 / 2 = 3 is the fourth smallest, which one slow round
// cannot drag upward.
[[nodiscard]] double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* database = argc > 1 ? argv[1] : DEFAULT_AGENT_DATABASE;
  const char* tests = argc > 2 ? argv[2] : "/usr/share/uap-core/tests/test_ua.yaml";
  // Ends with status 0, so a build without the database does not count as a failed run.
  if (!agent_database_built()) {
    std::printf("agent_bench: this build has no browser database\n");
    return 0;
  }
  std::vector<YamlEntry> cases;
  std::string why;
  if (read_yaml_list(tests, "test_cases", &cases, &why) != AGENT_DATABASE_LOADED) {
    std::fprintf(stderr, "agent_bench: %s: %s\n", tests, why.c_str());
    return 1;
  }
  std::vector<std::string> texts;
  for (const YamlEntry& entry : cases)
    if (const std::string* text = yaml_field(entry, "user_agent_string")) texts.push_back(*text);
  // unique drops only neighbouring equals, hence the sort. A text left in twice would be a
  // remembered one at its second turn and lower the first-time figure.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());

  constexpr int ROUNDS = 7;
  std::vector<double> load_ms, first_us, remembered_ns;
  std::size_t robots = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    Clock::time_point start = Clock::now();
    if (open_agent_classes(database) != AGENT_DATABASE_LOADED) {
      std::fprintf(stderr, "agent_bench: %s\n", std::string(agent_classes_note()).c_str());
      return 1;
    }
    load_ms.push_back(since_ms(start));
    start = Clock::now();
    // Restarted each round, so after the loop it holds the last round's sum alone.
    robots = 0;
    // Summing the answers also gives every call a result that is used.
    for (const std::string& text : texts) robots += classify_agent(text).robot ? 1 : 0;
    // Milliseconds times 1000 are microseconds, shared among the texts: 8 ms over 4000 texts is 2
    // us each.
    first_us.push_back(since_ms(start) * 1000.0 / static_cast<double>(texts.size()));
    constexpr int LOOKUPS = 100;
    start = Clock::now();
    for (int again = 0; again < LOOKUPS; ++again)
      for (const std::string& text : texts) robots += classify_agent(text).robot ? 1 : 0;
    remembered_ns.push_back(since_ms(start) * 1e6 / static_cast<double>(texts.size() * LOOKUPS));
    close_agent_classes();
  }
  std::printf("database: %s\n", database);
  std::printf("load the database (parse and compile): %.1f ms\n", median(load_ms));
  std::printf("classify a distinct text, first time: %.1f us (%zu distinct texts)\n",
              median(first_us), texts.size());
  std::printf("classify a remembered text: %.0f ns\n", median(remembered_ns));
  // Each robot was counted once in the first pass and 100 times in the lookups, so 505 means 5
  // robots. The 100 must follow LOOKUPS, which is out of scope here.
  std::printf("robots among them: %zu\n", robots / (1 + 100));
  return 0;
}
