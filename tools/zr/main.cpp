// zr: the command-line face of zrcore; main() and the commands about zr itself.
#include <cstdio>
#include <cstring>

#include <zrres/zrres.h>

#include "zr_internal.h"

namespace {

// Starts the program, picks the command and turns the outcome into the exit status. main runs
// Dispatch inside an error frame; Dispatch finds the command, makes it current for messages,
// parses its arguments and calls its run function. A raised error is reported through ZrReport and
// ends in the catch part, where temporary outputs are removed and the status becomes 2 for a usage
// error, else 1.
void PrintCommands(std::FILE* out) {
  std::fprintf(out,
               "usage: zr COMMAND [ARGUMENTS]\n"
               "       zr help COMMAND    the options of a command (also zr COMMAND --help)\n"
               "       zr --version       the library's version\n\ncommands:\n");
  // ZrSortedCommands is told no size, so this must hold as many as kMaxCommands in zr.cpp allows.
  const ZrCommand* sorted[64];
  int n = ZrSortedCommands(sorted);
  for (int i = 0; i < n; ++i)
    std::fprintf(out, "  %-10s %s\n", sorted[i]->name, sorted[i]->summary);
}

int Version(const ZrArgs*) {
  const char* text = CORE_VersionStr();
  std::printf("%s\n", text ? text : "");
  return 0;
}

const ZrCommand kVersion = {"version", "",     "print the library's version", nullptr, 0, 0,
                            nullptr,   Version};
ZR_REGISTER_COMMAND(kVersion);

int Help(const ZrArgs* a) {
  if (a->operandCount == 0) {
    PrintCommands(stdout);
    return 0;
  }
  const ZrCommand* c = ZrFindCommand(a->operands[0]);
  if (!c) ERR_Fail(kZrModule, kZrUnknownCommand, a->operands[0]);
  ZrPrintCommandHelp(c);
  return 0;
}

const ZrCommand kHelp = {"help",  "[COMMAND]", "list the commands, or describe one", nullptr, 0, 1,
                         nullptr, Help};
ZR_REGISTER_COMMAND(kHelp);

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    PrintCommands(stderr);
    return 2;
  }
  const char* name = argv[1];
  if (!std::strcmp(name, "-h") || !std::strcmp(name, "--help")) {
    PrintCommands(stdout);
    return 0;
  }
  const ZrCommand* c = !std::strcmp(name, "--version") ? &kVersion : ZrFindCommand(name);
  if (!c && name[0] == '-') ERR_Fail(kZrModule, kZrUnknownOption, name);
  if (!c) ERR_Fail(kZrModule, kZrUnknownCommand, name);
  ZrSetCurrent(c);
  ZrArgs args;
  // False means --help was given and its text printed, which counts as success.
  if (!ZrParseArgs(c, argc - 1, argv + 1, &args)) return 0;
  return c->run(&args);
}

}  // namespace

int main(int argc, char** argv) {
  ZRRES_Install();
  ZrInstallSignals();
  volatile int status = 0;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kZrModule);
  fr.reportProc = ZrReport;
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  ERR_TRY(fr) {
    status = Dispatch(argc, argv);
    // A command that returns without committing an output leaves the target as it was.
    ZrRemovePending();
    // Still inside the try part, so a failed write to standard output is reported and changes the
    // exit status.
    ZrFinishStdout();
  }
  ERR_CATCH(fr) {
    ZrRemovePending();
    status = ZrLastFailureWasUsage() ? 2 : 1;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return status;
}
