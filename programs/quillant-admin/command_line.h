// The tool's command line: parses it, runs the command it names and answers the
// exit status (admin_file.h); a usage error is one sentence on standard error.
#pragma once

int run_command_line(int argc, char** argv);
