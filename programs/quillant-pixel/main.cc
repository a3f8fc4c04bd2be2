/*
 * Hands the arguments, PIXEL_PROFILE and run_pixel_request to serve_requests, whose result becomes
 * the exit status.
 */
#include "engine/request/fastcgi_loop.h"
#include "engine/request/pixel_route.h"
#include "profiles/profile.h"

int main(int argc, char** argv) {
  return serve_requests(PIXEL_PROFILE, argc, argv, run_pixel_request);
}
