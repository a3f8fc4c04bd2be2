/* Floor of a locate that finds nothing: read every byte of the file once, in
   1 MiB blocks, and fold them into a sum that is printed (so no read is skipped). */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

static unsigned char block[1 << 20];

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  const int file = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  uint64_t fold = 0;
  ssize_t got;
  while ((got = read(file, block, sizeof block)) > 0) {
    for (ssize_t i = 0; i < got; ++i) fold += block[i];
  }
  close(file);
  if (got < 0) return 1;
  printf("%llu\n", (unsigned long long)fold);
  return 0;
}
