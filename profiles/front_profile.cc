/*
 * Supplies the fixed data of the front program, which logs visits, offers a command menu and keeps
 * its commands for the logged-in owner.
 */
#include "profiles/profile.h"

// Row 0 of programs must be the program's own, as OWN_PROGRAM_ROW is 0. The menu uses rows 1 and
// 2; with menu_row_count at 2 the last menu_rows value only fills the array. The host box is 38
// although the schema stores 40 characters, so a box size must not stand in for a stored width.
const Profile FRONT_PROFILE = {
    .programs = {{"QUILLANT", "Quillant", "/quillant/quillant.exe?"},
                 {"BRENMOOR", "Brenmoor", "/quillant/brenmoor.exe?"},
                 {"CASKALET", "Caskalet", "/quillant/caskalet.exe?"}},
    .visitor_base_name = "",
    .log_base_name = "",
    .box_sizes = {10, 8, 38, 40, 40, 40, 40},
    .help_paragraphs =
        {"The following commands are a summary of the database main functions.",
         "<P> The date format is YYYY/MM/DD and time format is HH:MM:SS ",
         "<P>The NEW command is used to add new entries to the database. The page record "
         "requires a password which can be used for update or delete.",
         "<P>LIST is a command that will list the database records. A page number read link will "
         "switch to read mode.",
         "<P>The READ command will page the records forward or back or can be selected with a "
         "numeric input.",
         "<P>UPDATE is for editing a page record. The original page record password is required "
         "for any edited changes to become valid.",
         "<P>LOCATE will search the database for specific items. Case insensitive, can find sub "
         "text within text, and can search forward or back.",
         "<P>Use the DELETE command to remove or reinstate a database entry. All page records are "
         "protected and can only be deleted or undeleted by the correct case sensitive "
         "password."},
    .logs_visits = true,
    .anonymises_addresses = QUILLANT_ANONYMISE_ADDRESSES,
    .menu_rows = {1, 2, 0},
    .menu_row_count = 2,
    .has_command_menu = true,
    .commands_need_owner_login = true,
};
