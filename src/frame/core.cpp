#include <zrcore/core.h>

#include <zrcore/args.h>
#include <zrcore/prod.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>
#include <zrcore/sys.h>

ErrMaster* CORE = nullptr;

namespace {

int installCount = 0;
int loadCount = 0;

}  // namespace

void CORE_LibInstall(void) {
  if (installCount == 0) {
    // CORE first, so that every initialiser may raise; then the frame stack and the signal
    // handlers before any allocation.
    CORE = ERR_Master();
    ERR_Init();
    PTR_Init();
    SYS_Init();
    SYS_TranslateInit();
    ArgsInit();
    PROD_Init();
  }
  ++installCount;
}

void CORE_LibLoadInit(void) {
  ++loadCount;
}

void CORE_LibExit(void) {
  if (--loadCount == 0) SYS_TranslateExit();
}

const char* CORE_VersionStr(void) {
  return STR_LoadStr("Core", "Version");
}
const char* CORE_VersionShortStr(void) {
  return STR_LoadStr("Core", "VersionShort");
}
