#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/form/cgi_input.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "profiles/schema.h"

bool log_visit(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  if (!no_form_input) {
    const char* const sources[] = {cgi_request.REMOTE_HOST, cgi_request.REMOTE_ADDR,
                                   cgi_request.REMOTE_USER, cgi_request.REMOTE_IDENT,
                                   cgi_request.HTTP_USER_AGENT};
    for (std::size_t i = 0; i < sizeof sources / sizeof sources[0]; ++i) {
      FieldSpec& field = database.fields[FIRST_ENTRY_FIELD + i];
      fit_value(sources[i], field.value, field.width);
    }
  }
  if (open_database(slot) != FILE_OK) {
    set_status_message(last_error_text);
    return false;
  }
  bool appended = false;
  if (!no_form_input) {
    appended = append_stamped_record(slot);
  }
  close_file(slot);
  return appended;
}
