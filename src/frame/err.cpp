// Error frames, raising, reports, the end of the process and the system-exception handlers.
#include <zrcore/err.h>

#include <csignal>
#include <algorithm>
#include <cerrno>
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
char funcCallText[kRaiseTextSize];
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

// Message texts are printf formats taken from the resources. A text is used as a format only
// when its conversions are ones the arguments can serve; any other is shown as it stands.
// The option procedures know their one argument exactly; the raisers' argument lists are
// matched against the texts by the host when it loads them.
bool LoadFormat(ErrFrame* fr, char* format, const char* expected) {
  ERR_LoadMsg(fr, format, kTextCapacity);
  char args[16];
  if (!STR_FormatArgs(format, args, sizeof args)) return false;
  return !expected || args[0] == '\0' || std::strcmp(args, expected) == 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

void MessageArgsProc(ErrFrame* fr, char* buffer, int capacity) {
  char format[kTextCapacity];
  if (!LoadFormat(fr, format, nullptr)) return CopyBounded(buffer, capacity, format);
  va_list args;
  va_copy(args, *reinterpret_cast<va_list*>(fr->argument));
  std::vsnprintf(buffer, size_t(capacity), format, args);
  va_end(args);
}

void OptIntProc(ErrFrame* fr, char* buffer, int capacity) {
  char format[kTextCapacity];
  if (!LoadFormat(fr, format, "i")) return CopyBounded(buffer, capacity, format);
  std::snprintf(buffer, size_t(capacity), format, int(fr->argument));
}

void FormatOneString(ErrFrame* fr, char* buffer, int capacity, const char* text) {
  char format[kTextCapacity];
  if (!LoadFormat(fr, format, "s")) return CopyBounded(buffer, capacity, format);
  std::snprintf(buffer, size_t(capacity), format, text ? text : "(null)");
}

#pragma GCC diagnostic pop

void OptStrProc(ErrFrame* fr, char* buffer, int capacity) {
  FormatOneString(fr, buffer, capacity, reinterpret_cast<const char*>(fr->argument));
}

void OptVStrProc(ErrFrame* fr, char* buffer, int capacity) {
  const VStr* value = reinterpret_cast<const VStr*>(fr->argument);
  FormatOneString(fr, buffer, capacity, value ? VSTR_GetStr(value) : nullptr);
}

void SilentProc(ErrFrame*) {}

// ---- output that is safe inside a signal handler ----

// Bits 8-15 of a frame's kind: the signal whose handler pushed it.
constexpr unsigned kSignalShift = 8;
constexpr unsigned kSignalMask = 0xffu << kSignalShift;

int SignalOf(const ErrFrame* fr) {
  return int((fr->kind & kSignalMask) >> kSignalShift);
}

// Inside a signal handler the interrupted code may hold the stdio locks or be half way through
// the allocator, so output goes straight to the descriptor and the end skips exit().
bool InSignalHandler() {
  for (const ErrFrame* fr = master.top; fr; fr = fr->next)
    if (SignalOf(fr)) return true;
  return false;
}

void Emit(const char* text, size_t n) {
  if (!InSignalHandler()) {
    std::fwrite(text, 1, n, stderr);
    std::fflush(stderr);
    return;
  }
  while (n > 0) {
    ssize_t written = write(STDERR_FILENO, text, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    n -= size_t(written);
  }
}

// A report line put together without the C library's formatting.
class Line {
 public:
  Line& Text(const char* s) {
    while (*s && n_ < kPrintfSize - 1) text_[n_++] = *s++;
    return *this;
  }
  // Left-aligned in a field of the width, as "%-Ns".
  Line& Padded(const char* s, int width) {
    int start = n_;
    Text(s);
    while (n_ - start < width && n_ < kPrintfSize - 1) text_[n_++] = ' ';
    return *this;
  }
  // Right-aligned in a field of the width, as "%Nd".
  Line& Number(long value, int width) {
    char digits[24];
    int k = 0;
    unsigned long u = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
    do digits[k++] = char('0' + u % 10);
    while (u /= 10);
    if (value < 0) digits[k++] = '-';
    for (int i = k; i < width && n_ < kPrintfSize - 1; ++i) text_[n_++] = ' ';
    while (k > 0 && n_ < kPrintfSize - 1) text_[n_++] = digits[--k];
    return *this;
  }
  void Emit() { ::Emit(text_, size_t(n_)); }

 private:
  char text_[kPrintfSize];
  int n_ = 0;
};

// A jump out of a signal handler leaves blocked what the system blocked on entry, since frames
// are armed without saving the mask: the handled signal and the action's own mask.
void LeaveSignalHandlers(const ErrFrame* catcher) {
  sigset_t unblock;
  sigemptyset(&unblock);
  bool any = false;
  for (const ErrFrame* fr = master.top; fr && fr != catcher; fr = fr->next) {
    int signal = SignalOf(fr);
    if (!signal) continue;
    sigaddset(&unblock, signal);
    any = true;
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) != 0) continue;
    for (int other = 1; other < NSIG; ++other)
      if (sigismember(&action.sa_mask, other) == 1) sigaddset(&unblock, other);
  }
  if (any) sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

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

// The name is looked up only when the frame is shown, not in the handler itself.
void ExceptionNameProc(ErrFrame* fr, char* buffer, int capacity) {
  CopyBounded(buffer, capacity, ExceptionName(int(fr->argument)));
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

void BuildFuncCallText(const char* callName, int code, const char* extra) {
  char number[32];
  std::snprintf(number, sizeof number, "%ld", long(code));
  funcCallText[0] = '\0';
  for (const char* part : {"Error calling ", callName ? callName : "(null)", extra ? extra : "",
                           "\n", "Returned error code ", static_cast<const char*>(number)})
    STR_NCatGetStatus(funcCallText, part, sizeof funcCallText);
}

// Reports a text as message 0 of "Err" with the given kind and severity. A failure unwinds
// from here; a warning returns.
void ReportText(unsigned kind, int severity, const char* text) {
  ErrFrame fr;
  Push(&fr, __LINE__, "Err", 0, kind, CopyTextProc, reinterpret_cast<intptr_t>(text));
  ERR_Signal(ERR_STATUS_FAILURE, severity, 1);
  Pop();
}

[[noreturn]] void FailText(const char* text) {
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
      Line().Text("EXCEPTION       #").Number(status, 0).Text("\n").Emit();
    }
    ERR_Exit("cannot recover from error");
  }
  if (status != ERR_STATUS_FAILURE && !(catcher->kind & ERR_KIND_NO_TRACEBACK)) ERR_TraceBack();
  LeaveSignalHandlers(catcher);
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
  Line().Text("\n------------------- TRACEBACK -------------------------\n").Emit();
  for (ErrFrame* fr = master.top; fr; fr = fr->next) {
    if (!fr->file) ERR_Fatal("Error frame corrupted: file == NULL");
    if (!fr->module) ERR_Fatal("Error frame corrupted: module == NULL");
    if (fr->messageId > 1000 || fr->messageId < -1)
      ERR_Fatal("Error frame corrupted: unrealistic id");
    Line()
        .Text("Module \"")
        .Padded(fr->module, 5)
        .Text("\" Message ")
        .Number(fr->messageId, 3)
        .Text(": file \"")
        .Padded(fr->file, 10)
        .Text("\" line ")
        .Number(fr->line, 0)
        .Text("\n")
        .Emit();
  }
  Line().Text("-------------------------------------------------------\n").Emit();
  if (!InSignalHandler()) std::fflush(stdout);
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
  FailText(funcCallText);
}

void ERR_WarnFuncCall(const char* callName, int code, const char* extra) {
  BuildFuncCallText(callName, code, extra);
  WarnText(funcCallText);
}

const char* ERR_GetFuncCallErrMsg(const char* callName, int code, const char* extra) {
  BuildFuncCallText(callName, code, extra);
  return funcCallText;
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
    ERR_Printf("Error (zr.dat, zrcore.dat or zrres.dat not loaded yet).\n");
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
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) Emit(text, std::min(size_t(n), sizeof text - 1));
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
    Line().Text("FATAL ERROR     ").Text(text).Text("\n").Emit();
  else
    Line().Text("FATAL ERROR     Unknown error").Emit();
  kill(getpid(), SIGABRT);
  std::abort();
}

void ERR_Exit(const char* text) {
  ERR_ModExit();
  if (text)
    Line().Text("EXITING         ").Text(text).Text("\n").Emit();
  else
    Line().Text("EXITING         Unknown error").Emit();
  // The host's exit handlers and destructors must not run on the state a signal interrupted.
  if (InSignalHandler()) _exit(2);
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

void ERR_SetSignalFrame(ErrFrame* frame, int signal) {
  frame->kind = (frame->kind & ~kSignalMask) | ((unsigned(signal) << kSignalShift) & kSignalMask);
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
  Push(&fr, __LINE__, "Err", 4, 2, ExceptionNameProc, signal);
  ERR_SetSignalFrame(&fr, signal);
  bool found;
  SysExceptSlot* slot = FindSlot(signal, &found);
  // Only a reset action is replaced: a host that installed the handler itself keeps its flags
  // and mask, which the jump out of here has to undo.
  struct sigaction current;
  if (found && slot->handler &&
      (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != slot->handler))
    InstallHandler(signal, slot->handler);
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
