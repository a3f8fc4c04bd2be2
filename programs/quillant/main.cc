/*
 * Hands FRONT_PROFILE and the arguments to run_request, whose result becomes the exit status.
 */
#include "engine/request/lifecycle.h"
#include "profiles/profile.h"

int main(int argc, char** argv) { return run_request(FRONT_PROFILE, argc, argv); }
