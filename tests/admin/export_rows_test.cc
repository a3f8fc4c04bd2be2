// The export's rows: known answers for the hard values, and the AVX2 rows
// byte for byte the same as the baseline's over a table of hard records.
#include "programs/quillant-admin/export_rows.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "profiles/schema.h"

namespace {

using Image = std::array<unsigned char, WIDE_RECORD_SIZE>;

// A record image: the flag, then each value padded with blanks to its width.
Image record_image(char flag, const std::vector<std::string>& values) {
  // Always a wide image, so one helper serves both layouts; fields without a value stay blank.
  Image image;
  image.fill(' ');
  image[0] = static_cast<unsigned char>(flag);
  std::size_t at = 1;
  for (std::size_t i = 0; i < WIDE_FIELD_COUNT; ++i) {
    // The conditional yields a temporary string in both cases; binding it to a const reference
    // keeps it alive for this pass of the loop.
    const std::string& value = i < values.size() ? values[i] : std::string();
    // A value longer than its field is cut at the width, so it can't spill into the next one.
    for (std::size_t j = 0; j < value.size() && j < schema_entry(i).width; ++j) {
      image[at + j] = static_cast<unsigned char>(value[j]);
    }
    // Moves by the field's width, not the value's length, to keep later fields in place.
    at += schema_entry(i).width;
  }
  return image;
}

// Guarded CSV puts an apostrophe before a value that would start a formula; raw CSV is written
// without that guard.
enum class RowKind { CSV_GUARDED, CSV_RAW, JSON };

// The caller owns last and passes it again for the next row, so number text carried from row to
// row is tested too.
std::string row_of(RowKind kind, RecordNumberText* last, std::uint32_t number, const Image& image,
                   bool wide) {
  std::vector<char> room(MAX_ROW_SIZE);
  char* end = nullptr;
  switch (kind) {
    case RowKind::CSV_GUARDED:
      end = write_csv_row(room.data(), last, number, image.data(), true, wide);
      break;
    case RowKind::CSV_RAW:
      end = write_csv_row(room.data(), last, number, image.data(), false, wide);
      break;
    case RowKind::JSON: end = write_json_line(room.data(), last, number, image.data(), wide); break;
  }
  // Built from a pointer range, so NUL bytes in a row would not shorten it.
  return {room.data(), end};
}

// Each way the rows can be written: the baseline always, AVX2 where present.
std::vector<bool> row_paths() {
  // The values are arguments for use_baseline_rows(): true is the baseline, and false is added
  // only where AVX2 exists, so the baseline isn't run twice under two names.
  std::vector<bool> baseline = {true};
  if (avx2_rows_present()) baseline.push_back(false);
  return baseline;
}

// The choice of path is shared by the whole test program, so TearDown sets it back for the tests
// that follow.
class ExportRows : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { use_baseline_rows(GetParam()); }
  void TearDown() override { use_baseline_rows(false); }
};

struct KnownRow {
  const char* name;
  char flag;
  std::vector<std::string> values;
  const char* csv;   // guarded
  // A null pointer skips the JSON comparison for that row.
  const char* json;  // the fields after "deleted"
};

// Fills a 40-byte field with no blank left to trim. It stands before KNOWN_ROWS because that table
// copies it during initialization, which runs in order within a file. Parentheses matter: braces
// would make a string of two characters.
const std::string SEVEN_FULL(40, 'x');
// Some rows need a second look. The NUL row gives its length, as the literal would otherwise end
// at the NUL; the value is cut there first and then loses its blank, leaving "ab". The guard looks
// at the first byte only, so " =c" stays bare, and for "\rb" the apostrophe goes inside the
// quotes.
const KnownRow KNOWN_ROWS[] = {
    {"plain",
     ' ',
     {"1997/03/03", "08:05:03", "host.example", "10.0.0.1", "", "", "Mozilla/4.0"},
     "1997/03/03,08:05:03,host.example,10.0.0.1,,,Mozilla/4.0",
     R"("DATE":"1997/03/03","TIME":"08:05:03","HOST":"host.example","ADDRESS":"10.0.0.1",)"
     R"("USER":"","IDENT":"","BROWSER":"Mozilla/4.0")"},
    {"deleted, inner blanks kept",
     '*',
     {"", "", "a  b", "", "", "", " lead"},
     ",,a  b,,,, lead",
     R"("DATE":"","TIME":"","HOST":"a  b","ADDRESS":"","USER":"","IDENT":"","BROWSER":" lead")"},
    {"full widths",
     ' ',
     {"2024/02/30", "99:99:99", SEVEN_FULL, SEVEN_FULL, SEVEN_FULL, SEVEN_FULL, SEVEN_FULL},
     "2024/02/30,99:99:99,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx,"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx,"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     nullptr},
    {"quote, comma, backslash",
     ' ',
     {"", "", "a\"b", "c,d", "e\\f", "", ""},
     ",,\"a\"\"b\",\"c,d\",e\\f,,",
     R"("DATE":"","TIME":"","HOST":"a\"b","ADDRESS":"c,d","USER":"e\\f","IDENT":"","BROWSER":"")"},
    {"NUL ends a value, blanks before it go",
     ' ',
     {"", "", std::string("ab \0cd", 6), "", "", "", ""},
     ",,ab,,,,",
     R"("DATE":"","TIME":"","HOST":"ab","ADDRESS":"","USER":"","IDENT":"","BROWSER":"")"},
    {"Latin-1 and controls",
     ' ',
     {"", "", "caf\xE9", "\x7F", "\x01", "\t", ""},
     ",,caf\xC3\xA9,\x7F,\x01,'\t,",
     R"("DATE":"","TIME":"","HOST":"caf)"
     "\xC3\xA9"
     R"(","ADDRESS":"\u007f","USER":"\u0001","IDENT":"\u0009","BROWSER":"")"},
    {"formula starts",
     ' ',
     {"=1+1", "+x", "-3", "@a", "\rb", "a=b", " =c"},
     "'=1+1,'+x,'-3,'@a,\"'\rb\",a=b, =c",
     nullptr},
};

// Each row uses number 7 with the same last, so a repeated number is covered as well.
TEST_P(ExportRows, HardValuesReadAsKnown) {
  RecordNumberText last;
  for (const KnownRow& known : KNOWN_ROWS) {
    const Image image = record_image(known.flag, known.values);
    const std::string deleted = known.flag == '*' ? "true" : "false";
    EXPECT_EQ(row_of(RowKind::CSV_GUARDED, &last, 7, image, false),
              "7," + deleted + "," + known.csv + "\r\n")
        << known.name;
    if (known.json != nullptr) {
      EXPECT_EQ(row_of(RowKind::JSON, &last, 7, image, false),
                "{\"record\":7,\"deleted\":" + deleted + "," + known.json + "}\n")
          << known.name;
    }
  }
}

// The record numbers: in steps of one across every carry, skipping, going back.
TEST_P(ExportRows, RecordNumbersInAnyOrder) {
  const Image image = record_image(' ', {});
  std::vector<std::uint32_t> numbers;
  // Passes the carries at 10, 100 and 1000 one step at a time.
  for (std::uint32_t n = 1; n <= 1200; ++n) numbers.push_back(n);
  // Carries into longer numbers, the largest 32-bit value followed by 0, a repeat of 1, and steps
  // back such as 12 to 5.
  for (const std::uint32_t n :
       {9999u, 10000u, 10001u, 99999999u, 100000000u, 100000001u, 999999999u, 1000000000u,
        4294967294u, 4294967295u, 0u, 1u, 1u, 12u, 5u, 6u, 19u, 20u}) {
    numbers.push_back(n);
  }
  // One object serves the whole sequence, since the step from one number to the next is what is
  // tested.
  RecordNumberText last;
  for (const std::uint32_t n : numbers) {
    const std::string tail = ",false,,,,,,,\r\n";
    // Stops at the first wrong number, as later ones may build on its text.
    ASSERT_EQ(row_of(RowKind::CSV_RAW, &last, n, image, false), std::to_string(n) + tail) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExportRows, testing::ValuesIn(row_paths()),
                         [](const auto& info) { return info.param ? "baseline" : "avx2"; });

// Every hard byte at every place of every field, beside trailing blanks, NULs
// and a wide record's three fields: the AVX2 rows are the baseline's.
TEST(ExportRowPaths, AvxRowsAreTheBaselineRows) {
  if (!avx2_rows_present()) GTEST_SKIP() << "this processor has no AVX2";
  const unsigned char HARD[] = {0x00, 0x01, 0x09, 0x0A, 0x0D, 0x1F, ' ',  '"',  ',',  '\'',
                                '=',  '+',  '-',  '@',  '\\', '~',  0x7F, 0x80, 0xC3, 0xFF};
  std::vector<std::pair<Image, bool>> records;
  const Image plain =
      record_image(' ', {"1997/03/03", "08:05:03", "host.example", "10.0.0.1", "user", "ident",
                         "Mozilla/4.0", "/page", "https://ref.example/", "Mozilla/5.0 (X11)"});
  // Starts at 0, so the flag byte takes each hard value too.
  for (std::size_t at = 0; at < SCHEMA_RECORD_SIZE; ++at) {
    for (const unsigned char byte : HARD) {
      Image image = plain;
      image[at] = byte;
      records.emplace_back(image, false);
      // The same byte with blanks from it to the field's end, and in a wide record.
      for (std::size_t next = at + 1; next < SCHEMA_RECORD_SIZE && next < at + 6; ++next) {
        image[next] = ' ';
      }
      // Every seventh position is written as a wide record, which brings in the last three fields.
      records.emplace_back(image, at % 7 == 0);
    }
  }
  for (const char flag : {' ', '*', '\0', 'x'}) records.emplace_back(record_image(flag, {}), false);
  std::uint32_t number = 1;
  // Each path keeps its own number text, so neither can lean on what the other wrote.
  RecordNumberText baseline_last, avx2_last;
  for (const auto& [image, wide] : records) {
    for (const RowKind kind : {RowKind::CSV_GUARDED, RowKind::CSV_RAW, RowKind::JSON}) {
      use_baseline_rows(true);
      const std::string baseline = row_of(kind, &baseline_last, number, image, wide);
      // Also leaves the setting at false, as other tests expect it, even when the assertion below
      // ends the test.
      use_baseline_rows(false);
      ASSERT_EQ(row_of(kind, &avx2_last, number, image, wide), baseline)
          << "record " << number << ", kind " << static_cast<int>(kind);
    }
    // Mixes steps of one with jumps: 1, 2, 3, 10, 11, 12, 19 and so on.
    number += number % 3 == 0 ? 7 : 1;
  }
}

}  // namespace
