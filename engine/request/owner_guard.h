// Who may run the database commands: the owner whom the web server logged in,
// and never a page of another site riding on the owner's cached credentials.
#pragma once

// The front program's commands need the server's login: AUTH_TYPE and
// REMOTE_USER both given, or QUILLANT_OPEN_COMMANDS=1 from the server's set-up.
[[nodiscard]] bool owner_login_present();
// The browser says the request came from a page of another origin.
[[nodiscard]] bool request_from_other_site();
// "Status: 403 Forbidden" and the error page with the reason in its status line.
void write_forbidden_page(const char* reason);
