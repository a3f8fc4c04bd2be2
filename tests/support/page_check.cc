/*
 * Tells whether a response is one well-formed page, and reads the page's name from its title.
 * page_fault strips a status line, checks the fixed header and both ends of the document, then
 * walks the body byte by byte. At each "<" it hands its position to check_tag, which moves it past
 * the tag or returns a message. A fault travels as a string, empty for none, and the first one
 * found ends the walk. Nothing is kept between calls.
 */
#include "tests/support/page_check.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view HEADER = "Content-type: text/html\n\n";
// The status lines a page may come after: a refused request, and a change sent by GET.
constexpr std::string_view STATUS_LINES[] = {"Status: 403 Forbidden\n",
                                             "Status: 405 Method Not Allowed\nAllow: POST\n"};
constexpr std::string_view DOCUMENT_START = "<HTML><HEAD><TITLE>";
constexpr std::string_view DOCUMENT_END = "</BODY></HTML> \n";
constexpr std::string_view TITLE_PREFIX = "The Quillant";

// Every tag and attribute the page templates and help texts write.
constexpr std::string_view TAGS[] = {"HTML", "HEAD", "TITLE", "BODY",   "TABLE",
                                     "TR",   "TD",   "FONT",  "CENTER", "IMG",
                                     "B",    "BR",   "P",     "FORM",   "INPUT"};
constexpr std::string_view ATTRIBUTES[] = {"ACTION", "ALIGN",     "BGCOLOR", "BORDER", "COLOR",
                                           "FACE",   "MAXLENGTH", "METHOD",  "NAME",   "SIZE",
                                           "SRC",    "TYPE",      "VALUE",   "WIDTH"};
constexpr std::string_view ENTITIES[] = {"&amp;", "&lt;", "&gt;", "&quot;"};

// Matches whole words only. An empty word is in neither list, so "<>" and "<!" fail as unknown
// tags.
bool listed(std::string_view word, const std::string_view* begin, const std::string_view* end) {
  return std::find(begin, end, word) != end;
}

// ASCII capitals only, whatever the locale. A digit or small letter ends a name, so "<H1>" reads
// as "H", which is not listed.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The bytes around a fault, control and high bytes shown as \xNN.
std::string around(std::string_view text, std::size_t at) {
  // Byte 100 shows bytes 60 to 139; byte 10 starts at 0. When at is the text's size, the last 40
  // bytes are shown.
  const std::size_t from = at > 40 ? at - 40 : 0;
  const std::string_view piece = text.substr(from, 80);
  std::string shown;
  // Unsigned, so byte E9 prints as \xE9 and not as a sign-extended int.
  for (unsigned char c : piece) {
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return " at byte " + std::to_string(at) + ": [" + shown + "]";
}

// A reference we write, or an "&" before a blank, which no browser reads as one
// (the locate page's prompt has one).
bool entity_at(std::string_view text, std::size_t at) {
  // substr stops at the end of the text, so a final "&" compares as one character and fails here.
  if (text.substr(at, 2) == "& ") return true;
  for (std::string_view entity : ENTITIES) {
    if (text.substr(at, entity.size()) == entity) return true;
  }
  return false;
}

std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// Checks the tag starting at *at ('<') and moves *at past its '>'.
std::string check_tag(std::string_view body, std::size_t* at) {
  // Kept for the messages; *at moves only when the whole tag is sound.
  const std::size_t start = *at;
  std::size_t i = start + 1;
  if (i < body.size() && body[i] == '/') ++i;
  const std::size_t name_start = i;
  while (i < body.size() && is_upper(body[i])) ++i;
  if (!listed(body.substr(name_start, i - name_start), std::begin(TAGS), std::end(TAGS))) {
    return "tag not written by any page" + around(body, start);
  }
  // Each round takes one attribute: IMG SRC="a.gif" BORDER=0 needs two rounds, and the third stops
  // at ">".
  for (;;) {
    while (i < body.size() && body[i] == ' ') ++i;
    if (i >= body.size()) return "tag not closed" + around(body, start);
    if (body[i] == '>') break;
    const std::size_t attribute_start = i;
    while (i < body.size() && is_upper(body[i])) ++i;
    // The bound is tested before body[i] is read. An attribute without "=" is refused too.
    if (!listed(body.substr(attribute_start, i - attribute_start), std::begin(ATTRIBUTES),
                std::end(ATTRIBUTES)) ||
        i >= body.size() || body[i] != '=') {
      return "attribute not written by any page" + around(body, attribute_start);
    }
    ++i;
    if (i < body.size() && body[i] == '"') {
      for (++i; i < body.size() && body[i] != '"'; ++i) {
        if (body[i] == '<' || body[i] == '>') return "raw < or > in a value" + around(body, i);
        if (body[i] == '&' && !entity_at(body, i)) return "raw & in a value" + around(body, i);
      }
      if (i >= body.size()) return "quoted value not closed" + around(body, start);
      ++i;
    } else {
      // Stops on the blank or ">" without taking it, so the outer loop sees it next.
      for (; i < body.size() && body[i] != ' ' && body[i] != '>'; ++i) {
        if (body[i] == '"' || body[i] == '<' || body[i] == '&') {
          return "markup in an unquoted value" + around(body, i);
        }
      }
    }
  }
  *at = i + 1;
  return {};
}

}  // namespace

std::string page_fault(std::string_view response) {
  // Strips one status line at most; a second one would then fail the header test.
  for (const std::string_view status : STATUS_LINES) {
    if (response.substr(0, status.size()) == status) {
      response.remove_prefix(status.size());
      break;
    }
  }
  if (response.substr(0, HEADER.size()) != HEADER) return "no CGI header" + around(response, 0);
  const std::size_t nul = response.find('\0');
  if (nul != std::string_view::npos) return "NUL byte" + around(response, nul);
  // Offsets in the messages below count from here, not from the start of the response.
  const std::string_view body = response.substr(HEADER.size());
  if (body.substr(0, DOCUMENT_START.size()) != DOCUMENT_START) {
    return "no document start" + around(body, 0);
  }
  // The size test comes first because the unsigned subtraction would wrap on a short body.
  if (body.size() < DOCUMENT_END.size() ||
      body.substr(body.size() - DOCUMENT_END.size()) != DOCUMENT_END) {
    return "not ended by the page foot" + around(body, body.size());
  }
  // Values may hold any text, but never raw markup: a second page shows as a second tag.
  if (occurrences(body, "<HTML>") != 1 || occurrences(body, "</HTML>") != 1) {
    return "more than one document";
  }
  // No step in the loop head: check_tag moves at past a tag, and plain text advances by one at the
  // bottom.
  for (std::size_t at = 0; at < body.size();) {
    const char c = body[at];
    if (c == '<') {
      std::string fault = check_tag(body, &at);
      if (!fault.empty()) return fault;
      continue;
    }
    if (c == '>' || c == '"') return "raw > or \" in text" + around(body, at);
    if (c == '&' && !entity_at(body, at)) return "raw & in text" + around(body, at);
    ++at;
  }
  return {};
}

std::string page_name(std::string_view response) {
  const std::size_t open = response.find("<TITLE>");
  const std::size_t close = response.find("</TITLE>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::string_view title = response.substr(open + 7, close - open - 7);
  if (title == TITLE_PREFIX) return "Menu";
  // The 3 is the length of " - ": "The Quillant - Read" gives "Read", and a title of another form
  // gives an empty name.
  if (title.substr(0, TITLE_PREFIX.size() + 3) != std::string(TITLE_PREFIX) + " - ") return {};
  return std::string(title.substr(TITLE_PREFIX.size() + 3));
}
