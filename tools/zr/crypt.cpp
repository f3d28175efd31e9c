// zr encrypt / zr decrypt: files and standard streams through the library's cipher methods.
//
// Format: the plain data is padded to the next multiple of the method's block above its length
// (as CRYPT_AllocAligned sizes it), every padding byte holding the padding count (1 to the block
// size), then each whole block is enciphered. Deciphering checks the length and the padding, so
// that a wrong password or damaged input is reported instead of written out as success. With
// --hex the cipher text is upper-case hexadecimal on one line.
//
// The password never comes from the command line: it is read from the terminal with echo off,
// from the first line of a file, or from an environment variable, and wiped after use.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kModule = "ZrCrypt";

// "ZrCrypt" errors; those below kFirstRunError are usage errors (status 2).
enum Message {
  kUnknownOption = 0,
  kMissingValue = 1,
  kUnknownMethod = 2,
  kPasswordOnCommandLine = 3,
  kExtraArgument = 4,
  kTwoPasswordSources = 5,
  kFirstRunError = 10,
  kCannotOpen = 10,
  kCannotRead = 11,
  kCannotWrite = 12,
  kNoTerminal = 13,
  kVariableUnset = 14,
  kEmptyPassword = 15,
  kPasswordMismatch = 16,
  kPasswordTooLong = 17,
  kNotWholeBlocks = 18,
  kBadPadding = 19,
  kBadHexDigit = 20,
  kOddHexDigits = 21,
  kEmptyInput = 22,
  kCannotCreateTemp = 23,
  kCannotReplace = 24,
};

constexpr int kChunk = 64 * 1024;  // a multiple of every block size
constexpr int kMaxBlock = 8;
constexpr int kMaxPassword = 1024;

struct Options {
  bool decrypt;
  int method;
  int block;
  bool hex;
  const char* passwordFile;
  const char* passwordEnv;
  const char* input;   // null or "-": standard input
  const char* output;  // null or "-": standard output
  bool help;
};

// State that the failure path must undo; plain globals, since a failure unwinds by a jump.
struct Cleanup {
  int ttyFd;
  bool ttyChanged;
  termios ttySaved;
  char tempPath[4096];  // non-empty while a temporary output file exists
  char target[4096];    // the file the temporary one replaces
  char password[kMaxPassword + 2];
  char again[kMaxPassword + 2];
  VStr* passwordVStr;
  FILE* in;
  FILE* out;
} cleanup = {-1, false, {}, {}, {}, {}, {}, nullptr, nullptr, nullptr};

const char* command = "encrypt";
int failedModuleIsOurs = 0;
int failedMessage = -1;

unsigned char data[kChunk + 2 * kMaxBlock];
char hexText[2 * (kChunk + 2 * kMaxBlock) + 1];

void Wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

// Prints a failure as one line naming the command; no traceback for a command-line tool.
void ReportBrief(ErrFrame*) {
  ErrFrame* top = CORE->top;
  char text[512];
  ERR_Format(top, text, sizeof text);
  failedModuleIsOurs = top->module && std::strcmp(top->module, kModule) == 0;
  failedMessage = top->messageId;
  std::fflush(stdout);
  std::fprintf(stderr, "zr %s: %s\n", command, text);
}

const char* SysText() {
  return std::strerror(errno);
}

const char* Name(const char* path) {
  return path && std::strcmp(path, "-") ? path : "-";
}

bool IsStd(const char* path) {
  return !path || std::strcmp(path, "-") == 0;
}

// Options ------------------------------------------------------------------------------------

void ParseMethod(const char* name, Options* o) {
  if (!std::strcmp(name, "des") || !std::strcmp(name, "0")) {
    o->method = CRYPT_METHOD_DES;
    o->block = CRYPT_DES_BLOCK;
  } else if (!std::strcmp(name, "vigenere") || !std::strcmp(name, "1")) {
    o->method = CRYPT_METHOD_VIGENERE;
    o->block = CRYPT_VIGENERE_GROUP;
  } else {
    ERR_Fail(kModule, kUnknownMethod, name);
  }
}

void ParseOptions(int argc, char** argv, Options* o) {
  *o = Options{};
  o->decrypt = std::strcmp(argv[0], "decrypt") == 0;
  o->method = CRYPT_METHOD_DES;
  o->block = CRYPT_DES_BLOCK;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (onlyFiles || a[0] != '-' || !std::strcmp(a, "-")) {
      if (o->input) ERR_Fail(kModule, kExtraArgument, a);
      o->input = a;
      continue;
    }
    if (!std::strcmp(a, "--")) {
      onlyFiles = true;
      continue;
    }
    // "--name=value" or "--name value" for the options that take a value.
    static char name[64];
    const char* eq = std::strncmp(a, "--", 2) == 0 ? std::strchr(a, '=') : nullptr;
    size_t len = eq ? size_t(eq - a) : std::strlen(a);
    if (len >= sizeof name) ERR_Fail(kModule, kUnknownOption, a);
    std::memcpy(name, a, len);
    name[len] = '\0';
    auto is = [&](const char* s) { return std::strcmp(name, s) == 0; };
    auto value = [&]() -> const char* {
      if (eq) return eq + 1;
      if (i + 1 >= argc) ERR_Fail(kModule, kMissingValue, name);
      return argv[++i];
    };
    if ((is("-h") || is("--help")) && !eq) {
      o->help = true;
    } else if (is("-m") || is("--method")) {
      ParseMethod(value(), o);
    } else if ((is("-x") || is("--hex")) && !eq) {
      o->hex = true;
    } else if (is("-o") || is("--output")) {
      o->output = value();
    } else if (is("--password-file") || is("--password-env")) {
      if (o->passwordFile || o->passwordEnv) ERR_Fail(kModule, kTwoPasswordSources);
      (is("--password-file") ? o->passwordFile : o->passwordEnv) = value();
    } else if (is("-p") || is("--password") || is("--pass") || is("--passwd") ||
               is("--passphrase") || is("-k") || is("--key")) {
      ERR_Fail(kModule, kPasswordOnCommandLine);
    } else {
      ERR_Fail(kModule, kUnknownOption, a);
    }
  }
}

// Password -----------------------------------------------------------------------------------

// Copies a line into dst without its line end; fails when it does not fit.
void TakeLine(char* dst, const char* line) {
  size_t n = std::strcspn(line, "\r\n");
  if (n > size_t(kMaxPassword)) ERR_Fail(kModule, kPasswordTooLong, kMaxPassword);
  std::memcpy(dst, line, n);
  dst[n] = '\0';
}

void RestoreTerminal() {
  if (cleanup.ttyChanged) tcsetattr(cleanup.ttyFd, TCSAFLUSH, &cleanup.ttySaved);
  cleanup.ttyChanged = false;
  if (cleanup.ttyFd >= 0) close(cleanup.ttyFd);
  cleanup.ttyFd = -1;
}

void Prompt(const char* prompt, char* dst) {
  ssize_t ignored = write(cleanup.ttyFd, prompt, std::strlen(prompt));
  (void)ignored;
  size_t n = 0;
  char c;
  for (;;) {
    ssize_t r = read(cleanup.ttyFd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n' || c == '\r') break;
    if (n >= size_t(kMaxPassword)) {
      Wipe(&c, 1);
      ERR_Fail(kModule, kPasswordTooLong, kMaxPassword);
    }
    dst[n++] = c;
  }
  Wipe(&c, 1);
  dst[n] = '\0';
  ignored = write(cleanup.ttyFd, "\n", 1);
}

void PromptPassword(bool confirm) {
  cleanup.ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (cleanup.ttyFd < 0) ERR_Fail(kModule, kNoTerminal, SysText());
  if (tcgetattr(cleanup.ttyFd, &cleanup.ttySaved) != 0) ERR_Fail(kModule, kNoTerminal, SysText());
  termios quiet = cleanup.ttySaved;
  quiet.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK);
  quiet.c_lflag |= ECHONL;
  cleanup.ttyChanged = true;
  if (tcsetattr(cleanup.ttyFd, TCSAFLUSH, &quiet) != 0) ERR_Fail(kModule, kNoTerminal, SysText());
  Prompt("Password: ", cleanup.password);
  if (confirm) {
    Prompt("Repeat password: ", cleanup.again);
    bool same = std::strcmp(cleanup.password, cleanup.again) == 0;
    Wipe(cleanup.again, sizeof cleanup.again);
    if (!same) ERR_Fail(kModule, kPasswordMismatch);
  }
  RestoreTerminal();
}

void ReadPassword(const Options& o) {
  if (o.passwordEnv) {
    const char* v = std::getenv(o.passwordEnv);
    if (!v) ERR_Fail(kModule, kVariableUnset, o.passwordEnv);
    TakeLine(cleanup.password, v);
  } else if (o.passwordFile) {
    FILE* f = std::fopen(o.passwordFile, "re");
    if (!f) ERR_Fail(kModule, kCannotOpen, o.passwordFile, SysText());
    char line[kMaxPassword + 2] = {};
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) ERR_Fail(kModule, kCannotRead, o.passwordFile, SysText());
    if (got && !std::strchr(line, '\n') && std::strlen(line) > size_t(kMaxPassword)) {
      Wipe(line, sizeof line);
      ERR_Fail(kModule, kPasswordTooLong, kMaxPassword);
    }
    TakeLine(cleanup.password, line);
    Wipe(line, sizeof line);
  } else {
    PromptPassword(!o.decrypt);
  }
  // An empty password folds to an all-zero key: refuse to encrypt under it.
  if (!o.decrypt && !cleanup.password[0]) ERR_Fail(kModule, kEmptyPassword);
  CRYPT_SetPassword(&cleanup.passwordVStr, cleanup.password);
  Wipe(cleanup.password, sizeof cleanup.password);
}

void ForgetPassword() {
  Wipe(cleanup.password, sizeof cleanup.password);
  Wipe(cleanup.again, sizeof cleanup.again);
  if (cleanup.passwordVStr) {
    VStr* v = cleanup.passwordVStr;
    cleanup.passwordVStr = nullptr;
    Wipe(VSTR_GetStr(v), size_t(v->alloc));
    VSTR_Dispose(v);
  }
  CRYPT_KeyGen("", 0);  // leaves no round keys of the password behind
}

// Streams ------------------------------------------------------------------------------------

void OpenStreams(const Options& o) {
  if (IsStd(o.input)) {
    cleanup.in = stdin;
  } else if (!(cleanup.in = std::fopen(o.input, "rbe"))) {
    ERR_Fail(kModule, kCannotOpen, o.input, SysText());
  }
  if (IsStd(o.output)) {
    cleanup.out = stdout;
    return;
  }
  struct stat st;
  if (stat(o.output, &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or pipe is written as it stands; it cannot be replaced.
    if (!(cleanup.out = std::fopen(o.output, "wbe")))
      ERR_Fail(kModule, kCannotOpen, o.output, SysText());
    return;
  }
  // Write beside the target (through a symbolic link, the file it names) and rename at the end,
  // so that a failure leaves no partial file.
  char* real = realpath(o.output, nullptr);
  int n = std::snprintf(cleanup.target, sizeof cleanup.target, "%s", real ? real : o.output);
  std::free(real);
  if (n >= 0 && size_t(n) < sizeof cleanup.target)
    n = std::snprintf(cleanup.tempPath, sizeof cleanup.tempPath, "%s.XXXXXX", cleanup.target);
  if (n < 0 || size_t(n) >= sizeof cleanup.tempPath) {
    cleanup.tempPath[0] = '\0';
    errno = ENAMETOOLONG;
    ERR_Fail(kModule, kCannotCreateTemp, o.output, SysText());
  }
  int fd = mkstemp(cleanup.tempPath);
  if (fd < 0) {
    cleanup.tempPath[0] = '\0';
    ERR_Fail(kModule, kCannotCreateTemp, o.output, SysText());
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (!(cleanup.out = fdopen(fd, "wb"))) {
    close(fd);
    ERR_Fail(kModule, kCannotCreateTemp, o.output, SysText());
  }
}

void CloseStreams(bool success, const Options& o) {
  if (cleanup.in && cleanup.in != stdin) std::fclose(cleanup.in);
  cleanup.in = nullptr;
  if (cleanup.out && cleanup.out != stdout) {
    FILE* f = cleanup.out;
    cleanup.out = nullptr;
    bool bad = std::fflush(f) != 0 || std::ferror(f);
    bad = std::fclose(f) != 0 || bad;
    if (success && bad) {
      if (cleanup.tempPath[0]) unlink(cleanup.tempPath);
      cleanup.tempPath[0] = '\0';
      ERR_Fail(kModule, kCannotWrite, o.output, SysText());
    }
  } else if (cleanup.out == stdout) {
    cleanup.out = nullptr;
    if (success && (std::fflush(stdout) != 0 || std::ferror(stdout)))
      ERR_Fail(kModule, kCannotWrite, "-", SysText());
  }
  if (cleanup.tempPath[0]) {
    if (!success) {
      unlink(cleanup.tempPath);
    } else if (std::rename(cleanup.tempPath, cleanup.target) != 0) {
      int saved = errno;
      unlink(cleanup.tempPath);
      cleanup.tempPath[0] = '\0';
      errno = saved;
      ERR_Fail(kModule, kCannotReplace, o.output, SysText());
    }
    cleanup.tempPath[0] = '\0';
  }
}

// Reads up to n bytes; fewer only at the end of the input.
int ReadRaw(unsigned char* dst, int n, const Options& o) {
  size_t got = std::fread(dst, 1, size_t(n), cleanup.in);
  if (got < size_t(n) && std::ferror(cleanup.in))
    ERR_Fail(kModule, kCannotRead, Name(o.input), SysText());
  return int(got);
}

long hexOffset;  // characters of hexadecimal input consumed so far
bool hexEnded;

// Reads up to n bytes of hexadecimal input (white space ignored, either case); fewer only at the
// end of the input.
int ReadHex(unsigned char* dst, int n, const Options& o) {
  int digits = 0;
  while (digits < 2 * n && !hexEnded) {
    int c = std::getc(cleanup.in);
    if (c == EOF) {
      if (std::ferror(cleanup.in)) ERR_Fail(kModule, kCannotRead, Name(o.input), SysText());
      hexEnded = true;
      break;
    }
    ++hexOffset;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c >= 'a' && c <= 'f') c -= 'a' - 'A';
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
      ERR_Fail(kModule, kBadHexDigit, hexOffset - 1);
    hexText[digits++] = char(c);
  }
  if (digits % 2) ERR_Fail(kModule, kOddHexDigits);
  hexText[digits] = '\0';
  unsigned char* bytes = CRYPT_AllocUnPrintable(hexText);
  std::memcpy(dst, bytes, size_t(digits / 2));
  PTR_HugeDispose(bytes);
  return digits / 2;
}

int ReadInput(unsigned char* dst, int n, const Options& o) {
  return o.decrypt && o.hex ? ReadHex(dst, n, o) : ReadRaw(dst, n, o);
}

void WriteOutput(const unsigned char* src, int n, const Options& o) {
  if (n == 0) return;
  if (!o.decrypt && o.hex) {
    char* text = CRYPT_AllocPrintable(src, n);
    size_t len = 2 * size_t(n);
    bool ok = std::fwrite(text, 1, len, cleanup.out) == len;
    PTR_HugeDispose(text);
    if (!ok) ERR_Fail(kModule, kCannotWrite, Name(o.output), SysText());
  } else if (std::fwrite(src, 1, size_t(n), cleanup.out) != size_t(n)) {
    ERR_Fail(kModule, kCannotWrite, Name(o.output), SysText());
  }
}

// Enciphers or deciphers n bytes (whole blocks) in place through the registry.
void Transform(unsigned char* buf, int n, const Options& o) {
  CryptRequest req = {};
  req.password = cleanup.passwordVStr;
  req.method = int16_t(o.method);
  req.buffer = buf;
  req.length = n;
  if (o.decrypt)
    CRYPT_Decrypt(&req);
  else
    CRYPT_Encrypt(&req);
}

void Encrypt(const Options& o) {
  for (;;) {
    int n = ReadInput(data, kChunk, o);
    if (n == kChunk) {
      Transform(data, n, o);
      WriteOutput(data, n, o);
      continue;
    }
    int pad = o.block - n % o.block;
    std::memset(data + n, pad, size_t(pad));
    Transform(data, n + pad, o);
    WriteOutput(data, n + pad, o);
    break;
  }
  if (o.hex && std::fputc('\n', cleanup.out) == EOF)
    ERR_Fail(kModule, kCannotWrite, Name(o.output), SysText());
}

void Decrypt(const Options& o) {
  // The last block is held back until the end of the input shows where the padding is.
  const int capacity = kChunk + o.block;
  int have = 0;
  long total = 0;
  for (;;) {
    int n = ReadInput(data + have, capacity - have, o);
    have += n;
    total += n;
    if (have < capacity) break;
    Transform(data, kChunk, o);
    WriteOutput(data, kChunk, o);
    std::memmove(data, data + kChunk, size_t(o.block));
    have = o.block;
  }
  if (total == 0) ERR_Fail(kModule, kEmptyInput);
  if (total % o.block) ERR_Fail(kModule, kNotWholeBlocks, o.block, total);
  Transform(data, have, o);
  int pad = data[have - 1];
  bool ok = pad >= 1 && pad <= o.block;
  for (int i = 1; ok && i <= pad; ++i) ok = data[have - i] == pad;
  if (!ok) ERR_Fail(kModule, kBadPadding);
  WriteOutput(data, have - pad, o);
}

constexpr const char* kUsage =
    "[-m des|vigenere] [-x] [--password-file FILE | --password-env NAME] [-o OUTPUT] [INPUT]";

void PrintHelp() {
  std::printf(
      "usage: zr %s %s\n"
      "  -m, --method M        des (the default) or vigenere\n"
      "  -x, --hex             %s\n"
      "  --password-file FILE  the password is the first line of FILE\n"
      "  --password-env NAME   the password is the value of the environment variable NAME\n"
      "                        (without either, it is asked for on the terminal, without echo)\n"
      "  -o, --output FILE     write FILE, replaced only once all went well (default: standard\n"
      "                        output); INPUT defaults to standard input\n"
      "The data is padded to whole blocks (each padding byte holds the padding count) and\n"
      "every block enciphered; zr decrypt checks the padding, which almost always catches a\n"
      "wrong password or damaged input.\n",
      command, kUsage,
      std::strcmp(command, "decrypt") ? "write upper-case hexadecimal text"
                                      : "read hexadecimal text (white space ignored)");
}

int Run(int argc, char** argv) {
  static Options o;
  command = argv[0];
  failedModuleIsOurs = 0;
  failedMessage = -1;
  hexOffset = 0;
  hexEnded = false;
  CRYPT_RegisterInit(0);
  volatile int status = 0;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.reportProc = ReportBrief;
  fr.kind |= ERR_KIND_NO_TRACEBACK;  // a broken pipe is one line too
  ERR_TRY(fr) {
    ParseOptions(argc, argv, &o);
    if (o.help) {
      PrintHelp();
    } else {
      ReadPassword(o);
      OpenStreams(o);
      if (o.decrypt)
        Decrypt(o);
      else
        Encrypt(o);
      CloseStreams(true, o);
      ForgetPassword();
    }
  }
  ERR_CATCH(fr) {
    RestoreTerminal();
    ForgetPassword();
    CloseStreams(false, o);
    status = failedModuleIsOurs && failedMessage < kFirstRunError ? 2 : 1;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return status;
}

const ZrCommand kEncrypt = {"encrypt", kUsage,
                            "encipher a file or standard input under a password (see --help)", Run};
const ZrCommand kDecrypt = {"decrypt", kUsage,
                            "decipher what zr encrypt wrote; -x reads hexadecimal text", Run};
ZR_REGISTER_COMMAND(kEncrypt);
ZR_REGISTER_COMMAND(kDecrypt);

}  // namespace
