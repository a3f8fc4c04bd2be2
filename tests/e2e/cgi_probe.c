/* Stands in for a program in the site folder during the end-to-end tests: answers with what the
 * web server started it with (argument 0, current folder, the CGI variables the programs read)
 * the user it runs as and how many body bytes arrived, so a test can compare that with what the programs expect. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static const char* const names[] = {
      "REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH", "REMOTE_HOST",
      "REMOTE_ADDR", "REMOTE_USER", "REMOTE_IDENT", "AUTH_TYPE", "HTTP_AUTHORIZATION",
      "HTTP_USER_AGENT", "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SCRIPT_NAME", "PATH_INFO",
      "HTTP_HOST", "HTTP_ORIGIN", "HTTP_SEC_FETCH_SITE", "HTTPS", "REQUEST_SCHEME",
      "QUILLANT_OPEN_COMMANDS"};
  char folder[4096];
  char buffer[8192];
  long received = 0;
  size_t got;
  size_t i;
  while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) received += (long)got;
  fputs("Content-Type: text/plain\r\n\r\n", stdout);
  printf("argc=%d\n", argc);
  printf("argv0=%s\n", argc > 0 ? argv[0] : "");
  printf("cwd=%s\n", getcwd(folder, sizeof folder) != NULL ? folder : "?");
  printf("body=%ld\n", received);
  printf("uid=%ld\n", (long)getuid());
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    const char* value = getenv(names[i]);
    if (value != NULL) printf("%s=%s\n", names[i], value);
  }
  return 0;
}
