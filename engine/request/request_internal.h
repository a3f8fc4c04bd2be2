// The steps of a request that the routes of engine/request share.
#pragma once

enum class LocateResult { LOCATED, PATH_TOO_LONG, DATA_FOLDER_UNUSABLE };
// The program's own path and, split the same way, every slot's location and
// the error log's (named by the active profile or the program), in the folder
// QUILLANT_DATA names where it is set, else in the program's own. Anything but
// LOCATED (a piece too long for its field, a data folder that is not absolute
// or not there, said on the server's error log) means no file may be touched.
[[nodiscard]] LocateResult locate_program(int argc, char** argv);

// Sends the answer and lets go of what the request took: its form, the access
// list, and the files a failed step left open (a long-lived process has no exit
// to close them, nor to let go of their locks).
void finish_request();
