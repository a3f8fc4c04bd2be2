#include "engine/report/agent_classes.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/report/robot_names.h"
#include "engine/report/utf8_text.h"

namespace {

// Answers keyed by a hash of the text, their names kept once each: the texts themselves
// (up to 254 bytes) are not kept. Two texts of one hash would share an answer; by chance
// that is about one in 10^8 over a million distinct texts, and a text made to collide
// only borrows another text's answer, which a sender could have had by sending that text.
// Each slot holds a hash's upper 48 bits and, below them, its answer's place + 1 (0:
// free); at least twice as many slots as answers, probed in turn from the lowest bits of
// the 48. The slots in use start at 1,024 and double as answers come, so a report of a
// few hundred texts touches a few pages of them.
constexpr unsigned ANSWER_BITS = 16;
constexpr std::uint64_t ANSWER_MASK = (std::uint64_t{1} << ANSWER_BITS) - 1;
static_assert(MEMO_TEXTS < (std::size_t{1} << ANSWER_BITS));
constexpr std::size_t MEMO_SLOTS = 2 * MEMO_TEXTS;
static_assert((MEMO_SLOTS & (MEMO_SLOTS - 1)) == 0 && MEMO_SLOTS <= (std::size_t{1} << 48));
constexpr unsigned LEAST_MEMO_BITS = 10;
std::uint64_t memo_slots[MEMO_SLOTS];
unsigned memo_grown_bits = 0;  // above LEAST_MEMO_BITS

[[nodiscard]] std::size_t memo_size() { return std::size_t{1} << (LEAST_MEMO_BITS + memo_grown_bits); }

[[nodiscard]] std::size_t first_memo_slot(std::uint64_t hash) {
  return (hash >> ANSWER_BITS) & (memo_size() - 1);
}

// Doubles the slots in use, each answer's slot found again from its stored bits.
void grow_memo() {
  const std::vector<std::uint64_t> held(memo_slots, memo_slots + memo_size());
  std::memset(memo_slots, 0, held.size() * sizeof memo_slots[0]);
  ++memo_grown_bits;
  for (const std::uint64_t entry : held) {
    if (entry == 0) continue;
    std::size_t slot = first_memo_slot(entry);
    while (memo_slots[slot] != 0) slot = (slot + 1) & (memo_size() - 1);
    memo_slots[slot] = entry;
  }
}

struct OpenClasses {
  bool from_database = false;
  std::string note;
  std::deque<AgentClass> answers;  // a deque keeps each answer where it is
  std::unordered_set<std::string> names;  // a node set keeps each name where it is
  std::unordered_map<std::string, ListName> listed;  // the same, as the lists count them
  AgentParse parse;
  AgentClass beyond;  // a text past MEMO_TEXTS
  std::size_t beyond_texts = 0;
  std::string beyond_note;
};
OpenClasses classes;

[[nodiscard]] std::string_view kept_name(const std::string& name) {
  return *classes.names.insert(name).first;
}

[[nodiscard]] const ListName* listed_name(std::string_view name) {
  const auto [kept, added] =
      classes.listed.try_emplace(std::string(utf8_prefix(name, WIDE_TEXT_LIMIT)), ListName{});
  if (added) kept->second = {kept->first, hash_long_text(kept->first)};
  return &kept->second;
}

struct SystemFamily {
  std::string_view system;
  PlatformFamily family;
};
// uap-core's system names, as its os_parsers give them, in the report's families.
constexpr SystemFamily SYSTEM_FAMILIES[] = {
    {"Windows", PlatformFamily::WINDOWS},      {"Mac OS X", PlatformFamily::MACOS},
    {"Mac OS", PlatformFamily::MACOS},         {"iOS", PlatformFamily::IOS},
    {"iPadOS", PlatformFamily::IOS},           {"Android", PlatformFamily::ANDROID},
    {"Chrome OS", PlatformFamily::CHROMEOS},   {"Linux", PlatformFamily::LINUX},
    {"Ubuntu", PlatformFamily::LINUX},         {"Debian", PlatformFamily::LINUX},
    {"Fedora", PlatformFamily::LINUX},         {"Red Hat", PlatformFamily::LINUX},
    {"Gentoo", PlatformFamily::LINUX},         {"Mandriva", PlatformFamily::LINUX},
    {"Slackware", PlatformFamily::LINUX},      {"SUSE", PlatformFamily::LINUX},
    {"openSUSE", PlatformFamily::LINUX},       {"Kubuntu", PlatformFamily::LINUX},
    {"Linux Mint", PlatformFamily::LINUX},     {"Arch Linux", PlatformFamily::LINUX},
    {"CentOS", PlatformFamily::LINUX},         {"PCLinuxOS", PlatformFamily::LINUX},
};

[[nodiscard]] PlatformFamily family_of_system(std::string_view system) {
  // "Windows", "Windows 10", "Windows Phone" (its own phones are Windows too)
  if (system.starts_with("Windows")) return PlatformFamily::WINDOWS;
  for (const SystemFamily& known : SYSTEM_FAMILIES)
    if (known.system == system) return known.family;
  return PlatformFamily::OTHER;
}

[[nodiscard]] bool no_browser_text(std::string_view text) {
  return text.empty() || text == "No Entry";
}

void classify_with_database(std::string_view text, AgentClass* answer) {
  *answer = {};
  answer->platform = PlatformFamily::OTHER;
  if (no_browser_text(text)) {
    answer->robot = true;
    answer->robot_name = robot_name(NO_BROWSER_TEXT);
    return;
  }
  AgentParse& parse = classes.parse;
  parse_agent(text, &parse);
  answer->browser = kept_name(parse.browser);
  answer->major = kept_name(parse.major);
  answer->system = kept_name(parse.system);
  answer->device = kept_name(parse.device);
  answer->listed_browser = listed_name(answer->browser);
  answer->listed_version = listed_name(
      parse.major.empty() ? parse.browser : parse.browser + " " + parse.major);
  answer->listed_system = listed_name(answer->system);
  // uap-core names its crawlers by the device family Spider; our own table adds the
  // robots that pose as browsers to it (HeadlessChrome, some link previews).
  const std::size_t named = named_robot_in(text);
  if (parse.device == "Spider" || named != PERSON) {
    answer->robot = true;
    answer->robot_name = named != PERSON             ? robot_name(named)
                         : parse.browser != "Other" ? answer->browser
                                                    : std::string_view("other robots");
    return;
  }
  answer->platform = family_of_system(parse.system);
}

void classify_with_tables(std::string_view text, AgentClass* answer) {
  const BrowserClass found = classify_browser(text);
  *answer = {};
  answer->platform = found.family;
  answer->robot = found.robot != PERSON;
  if (found.robot != PERSON) answer->robot_name = robot_name(found.robot);
}

}  // namespace

int open_agent_classes(const char* path) {
  close_agent_classes();
  const char* database = path != nullptr && *path != '\0' ? path : DEFAULT_AGENT_DATABASE;
  std::string why;
  const int loaded = load_agent_database(database, &why);
  classes.from_database = loaded == AGENT_DATABASE_LOADED;
  const std::string where(database);
  switch (loaded) {
    case AGENT_DATABASE_LOADED:
      classes.note = "Browsers, systems and robots come from uap-core's database " + where +
                     " (" + std::to_string(agent_rule_count()) + " rules) over the whole browser text.";
      break;
    case AGENT_DATABASE_MISSING:
      classes.note = "No browser database at " + where +
                     " (Debian: uap-core): people, robots and platforms rest on the first 40 "
                     "characters of the browser text.";
      break;
    case AGENT_DATABASE_DAMAGED:
      classes.note = "The browser database " + where + " was not used (" + why +
                     "): people, robots and platforms rest on the first 40 characters of the "
                     "browser text.";
      break;
    default:
      classes.note = "This build has no browser database: people, robots and platforms rest on "
                     "the first 40 characters of the browser text.";
      break;
  }
  return loaded;
}

void close_agent_classes() {
  unload_agent_database();
  if (!classes.answers.empty()) std::memset(memo_slots, 0, memo_size() * sizeof memo_slots[0]);
  memo_grown_bits = 0;
  classes.answers.clear();
  classes.names.clear();
  classes.listed.clear();
  classes.from_database = false;
  classes.note.clear();
  classes.beyond_texts = 0;
}

const AgentClass& classify_agent(std::string_view text) {
  const std::uint64_t key = hash_long_text(text);
  const std::uint64_t tag = key & ~ANSWER_MASK;
  std::size_t slot = first_memo_slot(key);
  for (; memo_slots[slot] != 0; slot = (slot + 1) & (memo_size() - 1)) {
    if ((memo_slots[slot] & ~ANSWER_MASK) == tag) {
      return classes.answers[(memo_slots[slot] & ANSWER_MASK) - 1];
    }
  }
  if (classes.answers.size() == MEMO_TEXTS) {
    // Past the bound the tables answer: a file of a million distinct texts costs what
    // it does without the database, not a million rounds of the regexes.
    ++classes.beyond_texts;
    classify_with_tables(text, &classes.beyond);
    return classes.beyond;
  }
  if (2 * (classes.answers.size() + 1) > memo_size()) {
    grow_memo();
    slot = first_memo_slot(key);
    while (memo_slots[slot] != 0) slot = (slot + 1) & (memo_size() - 1);
  }
  AgentClass& answer = classes.answers.emplace_back();
  memo_slots[slot] = tag | classes.answers.size();
  if (classes.from_database) classify_with_database(text, &answer);
  else classify_with_tables(text, &answer);
  return answer;
}

std::string_view agent_classes_note() {
  if (classes.note.empty()) {
    return "People, robots and platforms rest on the first 40 characters of the browser text.";
  }
  if (!classes.from_database || classes.beyond_texts == 0) return classes.note;
  classes.beyond_note = classes.note + " Past the first " + std::to_string(MEMO_TEXTS) +
                        " distinct texts, " + std::to_string(classes.beyond_texts) +
                        " records rest on the first 40 characters.";
  return classes.beyond_note;
}

std::size_t remembered_agents() { return classes.answers.size(); }
