// The zr program's common layer: option parsing, messages, input and output files, interrupts.
#include "zr.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr_internal.h"

namespace {

// Holds what the commands share: their registry, argument parsing, error printing, and reading and
// writing files. For a regular target, ZrOutputOpen creates a temporary file and claims a slot for
// it, ZrOutputWrite fills it and ZrOutputCommit renames it over the target. Until then the slot
// stays marked used, so that ZrRemovePending or the stop-signal handler can delete the file.
// Failures are raised with ERR_Fail, and ZrReport notes for main whether the last one was a usage
// error.
constexpr int kMaxCommands = 64;
const ZrCommand* commands[kMaxCommands];
int commandCount = 0;
const ZrCommand* current = nullptr;
bool usageFailure = false;

// Temporary output files the signal handler removes; a slot is claimed and released with the
// signals blocked, so that the handler never sees half a path.
constexpr int kSlots = 4;
char tempPaths[kSlots][4096];
volatile sig_atomic_t tempUsed[kSlots];
void (*volatile signalCleanup)() = nullptr;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

const char* SysText(int error) {
  // A failed stdio call may leave errno at 0, which would read as success; EIO stands in for it.
  return std::strerror(error ? error : EIO);
}

void BlockStops(sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, saved);
}

void Unblock(const sigset_t* saved) {
  sigprocmask(SIG_SETMASK, saved, nullptr);
}

void ReleaseSlot(int slot, bool remove) {
  sigset_t saved;
  BlockStops(&saved);
  if (remove) unlink(tempPaths[slot]);
  tempUsed[slot] = 0;
  Unblock(&saved);
}

extern "C" void OnStopSignal(int signal) {
  int saved = errno;
  for (int i = 0; i < kSlots; ++i)
    if (tempUsed[i]) unlink(tempPaths[i]);
  // The pointer is read once, so the one tested is the one called. It runs inside a signal handler
  // and may use only calls allowed there.
  if (void (*cleanup)() = signalCleanup) cleanup();
  errno = saved;
  // _exit runs no exit handlers and flushes no stdio buffers, neither of which is allowed in a
  // signal handler. SIGINT, number 2, gives status 130.
  _exit(128 + signal);
}

// ---- options ----

const char* OptionText(const ZrOption* o, bool isLong, int key) {
  static char text[128];
  if (isLong && o)
    std::snprintf(text, sizeof text, "--%s", o->name);
  else
    std::snprintf(text, sizeof text, "-%c", key);
  return text;
}

const ZrOption* FindKey(const ZrCommand* c, int key) {
  for (const ZrOption* o = c->options; o && o->name; ++o)
    if (o->key == key) return o;
  return nullptr;
}

// getopt_long reports the offending option only by its key; whether it was given in its long
// form shows in the argument just consumed.
bool GivenLong(const char* arg, const ZrOption* o) {
  if (!arg || std::strncmp(arg, "--", 2) != 0 || !o) return false;
  // Only the part before "=" is compared, and a prefix is enough because getopt_long accepts
  // shortened names: "--patt=x" gives n = 4 and matches "pattern".
  size_t n = std::strcspn(arg + 2, "=");
  return n > 0 && std::strncmp(arg + 2, o->name, n) == 0;
}

void PrintOptionLine(const char* letters, const char* name, const char* value, const char* help) {
  char left[64];
  std::snprintf(left, sizeof left, "%s--%s%s%s", letters, name, value ? "=" : "",
                value ? value : "");
  std::printf("  %-24s %s\n", left, help ? help : "");
}

}  // namespace

void ZrRegisterCommand(const ZrCommand* command) {
  if (commandCount < kMaxCommands) commands[commandCount++] = command;
}

const char* ZrCommandName() {
  return current ? current->name : "zr";
}

const ZrCommand* ZrFindCommand(const char* name) {
  for (int i = 0; i < commandCount; ++i)
    if (std::strcmp(commands[i]->name, name) == 0) return commands[i];
  return nullptr;
}

int ZrSortedCommands(const ZrCommand** out) {
  std::memcpy(out, commands, sizeof(commands[0]) * size_t(commandCount));
  for (int i = 1; i < commandCount; ++i)
    for (int j = i; j > 0 && std::strcmp(out[j - 1]->name, out[j]->name) > 0; --j) {
      const ZrCommand* t = out[j];
      out[j] = out[j - 1];
      out[j - 1] = t;
    }
  return commandCount;
}

void ZrSetCurrent(const ZrCommand* command) {
  current = command;
}

void ZrPrintCommandHelp(const ZrCommand* c) {
  std::printf("usage: zr %s%s%s\n%s\n\n", c->name, c->usage[0] ? " " : "", c->usage, c->summary);
  for (const ZrOption* o = c->options; o && o->name; ++o) {
    if (!o->help) continue;
    char letters[8] = "    ";
    if (o->key < 256) std::snprintf(letters, sizeof letters, "-%c, ", o->key);
    PrintOptionLine(letters, o->name, o->value, o->help);
  }
  PrintOptionLine("-h, ", "help", nullptr, "print this help");
  if (c->notes) std::printf("\n%s", c->notes);
}

bool ZrParseArgs(const ZrCommand* c, int argc, char** argv, ZrArgs* out) {
  int count = 0;
  for (const ZrOption* o = c->options; o && o->name; ++o) ++count;
  // Kept until the program ends, like argv itself.
  static option* longs;
  static char* shorts;
  static ZrArg* args;
  longs = static_cast<option*>(std::calloc(size_t(count) + 2, sizeof(option)));
  // Room for ":" first, two characters per option at most, "h" and the final zero: two options
  // with values need 7 of the 8 bytes.
  shorts = static_cast<char*>(std::calloc(2 * size_t(count) + 4, 1));
  args = static_cast<ZrArg*>(std::calloc(size_t(argc) + 1, sizeof(ZrArg)));
  if (!longs || !shorts || !args) ERR_Fail(kZrModule, kZrNoMemory);
  char* s = shorts;
  *s++ = ':';  // a missing value is told apart from an unknown option
  for (int i = 0; i < count; ++i) {
    const ZrOption& o = c->options[i];
    longs[i] = {o.name, o.value ? required_argument : no_argument, nullptr, o.key};
    if (o.key < 256) {
      *s++ = char(o.key);
      if (o.value) *s++ = ':';
    }
  }
  longs[count] = {"help", no_argument, nullptr, 'h'};
  *s++ = 'h';
  *out = ZrArgs{0, args, 0, nullptr};
  opterr = 0;
  optind = 0;  // glibc: start afresh
  for (;;) {
    int key = getopt_long(argc, argv, shorts, longs, nullptr);
    if (key == -1) break;
    const char* last = optind > 0 && optind <= argc ? argv[optind - 1] : nullptr;
    // Help is printed as soon as it is met: options after it are not read and operand counts not
    // checked.
    if (key == 'h') {
      ZrPrintCommandHelp(c);
      return false;
    }
    if (key == ':') {
      const ZrOption* o = FindKey(c, optopt);
      ERR_Fail(kZrModule, kZrNeedsValue,
               OptionText(o, GivenLong(last, o) || optopt >= 256, optopt));
    }
    if (key == '?') {
      const ZrOption* o = optopt ? FindKey(c, optopt) : nullptr;
      // A known flag written with a value, such as --lsb=1, also comes back as '?', with its key
      // in optopt.
      if (o && GivenLong(last, o) && std::strchr(last, '='))
        ERR_Fail(kZrModule, kZrTakesNoValue, OptionText(o, true, optopt));
      // An unknown letter is left in optopt; for an unknown long name optopt is 0 and the text
      // comes from argv instead.
      if (optopt && optopt < 256)
        ERR_Fail(kZrModule, kZrUnknownOption, OptionText(nullptr, false, optopt));
      static char name[256];  // without a value given to it
      std::snprintf(name, sizeof name, "%.*s", int(std::strcspn(last ? last : "?", "=")),
                    last ? last : "?");
      ERR_Fail(kZrModule, kZrUnknownOption, name);
    }
    args[out->optionCount++] =
        ZrArg{key, FindKey(c, key) && FindKey(c, key)->value ? optarg : nullptr};
  }
  // getopt_long has moved the operands behind the options, so everything from optind on is an
  // operand.
  out->operandCount = argc - optind;
  out->operands = argv + optind;
  if (out->operandCount < c->minOperands) ERR_Fail(kZrModule, kZrMissingArgument);
  if (c->maxOperands >= 0 && out->operandCount > c->maxOperands)
    ERR_Fail(kZrModule, kZrUnexpectedArgument, out->operands[c->maxOperands]);
  return true;
}

void ZrReport(ErrFrame*) {
  ErrFrame* top = CORE->top;
  char text[1024];
  ERR_Format(top, text, sizeof text);
  // A usage error has a module name starting with "Zr" and an id from 0 to 9: "ZrPack" 2 is one,
  // "ZrPack" 10 is not. main reads the answer through ZrLastFailureWasUsage.
  usageFailure = top->module && std::strncmp(top->module, "Zr", 2) == 0 && top->messageId >= 0 &&
                 top->messageId < 10;
  std::fflush(stdout);
  if (current) {
    std::fprintf(stderr, "zr %s: %s\n", current->name, text);
    if (usageFailure)
      std::fprintf(stderr, "usage: zr %s%s%s\n", current->name, current->usage[0] ? " " : "",
                   current->usage);
  } else {
    std::fprintf(stderr, "zr: %s\n", text);
  }
}

bool ZrLastFailureWasUsage() {
  return usageFailure;
}

void ZrInstallSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The other stop signals wait while the handler runs, so it cannot be interrupted halfway by one
  // of them.
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (int s : kStopSignals) {
    ERR_SetSysExceptHandler(s, nullptr);
    sigaction(s, &action, nullptr);
  }
  // With these ignored, writing to a closed pipe or past the file-size limit fails with an error
  // code instead of ending the process, so the usual reporting and clean-up run.
  for (int s : {SIGPIPE, SIGXFSZ}) {
    ERR_SetSysExceptHandler(s, nullptr);
    signal(s, SIG_IGN);
  }
}

void ZrRemovePending() {
  for (int i = 0; i < kSlots; ++i)
    if (tempUsed[i]) ReleaseSlot(i, true);
}

void ZrFinishStdout() {
  errno = 0;
  bool bad = std::fflush(stdout) != 0 || std::ferror(stdout);
  int error = errno;
  if (!bad && std::fclose(stdout) != 0) bad = true, error = errno;
  if (bad) ERR_Fail(kZrModule, kZrCannotWrite, "standard output", SysText(error));
}

void ZrSetSignalCleanup(void (*cleanup)()) {
  signalCleanup = cleanup;
}

// ---- files ----

const char* ZrInputName(const char* path) {
  return !path || std::strcmp(path, "-") == 0 ? "standard input" : path;
}

const char* ZrOutputName(const char* path) {
  return !path || std::strcmp(path, "-") == 0 ? "standard output" : path;
}

int ZrOpenInput(const char* path) {
  if (!path || std::strcmp(path, "-") == 0) return STDIN_FILENO;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) ERR_Fail(kZrModule, kZrCannotOpen, path, SysText(errno));
  return fd;
}

// A result below n means the end of input: short reads, as pipes give, are continued, interrupted
// ones repeated, and errors raised.
size_t ZrRead(int fd, void* buffer, size_t n, const char* name) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ERR_Fail(kZrModule, kZrCannotRead, name, SysText(errno));
    if (r == 0) break;
    got += size_t(r);
  }
  return got;
}

namespace {

// Follows symbolic links from `path` to the name of the file they lead to, which need not
// exist. False with errno set when the chain is too long or a name does not fit.
bool ResolveLinks(const char* path, char* out, size_t size) {
  if (std::strlen(path) >= size) return errno = ENAMETOOLONG, false;
  std::strcpy(out, path);
  // The limit ends a chain of links that leads back to itself.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[4096];
    ssize_t n = readlink(out, link, sizeof link - 1);
    if (n < 0) return true;  // let the open report it
    link[n] = '\0';
    if (link[0] == '/') {
      std::strcpy(out, link);
      continue;
    }
    // A relative link counts from the directory that holds it: "a/b/l" pointing to "../c" keeps
    // dirLen = 4 characters and becomes "a/b/../c".
    char* slash = std::strrchr(out, '/');
    size_t dirLen = slash ? size_t(slash - out) + 1 : 0;
    if (dirLen + size_t(n) >= size) return errno = ENAMETOOLONG, false;
    std::memcpy(out + dirLen, link, size_t(n) + 1);
  }
  errno = ELOOP;
  return false;
}

[[noreturn]] void FailOpen(ZrOutput* out, int message, int error) {
  ERR_Fail(kZrModule, message, out->name, SysText(error));
}

}  // namespace

void ZrOutputOpen(ZrOutput* out, const char* path) {
  out->file = nullptr;
  out->pending = -1;
  out->target[0] = '\0';
  out->name = ZrOutputName(path);
  if (!path || std::strcmp(path, "-") == 0) {
    out->file = stdout;
    return;
  }
  if (!ResolveLinks(path, out->target, sizeof out->target))
    FailOpen(out, kZrCannotCreateTemp, errno);
  struct stat st;
  bool exists = stat(out->target, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // Devices, FIFOs and sockets cannot be replaced; they are written as they stand.
    int fd = open(out->target, O_WRONLY | O_CLOEXEC);
    if (fd < 0) FailOpen(out, kZrCannotOpen, errno);
    if (!(out->file = fdopen(fd, "wb"))) FailOpen(out, kZrCannotOpen, errno);
    return;
  }
  int slot = 0;
  while (slot < kSlots && tempUsed[slot]) ++slot;
  if (slot == kSlots) FailOpen(out, kZrCannotCreateTemp, EMFILE);
  // A short hidden name beside the target: the target's own name may already be at the limit.
  const char* slash = std::strrchr(out->target, '/');
  // The slash is counted in: "out/data.bin" gives 4 and the pattern "out/.data.bin.XXXXXX".
  // Staying in the target's directory keeps both on one file system, which rename needs.
  int dirLen = slash ? int(slash - out->target) + 1 : 0;
  const char* base = out->target + dirLen;
  int n = std::snprintf(tempPaths[slot], sizeof tempPaths[slot], "%.*s.%.200s.XXXXXX", dirLen,
                        out->target, base);
  if (n < 0 || size_t(n) >= sizeof tempPaths[slot])
    FailOpen(out, kZrCannotCreateTemp, ENAMETOOLONG);
  sigset_t saved;
  // Creating the file and marking the slot must look like one step to the handler; a signal in
  // between would leave the file behind.
  BlockStops(&saved);
  int fd = mkostemp(tempPaths[slot], O_CLOEXEC);
  int error = errno;
  if (fd >= 0) {
    // Keeps the compiler from marking the slot used before the finished path is in tempPaths.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tempUsed[slot] = 1;
    out->pending = slot;
  }
  Unblock(&saved);
  if (fd < 0) FailOpen(out, kZrCannotCreateTemp, error);
  if (exists) {
    // Owner and group where permitted, then the mode (a change of owner clears set-id bits).
    if (fchown(fd, st.st_uid, st.st_gid) != 0) (void)!fchown(fd, uid_t(-1), st.st_gid);
    fchmod(fd, st.st_mode & 07777);
  } else {
    // umask can be read only by setting it, so it is put back at once. mkostemp creates the file
    // with mode 0600; this gives a new file its usual mode, 0644 for a mask of 022.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (!(out->file = fdopen(fd, "wb"))) {
    error = errno;
    close(fd);
    FailOpen(out, kZrCannotCreateTemp, error);
  }
}

void ZrOutputWrite(ZrOutput* out, const void* data, size_t n) {
  if (n && std::fwrite(data, 1, n, out->file) != n) FailOpen(out, kZrCannotWrite, errno);
}

void ZrOutputCommit(ZrOutput* out) {
  FILE* f = out->file;
  if (!f) return;
  errno = 0;
  bool bad = std::fflush(f) != 0 || std::ferror(f);
  int error = errno;
  // stdout stays open here; ZrFinishStdout closes it at the end of main.
  if (f == stdout) {
    out->file = nullptr;
    if (bad) FailOpen(out, kZrCannotWrite, error);
    return;
  }
  // The data must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (!bad && out->pending >= 0 && fsync(fileno(f)) != 0) bad = true, error = errno;
  out->file = nullptr;
  if (std::fclose(f) != 0 && !bad) bad = true, error = errno;
  // A temporary file's slot is still marked used here, so ZrRemovePending deletes the file and the
  // target keeps its old content.
  if (bad) FailOpen(out, kZrCannotWrite, error);
  if (out->pending < 0) return;
  int slot = out->pending;
  out->pending = -1;
  sigset_t saved;
  BlockStops(&saved);
  // rename replaces the target in one step. The slot is freed before the signals are let in again,
  // so the handler does not work on a path that is gone.
  bool moved = std::rename(tempPaths[slot], out->target) == 0;
  error = errno;
  if (!moved) unlink(tempPaths[slot]);
  tempUsed[slot] = 0;
  Unblock(&saved);
  if (!moved) FailOpen(out, kZrCannotReplace, error);
}
