// Installation of the library, the loader count and the version texts.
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

// The 64 KB switch is the host's configuration: read here and handed down to the allocator.
bool Limit64KRequested() {
  const char* value = SYS_Translate("KVT_ENFORCE64KLIMIT");
  return value && STR_ICmp(value, "TRUE") == 0;
}

}  // namespace

void CORE_LibInstall(void) {
  if (installCount == 0) {
    // CORE first, so that every initialiser may raise; then the frame stack and the signal
    // handlers before any allocation.
    CORE = ERR_Master();
    ERR_Init();
    PTR_Init();
    PTR_SetLimit64K(Limit64KRequested());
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
