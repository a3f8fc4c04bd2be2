// The programs' entry: one request when started as CGI, every request the
// server sends when started on a FastCGI socket.
#pragma once

#include "engine/request/lifecycle.h"

// One request from its reset to its answer; returns exit status 0.
using RequestRoute = int (*)(const Profile& profile, int argc, char** argv);

// Each FastCGI request is a whole route, with its reset first, so it answers
// exactly as a CGI process would. Always returns exit status 0.
int serve_requests(const Profile& profile, int argc, char** argv,
                   RequestRoute route = run_request);
