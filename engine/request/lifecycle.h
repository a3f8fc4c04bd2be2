// One request from start to exit, and the values through which the routes report.
#pragma once

#include <cstddef>

struct Profile;

constexpr std::size_t STATUS_SIZE = 80;

extern char status_message[STATUS_SIZE];
extern bool no_form_input;
extern const Profile* active_profile;

void set_status_message(const char* text);
[[nodiscard]] bool check_filebase();
[[nodiscard]] bool dispatch_menu(std::size_t slot);
[[nodiscard]] bool dispatch_function(std::size_t slot);

// The program entry: always returns exit status 0.
int run_request(const Profile& profile, int argc, char** argv);
