// uap-core's browser database (regexes.yaml), compiled for matching: the first
// rule of each list that matches a browser text names its browser, system and
// device, as every ua-parser port does. Built over PCRE2 and libyaml where the
// build found them (engine/report/uap/); without them nothing ever loads.
// One database loaded at a time, for one report. Internal to engine/report.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Results of load_agent_database.
constexpr int AGENT_DATABASE_LOADED = 0;
constexpr int AGENT_DATABASE_MISSING = 1;    // no file there, or it would not open
constexpr int AGENT_DATABASE_DAMAGED = 2;    // not YAML of the three lists, or a rule would not compile
constexpr int AGENT_DATABASE_NOT_BUILT = 3;  // the build has no regex or YAML library

constexpr const char* DEFAULT_AGENT_DATABASE = "/usr/share/uap-core/regexes.yaml";

// False where the build has no database support.
[[nodiscard]] bool agent_database_built();
// Replaces any database loaded before. On AGENT_DATABASE_DAMAGED, *why says what is wrong.
[[nodiscard]] int load_agent_database(const char* path, std::string* why);
void unload_agent_database();
// The number of rules of the loaded database (0: none loaded).
[[nodiscard]] std::size_t agent_rule_count();

// What the database says of one text; "Other" where no rule matched, major empty
// when the matching rule gives no version. Each is UTF-8 (utf8_text.h): the
// database's own text, with any piece of the browser text (its Latin-1 bytes, a
// rule's $1) converted.
struct AgentParse {
  std::string browser, major, system, device;
};
// The loaded database's answer; all "Other" while none is loaded.
void parse_agent(std::string_view text, AgentParse* out);

// The lists of maps of a YAML file such as regexes.yaml or uap-core's test files
// ("test_cases"): each entry's scalar fields in order, a null value left out.
struct YamlEntry {
  std::vector<std::pair<std::string, std::string>> fields;
};
[[nodiscard]] inline const std::string* yaml_field(const YamlEntry& entry, std::string_view name) {
  for (const auto& field : entry.fields)
    if (field.first == name) return &field.second;
  return nullptr;
}
// AGENT_DATABASE_LOADED, _MISSING, _DAMAGED (with *why) or _NOT_BUILT.
[[nodiscard]] int read_yaml_list(const char* path, std::string_view list,
                                 std::vector<YamlEntry>* entries, std::string* why);
