// Error frames, reports, unwinding and system exceptions, with resources ready.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

using testing::ExitedWithCode;
using testing::KilledBySignal;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Line numbers of the library's own frames change with its source; compare without them.
std::string Normalize(const std::string& s) {
  return std::regex_replace(s, std::regex("line [0-9]+"), "line #");
}
// Normalize is applied to the printed text alone, so the expected text must already say "line #".
testing::Matcher<const std::string&> Prints(const std::string& expected) {
  return testing::ResultOf(Normalize, testing::Eq(expected));
}

const char* const kTraceHead = "\n------------------- TRACEBACK -------------------------\n";
const char* const kTraceTail = "-------------------------------------------------------\n";
// Names are padded to fixed widths, five for the module and ten for the file, so the blanks inside
// the quotes matter. The master frame is the bottom of the stack and comes last in a traceback.
const char* const kMasterLine = "Module \"Err  \" Message  -1: file \"err.cpp   \" line #\n";
const char* const kTestLine = "Module \"Test \" Message  -1: file \"err.cpp   \" line #\n";
// Traceback and report of ERR_FailStr("first") raised under one catching frame of "Test".
const std::string kFirstReport = std::string(kTraceHead) +
                                 "Module \"Err  \" Message   0: file \"err.cpp   \" line #\n" +
                                 kTestLine + kMasterLine + kTraceTail + "\nError           first\n";

// Runs a test on the frame stack found at construction, base_, and puts it back afterwards.
// Expected lines can be traced to the texts set here by module, kind and number.
class ErrTest : public testing::Test {
 protected:
  void SetUp() override {
    zrtest::UseTexts({
        {"Err", "Severities", 2, "Warning"},
        {"Err", "Severities", 4, "Error"},
        {"Err", "Severities", 5, "Exception"},
        {"Err", "Context", -1, "Context"},
        {"Err", "Exceptions", SIGSEGV, "Segmentation violation"},
        {"Err", "Exceptions", SIGINT, "Interrupt"},
        {"Err", "Errors", 0, "Interrupted twice"},
        {"Err", "Errors", 2, "Assertion %s (%ld, %ld)"},
        {"Array", "Errors", 1, "Element not found"},
        {"Test", "Errors", 7, "Value %d of %s"},
        {"Test", "Warnings", 1, "Careful with %s"},
        {"Test", "Messages", 0, "while saving"},
        {"Test", "Messages", 1, "while reading %s"},
        {"Test", "Messages", 2, "at item %d"},
        {"Test", "Messages", 3, "at item %s"},
        {"Test", "Errors", 8, "Counted %d%n"},
    });
    ERR_ResIsReady();
    ASSERT_EQ(CORE->top, base_);
  }
  // A test that stops half-way can leave CORE->top pointing at a frame of a function that has
  // returned, and a severity that belongs to its failure; both are reset for the test that
  // follows.
  void TearDown() override {
    CORE->top = base_;
    CORE->severity = 0;
  }
  ErrFrame* base_ = CORE->top;
};

// Pushes a plain tracing frame with a context message of module "Test".
struct Context {
  explicit Context(int message) {
    ERR_TRACEIN(fr, "Test");
    // ERR_TRACEIN gives the frame id -1, so the message id is set after it.
    fr.messageId = message;
  }
  // Pops by assignment, so Contexts must end in the reverse order of their creation, as block
  // scope makes them. CORE->top points into this object, which therefore must not be copied or
  // moved while pushed.
  ~Context() { CORE->top = fr.next; }
  ErrFrame fr;
};

// Neither frame is popped here: the raise leaves by a jump, and CORE->top goes back to the
// catching frame.
void RaiseBelowTwoFrames() {
  ErrFrame a, b;
  ERR_TRACEIN(a, "Test");
  ERR_TRACEIN(b, "Test");
  ERR_Fail("Test", 7, 42, "x");
}

TEST_F(ErrTest, InstallationPublishesTheMasterRecordOnce) {
  EXPECT_EQ(CORE, ERR_Master());
  // A null next marks the bottom of the stack, and a null jump means nobody catches there: a
  // failure that gets this far ends the process.
  ErrFrame* master = CORE->top;
  EXPECT_EQ(master->next, nullptr);
  EXPECT_EQ(master->jump, nullptr);
  EXPECT_EQ(master->reportProc, &ERR_Print);
  EXPECT_STREQ(master->module, "Err");
  EXPECT_EQ(master->messageId, -1);
  // A value to recognise: a repeated install or init that rebuilt the record would lose it.
  CORE->severity = 3;
  CORE_LibInstall();
  ERR_Init();
  EXPECT_EQ(CORE->top, master);
  EXPECT_EQ(CORE->severity, 3);
}

TEST_F(ErrTest, FailureUnwindsToTheCatchingFrameThroughTraceFrames) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  volatile int caught = 0;
  CaptureStderr();
  ERR_TRY(fr) {
    RaiseBelowTwoFrames();
    ADD_FAILURE() << "not unwound";
  }
  ERR_CATCH(fr) {
    caught = 1;
    // The jump has dropped the inner frames. jump is null by now, so a second failure cannot land
    // in this handler again; 123 is the status of an ordinary failure, where a signal gives its
    // own number.
    EXPECT_EQ(CORE->top, &fr);
    EXPECT_EQ(fr.failed, 1);
    EXPECT_EQ(fr.jump, nullptr);
    EXPECT_EQ(CORE->severity, 4);
    EXPECT_EQ(CORE->unwound, 1);
    EXPECT_EQ(ERR_GetJumpStatus(), 123);
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(CORE->severity, 0);
  EXPECT_EQ(CORE->unwound, 0);
  EXPECT_EQ(CORE->top, base_);
  EXPECT_EQ(Normalize(out), std::string(kTraceHead) +
                                "Module \"Test \" Message   7: file \"err.cpp   \" line #\n"
                                "Module \"Test \" Message  -1: file \"err.cpp   \" line #\n"
                                "Module \"Test \" Message  -1: file \"err.cpp   \" line #\n"
                                "Module \"Test \" Message  -1: file \"err.cpp   \" line #\n" +
                                kMasterLine + kTraceTail + "\nError           Value 42 of x\n");
}

TEST_F(ErrTest, RecoveredFrameCatchesAgain) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  volatile int catches = 0;
  CaptureStderr();
  // Each round arms the frame anew with ERR_TRY. Without ERR_Recover the second round would raise
  // with a failure still pending, which ends the process.
  for (int round = 0; round < 3; ++round) {
    ERR_TRY(fr) {
      ERR_FailStr("round %d", round);
    }
    ERR_CATCH(fr) {
      catches = catches + 1;
      ERR_Recover(&fr);
    }
  }
  GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_EQ(catches, 3);
}

TEST_F(ErrTest, UncaughtFailurePrintsTracebackReportAndExits) {
  // EXPECT_EXIT runs its statement in a child process, so neither the exit nor changes to CORE
  // made there reach the tests that follow.
  EXPECT_EXIT(ERR_Fail("Array", 1), ExitedWithCode(2),
              Prints(std::string(kTraceHead) +
                     "Module \"Array\" Message   1: file \"err.cpp   \" line #\n" + kMasterLine +
                     kTraceTail +
                     "\nError           Element not found\n"
                     "EXITING         cannot recover from error\n"));
}

TEST_F(ErrTest, SecondFailureBeforeRecoveryIsFatal) {
  auto body = [] {
    ERR_DECLARE(fr);
    ERR_TRACEIN(fr, "Test");
    ERR_TRY(fr) {
      ERR_FailStr("first");
    }
    ERR_CATCH(fr) {
      // The first failure is still pending here. The second one prints its traceback but no report
      // line, then aborts instead of exiting with status 2.
      ERR_FailStr("second");
    }
  };
  EXPECT_EXIT(body(), KilledBySignal(SIGABRT),
              Prints(kFirstReport + kTraceHead +
                     "Module \"Err  \" Message   0: file \"err.cpp   \" line #\n" + kTestLine +
                     kMasterLine + kTraceTail + "FATAL ERROR     Failure during error recovery\n"));
}

TEST_F(ErrTest, PropagateFromLowestCatcherExitsWithoutSecondReport) {
  auto body = [] {
    ERR_DECLARE(fr);
    ERR_TRACEIN(fr, "Test");
    ERR_TRY(fr) {
      ERR_FailStr("disk full");
    }
    // With no ERR_Recover the frame stays failed, so ERR_TRACEOUT passes the failure on. Below
    // lies the master frame, which has no jump, and the process exits; the report was already
    // printed at the raise.
    ERR_CATCH(fr) {}
    ERR_TRACEOUT(fr);  // failed: propagates
  };
  EXPECT_EXIT(body(), ExitedWithCode(2),
              Prints(std::string(kTraceHead) +
                     "Module \"Err  \" Message   0: file \"err.cpp   \" line #\n"
                     "Module \"Test \" Message  -1: file \"err.cpp   \" line #\n" +
                     kMasterLine + kTraceTail +
                     "\nError           disk full\n"
                     "EXITING         cannot recover from error\n"));
}

// Context lines run from the nearest frame outwards and go on past the catching frame: item,
// reading, saving. Frames with id -1 add none here, and the label stands on the first line only.
TEST_F(ErrTest, ReportPrintsContextLinesUnderOneLabel) {
  Context saving(0);
  Context reading(1);
  ERR_SetOptStr(&reading.fr, "a.txt");
  Context item(2);
  ERR_SetOptInt(&item.fr, 17);
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  ERR_SetReportSilent(&fr);  // nothing above the raiser prints...
  CaptureStderr();
  ERR_TRY(fr) {
    ErrFrame printer;
    ERR_TRACEIN(printer, "Test");
    ERR_SetReportPrint(&printer);  // ...except this nearer procedure
    ERR_FailStr("disk %d full", 3);
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  size_t report = out.find("\nError");
  ASSERT_NE(report, std::string::npos);
  EXPECT_EQ(out.substr(report),
            "\nError           disk 3 full\n"
            "Context         at item 17\n"
            "                while reading a.txt\n"
            "                while saving\n");
}

TEST_F(ErrTest, ValueStringOption) {
  VStr* name = VSTR_NewSetStr("b.dat");
  Context reading(1);
  ERR_SetOptVStr(&reading.fr, name);
  char buffer[64];
  ERR_Format(&reading.fr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "while reading b.dat");
  // The option is replaced before the string is disposed of; a null option still formats, as
  // "(null)".
  ERR_SetOptVStr(&reading.fr, nullptr);
  ERR_Format(&reading.fr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "while reading (null)");
  VSTR_Dispose(name);
}

TEST_F(ErrTest, SilentFailureAndWarnings) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  CaptureStderr();
  ERR_TRY(fr) {
    // Prints nothing although no frame here is set to silent, but still unwinds to the catching
    // frame with severity 4.
    ERR_FailSilent();
  }
  ERR_CATCH(fr) {
    EXPECT_EQ(CORE->severity, 4);
    ERR_Warn("Test", 1, "pending");  // dropped while a failure is pending
    EXPECT_EQ(CORE->severity, 4);
    ERR_Recover(&fr);
  }
  EXPECT_EQ(GetCapturedStderr(), "");
  ERR_TRACEOUT(fr);

  CaptureStderr();
  ERR_Warn("Test", 1, "names");
  EXPECT_EQ(GetCapturedStderr(), "\nWarning         Careful with names\n");
  EXPECT_EQ(CORE->severity, 0);
  CaptureStderr();
  ERR_WarnStr("%s!", "loud");
  EXPECT_EQ(GetCapturedStderr(), "\nWarning         loud!\n");
}

TEST_F(ErrTest, AssertionIsPrintedEvenWhenSilenced) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  ERR_SetReportSilent(&fr);
  CaptureStderr();
  ERR_TRY(fr) {
    // The null text is shown as "?", and the two numbers are printed in reverse: 5, 6 gives (6,
    // 5).
    ERR_FailAssert(nullptr, 5, 6);
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_THAT(out, testing::HasSubstr("\nError           Assertion ? (6, 5)\n"));
}

TEST_F(ErrTest, FunctionCallText) {
  EXPECT_STREQ(ERR_GetFuncCallErrMsg("stat", 13, nullptr),
               "Error calling stat\nReturned error code 13");
  // The third text is appended to the function name as it is, so it brings its own leading blank.
  EXPECT_STREQ(ERR_GetFuncCallErrMsg("fopen", 2, " for file a.txt"),
               "Error calling fopen for file a.txt\nReturned error code 2");
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  CaptureStderr();
  ERR_TRY(fr) {
    ERR_FailFuncCall("open", 5, " of x");
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_THAT(out, testing::EndsWith("\nError           Error calling open of x\n"
                                     "Returned error code 5\n"));
}

TEST_F(ErrTest, TracebackListsEveryFrameFromTheTop) {
  // Message 2 needs a number that is never set here; a traceback lists ids and does not format
  // texts.
  Context c(2);
  CaptureStderr();
  ERR_TraceBack();
  std::string out = GetCapturedStderr();
  EXPECT_EQ(Normalize(out), std::string(kTraceHead) +
                                "Module \"Test \" Message   2: file \"err.cpp   \" line #\n" +
                                kMasterLine + kTraceTail);
}

TEST_F(ErrTest, FormatAndLoadEdgeCases) {
  Context c(0);
  char buffer[8] = "keep";
  ERR_Format(&c.fr, buffer, 0);
  EXPECT_STREQ(buffer, "keep");
  ERR_Format(&c.fr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "while s");  // cut to capacity - 1
  c.fr.messageId = 99;
  ERR_LoadMsg(&c.fr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Unknown");
  c.fr.kind = 3;
  EXPECT_EXIT(ERR_LoadMsg(&c.fr, buffer, sizeof buffer), KilledBySignal(SIGABRT),
              testing::EndsWith("FATAL ERROR     Error frame corrupted: invalid type\n"));
}

// A text that the arguments cannot serve is shown as it stands rather than used as a format.
TEST_F(ErrTest, TextsTheArgumentsCannotServeAreNotFormatted) {
  zrtest::Failure failure;
  // %n would make a formatter store a count through the null argument. The text is kept whole, so
  // even its %d, which 5 could serve, stays.
  EXPECT_TRUE(zrtest::Raises([] { ERR_Fail("Test", 8, 5, nullptr); }, &failure));
  EXPECT_EQ(failure.text, "Counted %d%n");
  // The option is the number 7: message 2 wants %d and gets it, while 3 and 1 want %s, where 7
  // would be used as an address.
  struct Case {
    int message;
    const char* expected;
  } cases[] = {{2, "at item 7"}, {3, "at item %s"}, {1, "while reading %s"}};
  for (const Case& c : cases) {
    Context context(c.message);
    ERR_SetOptInt(&context.fr, 7);
    char text[64];
    ERR_Format(&context.fr, text, sizeof text);
    EXPECT_STREQ(text, c.expected) << c.message;
  }
  Context context(2);
  ERR_SetOptStr(&context.fr, "x");
  char text[64];
  ERR_Format(&context.fr, text, sizeof text);
  EXPECT_STREQ(text, "at item %d");
}

TEST_F(ErrTest, CorruptedFramesEndTheProcess) {
  // -1 is the id of a plain trace frame, so -2 is the nearest value below what is allowed; 1001 is
  // too high.
  for (int id : {1001, -2}) {
    Context c(0);
    c.fr.messageId = id;
    EXPECT_EXIT(ERR_TraceBack(), KilledBySignal(SIGABRT),
                testing::EndsWith("FATAL ERROR     Error frame corrupted: unrealistic id\n"));
  }
  Context c(0);
  c.fr.module = nullptr;
  EXPECT_EXIT(ERR_TraceBack(), KilledBySignal(SIGABRT),
              testing::EndsWith("FATAL ERROR     Error frame corrupted: module == NULL\n"));
}

TEST_F(ErrTest, FatalAndExitLines) {
  EXPECT_EXIT(ERR_Fatal(nullptr), KilledBySignal(SIGABRT),
              testing::Eq("FATAL ERROR     Unknown error"));
  EXPECT_EXIT(ERR_Exit("bye"), ExitedWithCode(2), testing::Eq("EXITING         bye\n"));
}

TEST_F(ErrTest, NotifierHearsFatalAndExit) {
  auto run = [](void (*end)(const char*)) {
    // Clients get 0 for an exit and 1 for a fatal error. They are called before the closing line
    // is printed, hence StartsWith below.
    NFIER_RegisterClientDS(
        ERR_Notifier(),
        [](NfierClient*, intptr_t code) { std::fprintf(stderr, "heard %ld\n", long(code)); }, 0);
    end("x");
  };
  EXPECT_EXIT(run(ERR_Exit), ExitedWithCode(2), testing::StartsWith("heard 0\n"));
  EXPECT_EXIT(run(ERR_Fatal), KilledBySignal(SIGABRT), testing::StartsWith("heard 1\n"));
}

TEST_F(ErrTest, FrameChecksOnEntryAndExit) {
  ERR_FatalIn(0);  // only the master frame: fine
  Context c(0);
  EXPECT_EXIT(ERR_FatalIn(0), KilledBySignal(SIGABRT),
              testing::EndsWith("FATAL ERROR     Bad error frame on entry.\n"
                                "Check for missing ERR_TRACEOUT or ERR_TRACERET.\n"));
  auto unbalanced = [] {
    ErrFrame outer, inner;
    ERR_TRACEIN(outer, "Test");
    ERR_TRACEIN(inner, "Test");
    // The top of the stack is inner and not the frame given here, so ERR_TRACEOUT stops the
    // process instead of popping.
    ERR_TRACEOUT(outer);  // inner was never popped
  };
  EXPECT_EXIT(unbalanced(), KilledBySignal(SIGABRT),
              testing::EndsWith("FATAL ERROR     Bad error frame on exit.\n"
                                "Check for missing ERR_TRACEOUT or ERR_TRACERET.\n"));
}

// ERR_TRACERET pops the frame and returns the value in one step; a plain return would leave
// CORE->top pointing at a dead local frame.
int ReturnsThroughTraceret(int v) {
  ErrFrame fr;
  ERR_TRACEIN(fr, "Test");
  if (v > 0) ERR_TRACERET(fr, v * 2);
  ERR_TRACERET(fr, -1);
}

TEST_F(ErrTest, TraceretPopsOnEveryExit) {
  EXPECT_EQ(ReturnsThroughTraceret(4), 8);
  EXPECT_EQ(ReturnsThroughTraceret(0), -1);
  EXPECT_EQ(CORE->top, base_);
}

// ---- signals ----

void Segfault() {
  // The pointer itself is volatile too, so the compiler has to load it and cannot conclude that
  // the store goes through null and drop it.
  volatile int* volatile p = nullptr;
  *p = 1;
}

TEST_F(ErrTest, FaultIsCaughtReportedAndCatchableAgain) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "faults on purpose";
#endif
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  volatile int caught = 0;
  volatile int round = 0;
  // The second round matters: the handler is left by a jump, and a SIGSEGV that was still blocked
  // from the first one would end the process instead of being caught.
  while (round < 2) {
    round = round + 1;
    CaptureStderr();
    ERR_TRY(fr) {
      Segfault();
    }
    ERR_CATCH(fr) {
      caught = caught + 1;
      EXPECT_EQ(ERR_GetJumpStatus(), SIGSEGV);
      EXPECT_EQ(CORE->severity, 5);
      ERR_Recover(&fr);
    }
    std::string out = GetCapturedStderr();
    EXPECT_EQ(Normalize(out), std::string(kTraceHead) +
                                  "Module \"Err  \" Message   4: file \"err.cpp   \" line #\n"
                                  "Module \"Test \" Message  -1: file \"err.cpp   \" line #\n" +
                                  kMasterLine + kTraceTail +
                                  "\nException       Segmentation violation\n");
  }
  ERR_TRACEOUT(fr);
  EXPECT_EQ(caught, 2);
}

TEST_F(ErrTest, FaultInQuietFrameReportsWithoutTraceback) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "faults on purpose";
#endif
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  // The flag is added to the kind the frame already has, so this comes after ERR_TRACEIN and uses
  // |=.
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  CaptureStderr();
  ERR_TRY(fr) {
    Segfault();
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_EQ(out, "\nException       Segmentation violation\n");
}

TEST_F(ErrTest, UncaughtFaultExitsWithStatus2) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "faults on purpose";
#endif
  // With no catching frame the report by name is left out: after the traceback comes the signal
  // number, 11 for SIGSEGV.
  EXPECT_EXIT(Segfault(), ExitedWithCode(2),
              Prints(std::string(kTraceHead) +
                     "Module \"Err  \" Message   4: file \"err.cpp   \" line #\n" + kMasterLine +
                     kTraceTail +
                     "EXCEPTION       #11\n"
                     "EXITING         cannot recover from error\n"));
}

// The exit handlers of the host would run on whatever state the signal interrupted.
TEST_F(ErrTest, UncaughtSignalEndsWithoutTheHostsExitHandlers) {
  auto body = [] {
    // Registered inside the child. exit() would run it and add a line to stderr, which the exact
    // comparison below would catch.
    std::atexit([] { std::fputs("exit handler ran\n", stderr); });
    std::raise(SIGHUP);
  };
  EXPECT_EXIT(body(), ExitedWithCode(2),
              Prints(std::string(kTraceHead) +
                     "Module \"Err  \" Message   4: file \"err.cpp   \" line #\n" + kMasterLine +
                     kTraceTail +
                     "EXCEPTION       #1\n"
                     "EXITING         cannot recover from error\n"));
}

// Leaves the handler by a jump, so the system never sees the return on which it would restore the
// signal mask. The signal number is put on the frame before the raise.
void RaiseFromHostHandler(int signal) {
  ErrFrame fr;
  ERR_TRACEIN(fr, "Test");
  ERR_SetSignalFrame(&fr, signal);
  ERR_FailStr("raised in the handler");
}

bool IsBlocked(int signal) {
  sigset_t mask;
  // With a null set nothing is changed; the call only fetches the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// A handler installed the way hosts often do it: the system blocks the signal, and one more,
// while it runs.
class DeferringAction {
 public:
  DeferringAction(int signal, void (*handler)(int), int alsoBlocked) : signal_(signal) {
    // Zeroed flags mean no SA_NODEFER and no SA_RESETHAND: the signal is blocked while its handler
    // runs, and the handler stays installed for a second raise.
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, alsoBlocked);
    sigaction(signal, &action, &old_);
  }
  ~DeferringAction() {
    std::signal(signal_, SIG_IGN);  // a signal still pending must not arrive unhandled
    sigset_t all;
    sigfillset(&all);
    // Unblocking must come between ignoring the signal and restoring the old action: a pending
    // signal is then dropped and does not reach the old action, which may be the default that ends
    // the process.
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    sigaction(signal_, &old_, nullptr);
  }

 private:
  int signal_;
  struct sigaction old_;
};

// Raises the signal under a catching frame; true when the raise unwound to it.
bool RaiseIsCaught(int signal) {
  volatile bool caught = false;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  CaptureStderr();
  ERR_TRY(fr) {
    std::raise(signal);
  }
  ERR_CATCH(fr) {
    caught = true;
    ERR_Recover(&fr);
  }
  GetCapturedStderr();
  ERR_TRACEOUT(fr);
  return caught;
}

TEST_F(ErrTest, CatchingARaiseFromASignalHandlerUnblocksWhatTheHandlerBlocked) {
  struct Case {
    int signal;
    void (*handler)(int);
  } cases[] = {{SIGUSR1, RaiseFromHostHandler}, {SIGHUP, ERR_SysException}};
  for (const Case& c : cases) {
    DeferringAction action(c.signal, c.handler, SIGUSR2);
    // If the first catch left the signal blocked, the second std::raise would only make it pending
    // and return, and RaiseIsCaught would give false. SIGUSR2 is checked because the action blocks
    // it along with the signal.
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(RaiseIsCaught(c.signal)) << c.signal << " round " << round;
      EXPECT_FALSE(IsBlocked(c.signal)) << c.signal;
      EXPECT_FALSE(IsBlocked(SIGUSR2)) << c.signal;
    }
  }
}

TEST_F(ErrTest, FaultDuringRecoveryIsFatal) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "faults on purpose";
#endif
  auto body = [] {
    ERR_DECLARE(fr);
    ERR_TRACEIN(fr, "Test");
    ERR_TRY(fr) {
      ERR_FailStr("first");
    }
    ERR_CATCH(fr) {
      Segfault();
    }
  };
  EXPECT_EXIT(body(), KilledBySignal(SIGABRT),
              Prints(kFirstReport + kTraceHead +
                     "Module \"Err  \" Message   4: file \"err.cpp   \" line #\n" + kTestLine +
                     kMasterLine + kTraceTail + "FATAL ERROR     Failure during error recovery\n"));
}

TEST_F(ErrTest, InterruptsAreRecordedThenRaised) {
  CORE->interruptMode = 0;
  // With mode 0 the first SIGINT is only noted in CORE->interrupt; nothing is raised, so no
  // catching frame is needed yet.
  std::raise(SIGINT);
  EXPECT_EQ(CORE->interrupt, 1);
  EXPECT_EQ(CORE->severity, 0);
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  volatile int caught = 0;
  CaptureStderr();
  ERR_TRY(fr) {
    // The second SIGINT finds the first still recorded and raises an ordinary error, severity 4,
    // with the interrupt as its context line.
    std::raise(SIGINT);
  }
  ERR_CATCH(fr) {
    caught = 1;
    EXPECT_EQ(CORE->severity, 4);
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(CORE->interrupt, 0);  // cleared by the recovery
  EXPECT_THAT(
      out, testing::HasSubstr("\nError           Interrupted twice\nContext         Interrupt\n"));
}

TEST_F(ErrTest, ImmediateInterruptUnwinds) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  volatile int status = 0, severity = 0;
  // Mode 1 raises on the first SIGINT instead of recording it. The mode is back at 0 afterwards,
  // so it has to be set again before another interrupt can unwind at once.
  CORE->interruptMode = 1;
  CaptureStderr();
  ERR_TRY(fr) {
    std::raise(SIGINT);
  }
  ERR_CATCH(fr) {
    status = ERR_GetJumpStatus();
    severity = CORE->severity;
    ERR_Recover(&fr);
  }
  std::string out = GetCapturedStderr();
  ERR_TRACEOUT(fr);
  EXPECT_EQ(status, SIGINT);
  EXPECT_EQ(severity, 3);
  EXPECT_EQ(CORE->interruptMode, 0);
  EXPECT_THAT(out, testing::HasSubstr("Interrupt\n"));
}

TEST_F(ErrTest, InterruptDuringRecoveryExits) {
  auto body = [] {
    ERR_DECLARE(fr);
    ERR_TRACEIN(fr, "Test");
    ERR_TRY(fr) {
      ERR_FailStr("first");
    }
    ERR_CATCH(fr) {
      // Unlike a failure or a fault in this place, an interrupt exits with status 2 and prints no
      // second traceback.
      std::raise(SIGINT);
    }
  };
  EXPECT_EXIT(body(), ExitedWithCode(2),
              Prints(kFirstReport + "EXITING         Interrupt during error recovery\n"));
}

TEST_F(ErrTest, ExceptionTableSlots) {
  EXPECT_EQ(ERR_GetSysExceptHandler(SIGSEGV), &ERR_SysException);
  EXPECT_EQ(ERR_GetSysExceptHandler(SIGUSR1), nullptr);
  auto mine = [](int) {};
  ERR_SetSysExceptHandler(SIGUSR1, mine);
  EXPECT_EQ(ERR_GetSysExceptHandler(SIGUSR1), mine);
  ERR_SetSysExceptHandler(SIGUSR1, nullptr);
  EXPECT_EQ(ERR_GetSysExceptHandler(SIGUSR1), nullptr);
  // A full table is fatal.
  auto fill = [] {
    // One hundred different numbers are more than the table holds. The loop runs in the child, so
    // the table of the test process does not fill up.
    for (int s = 100; s < 200; ++s) ERR_SetSysExceptHandler(s, ERR_SysException);
  };
  EXPECT_EXIT(fill(), KilledBySignal(SIGABRT),
              testing::EndsWith("FATAL ERROR     system exception table is full\n"));
}

TEST_F(ErrTest, QuitNotifierCollectsStatus) {
  EXPECT_EQ(QUIT_Notify(5), 0);
  // The client sets the status from the code, 5 * 10 = 50, and QUIT_Notify returns it. Once the
  // client is gone the result is 0 again, so an old status is not carried into the next call.
  NfierClient* c = NFIER_RegisterClientDS(
      QUIT_GetNotifier(), [](NfierClient*, intptr_t code) { QUIT_SetStatus(int(code) * 10); }, 0);
  EXPECT_EQ(QUIT_Notify(5), 50);
  EXPECT_EQ(QUIT_GetStatus(), 50);
  NFIER_UnregisterClient(QUIT_GetNotifier(), c);
  EXPECT_EQ(QUIT_Notify(5), 0);
}

TEST(CoreTest, LoadCountReleasesTranslationsAtZero) {
  // Two loads need two exits: the first exit leaves the translations in place, the second releases
  // them.
  CORE_LibLoadInit();
  CORE_LibLoadInit();
  CORE_LibExit();
  // Compares presence only, so the test holds whether or not HOME is set.
  EXPECT_EQ(SYS_Translate("HOME") != nullptr, std::getenv("HOME") != nullptr);
  CORE_LibExit();  // released; translation falls back to the environment
  EXPECT_EQ(SYS_Translate("HOME") != nullptr, std::getenv("HOME") != nullptr);
  SYS_TranslateInit();
}

TEST(CoreTest, VersionTextsComeFromResources) {
  zrtest::UseTexts({{"Core", "Version", -1, "long"}, {"Core", "VersionShort", -1, "short"}});
  EXPECT_STREQ(CORE_VersionStr(), "long");
  EXPECT_STREQ(CORE_VersionShortStr(), "short");
  // Without a handler no text can be loaded: the result is null and the complaint goes to stdout,
  // unlike the error reports above, which go to stderr.
  zrtest::ClearHandlers();
  testing::internal::CaptureStdout();
  EXPECT_EQ(CORE_VersionStr(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cannot load string Core.Version: no handler\n");
}

}  // namespace
