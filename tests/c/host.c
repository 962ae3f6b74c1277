// SPDX-License-Identifier: Apache-2.0
/* A host program in C: includes the public header, links libzobr.so and
 * calls the one exported function. */
#include <stdio.h>
#include <string.h>

#include "zobr.h"

static int expect(const char *what, HRESULT got, HRESULT want) {
  if (got == want) return 0;
  fprintf(stderr, "%s: got 0x%08lX, expected 0x%08lX\n", what, (unsigned long)(uint32_t)got,
          (unsigned long)(uint32_t)want);
  return 1;
}

int main(int argc, char **argv) {
  char buffer[64];
  int failures = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: %s MISSING-FILE\n", argv[0]);
    return 2;
  }
  memset(buffer, '#', sizeof buffer);
  failures += expect("missing file", ExtractClassName(argv[1], buffer, (int32_t)sizeof buffer),
                     E_ACCESSDENIED);
  failures += expect("size 10", ExtractClassName(argv[1], buffer, 10), E_INVALIDARG);
  if (buffer[0] != '#') {
    fprintf(stderr, "the buffer was written\n");
    ++failures;
  }
  return failures != 0;
}
