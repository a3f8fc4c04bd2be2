// The report page's fixed texts, kept apart from the code that fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The page's start up to the opened body, to be written in this order. Neighbouring literals
// without a comma between them join into one piece, so the pieces do not match the source lines.
// The order of the style rules matters too: svg.chart-narrow{display:none} weighs the same as
// svg.chart{display:block} and wins only by coming later, and the max-width:600px block must
// follow both to swap the wide chart for the narrow one.
constexpr std::string_view PAGE_TOP[] = {
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n",
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n",
    "<title>The Quillant: visits</title>\n<style>\n",
    "body{font-family:sans-serif;margin:.8em 1.5em;color:#111;background:#fff}\n",
    "h1{font-size:1.6em;margin:.2em 0 .4em}\n",
    "nav.periods{margin:.3em 0 .8em}nav.periods a,nav.periods strong{margin-right:1em;"
    "white-space:nowrap;display:inline-block}\n",
    ".headline{display:grid;grid-template-columns:repeat(auto-fit,minmax(11em,1fr));gap:.8em;"
    "margin:.5em 0}\n",
    ".headline div{border:1px solid #ccc;border-radius:4px;padding:.4em .8em}\n",
    ".headline .name{display:block;font-size:14px;color:#444}\n",
    ".headline strong{display:block;font-size:1.8em}\n",
    ".headline .change{display:block;font-size:14px;color:#444}\n",
    ".panels{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,34em),1fr));"
    "gap:1.5em;align-items:start}\n",
    "section.figure{margin:0;min-width:0}section.figure h2{margin:.3em 0}\n",
    "section.wide{grid-column:1/-1}\n",
    "svg.chart{display:block;width:100%;height:auto;border:1px solid #ccc}\n",
    "section.wide svg.chart-wide{max-width:72em}\n",
    "svg.chart-narrow{display:none}\n",
    ".chart text{font-size:12px;fill:#111}.chart .chart-title{font-size:15px;font-weight:bold}\n",
    ".chart .axis-name{font-size:13px;font-style:italic}\n",
    ".chart-narrow text{font-size:13px}.chart-narrow .chart-title{font-size:15px}\n",
    ".chart .grid{stroke:#ddd;stroke-width:1}.chart .bar{fill:#4a6fa5}\n",
    ".chart .line{stroke:#c0392b;stroke-width:2}\n",
    "table.figures{border-collapse:collapse;font-size:13px;margin-top:.6em}\n",
    "table.figures caption{font-weight:bold;text-align:left;padding-bottom:.3em}\n",
    "table.figures th,table.figures td{border:1px solid #bbb;padding:2px 8px}\n",
    "table.figures td.count{text-align:right}\n",
    "details{margin-top:.6em}\n",
    ".note{color:#444}\n",
    "@media (max-width:600px){body{margin:.5em .6em}svg.chart-wide{display:none}"
    "svg.chart-narrow{display:block}table.figures{font-size:14px}}\n",
    "</style>\n</head>\n<body>\n",
};

// The same words stand in the title element within PAGE_TOP, so a change to one calls for the
// other.
constexpr std::string_view PAGE_HEADING = "<h1>The Quillant: visits</h1>\n";
// Closes the body and html elements that PAGE_TOP leaves open.
constexpr std::string_view PAGE_END = "</body>\n</html>\n";
constexpr std::string_view FAILURE_HEADING = "<h1>The Quillant: no report</h1>\n";
// Plain text without tags, ending in a colon because the reason is meant to follow it; whoever
// writes it supplies the element around it.
constexpr std::string_view FAILURE_TEXT =
    "The visit report could not be made, so nothing of it is shown:";
constexpr std::string_view VIEWER_LINK_TEXT = "Open the visitor book";
constexpr std::string_view JSON_LINK_TEXT = "These figures as JSON";
constexpr std::string_view NOTHING_RECORDED =
    "<p class=\"note\" id=\"nothing-recorded\">Nothing has been recorded yet: the site has no "
    "visitor file until its first visit.</p>\n";
// Ready-made HTML, so an & or < added to the wording must be written as a reference. The figure of
// 40 characters appears twice and has to agree with what is really stored. Since visitors are told
// apart for each day, the same address and browser text on two days count once on each.
constexpr std::string_view PEOPLE_AND_ROBOTS_NOTE =
    "<p class=\"note\">Robots and tools are told from people by the names they give in the "
    "first 40 characters of their browser text, which is all that is stored (crawlers such as "
    "Googlebot, tools and libraries such as curl, Wget, python-requests or Go-http-client, "
    "headless browsers); a visit without a browser text counts as a robot. A robot that poses as "
    "a browser in those 40 characters cannot be told apart and counts as a person. Visitors are "
    "the distinct pairs of address and browser text of people on each day.</p>\n";
// Only the end of a paragraph: the opening tag and the number must be written before it, and the
// leading blank parts that number from the words. As the note says, a count of 120 with a bound of
// 5 stands for 115 to 120 visits.
constexpr std::string_view BOUND_NOTE_TAIL =
    " different ones; a count with a bound may be up to that many visits too high.</p>\n";
// This note and COUNTRIES_HOW carry the same id, and an id may occur only once in a page, so at
// most one of the two can be shown.
constexpr std::string_view COUNTRIES_UNBUILT =
    "<p class=\"note\" id=\"countries-note\">This build of the report has no country lookup: "
    "libmaxminddb was missing when it was built (Debian: libmaxminddb-dev).</p>\n";
constexpr std::string_view COUNTRIES_HOW =
    "<p class=\"note\" id=\"countries-note\">No country database was given. Put a MaxMind DB "
    "file (.mmdb, such as a free country database) beside the site, and name it in "
    "QUILLANT_GEOIP in the report program's environment, or give quillant-admin report "
    "--geoip FILE.</p>\n";

// The periods the page links to, in days (0: every day).
constexpr std::uint32_t PERIOD_LINKS[] = {7, 30, 90, 0};
// Past this many days the per-day table folds away under its chart.
constexpr std::size_t FOLDED_DAY_ROWS = 31;

// Index 0 is Monday and 6 is Sunday, so a weekday number must count from Monday before it picks a
// name here.
constexpr std::string_view WEEKDAY_NAMES[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
