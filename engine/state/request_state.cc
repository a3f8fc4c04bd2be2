/*
 * Holds the values the layers share during a request and puts them back to their start between
 * requests.
 */
#include "engine/state/request_state.h"

#include <cstring>

namespace {

constexpr char WELCOME_STATUS[] = "Welcome to The Quillant";

}  // namespace

char status_message[STATUS_SIZE] = "Welcome to The Quillant";
bool no_form_input = false;
const Profile* active_profile = nullptr;
ListWindow list_window;
LocateState locate_state;

void set_status_message(const char* text) {
  // strncpy writes no NUL when the text fills the space, so the next line ends it; longer texts
  // are cut to 79 characters.
  std::strncpy(status_message, text, STATUS_SIZE - 1);
  status_message[STATUS_SIZE - 1] = '\0';
}

void reset_request_state() {
  set_status_message(WELCOME_STATUS);
  no_form_input = false;
  active_profile = nullptr;
  list_window = {};
  locate_state = {};
}
