#include <zrcore/err.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <zrcore/nfier.h>
#include <zrcore/str.h>
#include <zrcore/vstr.h>

// Everything on the way from a raise to its report works in fixed buffers: running out of
// memory must itself be reportable.

namespace {

constexpr const char* kErrFile = "err.cpp";
constexpr int kTextCapacity = 255;
constexpr int kRaiseTextSize = 1024;
constexpr int kPrintfSize = 2048;

ErrMaster master;
ErrFrame masterFrame;
bool initialised = false;
int tracebackDone = 0;
int resReady = 0;
volatile int jumpStatus = 0;

ErrFuncCallRec lastCall;
VStr* funcCallText = nullptr;
Nfier* errNotifier = nullptr;

struct SysExceptSlot {
  int signal;
  ErrSysExceptProc handler;
};
constexpr int kSlots = 32;
SysExceptSlot sysExceptTable[kSlots] = {
    {SIGINT, ERR_SysException},  {SIGILL, ERR_SysException},  {SIGFPE, ERR_SysException},
    {SIGSEGV, ERR_SysException}, {SIGTERM, ERR_SysException}, {SIGHUP, ERR_SysException},
    {SIGQUIT, ERR_SysException}, {SIGTRAP, ERR_SysException},
#ifdef SIGEMT
    {SIGEMT, ERR_SysException},
#endif
    {SIGBUS, ERR_SysException},  {SIGSYS, ERR_SysException},  {SIGPIPE, ERR_SysException},
    {SIGALRM, ERR_SysException},
};

void Push(ErrFrame* fr, int line, const char* module, int messageId, unsigned kind,
          ErrFormatProc format, intptr_t argument) {
  fr->jump = nullptr;
  fr->failed = 0;
  fr->file = kErrFile;
  fr->line = line;
  fr->module = module;
  fr->messageId = messageId;
  fr->kind = kind;
  fr->formatProc = format;
  fr->reportProc = nullptr;
  fr->argument = argument;
  fr->next = master.top;
  master.top = fr;
}

void Pop() {
  master.top = master.top->next;
}

void CopyBounded(char* buffer, int capacity, const char* text) {
  if (capacity <= 0) return;
  size_t n = std::strlen(text);
  if (n > size_t(capacity - 1)) n = size_t(capacity - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

void CopyTextProc(ErrFrame* fr, char* buffer, int capacity) {
  const char* text = reinterpret_cast<const char*>(fr->argument);
  CopyBounded(buffer, capacity, text ? text : "(null)");
}

// Message texts are printf formats taken from the resources.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

void MessageArgsProc(ErrFrame* fr, char* buffer, int capacity) {
  char format[kTextCapacity];
  ERR_LoadMsg(fr, format, kTextCapacity);
  va_list args;
  va_copy(args, *reinterpret_cast<va_list*>(fr->argument));
  std::vsnprintf(buffer, size_t(capacity), format, args);
  va_end(args);
}

void OptIntProc(ErrFrame* fr, char* buffer, int capacity) {
  char format[kTextCapacity];
  ERR_LoadMsg(fr, format, kTextCapacity);
  std::snprintf(buffer, size_t(capacity), format, int(fr->argument));
}

void OptStrProc(ErrFrame* fr, char* buffer, int capacity) {
  char format[kTextCapacity];
  ERR_LoadMsg(fr, format, kTextCapacity);
  const char* text = reinterpret_cast<const char*>(fr->argument);
  std::snprintf(buffer, size_t(capacity), format, text ? text : "(null)");
}

void OptVStrProc(ErrFrame* fr, char* buffer, int capacity) {
  char format[kTextCapacity];
  ERR_LoadMsg(fr, format, kTextCapacity);
  const VStr* value = reinterpret_cast<const VStr*>(fr->argument);
  std::snprintf(buffer, size_t(capacity), format, value ? VSTR_GetStr(value) : "(null)");
}

#pragma GCC diagnostic pop

void SilentProc(ErrFrame*) {}

// The nearest report procedure decides whether a region is silenced.
bool IsSilent() {
  for (ErrFrame* fr = master.top; fr; fr = fr->next)
    if (fr->reportProc) return fr->reportProc == SilentProc;
  return false;
}

void InstallHandler(int signal, ErrSysExceptProc handler) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Leaving a handler by a jump must leave the mask as it was, so that the same fault can be
  // caught again after a recovery; sigsetjmp then need not save the mask at every arming.
  action.sa_flags = SA_NODEFER;
  sigaction(signal, &action, nullptr);
}

// The slot of a signal, or the first empty slot; null when neither exists.
SysExceptSlot* FindSlot(int signal, bool* found) {
  SysExceptSlot* empty = nullptr;
  for (SysExceptSlot& slot : sysExceptTable) {
    if (slot.signal == signal && signal != 0) {
      *found = true;
      return &slot;
    }
    if (slot.signal == 0 && !empty) empty = &slot;
  }
  *found = false;
  return empty;
}

const char* ExceptionName(int signal) {
  const char* name = STR_FindNthStr("Err", "Exceptions", signal);
  return name ? name : "Unknown exception";
}

void InterruptRequest(int kind, int signal) {
  if (master.severity >= 4) ERR_Exit("Interrupt during error recovery");
  if (master.interrupt == 0) {
    master.interrupt = kind;
    if (master.interruptMode == 1) ERR_Signal(signal, 3, 0);
  } else {
    master.interrupt = kind;
    ERR_Fail("Err", kind == 1 ? 0 : 1);
  }
  master.severity = 0;
}

void AppendFuncCallText(const char* text) {
  VSTR_StrCat(funcCallText, text);
}

void BuildFuncCallText(const char* callName, int code, const char* extra) {
  if (!funcCallText) funcCallText = VSTR_New();
  VSTR_SetStr(funcCallText, "Error calling ");
  AppendFuncCallText(callName ? callName : "(null)");
  if (extra) AppendFuncCallText(extra);
  AppendFuncCallText("\n");
  AppendFuncCallText("Returned error code ");
  char number[32];
  std::snprintf(number, sizeof number, "%ld", long(code));
  AppendFuncCallText(number);
}

// Reports a text as message 0 of "Err" with the given kind and severity. A failure unwinds
// from here; a warning returns.
void ReportText(unsigned kind, int severity, const char* text) {
  ErrFrame fr;
  Push(&fr, __LINE__, "Err", 0, kind, CopyTextProc, reinterpret_cast<intptr_t>(text));
  ERR_Signal(ERR_STATUS_FAILURE, severity, 1);
  Pop();
}

void FailText(const char* text) {
  ReportText(2, 4, text);
  ERR_Propagate();  // reached only if the report did not unwind
}

void WarnText(const char* text) {
  ReportText(1, 2, text);
}

// Pushes the frame of an assertion or internal error: printed even in a silenced region.
void PushUnsilenced(ErrFrame* fr) {
  Push(fr, __LINE__, "Err", -1, 2, nullptr, 0);
  if (IsSilent()) fr->reportProc = ERR_Print;
}

}  // namespace

ErrMaster* ERR_Master(void) {
  return &master;
}

void ERR_Init(void) {
  if (initialised) return;
  initialised = true;
  master.top = &masterFrame;
  master.severity = 0;
  masterFrame.next = nullptr;
  masterFrame.jump = nullptr;
  masterFrame.failed = 0;
  masterFrame.file = kErrFile;
  masterFrame.line = __LINE__;
  masterFrame.module = "Err";
  masterFrame.messageId = -1;
  masterFrame.kind = 0;
  masterFrame.formatProc = nullptr;
  masterFrame.reportProc = ERR_Print;
  masterFrame.argument = 0;
  for (const SysExceptSlot& slot : sysExceptTable)
    if (slot.signal != 0 && slot.handler) InstallHandler(slot.signal, slot.handler);
}

void ERR_Signal(int status, int severity, int report) {
  if (severity >= 4 && master.severity >= 4) {
    ERR_TraceBack();
    ERR_Fatal("Failure during error recovery");
  }
  if (severity != 0) {
    if (severity <= master.severity) return;
    master.severity = severity;
  }
  if (report == 1) {
    ErrFrame* fr = master.top;
    while (fr && !fr->reportProc) fr = fr->next;
    if (fr)
      fr->reportProc(fr);
    else
      ERR_TraceBack();
    if (severity == 0) {
      tracebackDone = 0;
      return;
    }
  }
  if (severity == 1 || severity == 2) {
    master.severity = 0;
    return;
  }
  ErrFrame* catcher = master.top;
  while (catcher && !catcher->jump) catcher = catcher->next;
  if (!catcher) {
    if (severity == 5) {
      ERR_TraceBack();
      ERR_Printf("EXCEPTION       #%d\n", status);
    }
    ERR_Exit("cannot recover from error");
  }
  if (status != ERR_STATUS_FAILURE && !(catcher->kind & ERR_KIND_NO_TRACEBACK)) ERR_TraceBack();
  master.unwound = 1;
  master.top = catcher;
  jumpStatus = status;
  siglongjmp(*catcher->jump, status);
}

int ERR_GetJumpStatus(void) {
  return jumpStatus;
}

void ERR_Catched(ErrFrame* frame, int status) {
  frame->failed = 1;
  frame->jump = nullptr;
  if (status == ERR_STATUS_FAILURE) return;
  ErrFrame report;
  Push(&report, __LINE__, "Err", 4, 2, CopyTextProc,
       reinterpret_cast<intptr_t>(ExceptionName(status)));
  tracebackDone = 1;  // printed before the jump
  ERR_Signal(status, 0, 1);
  Pop();
}

void ERR_Propagate(void) {
  ERR_Signal(ERR_STATUS_FAILURE, 0, 0);
  ERR_Exit("cannot recover from error");  // not reached: the unwinding jumps or exits
}

void ERR_Recover(ErrFrame* frame) {
  frame->failed = 0;
  master.severity = 0;
  master.interrupt = 0;
  master.interruptMode = 0;
  master.unwound = 0;
}

int ERR_InError(void) {
  return master.severity > 3;
}

void ERR_FatalIn(intptr_t) {
  if (master.top != &masterFrame)
    ERR_Fatal("Bad error frame on entry.\nCheck for missing ERR_TRACEOUT or ERR_TRACERET.");
}

void ERR_FatalOut(intptr_t) {
  ERR_Fatal("Bad error frame on exit.\nCheck for missing ERR_TRACEOUT or ERR_TRACERET.");
}

void ERR_TraceBack(void) {
  if (tracebackDone) {
    tracebackDone = 0;
    return;
  }
  ERR_Printf("\n------------------- TRACEBACK -------------------------\n");
  for (ErrFrame* fr = master.top; fr; fr = fr->next) {
    if (!fr->file) ERR_Fatal("Error frame corrupted: file == NULL");
    if (!fr->module) ERR_Fatal("Error frame corrupted: module == NULL");
    if (fr->messageId > 1000 || fr->messageId < -1)
      ERR_Fatal("Error frame corrupted: unrealistic id");
    ERR_Printf("Module \"%-5s\" Message %3d: file \"%-10s\" line %d\n", fr->module, fr->messageId,
               fr->file, fr->line);
  }
  ERR_Printf("-------------------------------------------------------\n");
  std::fflush(stdout);
}

// ---- raising ----

void ERR_Fail(const char* module, int message, ...) {
  va_list args;
  va_start(args, message);
  ErrFrame fr;
  sigjmp_buf jump;
  Push(&fr, __LINE__, module, message, 2, MessageArgsProc, reinterpret_cast<intptr_t>(&args));
  fr.jump = &jump;
  // The report reads the arguments while this frame is live; the unwinding lands here first
  // so that the argument list is closed before it goes on.
  if (sigsetjmp(jump, 0) == 0) ERR_Signal(ERR_STATUS_FAILURE, 4, 1);
  va_end(args);
  ERR_Catched(&fr, ERR_STATUS_FAILURE);
  ERR_Propagate();
}

void ERR_FailStr(const char* format, ...) {
  char text[kRaiseTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  FailText(text);
}

void ERR_FailSilent(void) {
  ErrFrame fr;
  Push(&fr, __LINE__, "Err", -1, 2, nullptr, 0);
  fr.reportProc = SilentProc;
  ERR_Signal(ERR_STATUS_FAILURE, 4, 1);
  ERR_Propagate();
}

void ERR_FailAssert(const char* text, intptr_t a2, intptr_t a3) {
  ErrFrame fr;
  PushUnsilenced(&fr);
  ERR_Fail("Err", 2, text ? text : "?", a3, a2);
}

void ERR_FailError(intptr_t a1, intptr_t a2) {
  ErrFrame fr;
  PushUnsilenced(&fr);
  ERR_Fail("Err", 3, a2, a1);
}

void ERR_Warn(const char* module, int message, ...) {
  va_list args;
  va_start(args, message);
  ErrFrame fr;
  Push(&fr, __LINE__, module, message, 1, MessageArgsProc, reinterpret_cast<intptr_t>(&args));
  ERR_Signal(ERR_STATUS_FAILURE, 2, 1);
  Pop();
  va_end(args);
}

void ERR_WarnStr(const char* format, ...) {
  char text[kRaiseTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WarnText(text);
}

void ERR_WarnNiy(intptr_t a1, intptr_t a2) {
  ERR_Warn("Err", 0, a2, a1);
}

void ERR_FailFuncCall(const char* callName, int code, const char* extra) {
  BuildFuncCallText(callName, code, extra);
  FailText(VSTR_GetStr(funcCallText));
}

void ERR_WarnFuncCall(const char* callName, int code, const char* extra) {
  BuildFuncCallText(callName, code, extra);
  WarnText(VSTR_GetStr(funcCallText));
}

const char* ERR_GetFuncCallErrMsg(const char* callName, int code, const char* extra) {
  BuildFuncCallText(callName, code, extra);
  return VSTR_GetStr(funcCallText);
}

ErrFuncCallRec* ERR_GetErrFuncCallPtr(void) {
  return &lastCall;
}

// ---- printing and ending ----

void ERR_Print(ErrFrame*) {
  ErrFrame* top = master.top;
  if (!top) return;
  char text[kTextCapacity];
  if (!resReady) {
    ERR_TraceBack();
    ERR_Printf("Error (zr.dat, zrcore.dat or zrres.dat not loaded yet).");
    if (top->formatProc == CopyTextProc) {
      const char* arg = reinterpret_cast<const char*>(top->argument);
      ERR_Printf("Severity = %d\t%s\n", master.severity, arg ? arg : "(null)");
    }
    ERR_Printf("\nCheck the ZR_PATH environment variable.\n");
    return;
  }
  if (master.severity != 2) ERR_TraceBack();
  const char* name = STR_FindNthStr("Err", "Severities", master.severity);
  ERR_Format(top, text, kTextCapacity);
  ERR_Printf("\n%-16s%s\n", name ? name : "UNKNOWN", text);
  char label[16];
  const char* context = STR_LoadStr("Err", "Context");
  CopyBounded(label, sizeof label, context ? context : "");
  for (ErrFrame* fr = top->next; fr; fr = fr->next) {
    ERR_Format(fr, text, kTextCapacity);
    if (text[0] == '\0') continue;
    ERR_Printf("%-16s%s\n", label, text);
    label[0] = '\0';
  }
}

void ERR_Printf(const char* format, ...) {
  char text[kPrintfSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void ERR_Format(ErrFrame* frame, char* buffer, int capacity) {
  if (capacity <= 0) return;
  buffer[0] = '\0';
  if (frame->formatProc)
    frame->formatProc(frame, buffer, capacity);
  else if (frame->messageId >= 0)
    ERR_LoadMsg(frame, buffer, capacity);
}

void ERR_LoadMsg(ErrFrame* frame, char* buffer, int capacity) {
  if (capacity > 0) buffer[0] = '\0';
  static constexpr const char* kLists[] = {"Messages", "Warnings", "Errors"};
  unsigned kind = frame->kind & 15u;
  if (kind > 2) ERR_Fatal("Error frame corrupted: invalid type");
  if (frame->messageId < 0) return;
  const char* text = STR_FindNthStr(frame->module, kLists[kind], frame->messageId);
  CopyBounded(buffer, capacity, text ? text : "Unknown error");
}

void ERR_Fatal(const char* text) {
  if (errNotifier) NFIER_Broadcast(errNotifier, 1);
  if (text)
    ERR_Printf("FATAL ERROR     %s\n", text);
  else
    ERR_Printf("FATAL ERROR     Unknown error");
  kill(getpid(), SIGABRT);
  std::abort();
}

void ERR_Exit(const char* text) {
  ERR_ModExit();
  if (text)
    ERR_Printf("EXITING         %s\n", text);
  else
    ERR_Printf("EXITING         Unknown error");
  std::exit(2);
}

void ERR_ModExit(void) {
  if (errNotifier) NFIER_Broadcast(errNotifier, 0);
}

Array* ERR_Notifier(void) {
  if (!errNotifier) errNotifier = NFIER_New();
  return errNotifier;
}

// ---- options and state ----

void ERR_SetOptInt(ErrFrame* frame, int value) {
  frame->formatProc = OptIntProc;
  frame->argument = value;
}

void ERR_SetOptStr(ErrFrame* frame, const char* value) {
  frame->formatProc = OptStrProc;
  frame->argument = reinterpret_cast<intptr_t>(value);
}

void ERR_SetOptVStr(ErrFrame* frame, Array* value) {
  frame->formatProc = OptVStrProc;
  frame->argument = reinterpret_cast<intptr_t>(value);
}

void ERR_SetReportPrint(ErrFrame* frame) {
  frame->reportProc = ERR_Print;
}
void ERR_SetReportSilent(ErrFrame* frame) {
  frame->reportProc = SilentProc;
}
int ERR_GetSeverity(void) {
  return master.severity;
}
void ERR_ResIsReady(void) {
  resReady = 1;
}
int ERR_IsResReady(void) {
  return resReady;
}

// ---- system exceptions ----

void ERR_SysException(int signal) {
  ErrFrame fr;
  Push(&fr, __LINE__, "Err", 4, 2, CopyTextProc, reinterpret_cast<intptr_t>(ExceptionName(signal)));
  bool found;
  SysExceptSlot* slot = FindSlot(signal, &found);
  if (found && slot->handler) InstallHandler(signal, slot->handler);
  if (signal == SIGINT)
    InterruptRequest(1, signal);
  else if (signal == SIGQUIT || signal == SIGTERM)
    InterruptRequest(2, signal);
  else
    ERR_Signal(signal, 5, 0);
  Pop();
}

void ERR_SetSysExceptHandler(int signal, ErrSysExceptProc handler) {
  bool found;
  SysExceptSlot* slot = FindSlot(signal, &found);
  if (!slot) ERR_Fatal("system exception table is full");
  slot->signal = signal;
  slot->handler = handler;
}

ErrSysExceptProc ERR_GetSysExceptHandler(int signal) {
  bool found;
  SysExceptSlot* slot = FindSlot(signal, &found);
  return found ? slot->handler : nullptr;
}
