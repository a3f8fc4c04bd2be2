// A FastCGI responder's current directory may be renamed or replaced between
// its requests, so the folder a path names is looked up again in each one before
// the current directory may stand for it. The responder calls this on every
// request it accepts; a CGI process, started in its folder, never does.
#pragma once

void check_current_folder_again();
