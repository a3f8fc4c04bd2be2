// Platform from the first 40 characters of a person's browser text (robots
// are told apart first, robot_names.h). The systems whose texts also name
// another go first: ChromeOS and Android say "Linux", iOS says "like Mac OS X".
#include "engine/report/platform_family.h"

#include <cstring>
#include <iterator>

#include "engine/report/token_index.h"

namespace {

struct FamilyToken {
  std::string_view token;  // lower case
  PlatformFamily family;
};

// The order decides when a text holds several tokens: "windows phone" stands above "windows",
// which it contains, or such a text would count as WINDOWS. A new token belongs above any more
// general one that the same texts carry.
constexpr FamilyToken FAMILY_TOKENS[] = {
    {"windows phone", PlatformFamily::OTHER},
    {"windows mobile", PlatformFamily::OTHER},
    {"windows ce", PlatformFamily::OTHER},
    {"cros", PlatformFamily::CHROMEOS},
    {"android", PlatformFamily::ANDROID},
    {"iphone", PlatformFamily::IOS},
    {"ipad", PlatformFamily::IOS},
    {"ipod", PlatformFamily::IOS},
    {"cpu os ", PlatformFamily::IOS},
    {"windows", PlatformFamily::WINDOWS},
    {"win64", PlatformFamily::WINDOWS},
    {"win32", PlatformFamily::WINDOWS},
    {"winnt", PlatformFamily::WINDOWS},
    {"win98", PlatformFamily::WINDOWS},
    {"win95", PlatformFamily::WINDOWS},
    {"macintosh", PlatformFamily::MACOS},
    {"mac os x", PlatformFamily::MACOS},
    {"mac_powerpc", PlatformFamily::MACOS},
    {"tizen", PlatformFamily::OTHER},
    {"kaios", PlatformFamily::OTHER},
    {"webos", PlatformFamily::OTHER},
    {"web0s", PlatformFamily::OTHER},
    {"linux", PlatformFamily::LINUX},
    {"ubuntu", PlatformFamily::LINUX},
    {"fedora", PlatformFamily::LINUX},
    {"debian", PlatformFamily::LINUX},
};

// In the order of PlatformFamily, which indexes it; the assertion below checks only how many names
// there are, not their order.
constexpr std::string_view FAMILY_NAMES[] = {"Windows", "macOS",    "iOS",     "Android",
                                             "Linux",   "ChromeOS", "Other"};
static_assert(std::size(FAMILY_NAMES) == static_cast<std::size_t>(PlatformFamily::COUNT));

// Built at compile time, so a token table the index cannot hold soundly stops the build.
constexpr TokenIndex FAMILY_INDEX = index_tokens(FAMILY_TOKENS, &FamilyToken::token, 0);
static_assert(FAMILY_INDEX.sound);

}  // namespace

// The text is lowered first because the tokens are lower case and compared as they stand. The
// pairs narrow the table to candidates, and the first of these found in the text gives the family;
// a text with no token ends as OTHER.
PlatformFamily classify_platform(std::string_view browser) {
  LoweredText lowered;
  lower_text(browser, &lowered);
  const std::uint64_t candidates = token_candidates(FAMILY_INDEX.pairs, lowered);
  return family_of_token(first_token_at(FAMILY_INDEX, lowered, candidates));
}

const TokenIndex& platform_tokens() { return FAMILY_INDEX; }

// The position is an index into FAMILY_TOKENS, so it must come from a search of this table's
// index, not of another.
PlatformFamily family_of_token(std::size_t at) {
  return at == NO_TOKEN ? PlatformFamily::OTHER : FAMILY_TOKENS[at].family;
}

// COUNT is no family and would read past the names.
std::string_view platform_name(PlatformFamily family) {
  return FAMILY_NAMES[static_cast<std::size_t>(family)];
}
