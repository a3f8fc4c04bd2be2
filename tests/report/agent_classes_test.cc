// The browser classes against uap-core: its own test files must get its own
// answers for at least 99.5% of their texts (the differences are printed), the
// robots that pose as browsers must count as robots, and a missing or damaged
// database must leave the 40-character tables answering with a note saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/report/agent_classes.h"
#include "engine/report/agent_database.h"

namespace {

// Ends in a slash because the test file names are appended to it as they are.
constexpr const char* UAP_TESTS = "/usr/share/uap-core/tests/";
// A share of the texts, not a count: of 300 texts 298.5 must agree, so 299 pass and 298 fail.
constexpr double AGREEMENT_FLOOR = 0.995;

// Tries a real open for reading, so a file that exists but may not be read counts as absent too.
[[nodiscard]] bool have_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// Why the uap-core tests cannot run here, or empty when they can.
[[nodiscard]] std::string missing_uap(const char* test_file) {
  // The first reason found is the one reported, from the build to the database to the one test
  // file the caller needs.
  if (!agent_database_built()) return "this build has no browser database (PCRE2, libyaml)";
  if (!have_file(DEFAULT_AGENT_DATABASE)) return std::string(DEFAULT_AGENT_DATABASE) + " absent (Debian: uap-core)";
  if (!have_file(std::string(UAP_TESTS) + test_file)) return std::string(UAP_TESTS) + test_file + " absent";
  return {};
}

// An absent field and an empty one look the same to the caller. A case without a major version
// therefore expects an empty answer, and agrees when ours is empty as well.
[[nodiscard]] std::string field_or_empty(const YamlEntry& entry, const char* name) {
  const std::string* value = yaml_field(entry, name);
  return value != nullptr ? *value : std::string();
}

// What agree() counts for expect_floor() to judge; agreed is never above texts.
struct Agreement {
  std::size_t texts = 0, agreed = 0;
};

// Each case's expected answer against ours; prints each difference.
template <typename Answer>
[[nodiscard]] Agreement agree(const char* test_file, const char* label, Answer ours,
                              const char* expected_field) {
  std::vector<YamlEntry> cases;
  std::string why;
  const int read = read_yaml_list((std::string(UAP_TESTS) + test_file).c_str(), "test_cases",
                                  &cases, &why);
  // EXPECT and not ASSERT, since an ASSERT can only leave a function that returns void. When
  // reading fails and gives no cases, the totals stay at zero and expect_floor() fails on them.
  EXPECT_EQ(read, AGENT_DATABASE_LOADED) << why;
  Agreement agreement;
  for (const YamlEntry& entry : cases) {
    const std::string text = field_or_empty(entry, "user_agent_string");
    const std::string expected = field_or_empty(entry, expected_field);
    // The callable also gets the expected answer, so that a test can judge one part of it, as the
    // Spider test does, and hand the expected text back when that part is right.
    const std::string got = ours(classify_agent(text), expected);
    ++agreement.texts;
    if (got == expected) ++agreement.agreed;
    else std::printf("%s differs: \"%s\": uap-core \"%s\", ours \"%s\"\n", label, text.c_str(),
                     expected.c_str(), got.c_str());
  }
  // With no texts the share is printed as 0, which avoids dividing zero by zero.
  std::printf("%s: %zu of %zu texts agree (%.2f%%)\n", label, agreement.agreed, agreement.texts,
              agreement.texts ? 100.0 * static_cast<double>(agreement.agreed) /
                                    static_cast<double>(agreement.texts)
                              : 0.0);
  return agreement;
}

// Returns void so that the ASSERT inside can leave it. That ASSERT ends only this function: the
// calling test goes on to its next check.
void expect_floor(const Agreement& agreement) {
  // Without this an empty test file would pass, as 0 of 0 meets any share.
  ASSERT_GT(agreement.texts, 0u);
  EXPECT_GE(static_cast<double>(agreement.agreed),
            AGREEMENT_FLOOR * static_cast<double>(agreement.texts));
}

// Each test gets the classes freshly opened and closes them afterwards, so the remembered texts of
// one test do not count in the next.
class UapAgreement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(open_agent_classes(nullptr), AGENT_DATABASE_LOADED) << agent_classes_note();
  }
  // Runs also when an ASSERT has left the test body early.
  void TearDown() override { close_agent_classes(); }
};

TEST_F(UapAgreement, BrowserFamiliesAndMajorVersionsOfTestUa) {
  const std::string missing = missing_uap("test_ua.yaml");
  if (!missing.empty()) GTEST_SKIP() << missing;
  expect_floor(agree("test_ua.yaml", "family", [](const AgentClass& agent, const std::string&) {
    return std::string(agent.browser);
  }, "family"));
  // The same file is read and classified a second time, so each field has its own total and must
  // reach the floor by itself.
  expect_floor(agree("test_ua.yaml", "major", [](const AgentClass& agent, const std::string&) {
    return std::string(agent.major);
  }, "major"));
}

TEST_F(UapAgreement, SystemFamiliesOfTestOs) {
  const std::string missing = missing_uap("test_os.yaml");
  if (!missing.empty()) GTEST_SKIP() << missing;
  // "system" is only the label of the printed lines; the field compared is the case's "family".
  expect_floor(agree("test_os.yaml", "system", [](const AgentClass& agent, const std::string&) {
    return std::string(agent.system);
  }, "family"));
}

// uap-core's Spider device family is a robot here; a text it gives another device
// must not be a Spider of ours. Our own table may add robots (counted apart).
TEST_F(UapAgreement, SpiderDevicesOfTestDeviceAreRobots) {
  const std::string missing = missing_uap("test_device.yaml");
  if (!missing.empty()) GTEST_SKIP() << missing;
  // Both are filled by the callable while agree() runs, so they mean something only after it has
  // returned.
  std::size_t spiders = 0, robots_only_ours = 0;
  const Agreement agreement = agree("test_device.yaml", "spider",
      [&](const AgentClass& agent, const std::string& expected) {
        // Being a robot is asked of every Spider text with no tolerance; the floor applies only to
        // the device verdict below.
        if (expected == "Spider") {
          ++spiders;
          EXPECT_TRUE(agent.robot) << agent.browser;
        } else if (agent.robot) {
          ++robots_only_ours;
        }
        // Agreement on the Spider verdict only: other device names are not asked for.
        const bool spider = agent.device == "Spider";
        // When both sides give the same Spider verdict the expected text goes back and counts as
        // agreed: expected "iPhone" with our "Other" agrees. When the verdicts differ our device
        // goes back, which cannot equal the expected one: expected "Spider" with our "Other" is
        // printed as a difference.
        return spider == (expected == "Spider") ? expected : std::string(agent.device);
      }, "family");
  std::printf("spider: %zu Spider texts, %zu more robots from our own names\n", spiders,
              robots_only_ours);
  // Without a Spider text the robot check above would not have run at all.
  EXPECT_GT(spiders, 0u);
  expect_floor(agreement);
}

// The robots whose names come after the first 40 characters; the browsers that must stay people.
struct AgentCase {
  const char* text;
  bool robot;
  const char* browser;  // uap-core's family, for a person
  // Like the browser, compared for people only; the empty strings of the robot cases are not
  // checked.
  const char* major;
  // Compared for robots as well, and theirs is OTHER even when the text names a system, as the
  // Googlebot on Android does.
  PlatformFamily platform;
};
// Other tests take cases by position: 0 must stay the HeadlessChrome text and 8 the desktop Chrome
// on Windows. Add new cases after those.
constexpr AgentCase AGENT_CASES[] = {
    {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0.0.0 Safari/537.36",
     true, "", "", PlatformFamily::OTHER},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.0; +https://openai.com/gptbot)",
     true, "", "", PlatformFamily::OTHER},
    {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.6099.71 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     true, "", "", PlatformFamily::OTHER},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Googlebot/2.1; +http://www.google.com/bot.html) "
     "Chrome/120.0.6099.71 Safari/537.36",
     true, "", "", PlatformFamily::OTHER},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm) "
     "Chrome/116.0.1938.76 Safari/537.36",
     true, "", "", PlatformFamily::OTHER},
    {"curl/8.5.0", true, "", "", PlatformFamily::OTHER},
    {"python-requests/2.31.0", true, "", "", PlatformFamily::OTHER},
    {"", true, "", "", PlatformFamily::OTHER},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     false, "Chrome", "120", PlatformFamily::WINDOWS},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 "
     "Edg/120.0.2210.91",
     false, "Edge", "120", PlatformFamily::WINDOWS},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:121.0) Gecko/20100101 Firefox/121.0", false, "Firefox", "121",
     PlatformFamily::MACOS},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
     "Mobile/15E148 Safari/604.1",
     false, "Mobile Safari", "17", PlatformFamily::IOS},
    {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.144 Mobile "
     "Safari/537.36",
     false, "Chrome Mobile", "120", PlatformFamily::ANDROID},
    {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
     false, "Chrome", "120", PlatformFamily::CHROMEOS},
    {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", false, "Firefox", "121",
     PlatformFamily::LINUX},
    // Our library names count at the start of a text only: phones carry them later.
    {"Java/17.0.9", true, "", "", PlatformFamily::OTHER},
    {"HuaweiC6100 Java/HWJa/1.0 Profile/MIDP-2.0 Configuration/CLDC-1.1 UNTRUSTED/1.0", false, "Other", "",
     PlatformFamily::OTHER},
    {"Mozilla/5.0 (Linux; Android 4.0.4; HTC Ruby Build/IMM76D) AppleWebKit/535.19 (KHTML, like Gecko) "
     "Chrome/18.0.1025.166 Mobile Safari/535.19",
     false, "Chrome Mobile", "18", PlatformFamily::ANDROID},
};

TEST_F(UapAgreement, RobotsPastTheFirstFortyCharactersAndPeople) {
  const std::string missing = missing_uap("test_ua.yaml");
  if (!missing.empty()) GTEST_SKIP() << missing;
  for (const AgentCase& known : AGENT_CASES) {
    const AgentClass& agent = classify_agent(known.text);
    EXPECT_EQ(agent.robot, known.robot) << known.text << " (" << agent.robot_name << ")";
    EXPECT_EQ(agent.platform, known.platform) << known.text;
    if (!known.robot) {
      EXPECT_EQ(agent.browser, known.browser) << known.text;
      EXPECT_EQ(agent.major, known.major) << known.text;
      EXPECT_TRUE(agent.robot_name.empty());
    } else {
      EXPECT_FALSE(agent.robot_name.empty()) << known.text;
    }
  }
}

TEST_F(UapAgreement, EachDistinctTextIsClassifiedOnce) {
  if (!missing_uap("test_ua.yaml").empty()) GTEST_SKIP() << missing_uap("test_ua.yaml");
  const std::string chrome = AGENT_CASES[8].text;
  // The address is kept because it is the proof: a repeated text must give the very same object,
  // not just an equal answer.
  const AgentClass* first = &classify_agent(chrome);
  for (int again = 0; again < 1000; ++again) {
    std::string copy = chrome;  // another buffer, the same text
    ASSERT_EQ(&classify_agent(copy), first);
  }
  // 1,001 calls so far, one text remembered.
  EXPECT_EQ(remembered_agents(), 1u);
  // Past the memo's bound the tables answer (the last 3 of the loop and the next),
  // and the note counts those records.
  for (std::size_t n = 0; n < MEMO_TEXTS + 2; ++n)
    (void)classify_agent("Mozilla/5.0 (Windows NT 10.0) Firefox/" + std::to_string(n));
  // Chrome already holds one place, so the texts up to n = MEMO_TEXTS - 2 fill the rest, and the
  // three from MEMO_TEXTS - 1 to MEMO_TEXTS + 1 find no room.
  EXPECT_EQ(remembered_agents(), MEMO_TEXTS);
  // The fourth record past the bound. The tables give it a platform but no browser name, which is
  // how the two kinds of answer are told apart here.
  const AgentClass& beyond = classify_agent("Mozilla/5.0 (Windows NT 10.0; rv:99.0) Gecko/20100101 Firefox/99.0");
  EXPECT_TRUE(beyond.browser.empty());
  EXPECT_EQ(beyond.platform, PlatformFamily::WINDOWS);
  EXPECT_EQ(classify_agent(chrome).browser, "Chrome");  // the remembered answer survives
  // References handed out early must stay valid, so an answer may not move as the memo grows.
  EXPECT_EQ(&classify_agent(chrome), first);
  // Texts remembered before and after the memo's slots grew are still found there.
  for (const std::size_t n : {0, 511, 4000, static_cast<int>(MEMO_TEXTS) - 2})
    EXPECT_FALSE(classify_agent("Mozilla/5.0 (Windows NT 10.0) Firefox/" + std::to_string(n))
                     .browser.empty()) << n;
  // Read after the remembered texts were asked for again, so the 4 also shows that those lookups
  // are not counted as records past the bound.
  const std::string note(agent_classes_note());
  EXPECT_NE(note.find(std::to_string(MEMO_TEXTS) + " distinct texts, 4 records"), std::string::npos)
      << note;
}

// Without the database the 40-character tables answer, and the note says why.
TEST(AgentClassesFallBack, MissingAndDamagedDatabasesLeaveTheTables) {
  const auto scratch_file = [](const char* text) {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
    // X's.
    char path[] = "/tmp/agent_classes_damagedXXXXXX";
    const int descriptor = mkstemp(path);
    EXPECT_GE(descriptor, 0);
    // The stream takes the descriptor over, so fclose closes both.
    std::FILE* file = fdopen(descriptor, "wb");
    std::fputs(text, file);
    std::fclose(file);
    return std::string(path);
  };
  // Proper YAML with all three lists; only the unclosed parenthesis is wrong, so the damage lies
  // in the rule itself and the note must quote it.
  const std::string bad_rule = scratch_file(
      "user_agent_parsers:\n  - regex: '(unclosed'\nos_parsers:\n  - regex: 'x'\n"
      "device_parsers:\n  - regex: 'y'\n");
  // The quote and the bracket are left open, so the text already fails as YAML.
  const std::string not_yaml = scratch_file("user_agent_parsers:\n  - regex: 'a\n   - [\n");
  // Both rules are good and only the third list is absent.
  const std::string no_devices = scratch_file(
      "user_agent_parsers:\n  - regex: '(a)'\nos_parsers:\n  - regex: '(b)'\n");
  struct Case {
    std::string path;
    int result;
    const char* note_word;
  };
  const Case cases[] = {
      {"/nonexistent/regexes.yaml", AGENT_DATABASE_MISSING, "No browser database at /nonexistent"},
      {"/tmp", AGENT_DATABASE_MISSING, "No browser database at /tmp"},
      {bad_rule, AGENT_DATABASE_DAMAGED, "(unclosed"},
      {not_yaml, AGENT_DATABASE_DAMAGED, "not YAML"},
      {no_devices, AGENT_DATABASE_DAMAGED, "no device_parsers"},
  };
  for (const Case& c : cases) {
    const int result = open_agent_classes(c.path.c_str());
    // A build without the database gives the same result for every path, and its note is then
    // checked only for the 40 characters.
    EXPECT_EQ(result, agent_database_built() ? c.result : AGENT_DATABASE_NOT_BUILT) << c.path;
    const std::string note(agent_classes_note());
    EXPECT_NE(note.find("40 characters"), std::string::npos) << note;
    if (agent_database_built()) {
      EXPECT_NE(note.find(c.note_word), std::string::npos) << note;
    }
    // HeadlessChrome comes after character 40: a person to the tables, as today.
    const AgentClass& headless = classify_agent(AGENT_CASES[0].text);
    // The tables see "Mozilla/5.0 (X11; Linux x86_64) AppleWeb", enough for the platform but not
    // for the robot's name.
    EXPECT_FALSE(headless.robot);
    EXPECT_EQ(headless.platform, PlatformFamily::LINUX);
    EXPECT_TRUE(headless.browser.empty());
    EXPECT_TRUE(classify_agent("curl/8.5.0").robot);
    // Closed in every round, so that no case answers from what the one before had opened.
    close_agent_classes();
  }
  // The loop holds only EXPECTs, so a failed check still gets here and the scratch files are
  // removed.
  for (const std::string* path : {&bad_rule, &not_yaml, &no_devices}) std::remove(path->c_str());
}

}  // namespace
