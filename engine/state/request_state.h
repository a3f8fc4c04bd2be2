// The values a request leaves behind in the process: the status line every
// page shows, the route's flags, the active profile, the list window and the
// locate state. They live on the ground floor so that every layer may read
// them; the lifecycle sets them up and is the only one that resets them.
#pragma once

#include <cstddef>
#include <cstdint>

struct Profile;

constexpr std::size_t STATUS_SIZE = 80;

extern char status_message[STATUS_SIZE];
// Set on the failure route: the commands only make sure the visitor file exists.
extern bool no_form_input;
extern const Profile* active_profile;

void set_status_message(const char* text);

// The records the list page shows.
struct ListWindow {
  std::uint32_t first;
  std::uint32_t last;
};
extern ListWindow list_window;

// A search as the locate pages carry it from one request to the next.
struct LocateState {
  std::uint16_t field_number;
  std::uint16_t match_mode;
  char search_text[256];
  std::uint32_t start_record;
  std::uint16_t direction;
};
extern LocateState locate_state;

// Every value above back to its start, as at the start of a process.
void reset_request_state();
