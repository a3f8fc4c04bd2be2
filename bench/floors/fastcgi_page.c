/* Floor of a FastCGI responder: libfcgi's accept loop answering every request
   with one page read at start (the program's own page for the workload,
   header included), and nothing else.

     fastcgi_page PAGE_FILE     started on a FastCGI socket by spawn-fcgi */
#include <fcgiapp.h>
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
    FCGX_Finish_r(&request);
  }
  return 0;
}
