// check's record screen: the 32-byte vector form and the baseline x86-64 form give
// the same answer, and both the answer of the rules themselves (the live flag, the
// fitted bytes, the calendar's date and the clock's time), record for record.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/clock/calendar.h"
#include "engine/storage/database.h"
#include "programs/quillant-admin/check_internal.h"

namespace {

constexpr std::size_t DATE_AT = 1, TIME_AT = 11;

const char* const DATES[] = {
    "2024/06/30", "2024/02/29", "2023/02/29", "2024/02/30", "1900/01/01", "1899/12/31",
    "2099/12/31", "2100/01/01", "2000/02/29", "1900/02/29", "2024/04/31", "2024/00/10",
    "2024/13/01", "2024/01/00", "2024/01/32", "9999/99/99", "0000/00/00", "2024-01-01",
    "2024/1/01 ", " 024/01/01", "20240/1/01", "2024/01/3:", "2024/01/3/", "2024/1:/01",
};
const char* const TIMES[] = {
    "00:00:00", "23:59:59", "19:59:59", "20:00:00", "24:00:00", "29:00:00",
    "30:00:00", "23:60:00", "23:00:60", "09:5:00 ", "9:00:00 ", "09-00-00",
    "0a:00:00", "00:5a:00", "/0:00:00", ":0:00:00", "00:00:0:", "12;34:56",
};
const unsigned char FLAGS[] = {' ', '*', 0x00, 'x', 0x80};
// Bytes at either edge of what a record write stores, and the place they stand.
const unsigned char STRAYS[] = {0x1F, 0x20, 0x7B, 0x7C, 0x7F, 0x80, 0xFF, 0x00};
const std::size_t STRAY_PLACES[] = {19, 20, 31, 32, 33, 63, 64, 100, 187, 200, 217, 218};

std::vector<unsigned char> sound_record(std::size_t size = SCHEMA_RECORD_SIZE) {
  std::string text = " 2024/06/3012:34:56host.example.net";
  text.resize(size, ' ');
  return {text.begin(), text.end()};
}

// Every date and time beside every flag, then each stray byte in each place.
std::vector<std::vector<unsigned char>> screen_cases() {
  std::vector<std::vector<unsigned char>> cases;
  for (const char* date : DATES) {
    for (const char* time : TIMES) {
      for (const unsigned char flag : FLAGS) {
        std::vector<unsigned char> image = sound_record();
        image[0] = flag;
        std::memcpy(image.data() + DATE_AT, date, 10);
        std::memcpy(image.data() + TIME_AT, time, 8);
        cases.push_back(image);
      }
    }
  }
  for (const unsigned char stray : STRAYS) {
    for (const std::size_t at : STRAY_PLACES) {
      std::vector<unsigned char> image = sound_record();
      image[at] = stray;
      cases.push_back(image);
    }
  }
  return cases;
}

bool rules_say_sound(const unsigned char* image) {
  return image[0] == LIVE_FLAG &&
         is_calendar_date({reinterpret_cast<const char*>(image + DATE_AT), 10}) &&
         parse_time({reinterpret_cast<const char*>(image + TIME_AT), 8}) >= 0;
}

bool rules_say_fitted(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7B) return false;
  }
  return true;
}

struct Screened {
  std::uint64_t sound;
  bool fitted;
};

Screened screen(const std::vector<unsigned char>& group, std::size_t count, bool baseline,
                std::size_t stride = SCHEMA_RECORD_SIZE) {
  baseline_record_screen = baseline;
  Screened screened = {0, false};
  screened.sound = screen_records(group.data(), count, stride, &screened.fitted);
  baseline_record_screen = false;
  return screened;
}

TEST(RecordScreen, BothFormsAnswerAsTheRulesRecordForRecord) {
  const std::vector<std::vector<unsigned char>> cases = screen_cases();
  // Each case beside sound records, at every place of a full group in turn.
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const std::size_t place = at % SCREEN_GROUP;
    std::vector<unsigned char> group;
    for (std::size_t i = 0; i < SCREEN_GROUP; ++i) {
      const std::vector<unsigned char> image = i == place ? cases[at] : sound_record();
      group.insert(group.end(), image.begin(), image.end());
    }
    const bool fitted = rules_say_fitted(group.data(), group.size());
    const bool sound = rules_say_sound(cases[at].data());
    const std::uint64_t others =
        ~(std::uint64_t{1} << place) & ((std::uint64_t{1} << SCREEN_GROUP) - 1);
    const std::uint64_t expected = others | (std::uint64_t{sound} << place);
    // A date new to the memo may be left to the look at its record, never passed unjudged.
    (void)known_calendar_date(sound_record().data() + DATE_AT);
    for (const bool baseline : {false, true}) {
      const Screened screened = screen(group, SCREEN_GROUP, baseline);
      EXPECT_EQ(screened.fitted, fitted) << "case " << at;
      if (fitted) {
        EXPECT_EQ(screened.sound & ~expected, 0u) << "case " << at;
      }
    }
    // Once the calendar has judged the date, both forms answer alike.
    (void)known_calendar_date(cases[at].data() + DATE_AT);
    for (const bool baseline : {false, true}) {
      SCOPED_TRACE(testing::Message() << "case " << at << (baseline ? ", baseline" : ", vector"));
      const Screened screened = screen(group, SCREEN_GROUP, baseline);
      EXPECT_EQ(screened.fitted, fitted);
      // Where the group is not fitted every record gets a look anyway.
      if (fitted) {
        EXPECT_EQ(screened.sound, expected);
      }
    }
  }
}

TEST(RecordScreen, AShortGroupIsScreenedToItsLastByte) {
  // The last record of a block, of either layout: a stray in its final byte, or in
  // the middle of a wide record, and nothing read after it. Its date judged once.
  (void)known_calendar_date(sound_record().data() + DATE_AT);
  for (const std::size_t size : {std::size_t{SCHEMA_RECORD_SIZE}, std::size_t{WIDE_RECORD_SIZE}}) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{7}, SCREEN_GROUP}) {
      std::vector<unsigned char> group;
      for (std::size_t i = 0; i < count; ++i) {
        const std::vector<unsigned char> image = sound_record(size);
        group.insert(group.end(), image.begin(), image.end());
      }
      const std::size_t middle = group.size() - size / 2;
      for (const bool baseline : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << count << " records of " << size << (baseline ? ", baseline" : ", vector"));
        for (const std::size_t at : {group.size() - 1, middle}) {
          group[at] = 0x7C;
          EXPECT_FALSE(screen(group, count, baseline, size).fitted);
          group[at] = 0x7B;
        }
        const Screened screened = screen(group, count, baseline, size);
        EXPECT_TRUE(screened.fitted);
        EXPECT_EQ(screened.sound, (std::uint64_t{1} << count) - 1);
      }
    }
  }
}

TEST(DateMemo, RemembersTheCalendarsAnswerWhateverTheOrder) {
  // Every day of two years, some twice, and texts that are no day: the memo's answer
  // is the calendar's, the first time and after.
  std::vector<std::string> texts;
  for (std::uint32_t day = parse_date("2023/01/01"); day < parse_date("2025/01/01"); ++day) {
    char text[DATE_TEXT_LENGTH + 1] = {};
    format_date(day, text);
    texts.emplace_back(text);
  }
  for (const char* date : DATES) texts.emplace_back(date);
  texts.emplace_back(std::string(10, '\0'));
  texts.emplace_back(std::string("\0\0\0\0/\0\0/\0\0", 10));
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& text : texts) {
      EXPECT_EQ(known_calendar_date(reinterpret_cast<const unsigned char*>(text.data())),
                is_calendar_date(text))
          << text;
    }
  }
}

}  // namespace
