// One exported record as a CSV row (RFC 4180) or a JSON Lines object: the
// values as the read page shows them (up to a NUL, trailing blanks off), the
// stored bytes read as Latin-1 and written as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Room one row may take, whatever its bytes: every byte escaped at its longest.
constexpr std::size_t MAX_ROW_SIZE = 8192;

// The digits of the record number a writer of rows wrote last: an export's
// numbers mostly follow one another, so the next is most often these with the
// last digit one more. Each writer of rows (each thread) keeps its own.
struct RecordNumberText {
  std::uint64_t words[2] = {'0', 0};  // the digits from the first, zeros after the last
  std::uint32_t value = 0;
  std::uint32_t length = 1;
};

// Each writes at out and answers the end of what it wrote.
// wide: a wide file's PAGE, REFERRER and AGENT columns follow the seven.
char* write_csv_header(char* out, bool wide);
// image: the record's flag and its fields at the layout's widths. guard_formulas: a
// value starting with = + - @ TAB or CR is written after a ', so that a spreadsheet
// shows it instead of running it.
char* write_csv_row(char* out, RecordNumberText* last, std::uint32_t number,
                    const unsigned char* image, bool guard_formulas, bool wide);
char* write_json_line(char* out, RecordNumberText* last, std::uint32_t number,
                      const unsigned char* image, bool wide);

// The rows are written with AVX2 where the processor has it, else with the
// baseline's instructions; both give the same bytes. Tests run each way.
[[nodiscard]] bool avx2_rows_present();
// true: the baseline's rows from now on; false: the processor's choice again.
void use_baseline_rows(bool baseline);

// --classified: the columns browser, version, system and robot (the robot's name;
// empty, or null in JSON, for a person), added before the end of the row that ends
// at row_end; answers the row's new end. They are names, written as the UTF-8 they
// are (engine/report/utf8_text.h), where the stored fields are read as Latin-1.
constexpr std::size_t CLASSIFIED_COLUMNS = 4;
constexpr const char* CLASSIFIED_NAMES[CLASSIFIED_COLUMNS] = {"browser", "version", "system",
                                                              "robot"};
char* add_classified_columns(char* row_end, bool csv, bool guard_formulas,
                             const std::string_view (&columns)[CLASSIFIED_COLUMNS]);
