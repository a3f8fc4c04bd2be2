// The names robots and tools give themselves, looked for ignoring case; the
// named ones first, then the words crawlers share, then a link, which only
// robots put into their text ("+http://www.google.com/bot.html").
#include "engine/report/robot_names.h"

#include <algorithm>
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

// The order decides: when several tokens occur in a text, the earliest row wins, wherever the
// tokens stand in it. A text with "bingbot" also contains "bot", and gets its own name only
// because that row comes before the general words. A row's position plus one is its kind, so
// inserting a row renumbers the kinds after it. Several rows may share a name but remain separate
// kinds.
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

// Indexing starts at row 1 because the empty token of row 0 has no first two bytes to look up. The
// index keeps the table's own positions, so a match needs no correction for the skipped row.
constexpr TokenIndex ROBOT_INDEX = index_tokens(ROBOT_TOKENS, &RobotToken::token, 1);
// Stops the build when a new token is too short, too long or one too many for its first letter,
// since such a token would be left out of the index and never match.
static_assert(ROBOT_INDEX.sound);

}  // namespace

// One more than the rows, because kind 0 is PERSON; arrays counted by kind need this size.
const std::size_t ROBOT_KINDS = std::size(ROBOT_TOKENS) + 1;
static_assert(std::size(ROBOT_TOKENS) + 1 <= ROBOT_KIND_LIMIT);
// Row 0 plus one, so the row for a missing browser text must stay first in the table.
const std::size_t NO_BROWSER_TEXT = 1;

namespace {

// "No Entry" counts as no text too, but only in exactly this spelling, as the test runs before the
// text is lowered.
[[nodiscard]] bool no_browser_text(std::string_view browser) {
  return browser.empty() || browser == "No Entry";
}

// Row 7, "bingbot", becomes kind 8; robot_name takes the one off again.
[[nodiscard]] std::size_t robot_of_token(std::size_t at) { return at == NO_TOKEN ? PERSON : at + 1; }

// Both tables' tokens by the two letters they start with. A text's candidate
// places are marked with one byte load a place, and at each only the tokens of
// its pair are compared.
constexpr std::size_t TABLES = 2;  // robots, platforms
constexpr std::size_t PAIR_NUMBERS = 256;
struct PairTokens {
  std::uint8_t number[256 * 256];  // [b << 8 | a]: 0, or the pair's number
  // Each pair's tokens of each table, in table order: no more than start with its first letter.
  std::uint8_t tokens[TABLES][PAIR_NUMBERS][TOKENS_PER_LETTER];
  std::uint8_t count[TABLES][PAIR_NUMBERS];
  bool sound;  // every pair got a number
};

[[nodiscard]] const TokenIndex& table_index(std::size_t table) {
  return table == 0 ? ROBOT_INDEX : platform_tokens();
}

[[nodiscard]] const PairTokens& browser_pairs() {
  static const PairTokens& both = []() -> const PairTokens& {
    static PairTokens pairs;
    std::size_t numbered = 0;
    pairs.sound = true;
    for (std::size_t table = 0; table < TABLES; ++table) {
      const TokenIndex& index = table_index(table);
      for (std::size_t a = 0; a < 256; ++a) {
        for (std::size_t k = 0; k < index.letter_count[a]; ++k) {
          const std::size_t pair = std::size_t{index.second_letter[a][k]} << 8 | a;
          if (pairs.number[pair] == 0) {
            if (numbered + 1 == PAIR_NUMBERS) {
              pairs.sound = false;
              continue;
            }
            pairs.number[pair] = static_cast<std::uint8_t>(++numbered);
          }
          const std::size_t number = pairs.number[pair];
          pairs.tokens[table][number][pairs.count[table][number]++] = index.by_letter[a][k];
        }
      }
    }
    return pairs;
  }();
  return both;
}

[[nodiscard]] std::uint16_t pair_at(const LoweredText& text, std::size_t at) {
  std::uint16_t pair;  // the first byte in the low half
  std::memcpy(&pair, text.bytes + at, 2);
  return pair;
}

// token_candidates over both tables' pairs.
[[nodiscard]] std::uint64_t browser_candidates(const PairTokens& pairs, const LoweredText& text) {
  std::uint64_t found = 0;
  for (std::size_t at = 0; at + 1 < TEXT_LIMIT; ++at) {
    const unsigned number = pairs.number[pair_at(text, at)];
    found |= std::uint64_t{(number + 0xFF) >> 8} << at;
  }
  return found;
}

// first_token_at of the table, looking only at the tokens of each place's pair.
[[nodiscard]] std::size_t first_pair_token(const PairTokens& pairs, std::size_t table,
                                           const LoweredText& text, std::uint64_t candidates) {
  const TokenIndex& index = table_index(table);
  std::size_t best = NO_TOKEN;
  for (; candidates != 0; candidates &= candidates - 1) {
    const auto at = static_cast<std::size_t>(std::countr_zero(candidates));
    const std::size_t number = pairs.number[pair_at(text, at)];
    const std::uint64_t first = lowered_word(text, at), second = lowered_word(text, at + 8),
                        third = lowered_word(text, at + 16);
    for (std::size_t k = 0; k < pairs.count[table][number]; ++k) {
      const std::size_t entry = pairs.tokens[table][number][k];
      if (entry >= best) break;
      if (token_stands(index, entry, first, second, third)) {
        best = entry;
        break;
      }
    }
  }
  return best;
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
  const std::string_view text(reinterpret_cast<const char*>(browser.words), browser.length);
  if (no_browser_text(text)) return {NO_BROWSER_TEXT, PlatformFamily::OTHER};
  const PairTokens& pairs = browser_pairs();
  // Not while more pairs start tokens than there are numbers (the tables would need to grow).
  if (!pairs.sound) {
    const std::size_t robot = classify_robot(text);
    return {robot, robot == PERSON ? classify_platform(text) : PlatformFamily::OTHER};
  }
  LoweredText lowered;
  lower_value(browser, &lowered);
  const std::uint64_t candidates = browser_candidates(pairs, lowered);
  const std::size_t robot = robot_of_token(first_pair_token(pairs, 0, lowered, candidates));
  if (robot != PERSON) return {robot, PlatformFamily::OTHER};
  return {PERSON, family_of_token(first_pair_token(pairs, 1, lowered, candidates))};
}

BrowserClass classify_browser(std::string_view browser) {
  FieldValue value;
  value_of_text(browser, &value);
  return classify_browser(value);
}

// The kind must be below ROBOT_KINDS, as it is used as an index; PERSON is answered first because
// it has no row.
std::string_view robot_name(std::size_t kind) {
  return kind == PERSON ? std::string_view("person") : ROBOT_TOKENS[kind - 1].name;
}

std::size_t named_robot_in(std::string_view text) {
  const auto same_letter = [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  };
  for (std::size_t at = 1; at < std::size(ROBOT_TOKENS); ++at) {
    const RobotToken& token = ROBOT_TOKENS[at];
    if (token.name == "other robots") break;  // the shared words close the table
    const auto found = std::search(text.begin(), text.end(), token.token.begin(),
                                   token.token.end(), same_letter);
    // Phones' texts carry "Java/ASVM" and models such as "HTC Ruby" late in the
    // text; the libraries of those names start theirs with it.
    const bool starts_only = token.token == "java/" || token.token == "ruby";
    if (found != text.end() && (!starts_only || found == text.begin())) return at + 1;
  }
  return PERSON;
}
