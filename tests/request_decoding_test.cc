// Form decoding, the field readers and the number conversions.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/form/cgi_input.h"
#include "engine/form/form_fields.h"
#include "platform/platform.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Releases the previous form first, so the list holds only this data. The pairs returned are
// copies and outlive the next release, while cgi_request stays filled for callers that go on to
// use the field readers. Malformed data must also return 0.
Pairs decode(std::string_view data) {
  release_form_input();
  EXPECT_EQ(decode_form_data(data.data(), data.size()), 0);
  Pairs pairs;
  for (const FormPair* pair = cgi_request.pairs; pair != nullptr; pair = pair->next) {
    pairs.emplace_back(pair->name, pair->value);
  }
  return pairs;
}

struct DecodeCase {
  const char* name;
  std::string_view encoded;
  Pairs decoded;
};

// A name runs up to the next '=', so in "a=1&b&c=3" the second name is "b&c", and a last segment
// with no '=' is dropped. A value runs to the next '&' and may hold further '=' signs. An escape
// without two hex digits ends the text there: "ab%zzcd" gives "ab".
const DecodeCase DECODE_CASES[] = {
    {"TwoPairs", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
    {"TrailingAmpersand", "a=1&", {{"a", "1"}}},
    {"EmptyValue", "a=", {{"a", ""}}},
    {"EmptyName", "=5", {{"", "5"}}},
    {"AmpersandInsideName", "a=1&b&c=3", {{"a", "1"}, {"b&c", "3"}}},
    {"TrailingSegmentWithoutEquals", "a=1&b", {{"a", "1"}}},
    {"EqualsInsideValue", "a=b=c", {{"a", "b=c"}}},
    {"PlusIsBlank", "a+b=c+d", {{"a b", "c d"}}},
    {"Escapes", "x=%41%4a%4A", {{"x", "AJJ"}}},
    {"BadEscapeEndsText", "x=ab%zzcd", {{"x", "ab"}}},
    {"TrailingPercent", "x=ab%", {{"x", "ab"}}},
    {"TrailingHalfEscape", "x=ab%4", {{"x", "ab"}}},
    {"SameNameTwice", "a=1&a=2", {{"a", "1"}, {"a", "2"}}},
    {"Nothing", "", {}},
    {"HighByteEscape", "x=%e9", {{"x", "\xe9"}}},
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class FormDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(FormDecode, MatchesTable) { EXPECT_EQ(decode(GetParam().encoded), GetParam().decoded); }

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(All, FormDecode, testing::ValuesIn(DECODE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormDecode, OnlyTheGivenLengthIsRead) {
  release_form_input();
  const char data[] = "a=1&b=2";
  // Only "a=1" is handed over although the array goes on. A decoder that ran to the terminator
  // would add a second pair, which the check on next would catch.
  ASSERT_EQ(decode_form_data(data, 3), 0);
  ASSERT_NE(cgi_request.pairs, nullptr);
  EXPECT_STREQ(cgi_request.pairs->value, "1");
  EXPECT_EQ(cgi_request.pairs->next, nullptr);
  release_form_input();
}

struct FieldCase {
  const char* name;
  std::string_view form;
  const char* field;
  // Characters the reader may fill, without the terminator.
  std::size_t width;
  bool number_reader;
  // In the table 1 means the field was read, 4 that its value is empty and 5 that the form has no
  // such field.
  std::uint16_t result;
  std::string text;  // the buffer after the read
};

// Values are stripped, cut or padded with blanks to the width: "++list++" becomes "list" and six
// blanks. A value of blanks only still gives 1 and a full width of blanks, unlike an empty one.
// The number reader keeps digits, signs and the first point, so "12.5.6" becomes "12.56", and text
// with no such characters gives blanks and not an error.
const FieldCase FIELD_CASES[] = {
    {"BlanksAroundRoutingValue", "MENU=++list++", "MENU", 10, false, 1, "list      "},
    {"LongValueCut", "X=abcdefghijklmno", "X", 10, false, 1, "abcdefghij"},
    {"ControlAndHighBytesDropped", "X=a%09b%0Ac%E9d", "X", 10, false, 1, "abcd      "},
    {"OnlyBlanks", "X=+++", "X", 5, false, 1, "     "},
    {"Empty", "X=", "X", 5, false, 4, ""},
    {"Absent", "Y=1", "X", 5, false, 5, ""},
    {"FirstOfTwo", "X=one&X=two", "X", 3, false, 1, "one"},
    {"NameCaseIgnored", "record=7", "RECORD", 3, false, 1, "7  "},
    {"NumberLeadingZeros", "RECORD=0012", "RECORD", 10, true, 1, "0012      "},
    {"NumberSecondPointDropped", "RECORD=12.5.6", "RECORD", 10, true, 1, "12.56     "},
    {"NumberLettersDropped", "RECORD=12abc", "RECORD", 10, true, 1, "12        "},
    {"NumberInnerBlankDropped", "RECORD=1+2", "RECORD", 10, true, 1, "12        "},
    {"NumberNoDigits", "RECORD=x", "RECORD", 10, true, 1, "          "},
    {"NumberSignsKept", "RECORD=*%2B-/", "RECORD", 10, true, 1, "*+-/      "},
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldRead : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldRead, MatchesTable) {
  const FieldCase& c = GetParam();
  // Called for its effect on cgi_request, from which the readers take the field; the returned
  // pairs are not needed.
  decode(c.form);
  // One byte more than the width, all 'Z', so the reader has to write the terminator itself. If it
  // did not, a 'Z' would follow the text in the comparison.
  std::string buffer(c.width + 1, 'Z');
  const std::uint16_t result = c.number_reader
                                   ? get_field_number_text(c.field, buffer.data(), c.width)
                                   : get_field_text(c.field, buffer.data(), c.width);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(std::string(buffer.c_str()), c.text);
  release_form_input();
}

INSTANTIATE_TEST_SUITE_P(All, FieldRead, testing::ValuesIn(FIELD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  const char* text;
  std::uint32_t u32;
  std::uint16_t u16;
};

// The 16-bit result is the low half of the 32-bit one: 65538 is 65536 + 2 and gives 2, and
// 2147483647 ends in sixteen one bits and gives 65535. A minus sign wraps, so -1 becomes
// 4294967295. "+-5" has no digit after its first sign and gives 0.
const NumberCase NUMBER_CASES[] = {
    {"12        ", 12, 12},
    {"1-2", 1, 1},
    {"3.9", 3, 3},
    {"          ", 0, 0},
    {"-1", 4294967295u, 65535},
    {"  +42", 42, 42},
    {"4294967298", 2147483647u, 65535},  // saturates like a 32-bit strtol
    {"-99999999999", 2147483648u, 0},
    {"65538", 65538, 2},
    {"+-5", 0, 0},
};

// A plain strtol with a 64-bit long would fail here: 4294967298 would fit and be cut to 2 instead
// of stopping at 2147483647.
TEST(NumberConversion, BehavesLikeA32BitLong) {
  for (const NumberCase& c : NUMBER_CASES) {
    EXPECT_EQ(text_to_u32(c.text), c.u32) << c.text;
    EXPECT_EQ(text_to_u16(c.text), c.u16) << c.text;
  }
}

// A POST as a web server may hand it on: the body a few bytes per read.
struct TrickledPost {
  const char* content_length;
  std::string_view body;
  // Index of the first body byte not yet handed out.
  std::size_t next;
  // Calls made so far, including one that finds the input at its end.
  unsigned reads;
};
// Global because the two platform functions below take no context argument; each test sets it
// before reading.
TrickledPost trickled;

const char* trickled_environment(const char* name) {
  if (std::strcmp(name, "REQUEST_METHOD") == 0) return "POST";
  if (std::strcmp(name, "CONTENT_TYPE") == 0) return "application/x-www-form-urlencoded";
  if (std::strcmp(name, "CONTENT_LENGTH") == 0) return trickled.content_length;
  return nullptr;
}

// Hands out at most three bytes, and never more than the caller asked for or the body still holds.
// Once the body is used up the piece is 0, which signals the end of input.
std::size_t trickled_input(void* bytes, std::size_t size) {
  const std::size_t piece = std::min({size, std::size_t{3}, trickled.body.size() - trickled.next});
  std::memcpy(bytes, trickled.body.data() + trickled.next, piece);
  trickled.next += piece;
  ++trickled.reads;
  return piece;
}

struct PostCase {
  const char* name;
  const char* content_length;
  std::string_view body;
  bool read;
  Pairs decoded;
};

// The body is 27 bytes long. A length of 17 stops exactly after "FILEBASE=QUILLANT", so MENU must
// not appear. A length of 28 promises a byte that never comes: the read must fail and leave no
// pairs, not decode what did arrive.
const PostCase POST_CASES[] = {
    {"PiecesMakeTheWholeBody",
     "27",
     "FILEBASE=QUILLANT&MENU=READ",
     true,
     {{"FILEBASE", "QUILLANT"}, {"MENU", "READ"}}},
    {"OnlyTheAnnouncedBytes",
     "17",
     "FILEBASE=QUILLANT&MENU=READ",
     true,
     {{"FILEBASE", "QUILLANT"}}},
    {"InputEndingFirstIsShort", "28", "FILEBASE=QUILLANT&MENU=READ", false, {}},
};

void PrintTo(const PostCase& c, std::ostream* os) { *os << c.name; }

class PostBody : public testing::TestWithParam<PostCase> {};

TEST_P(PostBody, IsReadUntilItsLengthOrTheEndOfInput) {
  const PostCase& c = GetParam();
  trickled = {c.content_length, c.body, 0, 0};
  // A copy of the native table with two entries replaced, so everything else behaves as usual.
  PlatformOps trickling = NATIVE_PLATFORM;
  trickling.get_environment = trickled_environment;
  trickling.read_input = trickled_input;
  const PlatformOps* saved = platform;
  platform = &trickling;
  const bool read = read_cgi_input();
  // Restored before any check, because trickling is a local and platform must not point to it
  // after the test returns.
  platform = saved;
  EXPECT_EQ(read, c.read);
  // The shortest case, 17 bytes at three per read, still takes 6 reads.
  EXPECT_GT(trickled.reads, 5u) << "the body came in pieces";
  Pairs pairs;
  for (const FormPair* pair = cgi_request.pairs; pair != nullptr; pair = pair->next) {
    pairs.emplace_back(pair->name, pair->value);
  }
  EXPECT_EQ(pairs, c.decoded);
  release_form_input();
}

INSTANTIATE_TEST_SUITE_P(All, PostBody, testing::ValuesIn(POST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextHelpers, TrimAndSkipBlanksOnly) {
  char text[] = " \ta b  ";
  // The two blanks at the end are cut in place, leaving blank, tab, a, blank, b: length 5. The tab
  // is not a blank here, so skipping from the front stops at it.
  EXPECT_EQ(trim_trailing_blanks(text), 5u);
  EXPECT_STREQ(text, " \ta b");
  EXPECT_STREQ(skip_leading_blanks(text), "\ta b");
  char blanks[] = "   ";
  EXPECT_EQ(trim_trailing_blanks(blanks), 0u);
}

}  // namespace
