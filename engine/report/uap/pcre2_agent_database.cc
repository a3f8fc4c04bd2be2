// The browser database over PCRE2 (with its JIT) and libyaml. PCRE2 rather than
// RE2: uap-core writes its rules for the backtracking engines of its ports and
// PCRE2 takes every one as written, loads them ten times faster and matches a
// text three times faster (docs/PERFORMANCE.md); a match limit bounds the
// backtracking a hostile text could ask for.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <yaml.h>

#include <cstdint>
#include <cstring>

#include "engine/report/agent_database.h"
#include "engine/report/utf8_text.h"
#include "platform/platform.h"

namespace {

// Well above what any rule needs on a browser text, well below a pause a reader notices.
constexpr std::uint32_t MATCH_LIMIT = 200000;
constexpr std::size_t MAX_DATABASE_SIZE = 16u << 20;
constexpr std::size_t GROUPS = 10;  // $0 .. $9

struct AgentRule {
  pcre2_code* code;
  std::string name;          // family_replacement, os_replacement or device_replacement
  std::string version;       // v1_replacement (browsers only)
  bool has_name, has_version;
  // Text every match holds (lower case for a caseless rule), looked for before the rule
  // runs; empty: none known. Most rules fail on most texts, and a search is cheaper.
  std::string literal;
  bool caseless;
};

enum AgentList { BROWSERS, SYSTEMS, DEVICES, LISTS };
constexpr std::string_view LIST_NAMES[LISTS] = {"user_agent_parsers", "os_parsers",
                                                "device_parsers"};
constexpr std::string_view NAME_FIELDS[LISTS] = {"family_replacement", "os_replacement",
                                                 "device_replacement"};

struct LoadedDatabase {
  std::vector<AgentRule> rules[LISTS];
  pcre2_match_data* match_data = nullptr;
  pcre2_match_context* context = nullptr;
};
LoadedDatabase database;

[[nodiscard]] int read_whole_file(const char* path, std::string* text) {
  FileHandle handle;
  FileKind kind;
  if (platform->open_regular(path, false, &handle, &kind) != FILE_OK) return AGENT_DATABASE_MISSING;
  text->clear();
  char block[1 << 16];
  int result = AGENT_DATABASE_LOADED;
  for (std::uint64_t offset = 0;;) {
    std::size_t got = 0;
    if (platform->read_at(handle, offset, block, sizeof block, &got) != FILE_OK ||
        text->size() + got > MAX_DATABASE_SIZE) {
      result = AGENT_DATABASE_DAMAGED;
      break;
    }
    text->append(block, got);
    offset += got;
    if (got < sizeof block) break;
  }
  (void)platform->close_file(handle);
  return result;
}

[[nodiscard]] bool null_scalar(const yaml_event_t& event) {
  if (event.data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
  const std::string_view value(reinterpret_cast<const char*>(event.data.scalar.value),
                               event.data.scalar.length);
  return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

// The top-level map's lists of maps of scalars named names[0..count), into lists[i];
// anything else is passed over.
[[nodiscard]] bool parse_yaml_lists(const std::string& text, const std::string_view* names,
                                    std::size_t count, std::vector<YamlEntry>* lists,
                                    std::string* why) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) {
    *why = "the YAML reader could not start";
    return false;
  }
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  // depth 1: the top map; 2: a list; 3: an entry. skip > 0 while inside what is passed over.
  int depth = 0, skip = 0;
  bool at_key = true, done = false, sound = true;
  std::vector<YamlEntry>* entries = nullptr;
  std::string key;
  while (!done) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      *why = std::string("not YAML: ") + (parser.problem ? parser.problem : "unreadable") +
             " at line " + std::to_string(parser.problem_mark.line + 1);
      sound = false;
      break;
    }
    const yaml_event_type_t type = event.type;
    const bool opens = type == YAML_SEQUENCE_START_EVENT || type == YAML_MAPPING_START_EVENT;
    const bool closes = type == YAML_SEQUENCE_END_EVENT || type == YAML_MAPPING_END_EVENT;
    if (type == YAML_STREAM_END_EVENT) {
      done = true;
    } else if (skip > 0) {
      skip += opens ? 1 : closes ? -1 : 0;
    } else if (opens) {
      ++depth;
      if (depth == 2) {
        entries = nullptr;
        for (std::size_t at = 0; at < count; ++at)
          if (type == YAML_SEQUENCE_START_EVENT && key == names[at]) entries = &lists[at];
        if (entries == nullptr) skip = 1, --depth;
      } else if (depth == 3) {
        if (type != YAML_MAPPING_START_EVENT) skip = 1, --depth;
        else entries->emplace_back();
      } else if (depth > 3) {
        skip = 1, --depth;  // a nested value: not a scalar field
      }
      at_key = true;
    } else if (closes) {
      --depth;
      at_key = true;
    } else if (type == YAML_SCALAR_EVENT && (depth == 1 || depth == 3)) {
      const std::string value(reinterpret_cast<const char*>(event.data.scalar.value),
                              event.data.scalar.length);
      if (at_key) {
        key = value;
      } else if (depth == 3 && !null_scalar(event)) {
        entries->back().fields.emplace_back(key, value);
      }
      at_key = !at_key;
    } else if (type == YAML_ALIAS_EVENT && (depth == 1 || depth == 3)) {
      at_key = !at_key;  // a key or value by reference: none of ours, but it holds its place
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return sound;
}

constexpr std::size_t SHORTEST_LITERAL = 3;

[[nodiscard]] char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Past a quantifier at `at`, if any; false for a brace that is no quantifier.
[[nodiscard]] bool skip_quantifier(std::string_view pattern, std::size_t* at) {
  std::size_t i = *at;
  if (i < pattern.size() && (pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '?')) {
    ++i;
  } else if (i < pattern.size() && pattern[i] == '{') {
    std::size_t close = i + 1;
    while (close < pattern.size() && ((pattern[close] >= '0' && pattern[close] <= '9') ||
                                      pattern[close] == ','))
      ++close;
    if (close == i + 1 || close == pattern.size() || pattern[close] != '}') return false;
    i = close + 1;
  } else {
    return true;
  }
  if (i < pattern.size() && (pattern[i] == '?' || pattern[i] == '+')) ++i;  // lazy, possessive
  *at = i;
  return true;
}

[[nodiscard]] bool quantified(std::string_view pattern, std::size_t at) {
  return at < pattern.size() &&
         (pattern[at] == '*' || pattern[at] == '?' || pattern[at] == '+' || pattern[at] == '{');
}

// Past the group or class that starts at *at; false when it never ends.
[[nodiscard]] bool skip_group_or_class(std::string_view pattern, std::size_t* at) {
  int depth = 0;
  bool in_class = false;
  for (std::size_t i = *at; i < pattern.size(); ++i) {
    const char d = pattern[i];
    if (d == '\\') {
      ++i;
    } else if (in_class) {
      if (d == ']') {
        in_class = false;
        if (depth == 0) {
          *at = i + 1;
          return true;
        }
      }
    } else if (d == '[') {
      in_class = true;
      // "[]...]" and "[^]...]" hold a first ']' of their own
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (d == '(') {
      ++depth;
    } else if (d == ')' && --depth <= 0) {
      *at = i + 1;
      return depth == 0;
    }
  }
  return false;
}

// The longest run of plain characters outside groups and classes that every match
// holds; empty where the top level has alternatives, or nothing of SHORTEST_LITERAL.
[[nodiscard]] std::string required_literal(std::string_view pattern) {
  std::string best, run;
  const auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    char literal;
    if (c == '|') return {};
    if (c == '(' || c == '[') {
      const std::size_t start = at;
      if (!skip_group_or_class(pattern, &at)) return {};
      end_run();
      // A group that must match holds its own required text: "(Firefox)/(\d+)".
      if (c == '(' && (!quantified(pattern, at) || pattern[at] == '+')) {
        std::string_view inner = pattern.substr(start + 1, at - start - 2);
        if (inner.starts_with("?:")) inner.remove_prefix(2);
        if (!inner.starts_with("?")) {
          std::string held = required_literal(inner);
          if (held.size() > best.size()) best = std::move(held);
        }
      }
      if (!skip_quantifier(pattern, &at)) return {};
      continue;
    }
    if (c == '\\') {
      if (at + 1 == pattern.size()) return {};
      const char escaped = pattern[at + 1];
      at += 2;
      const bool word = (escaped >= '0' && escaped <= '9') || (escaped >= 'a' && escaped <= 'z') ||
                        (escaped >= 'A' && escaped <= 'Z');
      if (word) {  // \d, \s, \b, \x..: no character of its own
        end_run();
        if (!skip_quantifier(pattern, &at)) return {};
        continue;
      }
      literal = escaped;
    } else if (c == '.' || c == '^' || c == '$') {
      ++at;
      end_run();
      if (!skip_quantifier(pattern, &at)) return {};
      continue;
    } else if (c == '*' || c == '+' || c == '?' || c == '{' || c == ')' || c == ']') {
      return {};
    } else {
      literal = c;
      ++at;
    }
    if (quantified(pattern, at)) {
      // "a+" still holds one 'a'; "a?", "a*" and "a{0,2}" may hold none
      if (pattern[at] == '+') run.push_back(literal);
      end_run();
      if (!skip_quantifier(pattern, &at)) return {};
      continue;
    }
    run.push_back(literal);
  }
  end_run();
  return best.size() >= SHORTEST_LITERAL ? best : std::string();
}

void free_rules() {
  for (auto& rules : database.rules) {
    for (AgentRule& rule : rules) pcre2_code_free(rule.code);
    rules.clear();
  }
  pcre2_match_data_free(database.match_data);
  pcre2_match_context_free(database.context);
  database.match_data = nullptr;
  database.context = nullptr;
}

// $1..$9 replaced by the groups (an unmatched one by nothing), blanks at the ends removed.
// The template is the database's UTF-8, a group the stored text's Latin-1: converted.
[[nodiscard]] std::string fill_template(std::string_view pattern, std::string_view text,
                                        const PCRE2_SIZE* groups, int matched) {
  std::string out;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '$' && at + 1 < pattern.size() && pattern[at + 1] >= '1' &&
        pattern[at + 1] <= '9') {
      const int group = pattern[++at] - '0';
      if (group < matched && groups[2 * group] != PCRE2_UNSET)
        append_latin1_as_utf8(
            &out, text.substr(groups[2 * group], groups[2 * group + 1] - groups[2 * group]));
    } else {
      out.push_back(pattern[at]);
    }
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

[[nodiscard]] std::string group_text(std::string_view text, const PCRE2_SIZE* groups, int matched,
                                     int group) {
  if (group >= matched || groups[2 * group] == PCRE2_UNSET) return {};
  std::string piece;
  append_latin1_as_utf8(&piece,
                        text.substr(groups[2 * group], groups[2 * group + 1] - groups[2 * group]));
  return piece;
}

// The first rule of the list that matches; false when none does.
[[nodiscard]] bool match_list(AgentList list, std::string_view text, std::string_view lowered,
                              std::string* name, std::string* version) {
  for (const AgentRule& rule : database.rules[list]) {
    if (!rule.literal.empty() &&
        (rule.caseless ? lowered : text).find(rule.literal) == std::string_view::npos)
      continue;
    const int matched = pcre2_match(rule.code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                    text.size(), 0, 0, database.match_data, database.context);
    if (matched < 0) continue;  // no match, or the limit reached: the next rule
    const PCRE2_SIZE* groups = pcre2_get_ovector_pointer(database.match_data);
    *name = rule.has_name ? fill_template(rule.name, text, groups, matched)
                          : group_text(text, groups, matched, 1);
    if (version != nullptr) {
      *version = rule.has_version ? fill_template(rule.version, text, groups, matched)
                                  : group_text(text, groups, matched, 2);
    }
    return true;
  }
  return false;
}

}  // namespace

bool agent_database_built() { return true; }

int read_yaml_list(const char* path, std::string_view list, std::vector<YamlEntry>* entries,
                   std::string* why) {
  std::string text;
  const int read = read_whole_file(path, &text);
  if (read != AGENT_DATABASE_LOADED) {
    if (read == AGENT_DATABASE_DAMAGED) *why = "unreadable or larger than 16 MiB";
    return read;
  }
  entries->clear();
  return parse_yaml_lists(text, &list, 1, entries, why) ? AGENT_DATABASE_LOADED
                                                        : AGENT_DATABASE_DAMAGED;
}

int load_agent_database(const char* path, std::string* why) {
  unload_agent_database();
  why->clear();
  std::string text;
  const int read = read_whole_file(path, &text);
  if (read != AGENT_DATABASE_LOADED) {
    if (read == AGENT_DATABASE_DAMAGED) *why = "unreadable or larger than 16 MiB";
    return read;
  }
  std::vector<YamlEntry> lists[LISTS];
  if (!parse_yaml_lists(text, LIST_NAMES, LISTS, lists, why)) return AGENT_DATABASE_DAMAGED;
  std::uint32_t widest = 0;
  for (int list = 0; list < LISTS; ++list) {
    std::vector<YamlEntry>& entries = lists[list];
    if (entries.empty()) {
      *why = "no " + std::string(LIST_NAMES[list]);
      break;
    }
    database.rules[list].reserve(entries.size());
    for (YamlEntry& entry : entries) {
      const std::string* pattern = yaml_field(entry, "regex");
      if (pattern == nullptr) {
        *why = "a rule of " + std::string(LIST_NAMES[list]) + " without a regex";
        break;
      }
      const std::string* flag = yaml_field(entry, "regex_flag");
      const bool caseless = flag != nullptr && *flag == "i";
      int error = 0;
      PCRE2_SIZE error_at = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern->data()),
                                       pattern->size(), caseless ? PCRE2_CASELESS : 0, &error,
                                       &error_at, nullptr);
      if (code == nullptr) {
        PCRE2_UCHAR message[160];
        (void)pcre2_get_error_message(error, message, sizeof message);
        *why = "the rule '" + *pattern + "': " + reinterpret_cast<const char*>(message);
        break;
      }
      std::string literal = required_literal(*pattern);
      if (caseless)
        for (char& c : literal) c = lower_ascii(c);
      // The JIT's code is most of the database's memory; it pays where a rule runs on
      // every text, not where its required text first has to be there.
      if (literal.empty()) (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      std::uint32_t groups = 0;
      (void)pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
      if (groups > widest) widest = groups;
      const std::string* name = yaml_field(entry, NAME_FIELDS[list]);
      const std::string* version = list == BROWSERS ? yaml_field(entry, "v1_replacement") : nullptr;
      database.rules[list].push_back({code, name ? *name : std::string(),
                                      version ? *version : std::string(), name != nullptr,
                                      version != nullptr, std::move(literal), caseless});
      // The parsed entry goes as soon as its rule is made: the rules after it reuse its
      // memory instead of the database's peak holding both.
      std::vector<std::pair<std::string, std::string>>().swap(entry.fields);
    }
    if (database.rules[list].size() != entries.size()) break;
  }
  if (database.rules[DEVICES].empty() || !why->empty()) {
    if (why->empty()) *why = "not uap-core's regexes.yaml";
    free_rules();
    return AGENT_DATABASE_DAMAGED;
  }
  database.match_data = pcre2_match_data_create(widest + 1 > GROUPS ? widest + 1 : GROUPS, nullptr);
  database.context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(database.context, MATCH_LIMIT);
  return AGENT_DATABASE_LOADED;
}

void unload_agent_database() { free_rules(); }

std::size_t agent_rule_count() {
  return database.rules[BROWSERS].size() + database.rules[SYSTEMS].size() +
         database.rules[DEVICES].size();
}

void parse_agent(std::string_view text, AgentParse* out) {
  static const std::string OTHER = "Other";
  std::string lowered(text);
  for (char& c : lowered) c = lower_ascii(c);
  out->major.clear();
  if (!match_list(BROWSERS, text, lowered, &out->browser, &out->major) || out->browser.empty())
    out->browser = OTHER;
  if (!match_list(SYSTEMS, text, lowered, &out->system, nullptr) || out->system.empty())
    out->system = OTHER;
  if (!match_list(DEVICES, text, lowered, &out->device, nullptr) || out->device.empty())
    out->device = OTHER;
}
