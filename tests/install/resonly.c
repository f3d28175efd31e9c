/* A client of the resource library alone: linked with -lzrres only, it loads libzrcore through
 * libzrres. */
#include <zrres/zrres.h>

int main(void) {
  ZRRES_Install();
  return 0;
}
