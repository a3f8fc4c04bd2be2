// The visit pixel's one route: each request is a visit, answered with an image.
#pragma once

struct Profile;

// Records the request as the front program's visit (GET and POST; a HEAD, as
// a link checker sends, or another method records nothing), reading no body
// and decoding no query, then answers the transparent pixel whether or not
// the visit was stored. Always returns exit status 0.
int run_pixel_request(const Profile& profile, int argc, char** argv);
