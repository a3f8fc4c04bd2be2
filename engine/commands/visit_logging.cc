#include <string_view>

#include "engine/clock/stamps.h"
#include "engine/commands/command_support.h"
#include "engine/commands/commands.h"
#include "engine/form/address_mask.h"
#include "engine/form/cgi_input.h"
#include "engine/form/visit_url.h"
#include "engine/state/request_state.h"
#include "engine/storage/database.h"
#include "engine/storage/spool.h"
#include "profiles/profile.h"
#include "profiles/schema.h"

namespace {

// As the retention step leaves an old record: the address's network part, the rest blank.
void keep_network_parts_only(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  for (std::size_t field : {HOST_FIELD, USER_FIELD, IDENT_FIELD})
    database.fields[field].value[0] = '\0';
  FieldSpec& address = database.fields[ADDRESS_FIELD];
  // The fitted value is padded to its width; the address ends at its first blank.
  std::string_view fitted(address.value);
  fitted = fitted.substr(0, fitted.find(' '));
  char masked[VALUE_AREA_SIZE];
  (void)mask_address(fitted, masked, sizeof masked);
  fit_value(masked, address.value, address.width);
  FieldSpec& referrer = database.fields[REFERRER_FIELD];
  referrer.value[referrer_origin_length(referrer.value)] = '\0';
}

// PAGE, REFERRER and AGENT, which only a wide file stores. The pixel is told the
// page and its referrer (?p=, ?r=; else the page is the one whose Referer it
// names); the front program's page is its own path, its referrer the Referer.
// A variable the request never captured reads as empty.
const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

void fill_wide_fields(std::size_t slot) {
  DatabaseSlot& database = database_slots[slot];
  char given[VALUE_AREA_SIZE], kept[VALUE_AREA_SIZE];
  FieldSpec& page = database.fields[PAGE_FIELD];
  FieldSpec& referrer = database.fields[REFERRER_FIELD];
  if (active_profile->records_embedding_page) {
    const std::string_view query = or_empty(cgi_request.QUERY_STRING);
    const bool told = query_value(query, "p", given, sizeof given);
    url_path(told ? given : or_empty(cgi_request.HTTP_REFERER), kept, sizeof kept);
    fit_value(kept, page.value, page.width);
    (void)query_value(query, "r", given, sizeof given);
    url_origin_path(given, kept, sizeof kept);
    fit_value(kept, referrer.value, referrer.width);
  } else {
    const char* own = or_empty(cgi_request.SCRIPT_NAME);
    url_path(own[0] != '\0' ? own : or_empty(cgi_request.REQUEST_URI), kept, sizeof kept);
    fit_value(kept, page.value, page.width);
    url_origin_path(or_empty(cgi_request.HTTP_REFERER), kept, sizeof kept);
    fit_value(kept, referrer.value, referrer.width);
  }
  FieldSpec& agent = database.fields[AGENT_FIELD];
  fit_value(cgi_request.HTTP_USER_AGENT, agent.value, agent.width);
}

// A visit that could not be stored for a reason that may pass waits in the
// spool; one refused as damaged stays an error for the owner.
void spool_if_passing(std::size_t slot) {
  if (!failure_may_pass()) return;
  DatabaseSlot& database = database_slots[slot];
  if (database.fields[DATE_FIELD].value[0] == '\0') {
    make_stamps(database.fields[DATE_FIELD].value, database.fields[TIME_FIELD].value);
  }
  database.deletion_flag = LIVE_FLAG;
  (void)spool_current_record(slot);
}

}  // namespace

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
    fill_wide_fields(slot);
    if (active_profile->anonymises_addresses) keep_network_parts_only(slot);
  }
  if (open_database(slot) != FILE_OK) {
    set_status_message(last_error_text);
    if (!no_form_input) spool_if_passing(slot);
    return false;
  }
  bool appended = false;
  if (!no_form_input) {
    appended = append_stamped_record(slot);
  }
  close_file(slot);
  if (!no_form_input && !appended) spool_if_passing(slot);
  return appended;
}
