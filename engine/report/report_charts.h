// Inline SVG charts with a title, labelled axes and a <title> per bar, so a
// reader without colour or graphics still has every figure. Each is written
// twice, wide (class chart-wide) and for a phone (chart-narrow, id CHART-narrow);
// the page's style shows one. Internal to
// engine/report; each chart's figures also go into the table beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/report/figures.h"
#include "engine/report/utf8_text.h"

struct LabelText {
  char bytes[TEXT_LIMIT + 8];
  std::size_t length;
};

// Columns over an ordered axis (days, hours, weekdays), optionally with a
// line of a second figure over them; the callbacks take 0..count-1.
struct ColumnChart {
  std::string_view id, title, x_label, y_label;
  std::size_t count;
  std::uint64_t (*value)(std::size_t index);
  std::uint64_t (*line_value)(std::size_t index);  // null: no line
  std::string_view value_name, line_name;
  void (*label)(std::size_t index, LabelText* out);
  bool (*tick)(std::size_t index);  // which columns get a label; null: each (narrow: every few)
  bool short_label = false;           // narrow: the label's first three letters (weekdays)
};
void write_column_chart(const ColumnChart& chart);

// Labels for count days from first: every day, Mondays, or the first of every
// one, three, six, twelve ... months, whichever is the finest whose labels
// stay clear of each other. Then is_day_tick(i) says whether day first + i has one.
void pick_day_ticks(std::uint32_t first, std::size_t count);
[[nodiscard]] bool is_day_tick(std::size_t index);

// Horizontal bars of a ranking, the text beside each.
struct RankChart {
  std::string_view id, title, x_label, y_label;
  const TopEntry* entries;
  std::size_t count;
  TextEncoding texts = TextEncoding::LATIN1;  // UTF8: a list of names (utf8_text.h)
};
void write_rank_chart(const RankChart& chart);
