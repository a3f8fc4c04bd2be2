// Positions are whole tenths of a pixel, so the SVG needs no floating point.
#include "engine/report/report_charts.h"

#include "engine/report/report_output.h"

namespace {

// Each chart comes twice: wide for a desktop's panels, and narrow for a phone,
// where it is drawn at about its own size, so its 13px texts stay 13px.
struct Frame {
  std::uint64_t width, height, left, right, top, bottom;
  bool narrow;
  [[nodiscard]] constexpr std::uint64_t plot_width() const { return width - left - right; }
  [[nodiscard]] constexpr std::uint64_t plot_height() const { return height - top - bottom; }
};
constexpr Frame WIDE = {720, 280, 64, 16, 36, 56, false};
constexpr Frame NARROW = {360, 250, 58, 10, 52, 48, true};
// A date label is at most about 75 pixels wide at 12px: labels this far apart never meet.
constexpr std::uint64_t LABEL_GAP_TENTHS = 900;
// A narrow chart's day labels are shorter, MM/DD or YYYY/MM: at most 56 pixels.
constexpr std::uint64_t NARROW_LABEL_GAP_TENTHS = 640;
// A narrow chart's short labels (hours, weekdays' first three letters) are at most 30 pixels wide.
constexpr std::uint64_t SHORT_LABEL_TENTHS = 320;
constexpr std::size_t GRID_LINES = 4;
constexpr std::uint64_t RANK_LEFT = 300, RANK_ROW = 24, RANK_TOP = 60;
constexpr std::uint64_t NARROW_ROW = 38, NARROW_RANK_TOP = 56;

Frame frame = WIDE;  // the frame of the chart being written

// Writes 746 as 74.6 and 740 as 74. The value is unsigned, so a caller must subtract the smaller
// position from the larger one.
void put_tenths(std::uint64_t tenths) {
  put_number(tenths / 10);
  if (tenths % 10 != 0) {
    put(".");
    put_number(tenths % 10);
  }
}

// GRID_LINES times the smallest grid step of 1, 2, 2.5 or 5 x 10^k (whole
// numbers only) that reaches value.
[[nodiscard]] std::uint64_t scale_top(std::uint64_t value) {
  // The steps tried are 1, 2, 5, 10, 20, 25, 50, 100 and so on; 2.5 is skipped because it is not
  // whole. For 7 the step 2 gives 8, and for 90 the step 25 gives 100. The result is at least 4,
  // so callers can divide by it, and it divides evenly by GRID_LINES.
  for (std::uint64_t power = 1;; power *= 10) {
    for (const std::uint64_t tenths : {10u, 20u, 25u, 50u}) {
      if (power * tenths % 10 != 0) continue;
      const std::uint64_t step = power * tenths / 10;
      if (step * GRID_LINES >= value) return step * GRID_LINES;
    }
  }
}

void put_text(std::uint64_t x_tenths, std::uint64_t y_tenths, std::string_view anchor,
              std::string_view text, std::string_view extra = {},
              TextEncoding encoding = TextEncoding::LATIN1) {
  put("<text x=\"");
  put_tenths(x_tenths);
  put("\" y=\"");
  put_tenths(y_tenths);
  put("\" text-anchor=\"");
  put(anchor);
  put("\"");
  put(extra);
  put(">");
  put_html_text(text, encoding);
  put("</text>\n");
}

void open_svg(std::string_view id, std::string_view title, std::uint64_t height) {
  const std::string_view suffix = frame.narrow ? "-narrow" : "";
  put(frame.narrow ? "<svg class=\"chart chart-narrow\" id=\"chart-"
                   : "<svg class=\"chart chart-wide\" id=\"chart-");
  put(id);
  put(suffix);
  put("\" xmlns=\"http://www.w3.org/2000/svg\" width=\"");
  put_number(frame.width);
  put("\" height=\"");
  put_number(height);
  put("\" viewBox=\"0 0 ");
  put_number(frame.width);
  put(" ");
  put_number(height);
  put("\" role=\"img\" aria-labelledby=\"title-");
  put(id);
  put(suffix);
  put("\">\n<title id=\"title-");
  put(id);
  put(suffix);
  put("\">");
  put_html_text(title);
  put("</title>\n");
  put_text(frame.width * 5, 220, "middle", title, " class=\"chart-title\"");
}

// The value axis: grid lines, their figures and the axis name.
void put_value_axis(std::uint64_t top, std::string_view y_label) {
  const std::uint64_t LEFT = frame.left, TOP = frame.top, PLOT_HEIGHT = frame.plot_height();
  for (std::size_t line = 0; line <= GRID_LINES; ++line) {
    const std::uint64_t y = (TOP + PLOT_HEIGHT) * 10 - PLOT_HEIGHT * 10 * line / GRID_LINES;
    put("<line class=\"grid\" x1=\"");
    put_number(LEFT);
    put("\" x2=\"");
    put_number(LEFT + frame.plot_width());
    put("\" y1=\"");
    put_tenths(y);
    put("\" y2=\"");
    put_tenths(y);
    put("\"/>\n");
    char figure[NUMBER_TEXT_SIZE];
    put_text((LEFT - 6) * 10, y + 40, "end",
             {figure, format_number(top / GRID_LINES * line, figure)});
  }
  // On a phone the chart's title names the values; the axis name would meet the figures.
  if (frame.narrow) return;
  put("<text class=\"axis-name\" transform=\"translate(14 ");
  put_number(TOP + PLOT_HEIGHT / 2);
  put(") rotate(-90)\" text-anchor=\"middle\">");
  put_html_text(y_label);
  put("</text>\n");
}

void put_bar(std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height,
             std::string_view label, std::uint64_t value, std::string_view value_name,
             TextEncoding encoding = TextEncoding::LATIN1) {
  put("<rect class=\"bar\" x=\"");
  put_tenths(x);
  put("\" y=\"");
  put_tenths(y);
  put("\" width=\"");
  put_tenths(width);
  put("\" height=\"");
  put_tenths(height);
  put("\"><title>");
  put_html_text(label, encoding);
  put(": ");
  put_number(value);
  put(" ");
  put_html_text(value_name);
  put("</title></rect>\n");
}

// Takes the highest of both series, so bars and line share one scale and neither leaves the plot.
// A chart of zeros gets an axis from 0 to 4.
std::uint64_t column_top(const ColumnChart& chart) {
  std::uint64_t highest = 0;
  for (std::size_t i = 0; i < chart.count; ++i) {
    if (chart.value(i) > highest) highest = chart.value(i);
    if (chart.line_value != nullptr && chart.line_value(i) > highest) highest = chart.line_value(i);
  }
  return scale_top(highest == 0 ? 1 : highest);
}

void put_line(const ColumnChart& chart, std::uint64_t top, std::uint64_t step) {
  const std::uint64_t LEFT = frame.left, TOP = frame.top, PLOT_HEIGHT = frame.plot_height();
  put("<polyline class=\"line\" fill=\"none\" points=\"");
  for (std::size_t i = 0; i < chart.count; ++i) {
    if (i > 0) put(" ");
    put_tenths(LEFT * 10 + step * i + step / 2);
    put(",");
    put_tenths((TOP + PLOT_HEIGHT) * 10 - PLOT_HEIGHT * 10 * chart.line_value(i) / top);
  }
  put("\"><title>");
  put_html_text(chart.line_name);
  put("</title></polyline>\n");
}

// Says which mark is which figure, in words as well as by shape.
void put_legend(const ColumnChart& chart) {
  // Wide: top right beside the title; narrow: a line of its own under it.
  const std::uint64_t x = frame.narrow ? frame.left * 10 : (frame.width - frame.right - 150) * 10;
  const std::uint64_t y = frame.narrow ? 300 : 80;
  put("<rect class=\"bar\" x=\"");
  put_tenths(x);
  put("\" y=\"");
  put_tenths(y);
  put("\" width=\"12\" height=\"10\"/>\n");
  put_text(x + 160, y + 100, "start", chart.value_name);
  put("<line class=\"line\" x1=\"");
  put_tenths(x + 700);
  put("\" x2=\"");
  put_tenths(x + 820);
  put("\" y1=\"");
  put_tenths(y + 50);
  put("\" y2=\"");
  put_tenths(y + 50);
  put("\"/>\n");
  put_text(x + 860, y + 100, "start", chart.line_name);
}

struct DayTicks {
  std::uint32_t first;
  std::uint32_t months;  // 0: every day; 1 and up: the first of every n months
  bool weekly;
};
DayTicks day_ticks[2] = {{0, 0, false}, {0, 0, false}};  // wide, narrow

// The fewest days between two labels of each choice, months of 28 days and up.
struct TickChoice {
  std::uint32_t shortest_gap, months;
  bool weekly;
};
// Ordered from finest to coarsest, as pick_day_ticks takes the first row that fits. The gap is the
// shortest case: 181 days is January 1 to July 1 of a common year.
constexpr TickChoice TICK_CHOICES[] = {
    {1, 0, false},     {7, 0, true},        {28, 1, false},     {89, 3, false},
    {181, 6, false},   {365, 12, false},    {730, 24, false},   {1826, 60, false},
    {3652, 120, false}, {9131, 300, false}, {18262, 600, false}, {36524, 1200, false},
};

}  // namespace

void pick_day_ticks(std::uint32_t first, std::size_t count) {
  for (const Frame& each : {WIDE, NARROW}) {
    DayTicks& ticks = day_ticks[each.narrow ? 1 : 0];
    const std::uint64_t gap = each.narrow ? NARROW_LABEL_GAP_TENTHS : LABEL_GAP_TENTHS;
    const std::uint64_t step = each.plot_width() * 10 / (count == 0 ? 1 : count);
    ticks = {first, 1200, false};
    for (const TickChoice& choice : TICK_CHOICES) {
      if (step * choice.shortest_gap >= gap) {
        ticks = {first, choice.months, choice.weekly};
        break;
      }
    }
  }
}

bool is_day_tick(std::size_t index) {
  const DayTicks& ticks = day_ticks[frame.narrow ? 1 : 0];
  const std::uint32_t day = ticks.first + static_cast<std::uint32_t>(index);
  if (ticks.weekly) return weekday_of(day) == 0;
  if (ticks.months == 0) return true;
  char text[DATE_TEXT_LENGTH];
  format_date(day, text);
  if (text[8] != '0' || text[9] != '1') return false;
  const int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 +
                   (text[3] - '0');
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  return static_cast<std::uint32_t>(year * 12 + month - 1) % ticks.months == 0;
}

namespace {

// The widest a character of a narrow chart's 13px labels is drawn, digits and slashes included.
constexpr std::uint64_t NARROW_CHARACTER_TENTHS = 80;

// A label as a phone's chart shows it: a day as MM/DD, or YYYY/MM where the labels are
// months apart; a weekday by its first three letters.
[[nodiscard]] std::string_view narrow_label(const ColumnChart& chart, std::string_view label) {
  if (chart.short_label) return label.substr(0, 3);
  if (chart.tick != is_day_tick || label.size() != DATE_TEXT_LENGTH) return label;
  return day_ticks[1].months == 0 ? label.substr(5) : label.substr(0, 7);
}

void write_column_frame(const ColumnChart& chart) {
  const std::uint64_t LEFT = frame.left, TOP = frame.top, PLOT_HEIGHT = frame.plot_height();
  const std::uint64_t PLOT_WIDTH = frame.plot_width(), HEIGHT = frame.height;
  open_svg(chart.id, chart.title, HEIGHT);
  const std::uint64_t top = column_top(chart);
  put_value_axis(top, chart.y_label);
  const std::uint64_t count = chart.count == 0 ? 1 : chart.count;
  const std::uint64_t step = PLOT_WIDTH * 10 / count;  // tenths of a pixel per column
  const std::uint64_t bar = step > 10 ? step * 8 / 10 : step;
  // Narrow, a chart labelling every column labels every few, as far apart as a short label needs.
  const std::uint64_t every =
      frame.narrow && chart.tick == nullptr ? (SHORT_LABEL_TENTHS + step - 1) / step : 1;
  for (std::size_t i = 0; i < chart.count; ++i) {
    LabelText label;
    chart.label(i, &label);
    const std::string_view label_text(label.bytes, label.length);
    const std::uint64_t value = chart.value(i);
    const std::uint64_t height = PLOT_HEIGHT * 10 * value / top;
    put_bar(LEFT * 10 + step * i + (step - bar) / 2, (TOP + PLOT_HEIGHT) * 10 - height, bar, height,
            label_text, value, chart.value_name);
    const bool ticked = chart.tick != nullptr ? chart.tick(i) : i % every == 0;
    const std::string_view shown = frame.narrow ? narrow_label(chart, label_text) : label_text;
    const std::uint64_t middle = LEFT * 10 + step * i + step / 2;
    // Narrow, a label that would reach past the plot's edges (onto the value axis) is left out.
    const std::uint64_t half = shown.size() * NARROW_CHARACTER_TENTHS / 2;
    const bool fits = !frame.narrow ||
                      (middle + 40 >= LEFT * 10 + half && middle + half <= frame.width * 10);
    if (ticked && fits) {
      put_text(middle, (TOP + PLOT_HEIGHT + 16) * 10, "middle", shown);
    }
  }
  if (chart.line_value != nullptr && chart.count > 0) {
    put_line(chart, top, step);
    put_legend(chart);
  }
  put_text(LEFT * 10 + PLOT_WIDTH * 5, (HEIGHT - 10) * 10, "middle", chart.x_label,
           " class=\"axis-name\"");
  put("</svg>\n");
}

void write_rank_frame(const RankChart& chart) {
  const std::uint64_t rows = chart.count == 0 ? 1 : chart.count;
  const bool narrow = frame.narrow;
  const std::uint64_t row = narrow ? NARROW_ROW : RANK_ROW;
  const std::uint64_t rank_top = narrow ? NARROW_RANK_TOP : RANK_TOP;
  const std::uint64_t height = rank_top + row * rows + frame.bottom;
  open_svg(chart.id, chart.title, height);
  const std::uint64_t top = scale_top(chart.count == 0 ? 1 : chart.entries[0].count);
  // Narrow: each text on a line of its own above its bar, which may then use the whole width.
  const std::uint64_t bar_left = narrow ? 8 : RANK_LEFT;
  const std::uint64_t plot = frame.width - bar_left - (narrow ? 8 : frame.right) - 64;
  for (std::size_t i = 0; i < chart.count; ++i) {
    const TopEntry& entry = chart.entries[i];
    const std::uint64_t y = (rank_top + row * i) * 10;
    const std::uint64_t length = plot * 10 * entry.count / top;
    const std::uint64_t shown = length < 10 ? 10 : length;
    if (narrow) {
      put_text(bar_left * 10, y + 150, "start", entry.text, " class=\"rank-text\"", chart.texts);
      put_bar(bar_left * 10, y + 210, shown, 120, entry.text, entry.count, chart.x_label,
              chart.texts);
    } else {
      put_text((RANK_LEFT - 8) * 10, y + 160, "end", entry.text, " class=\"rank-text\"",
               chart.texts);
      put_bar(RANK_LEFT * 10, y + 40, shown, (RANK_ROW - 8) * 10, entry.text, entry.count,
              chart.x_label, chart.texts);
    }
    char figure[NUMBER_TEXT_SIZE];
    put_text(bar_left * 10 + shown + 60, y + (narrow ? 310 : 160), "start",
             {figure, format_number(entry.count, figure)});
  }
  const std::uint64_t axis_y = rank_top + row * rows;
  put_text((bar_left + plot / 2) * 10, (axis_y + 24) * 10, "middle", chart.x_label,
           " class=\"axis-name\"");
  if (narrow) {
    put_text(bar_left * 10, (rank_top - 12) * 10, "start", chart.y_label, " class=\"axis-name\"");
  } else {
    put_text((RANK_LEFT - 8) * 10, (RANK_TOP - 10) * 10, "end", chart.y_label,
             " class=\"axis-name\"");
  }
  put("</svg>\n");
}

}  // namespace

void write_column_chart(const ColumnChart& chart) {
  for (const Frame& each : {WIDE, NARROW}) {
    frame = each;
    write_column_frame(chart);
  }
  frame = WIDE;
}

void write_rank_chart(const RankChart& chart) {
  for (const Frame& each : {WIDE, NARROW}) {
    frame = each;
    write_rank_frame(chart);
  }
  frame = WIDE;
}
