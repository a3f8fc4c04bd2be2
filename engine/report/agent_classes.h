// Browser family and major version, operating system, device and robot of each
// browser text, from uap-core's database (agent_database.h) where it loads, else
// from the 40-character tables of robot_names.h and platform_family.h. Each
// distinct text is classified once and remembered, so a report over a million
// records with a few thousand distinct texts pays the regexes per text only.
//
//   const int source = open_agent_classes(options.agents_path);  // once per report
//   const AgentClass& agent = classify_agent(text);              // per record
//   ... agent.robot ? agent.robot_name : agent.browser ...
//   notes.push_back(agent_classes_note());
//   close_agent_classes();
//
// One set of classes open at a time, for one report. Internal to engine/report.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/report/agent_database.h"
#include "engine/report/platform_family.h"
#include "engine/report/top_counts.h"

// Every name is UTF-8 (agent_database.h); our own robot names are ASCII.
struct AgentClass {
  std::string_view browser;  // "Chrome", "Firefox", "Other"; empty without the database
  std::string_view major;    // "120"; empty when the text gives none
  std::string_view system;   // "Windows", "Mac OS X", "Other"; empty without the database
  std::string_view device;   // "iPhone", "Spider", "Other"; empty without the database
  PlatformFamily platform;   // the system among the report's families; OTHER for a robot
  bool robot;
  std::string_view robot_name;  // "Googlebot", "HeadlessChrome", "(no browser text)"; empty for a person
  // The browser, the browser with its major version ("Chrome 120") and the system as
  // the wide lists count them; null without the database.
  const ListName* listed_browser;
  const ListName* listed_version;
  const ListName* listed_system;
};

// Loads the database at path (null or empty: DEFAULT_AGENT_DATABASE) and forgets every
// text remembered before. The load's result, AGENT_DATABASE_LOADED or why the tables
// answer instead: _MISSING, _DAMAGED or _NOT_BUILT.
[[nodiscard]] int open_agent_classes(const char* path);
void close_agent_classes();
// The classes of text, remembered by a hash of it; valid until close_agent_classes.
// The first MEMO_TEXTS distinct texts go through the database once each; any other
// text gets the 40-character tables' answer, valid until the next call (the note
// counts them).
[[nodiscard]] const AgentClass& classify_agent(std::string_view text);
constexpr std::size_t MEMO_TEXTS = 16384;
// One sentence for the report's notes: where the classes came from, or why the
// 40-character tables answered.
[[nodiscard]] std::string_view agent_classes_note();
// Distinct texts remembered so far.
[[nodiscard]] std::size_t remembered_agents();
