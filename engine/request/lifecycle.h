// One request from start to exit.
#pragma once

struct Profile;

// Puts every process-wide value a request leaves behind back to its start:
// the shared request state, the form input, the response buffer and storage.
// run_request does it first; tests and the fuzz harness call it between runs.
void reset_request();

// The program entry: always returns exit status 0.
int run_request(const Profile& profile, int argc, char** argv);

// A responder between requests: adds what a visit's bounded drain left in the
// spool, when one did (nothing is looked at otherwise).
void drain_spool_between_requests(const Profile& profile, int argc, char** argv);
