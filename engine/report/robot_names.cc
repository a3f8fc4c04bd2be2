// The names robots and tools give themselves, looked for ignoring case; the
// named ones first, then the words crawlers share, then a link, which only
// robots put into their text ("+http://www.google.com/bot.html").
#include "engine/report/robot_names.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/report/text_values.h"
#include "engine/report/token_index.h"

namespace {

struct RobotToken {
  std::string_view token;  // lower case
  std::string_view name;
};

constexpr RobotToken ROBOT_TOKENS[] = {
    {"", "(no browser text)"},
    {"googlebot", "Googlebot"},
    {"adsbot-google", "Googlebot"},
    {"mediapartners-google", "Googlebot"},
    {"feedfetcher-google", "Googlebot"},
    {"googleother", "Googlebot"},
    {"google-inspectiontool", "Googlebot"},
    {"bingbot", "Bingbot"},
    {"bingpreview", "Bingbot"},
    {"msnbot", "Bingbot"},
    {"adidxbot", "Bingbot"},
    {"yandex", "YandexBot"},
    {"baiduspider", "Baiduspider"},
    {"duckduckbot", "DuckDuckBot"},
    {"applebot", "Applebot"},
    {"slurp", "Yahoo Slurp"},
    {"ahrefsbot", "AhrefsBot"},
    {"semrushbot", "SemrushBot"},
    {"mj12bot", "MJ12bot"},
    {"dotbot", "DotBot"},
    {"petalbot", "PetalBot"},
    {"seznambot", "SeznamBot"},
    {"bytespider", "Bytespider"},
    {"gptbot", "GPTBot"},
    {"chatgpt-user", "GPTBot"},
    {"claudebot", "ClaudeBot"},
    {"claude-web", "ClaudeBot"},
    {"ccbot", "CCBot"},
    {"amazonbot", "Amazonbot"},
    {"facebookexternalhit", "Facebook"},
    {"facebookbot", "Facebook"},
    {"meta-externalagent", "Facebook"},
    {"twitterbot", "Twitterbot"},
    {"linkedinbot", "LinkedInBot"},
    {"slackbot", "Slackbot"},
    {"discordbot", "Discordbot"},
    {"telegrambot", "TelegramBot"},
    {"whatsapp", "WhatsApp"},
    {"headlesschrome", "HeadlessChrome"},
    {"phantomjs", "PhantomJS"},
    {"lighthouse", "Lighthouse"},
    {"uptimerobot", "UptimeRobot"},
    {"pingdom", "Pingdom"},
    {"qwantify", "Qwantify"},
    {"curl/", "curl"},
    {"libcurl", "curl"},
    {"wget", "Wget"},
    {"python-requests", "python-requests"},
    {"python-urllib", "Python-urllib"},
    {"python-httpx", "python-httpx"},
    {"aiohttp", "aiohttp"},
    {"scrapy", "Scrapy"},
    {"go-http-client", "Go-http-client"},
    {"okhttp", "okhttp"},
    {"apache-httpclient", "Apache-HttpClient"},
    {"java/", "Java"},
    {"libwww-perl", "libwww-perl"},
    {"lwp::", "libwww-perl"},
    {"guzzlehttp", "GuzzleHttp"},
    {"axios/", "axios"},
    {"node-fetch", "node-fetch"},
    {"undici", "node-fetch"},
    {"ruby", "Ruby"},
    {"httpie", "HTTPie"},
    {"postmanruntime", "PostmanRuntime"},
    {"powershell", "PowerShell"},
    {"winhttp", "WinHTTP"},
    {"reqwest", "reqwest"},
    {"nmap", "Nmap"},
    {"masscan", "masscan"},
    {"zgrab", "zgrab"},
    {"nikto", "Nikto"},
    {"sqlmap", "sqlmap"},
    {"bot", "other robots"},
    {"crawl", "other robots"},
    {"spider", "other robots"},
    {"archiver", "other robots"},
    {"scanner", "other robots"},
    {"fetcher", "other robots"},
    {"http://", "other robots"},
    {"https://", "other robots"},
};

constexpr TokenIndex ROBOT_INDEX = index_tokens(ROBOT_TOKENS, &RobotToken::token, 1);
static_assert(ROBOT_INDEX.sound);

}  // namespace

const std::size_t ROBOT_KINDS = std::size(ROBOT_TOKENS) + 1;
static_assert(std::size(ROBOT_TOKENS) + 1 <= ROBOT_KIND_LIMIT);
const std::size_t NO_BROWSER_TEXT = 1;

namespace {

[[nodiscard]] bool no_browser_text(std::string_view browser) {
  return browser.empty() || browser == "No Entry";
}

[[nodiscard]] std::size_t robot_of_token(std::size_t at) { return at == NO_TOKEN ? PERSON : at + 1; }

// The pairs of both tables, so that one pass over a text marks the candidates
// of each: a byte for each pair, 1 where some token starts so, so that each
// position costs two loads and no variable shift.
struct PairBytes {
  std::uint8_t starts[256 * 256];  // [b << 8 | a]
};
[[nodiscard]] const PairBytes& browser_pairs() {
  static const PairBytes& both = []() -> const PairBytes& {
    static PairBytes pairs;
    for (std::size_t pair = 0; pair < 256 * 256; ++pair) {
      const std::uint64_t word = ROBOT_INDEX.pairs[pair >> 6] | platform_tokens().pairs[pair >> 6];
      pairs.starts[pair] = static_cast<std::uint8_t>(word >> (pair & 63) & 1);
    }
    return pairs;
  }();
  return both;
}

// token_candidates over both tables' pairs.
[[nodiscard]] std::uint64_t browser_candidates(const LoweredText& text) {
  const PairBytes& pairs = browser_pairs();
  std::uint64_t found = 0;
  for (std::size_t at = 0; at + 1 < TEXT_LIMIT; ++at) {
    std::uint16_t pair;  // the first byte in the low half
    std::memcpy(&pair, text.bytes + at, 2);
    found |= std::uint64_t{pairs.starts[pair]} << at;
  }
  return found;
}

}  // namespace

std::size_t classify_robot(std::string_view browser) {
  if (no_browser_text(browser)) return NO_BROWSER_TEXT;
  LoweredText lowered;
  lower_text(browser, &lowered);
  const std::uint64_t candidates = token_candidates(ROBOT_INDEX.pairs, lowered);
  return robot_of_token(first_token_at(ROBOT_INDEX, lowered, candidates));
}

BrowserClass classify_browser(const FieldValue& browser) {
  if (no_browser_text({reinterpret_cast<const char*>(browser.words), browser.length})) {
    return {NO_BROWSER_TEXT, PlatformFamily::OTHER};
  }
  LoweredText lowered;
  lower_value(browser, &lowered);
  const std::uint64_t candidates = browser_candidates(lowered);
  const std::size_t robot = robot_of_token(first_token_at(ROBOT_INDEX, lowered, candidates));
  if (robot != PERSON) return {robot, PlatformFamily::OTHER};
  return {PERSON, family_of_token(first_token_at(platform_tokens(), lowered, candidates))};
}

BrowserClass classify_browser(std::string_view browser) {
  FieldValue value;
  value_of_text(browser, &value);
  return classify_browser(value);
}

std::string_view robot_name(std::size_t kind) {
  return kind == PERSON ? std::string_view("person") : ROBOT_TOKENS[kind - 1].name;
}
