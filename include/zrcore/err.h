/* Error frames, failure reports and system exceptions.
 *
 * Failures are raised, printed once and unwound by a non-local jump to the nearest catching
 * frame. C clients must compile with POSIX declarations visible (for example
 * -D_POSIX_C_SOURCE=200809L) because catching frames use sigjmp_buf.
 *
 * A catching function:
 *
 *   ERR_DECLARE(fr);
 *   ERR_TRACEIN(fr, "Mine");
 *   ERR_TRY(fr) {
 *     ... body that may raise ...
 *   } ERR_CATCH(fr) {
 *     ... clean up; ERR_Recover(&fr) to carry on, or leave to propagate ...
 *   }
 *   ERR_TRACEOUT(fr);
 *
 * Locals changed inside the body and read after a catch must be volatile.
 *
 * Frames are armed without saving the signal mask. The library's own signal handlers are
 * installed so that leaving them by a jump leaves the mask as it was. A host's own signal
 * handler that may raise marks its frame, so that a jump out of it unblocks what the system
 * blocked on entry (the signal and the action's sa_mask) and an end of the process on the way
 * stays safe inside the handler:
 *
 *   void OnSignal(int signal) {
 *     ErrFrame fr;
 *     ERR_TRACEIN(fr, "Mine");
 *     ERR_SetSignalFrame(&fr, signal);
 *     ... may raise ...
 *     ERR_TRACEOUT(fr);
 *   }
 *
 * While such a frame (or one of the library's handlers) is on the stack, reports are written
 * straight to descriptor 2, and an end through ERR_Exit calls _exit(2): the host's atexit
 * handlers and static destructors do not run, while the error notifier's listeners still hear
 * code 0 and must themselves be safe inside a signal handler.
 */
#ifndef ZRCORE_ERR_H
#define ZRCORE_ERR_H

#include <setjmp.h>

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct ErrFrame ErrFrame;
typedef void (*ErrFormatProc)(ErrFrame* frame, char* buffer, int capacity);
typedef void (*ErrReportProc)(ErrFrame* frame);
typedef void (*ErrSysExceptProc)(int signal);

struct ErrFrame {
  ErrFrame* next;           /* frame below; null for the master frame */
  sigjmp_buf* jump;         /* non-null: the frame catches */
  int failed;               /* 1 once a failure was caught here */
  const char* file;         /* source file of the owner */
  int line;                 /* source line of the owner */
  const char* module;       /* module name, names the message lists */
  int messageId;            /* message number, -1 for none */
  unsigned int kind;        /* bits 0-3: 0 message, 1 warning, 2 error; 16: no traceback;
                               bits 8-15: the signal whose handler pushed the frame */
  ErrFormatProc formatProc; /* null: the text is message messageId of module */
  ErrReportProc reportProc; /* null: defer to the frames below */
  intptr_t argument;        /* data for formatProc */
};

typedef struct ErrMaster {
  ErrFrame* top;
  int severity;      /* 0 none, 1 message, 2 warning, 3 interrupt, 4 error, 5 system exception */
  int interrupt;     /* pending interrupt request: 0 none, 1 interrupt, 2 quit */
  int interruptMode; /* 1: the first interrupt request unwinds at once */
  int unwound;       /* set whenever a report unwinds to a catching frame */
} ErrMaster;

typedef struct ErrFuncCallRec {
  int category;
  int errnum;
  const char* callName;
  char text[256];
} ErrFuncCallRec;

/* Kind bit: a system exception unwinding into this frame prints no traceback first. */
#define ERR_KIND_NO_TRACEBACK 16u
/* The status carried by the jump of every raised failure. */
#define ERR_STATUS_FAILURE 123

/* The master record; null until CORE_LibInstall. */
ZR_API extern ErrMaster* CORE;

ZR_API ErrMaster* ERR_Master(void);
ZR_API void ERR_Init(void);

/* Frames and unwinding. */
ZR_API void ERR_Signal(int status, int severity, int report);
ZR_API void ERR_Catched(ErrFrame* frame, int status);
ZR_API ZR_NORETURN void ERR_Propagate(void);
ZR_API void ERR_Recover(ErrFrame* frame);
ZR_API int ERR_InError(void);
ZR_API void ERR_FatalIn(intptr_t unused);
ZR_API ZR_NORETURN void ERR_FatalOut(intptr_t unused);
ZR_API void ERR_TraceBack(void);
/* The value carried by the last jump to a catching frame (used by ERR_CATCH). */
ZR_API int ERR_GetJumpStatus(void);

/* Raising. */
ZR_API ZR_NORETURN void ERR_Fail(const char* module, int message, ...);
ZR_API ZR_NORETURN void ERR_FailStr(const char* format, ...) ZR_PRINTF(1, 2);
ZR_API ZR_NORETURN void ERR_FailSilent(void);
ZR_API ZR_NORETURN void ERR_FailAssert(const char* text, intptr_t a2, intptr_t a3);
ZR_API ZR_NORETURN void ERR_FailError(intptr_t a1, intptr_t a2);
ZR_API void ERR_Warn(const char* module, int message, ...);
ZR_API void ERR_WarnStr(const char* format, ...) ZR_PRINTF(1, 2);
ZR_API void ERR_WarnNiy(intptr_t a1, intptr_t a2);
ZR_API ZR_NORETURN void ERR_FailFuncCall(const char* callName, int code, const char* extra);
ZR_API void ERR_WarnFuncCall(const char* callName, int code, const char* extra);
ZR_API const char* ERR_GetFuncCallErrMsg(const char* callName, int code, const char* extra);
ZR_API ErrFuncCallRec* ERR_GetErrFuncCallPtr(void);

/* Printing and ending. */
ZR_API void ERR_Print(ErrFrame* frame);
ZR_API void ERR_Printf(const char* format, ...) ZR_PRINTF(1, 2);
ZR_API void ERR_Format(ErrFrame* frame, char* buffer, int capacity);
ZR_API void ERR_LoadMsg(ErrFrame* frame, char* buffer, int capacity);
ZR_API ZR_NORETURN void ERR_Fatal(const char* text);
ZR_API ZR_NORETURN void ERR_Exit(const char* text);
ZR_API void ERR_ModExit(void);
struct Array;
ZR_API struct Array* ERR_Notifier(void);

/* Options and state. */
ZR_API void ERR_SetOptInt(ErrFrame* frame, int value);
ZR_API void ERR_SetOptStr(ErrFrame* frame, const char* value);
ZR_API void ERR_SetOptVStr(ErrFrame* frame, struct Array* value);
/* Marks a frame as pushed by the handler of a signal (1-255); 0 clears the mark. */
ZR_API void ERR_SetSignalFrame(ErrFrame* frame, int signal);
ZR_API void ERR_SetReportPrint(ErrFrame* frame);
ZR_API void ERR_SetReportSilent(ErrFrame* frame);
ZR_API int ERR_GetSeverity(void);
ZR_API void ERR_ResIsReady(void);
ZR_API int ERR_IsResReady(void);

/* System exceptions. */
ZR_API void ERR_SysException(int signal);
ZR_API void ERR_SetSysExceptHandler(int signal, ErrSysExceptProc handler);
ZR_API ErrSysExceptProc ERR_GetSysExceptHandler(int signal);

/* The frame protocol. */

#if defined(__FILE_NAME__)
#define ERR_FILE_ __FILE_NAME__
#else
#define ERR_FILE_ __FILE__
#endif

static inline void ERR_FrameEnter_(ErrFrame* fr, const char* file, int line, const char* module) {
  fr->jump = 0;
  fr->failed = 0;
  fr->file = file;
  fr->line = line;
  fr->module = module;
  fr->messageId = -1;
  fr->kind = 0;
  fr->formatProc = 0;
  fr->reportProc = 0;
  fr->argument = 0;
  fr->next = CORE->top;
  CORE->top = fr;
}

/* Declares a frame and the jump buffer it catches with. */
#define ERR_DECLARE(fr) \
  ErrFrame fr;          \
  sigjmp_buf fr##_jmpbuf_
/* Entry: fills the frame and pushes it. */
#define ERR_TRACEIN(fr, module) ERR_FrameEnter_(&(fr), ERR_FILE_, __LINE__, (module))
/* Records the current line before a call that may raise. */
#define ERR_LINE(fr) ((fr).line = __LINE__)
/* Arming: the block after ERR_TRY runs now; the block after ERR_CATCH runs when a failure
 * unwinds to this frame (ERR_Catched has been called by then). */
#define ERR_TRY(fr)                   \
  if ((fr).jump = &fr##_jmpbuf_, 0) { \
  } else if (sigsetjmp(fr##_jmpbuf_, 0) == 0)
#define ERR_CATCH(fr) else if (ERR_Catched(&(fr), ERR_GetJumpStatus()), 1)
/* Exit: propagates a caught failure that was not recovered, else pops the frame. */
#define ERR_TRACEOUT(fr)                     \
  do {                                       \
    if ((fr).failed) ERR_Propagate();        \
    if (CORE->top != &(fr)) ERR_FatalOut(0); \
    CORE->top = CORE->top->next;             \
  } while (0)
/* Exit with a value; the value is evaluated after the frame is popped. */
#define ERR_TRACERET(fr, value) \
  do {                          \
    ERR_TRACEOUT(fr);           \
    return (value);             \
  } while (0)

ZR_END_DECLS

#endif
