// What main() and the built-in commands use of the common layer beyond zr.h.
#pragma once

#include <zrcore/zrcore.h>

#include "zr.h"

const ZrCommand* ZrFindCommand(const char* name);
// Fills `out` (room for every command) in name order; returns the count.
int ZrSortedCommands(const ZrCommand** out);
void ZrSetCurrent(const ZrCommand* command);
void ZrPrintCommandHelp(const ZrCommand* command);
// Parses argv (argv[0] the command's name) into `out`; false once -h/--help printed the help.
// Raises the Zr usage errors.
bool ZrParseArgs(const ZrCommand* command, int argc, char** argv, ZrArgs* out);
// The report procedure of main's frame, and whether what it last reported was a usage error.
void ZrReport(ErrFrame* frame);
bool ZrLastFailureWasUsage();
void ZrInstallSignals();
// Removes the temporary files of outputs that were not committed.
void ZrRemovePending();
// Flushes and closes standard output; raises Zr 12.
void ZrFinishStdout();
