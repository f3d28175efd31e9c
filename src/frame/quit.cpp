// The quit notifier and the status its listeners leave.
#include <zrcore/quit.h>

#include <zrcore/nfier.h>

namespace {

Nfier* quitNotifier = nullptr;
int quitStatus = 0;

}  // namespace

Array* QUIT_GetNotifier(void) {
  if (!quitNotifier) quitNotifier = NFIER_New();
  return quitNotifier;
}

int QUIT_Notify(int code) {
  quitStatus = 0;
  if (quitNotifier) NFIER_Broadcast(quitNotifier, code);
  return quitStatus;
}

void QUIT_SetStatus(int status) {
  quitStatus = status;
}
int QUIT_GetStatus(void) {
  return quitStatus;
}
