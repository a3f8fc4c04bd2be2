/*
 * Runs the request loop with the viewer profile and returns its result.
 */
#include "engine/request/fastcgi_loop.h"
#include "profiles/profile.h"

int main(int argc, char** argv) { return serve_requests(VIEWER_PROFILE, argc, argv); }
