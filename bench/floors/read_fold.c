/* Floor of every whole-file read (the report, the exports, check, a Locate that
   finds nothing): read every byte of the file once, in 1 MiB blocks, and OR
   them into one byte that is printed, so no read is skipped. Built -O3
   -march=native: the OR has no carry, so the compiler folds 32 or 64 bytes an
   instruction and the loop costs little beside the read's copy. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static unsigned char block[1 << 20] __attribute__((aligned(64)));

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  const int file = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (file < 0) return 1;
  unsigned char fold = 0;
  ssize_t got;
  while ((got = read(file, block, sizeof block)) > 0) {
    for (ssize_t i = 0; i < got; ++i) fold |= block[i];
  }
  close(file);
  if (got < 0) return 1;
  printf("%u\n", fold);
  return 0;
}
