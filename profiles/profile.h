// What a program's profile fixes: its program table, the visitor file's base
// name, its box sizes, its help texts and the routes in which the two differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t PROGRAM_ROWS = 3;
constexpr std::uint16_t OWN_PROGRAM_ROW = 0;
constexpr std::size_t HELP_PARAGRAPH_COUNT = 8;
constexpr std::size_t FIELD_COUNT = 7;

struct ProgramRow {
  std::string_view filebase;  // upper case, at most 10 characters
  std::string_view display_name;
  std::string_view action_url;  // ends in "?"
};

struct Profile {
  ProgramRow programs[PROGRAM_ROWS];
  // Empty: the program's own base name names the visitor file.
  std::string_view visitor_base_name;
  // Empty: the program's own base name names its error log.
  std::string_view log_base_name;
  std::uint16_t box_sizes[FIELD_COUNT];
  std::string_view help_paragraphs[HELP_PARAGRAPH_COUNT];
  bool logs_visits;  // visitor route appends a visit; failure route uses log_visit
  // A visit keeps only its address's network part and no host, user or ident
  // (a build setting of the front program; the retention step from the start).
  bool anonymises_addresses;
  // Rows of the main menu page, in order.
  std::uint16_t menu_rows[PROGRAM_ROWS];
  std::size_t menu_row_count;
  bool has_command_menu;  // MENU=MENU: command menu page, else the main menu page
  // Open to every visitor, so its commands run only for the server's logged-in owner.
  bool commands_need_owner_login;
  // A wide visit's page and referrer are those the image was loaded for (?p=, ?r=,
  // the Referer), not the program's own path and Referer.
  bool records_embedding_page = false;
};

extern const Profile FRONT_PROFILE;
extern const Profile VIEWER_PROFILE;
// The visit pixel: records each request as the front program's visit, in the
// front program's visitor file and error log, and answers no page.
extern const Profile PIXEL_PROFILE;

// Constants both programs share.
constexpr std::string_view TITLE_TEXT = "The Quillant";
constexpr std::string_view LOGO_URL = "/quillant/quillogo.gif";
constexpr std::string_view FORM_METHOD = "POST";
extern const std::string_view OWNER_LINE;  // fixed at build time
