// The zr program's common layer: command registration, option parsing, messages, input and
// output files, and the handling of interrupts.
//
// A command lives in its own source file: it defines a ZrCommand and registers it with
// ZR_REGISTER_COMMAND. main() parses the command's options against its table with getopt_long
// ("--name=VALUE", "--name VALUE", "-xVALUE", "-x VALUE", grouped flags, unambiguous prefixes
// of long names, "--" ending the options, options and operands in any order), answers -h and
// --help itself, refuses unknown options and a wrong number of operands with status 2, and then
// calls run() inside an error frame.
//
// Messages: a command raises its failures with ERR_Fail and the numbered texts of its own
// resource module (named "Zr..."; see res/texts/zr.dat). main() prints one line,
// "zr COMMAND: text", and ends with status 1; a message numbered below 10 of a "Zr..." module
// is a usage error: a usage line follows and the status is 2. Whatever run() returns, standard
// output is flushed and closed afterwards and a failure there is reported (status 1).
//
// Interrupts: the first SIGINT, SIGTERM, SIGQUIT or SIGHUP removes the pending temporary output
// files, runs the procedure given to ZrSetSignalCleanup, and ends the program with status
// 128 + signal. SIGPIPE and SIGXFSZ are ignored, so that a vanished reader or a file-size limit
// shows as a failed write (status 1).
#pragma once

#include <cstddef>
#include <cstdio>

// One option of a command; tables end with an entry whose name is null.
struct ZrOption {
  const char* name;   // long name, without "--"
  int key;            // the short letter ('h' is taken), or a number from 256 up for a long-only
                      // option
  const char* value;  // placeholder of the option's value in --help ("FILE"); null: a flag
  const char* help;   // its line in --help; null: not listed
};

// One option as given on the command line.
struct ZrArg {
  int key;
  const char* value;  // null for a flag
};

// What run() receives: the options in command-line order, then the operands.
struct ZrArgs {
  int optionCount;
  const ZrArg* options;
  int operandCount;
  char** operands;
};

struct ZrCommand {
  const char* name;
  const char* usage;        // what follows "zr NAME" on the usage line
  const char* summary;      // one line for zr help
  const ZrOption* options;  // null: only -h/--help
  int minOperands;
  int maxOperands;    // -1: no limit
  const char* notes;  // printed after the options by --help; may be null
  // Returns the exit status; failures raise (see above).
  int (*run)(const ZrArgs* args);
};

void ZrRegisterCommand(const ZrCommand* command);

#define ZR_REGISTER_COMMAND(cmd) \
  static const bool cmd##_registered_ = (ZrRegisterCommand(&(cmd)), true)

// The module of the messages shared by every command.
inline constexpr const char* kZrModule = "Zr";
enum ZrMessage {
  kZrUnknownOption = 0,       // %s: the option
  kZrNeedsValue = 1,          // %s: the option
  kZrTakesNoValue = 2,        // %s: the option
  kZrUnexpectedArgument = 3,  // %s: the argument
  kZrMissingArgument = 4,
  kZrUnknownCommand = 5,  // %s: the name
  kZrBadValue = 6,        // %s %s: the value, the option
  kZrCannotOpen = 10,     // %s %s: the file, the system's reason
  kZrCannotRead = 11,
  kZrCannotWrite = 12,
  kZrCannotCreateTemp = 13,
  kZrCannotReplace = 14,
  kZrNoMemory = 15,
};

// The command being run ("zr" before one is chosen).
const char* ZrCommandName();

// The name of a file operand in messages: "standard input" or "standard output" for null and
// "-", else the path itself.
const char* ZrInputName(const char* path);
const char* ZrOutputName(const char* path);

// Opens an input file for reading, standard input for null or "-". Raises Zr 10. The caller
// owns the descriptor (closing standard input is harmless).
int ZrOpenInput(const char* path);
// Reads up to n bytes, fewer only at the end of the input; retries interrupted and short reads.
// Raises Zr 11 naming `name`.
size_t ZrRead(int fd, void* buffer, size_t n, const char* name);

// An output file. Standard output for null or "-"; a device, FIFO or socket (also through a
// symbolic link) is opened and written as it stands. Anything else is written to a temporary
// file in the directory of the file the path names (symbolic links resolved), which
// ZrOutputCommit renames over it: the target changes only once everything was written. A
// replaced file keeps its permission bits and, where the user may set them, its owner and
// group; a new one gets 0666 less the umask. Other hard links to a replaced file keep the old
// contents. The temporary file is removed when the command fails, returns without committing,
// or is interrupted.
struct ZrOutput {
  FILE* file;        // write here (fwrite, fprintf, ...); null once committed
  const char* name;  // for messages
  int pending;       // the temporary file's slot, -1 when there is none
  char target[4096];
};

// Raises Zr 10 (device, FIFO), 13 (temporary file).
void ZrOutputOpen(ZrOutput* out, const char* path);
// fwrite with the check: raises Zr 12.
void ZrOutputWrite(ZrOutput* out, const void* data, size_t n);
// Flushes and closes the file and renames the temporary file over the target (standard output
// is only flushed). Raises Zr 12 or 14; the target is then left as it was.
void ZrOutputCommit(ZrOutput* out);

// An async-signal-safe procedure run on an interrupt before the program ends (for example to
// restore the terminal's modes); null for none.
void ZrSetSignalCleanup(void (*cleanup)());
