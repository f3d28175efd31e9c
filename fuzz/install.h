// Installs the library in a fuzz target without taking over the fuzzer's signals.
#pragma once

#include <csignal>

#include <zrcore/zrcore.h>

namespace zrfuzz {

// The fuzzer and the sanitizers handle timeouts, crashes and interrupts themselves; a slot left
// without a handler installs nothing, so theirs stay in force.
inline void Install() {
  for (int signal = 1; signal < NSIG; ++signal)
    if (ERR_GetSysExceptHandler(signal)) ERR_SetSysExceptHandler(signal, nullptr);
  CORE_LibInstall();
}

inline void Quiet(ErrFrame*) {}

// Runs body under a catching frame that prints nothing; true when it finished.
template <class Body>
bool Survives(Body body) {
  volatile bool ok = true;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Fuzz");
  fr.reportProc = Quiet;
  ERR_TRY(fr) {
    body();
  }
  ERR_CATCH(fr) {
    ok = false;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return ok;
}

}  // namespace zrfuzz
