#include "profiles/profile.h"

// Only what a visit reads: the names of the front program's files, its box
// sizes and its anonymising setting. The pixel writes no page.
const Profile PIXEL_PROFILE = {
    .programs = {},
    // Spelled as the front program installed as quillant.exe names them.
    .visitor_base_name = "quillant",
    .log_base_name = "quillant",
    .box_sizes = {10, 8, 38, 40, 40, 40, 40},
    .help_paragraphs = {},
    .logs_visits = true,
    .anonymises_addresses = QUILLANT_ANONYMISE_ADDRESSES,
    .menu_rows = {},
    .menu_row_count = 0,
    .has_command_menu = false,
    .commands_need_owner_login = false,  // it runs no command
    .records_embedding_page = true,
};
