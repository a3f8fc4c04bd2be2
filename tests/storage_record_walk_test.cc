// The header rule every reader of the visitor file follows: a table of damaged
// headers, and where the records then start and how many of them are stored.
#include <gtest/gtest.h>
#include <string>

#include "engine/storage/record_walk.h"
#include "tests/support/visitor_file.h"

namespace {

StoredRecord visit(const char* host) {
  return {' ', {"1997/03/03", "08:05:03", host, "10.0.0.1", "", "", "Mozilla/4.0"}};
}

std::string sound_file() { return build_visitor_file({visit("one"), visit("two")}); }

std::string edited(std::string file, std::size_t at, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) file.at(at + i) = bytes[i];
  return file;
}

struct HeaderCase {
  const char* name;
  std::string (*build)();
  LayoutFault fault;
  std::uint32_t record_length, stored, whole;  // looked at when there is no fault
};

const HeaderCase HEADER_CASES[] = {
    {"Sound", sound_file, LayoutFault::NONE, 219, 2, 2},
    {"Empty", [] { return std::string(); }, LayoutFault::VERSION},
    {"VersionByte", [] { return edited(sound_file(), 0, "\x83"); }, LayoutFault::VERSION},
    {"CutInsideTheHeader", [] { return sound_file().substr(0, 20); }, LayoutFault::SHORT_HEADER},
    {"CutInsideTheDescriptors", [] { return sound_file().substr(0, 100); },
     LayoutFault::DESCRIPTORS},
    {"OtherName", [] { return edited(sound_file(), 32 + 2 * 32, "X"); }, LayoutFault::DESCRIPTORS},
    {"NamesInLowerCase", [] { return edited(sound_file(), 32, "date"); }, LayoutFault::NONE, 219,
     2, 2},
    // A stored name that only begins with the schema's passes, as the programs read it.
    {"NameWithMoreLetters", [] { return edited(sound_file(), 32 + 4, "X"); }, LayoutFault::NONE,
     219, 2, 2},
    {"OtherType", [] { return edited(sound_file(), 32 + 11, "N"); }, LayoutFault::NONE, 219, 2, 2},
    // Records start at the schema's header length whatever the header says.
    {"HeaderLength300", [] { return edited(sound_file(), 8, "\x2C\x01"); }, LayoutFault::NONE, 219,
     2, 2},
    // The end marker's bytes start a record that reads as empty values.
    {"CountBeyondStored", [] { return build_visitor_file({visit("one")}, {.count = 3}); },
     LayoutFault::NONE, 219, 2, 1},
    {"LastRecordCut", [] { return build_visitor_file({visit("one"), visit("two")},
                                                     {.end_marker = "", .last_record_bytes = 9}); },
     LayoutFault::NONE, 219, 2, 1},
    // Shorter records overlap: the last one's schema bytes run past the file's end.
    {"ShortRecords", [] { return build_visitor_file({visit("one"), visit("two")},
                                                    {.record_length = 100, .end_marker = ""}); },
     LayoutFault::NONE, 100, 2, 0},
    {"RecordLengthZero", [] { return edited(sound_file(), 10, std::string("\0\0", 2)); },
     LayoutFault::NONE, 0, 2, 2},
};

class HeaderRule : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRule, DecidesOnceWhatAVisitorFileIs) {
  const HeaderCase& header = GetParam();
  const std::string bytes = header.build();
  VisitorLayout layout;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t got = std::min<std::size_t>(bytes.size(), LAYOUT_BYTES);
  ASSERT_EQ(check_layout_bytes(data, got, bytes.size(), &layout), header.fault);
  if (header.fault != LayoutFault::NONE) return;
  EXPECT_EQ(layout.data_start, 257u);
  EXPECT_EQ(layout.record_length, header.record_length);
  EXPECT_EQ(layout.stored, header.stored);
  EXPECT_EQ(layout.whole, header.whole);
}

INSTANTIATE_TEST_SUITE_P(All, HeaderRule, testing::ValuesIn(HEADER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
