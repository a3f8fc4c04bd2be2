// People and robots, told apart by the browser text as stored (its first 40
// characters): a robot or tool names itself there, or sends no text at all.
// One that poses as a browser in its first 40 characters counts as a person.
// Internal to engine/report.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/report/platform_family.h"
#include "engine/report/text_values.h"

// 0: a person; otherwise the robot's kind, below ROBOT_KINDS.
constexpr std::size_t PERSON = 0;
[[nodiscard]] std::size_t classify_robot(std::string_view browser);
// classify_robot, and for a person classify_platform, in one pass over the text.
struct BrowserClass {
  std::size_t robot;
  PlatformFamily family;  // OTHER for a robot
};
[[nodiscard]] BrowserClass classify_browser(std::string_view browser);
// The same for a value read from a stored field (its first TEXT_LIMIT bytes).
[[nodiscard]] BrowserClass classify_browser(const FieldValue& browser);
[[nodiscard]] std::string_view robot_name(std::size_t kind);
extern const std::size_t ROBOT_KINDS;
constexpr std::size_t ROBOT_KIND_LIMIT = 128;  // above ROBOT_KINDS
// The kind of a visit without a browser text: a robot, never ranked by name.
extern const std::size_t NO_BROWSER_TEXT;
// The first robot of the table, by its own name, whose token stands anywhere in the
// whole text (ignoring case); the words crawlers share and links left out. PERSON when
// none. For texts longer than the stored field, where the name comes late.
[[nodiscard]] std::size_t named_robot_in(std::string_view text);
