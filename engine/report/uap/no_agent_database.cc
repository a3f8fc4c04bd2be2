// The build without PCRE2 or libyaml (the Windows cross build): no browser
// database ever loads, and the report keeps its 40-character tables.
#include "engine/report/agent_database.h"

bool agent_database_built() { return false; }
int load_agent_database(const char*, std::string*) { return AGENT_DATABASE_NOT_BUILT; }
void unload_agent_database() {}
std::size_t agent_rule_count() { return 0; }
void parse_agent(std::string_view, AgentParse* out) {
  out->browser = out->system = out->device = "Other";
  out->major.clear();
}
int read_yaml_list(const char*, std::string_view, std::vector<YamlEntry>*, std::string*) {
  return AGENT_DATABASE_NOT_BUILT;
}
