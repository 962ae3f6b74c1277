// SPDX-License-Identifier: Apache-2.0
/* A C program that uses zobr as a package: prints the class name of each
 * file given, through the one exported function of libzobr.so. */
#include <stdio.h>
#include <zobr/zobr.h>

int main(int argc, char **argv) {
  char name[512];
  int i, status = 0;
  for (i = 1; i < argc; ++i) {
    HRESULT result = ExtractClassName(argv[i], name, (int32_t)sizeof name);
    if (result == S_OK) {
      printf("%s\n", name);
    } else {
      fprintf(stderr, "%s: ExtractClassName failed (0x%08lx)\n", argv[i],
              (unsigned long)(uint32_t)result);
      status = 1;
    }
  }
  return status;
}
