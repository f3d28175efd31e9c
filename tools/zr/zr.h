// Subcommands of the zr program. A subcommand file defines a ZrCommand and registers it with
// ZR_REGISTER_COMMAND; main() dispatches on the first argument.
#pragma once

struct ZrCommand {
  const char* name;
  const char* usage;    // one line: arguments after the name
  const char* summary;  // one line for zr --help
  // argv[0] is the subcommand name. Returns the exit status; failures unwind as usual.
  int (*run)(int argc, char** argv);
};

void ZrRegisterCommand(const ZrCommand* command);

#define ZR_REGISTER_COMMAND(cmd) \
  static const bool cmd##_registered_ = (ZrRegisterCommand(&(cmd)), true)
