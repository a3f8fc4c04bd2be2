/* Floor of the viewer's main menu page: print the same bytes, and nothing else. */
#include "page_floor.h"

int main(void) {
  const struct tm clock = read_local_clock();
  write_page(&clock);
  return 0;
}
