// Which program a command request addresses, and the MENU and FUNCTION tables
// that send it on.
#pragma once

#include <cstddef>

// FILEBASE names this program's own visitor file.
[[nodiscard]] bool check_filebase();
// True when MENU names a page, which has then been written.
[[nodiscard]] bool dispatch_menu(std::size_t slot);
// True when FUNCTION names a command that has written its page.
[[nodiscard]] bool dispatch_function(std::size_t slot);
