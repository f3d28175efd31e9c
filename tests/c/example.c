/* A plain C11 client: arms a catching frame, raises, catches and recovers. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>

#include <zrcore/zrcore.h>
#include <zrres/zrres.h>

/* The program's own message texts, module "Example". */
static const char kTexts[] = "[Example]\nErrors[0] = \"Empty input after '%s'\"\n";

static int Parse(const char* text) {
  if (text[0] == '\0') ERR_Fail("Example", 0, "name=");
  return 1;
}

int main(void) {
  ZRRES_Install();
  ZRRES_LoadDefaultText(kTexts, sizeof kTexts - 1, "example");
  ERR_DECLARE(fr);
  volatile int result = 0;
  ERR_TRACEIN(fr, "Example");
  ERR_TRY(fr) {
    result = Parse("");
  }
  ERR_CATCH(fr) {
    printf("caught, severity %d\n", ERR_GetSeverity());
    ERR_Recover(&fr);
    result = -1;
  }
  ERR_TRACEOUT(fr);
  printf("result %d, severity %d\n", result, ERR_GetSeverity());
  return result == -1 && CORE->top == ERR_Master()->top ? 0 : 1;
}
