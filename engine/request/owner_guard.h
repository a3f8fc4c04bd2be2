// Who may run the database commands: the owner whom the web server logged in,
// and never a page of another site riding on the owner's cached credentials.
#pragma once

// The front program's commands need the server's login: AUTH_TYPE and
// REMOTE_USER both given, or QUILLANT_OPEN_COMMANDS=1 from the server's set-up.
[[nodiscard]] bool owner_login_present();
// A change is posted: a link, an image or a redirect of any page makes a GET.
[[nodiscard]] bool request_is_post();
// The browser says the request came from a page of another origin: its
// Sec-Fetch-Site where given, else its Origin against the request's own.
[[nodiscard]] bool request_from_other_site();
// "Status: 403 Forbidden" and the error page with the reason in its status line.
void write_forbidden_page(const char* reason);
// "Status: 405 Method Not Allowed", "Allow: POST" and the error page.
void write_post_only_page();
