// quillant-admin: checks, repairs, exports, rotates, anonymises, drains and reports
// on the visitor file of The Quillant.
#include "programs/quillant-admin/command_line.h"

int main(int argc, char** argv) { return run_command_line(argc, argv); }
