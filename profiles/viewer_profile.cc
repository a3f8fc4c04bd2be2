/*
 * Supplies the fixed data of the viewer, which logs no visits, has no command menu and asks no
 * owner login for its commands.
 */
#include "profiles/profile.h"

// The fixed visitor_base_name replaces the slot's own in setup_schema, so the path ends in
// QUILLANT.DBF, while the empty log_base_name leaves the error log under the program's own name.
// The menu shows all three rows, starting with the program's own row 0.
const Profile VIEWER_PROFILE = {
    .programs = {{"DUNMERE", "Dunmere", "/quillant/dunmere.exe?"},
                 {"BRENMOOR", "Brenmoor", "/quillant/brenmoor.exe?"},
                 {"CASKALET", "Caskalet", "/quillant/caskalet.exe?"}},
    // Both programs share the front program's visitor file.
    .visitor_base_name = "QUILLANT",
    .log_base_name = "",
    .box_sizes = {10, 8, 40, 40, 40, 40, 40},
    .help_paragraphs =
        {"The following commands are a summary of the database main functions.",
         "<P> The date format is YYYY/MM/DD and time format is HH:MM:SS ",
         "<P>The NEW command is used to add new entries to the database.",
         "<P>LIST is a command that will list the database records. A page number read link will "
         "switch to read mode.",
         "<P>The READ command will page the records forward or back or can be selected with a "
         "numeric input.",
         "<P> Update is for editing a page record.",
         "<P>LOCATE will search the database for specific items. Case insensitive, can find sub "
         "text within text, and can search forward or back.",
         "<P>Use the DELETE command to remove or reinstate a database entry."},
    .logs_visits = false,
    .anonymises_addresses = false,
    .menu_rows = {0, 1, 2},
    .menu_row_count = 3,
    .has_command_menu = false,
    .commands_need_owner_login = false,
};
