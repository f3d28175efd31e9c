/* A strict C11 client with no feature macros of its own: a system header comes first, so only
 * the package's compile flags can make the library's POSIX declarations visible. */
#include <stdio.h>

#include <zrcore/zrcore.h>

int main(void) {
  ERR_DECLARE(fr);
  (void)fr;
  printf("frame of %u bytes\n", (unsigned)sizeof fr_jmpbuf_);
  return 0;
}
