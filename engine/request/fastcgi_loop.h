// The programs' entry: one request when started as CGI, every request the
// server sends when started on a FastCGI socket.
#pragma once

struct Profile;

// Each FastCGI request is a whole run_request, with its reset first, so it
// answers exactly as a CGI process would. Always returns exit status 0.
int serve_requests(const Profile& profile, int argc, char** argv);
