/* Floor of a FastCGI responder: libfcgi's accept loop answering every request
   with one page read at start (the program's own page for the workload,
   header included), and nothing else.

     fastcgi_page PAGE_FILE     started on a FastCGI socket by spawn-fcgi

   Built with -DPROMPT_CLOSE it closes each connection as the programs do on a unix
   socket: at once after the answer, when the request has been read to its end,
   rather than with libfcgi's close, which waits for the server to close first. */
#include <fcgiapp.h>
#ifdef PROMPT_CLOSE
#include <sys/socket.h>
#include <sys/time.h>
#endif
#include <stdio.h>
#include <stdlib.h>

static char* load(const char* path, long* size) {
  FILE* in = fopen(path, "rb");
  if (in == NULL) return NULL;
  fseek(in, 0, SEEK_END);
  *size = ftell(in);
  fseek(in, 0, SEEK_SET);
  char* bytes = malloc((size_t)*size);
  if (bytes != NULL && fread(bytes, 1, (size_t)*size, in) != (size_t)*size) *size = 0;
  fclose(in);
  return bytes;
}

int main(int argc, char** argv) {
  long size = 0;
  char* page = argc > 1 ? load(argv[1], &size) : NULL;
  if (page == NULL || FCGX_Init() != 0) return 1;
  FCGX_Request request;
  FCGX_InitRequest(&request, 0, 0);
  while (FCGX_Accept_r(&request) >= 0) {
    FCGX_PutStr(page, (int)size, request.out);
#ifdef PROMPT_CLOSE
    FCGX_FClose(request.err);
    FCGX_FClose(request.out);
    struct timeval bound = {2, 0};
    if (setsockopt(request.ipcFd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0) {
      char unread[4096];
      while (FCGX_GetStr(unread, sizeof unread, request.in) > 0) {
      }
      if (FCGX_HasSeenEOF(request.in) == EOF && FCGX_GetError(request.in) == 0) {
        FCGX_Detach(&request);
      }
    }
#endif
    FCGX_Finish_r(&request);
  }
  return 0;
}
