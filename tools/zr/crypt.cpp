// zr encrypt / zr decrypt: files and standard streams through the library's cipher methods.
//
// Format: the plain data is padded to the next multiple of the method's block above its length
// (as CRYPT_AllocAligned sizes it), every padding byte holding the padding count (1 to the block
// size), then each whole block is enciphered. Deciphering checks the length and the padding; the
// methods carry no integrity check, so that catches most wrong passwords but not damage inside
// the data. With --hex the cipher text is upper-case hexadecimal on one line.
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

// "ZrCrypt" errors; those below 10 are usage errors (status 2).
enum Message {
  kUnknownMethod = 2,
  kPasswordOnCommandLine = 3,
  kTwoPasswordSources = 5,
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
};

constexpr int kChunk = 64 * 1024;  // a multiple of every block size
constexpr int kMaxBlock = 8;
constexpr int kMaxPassword = 1024;

enum Key { kPasswordFile = 256, kPasswordEnv, kPasswordGiven };

struct Options {
  bool decrypt;
  int method;
  int block;
  bool hex;
  const char* passwordFile;
  const char* passwordEnv;
  const char* input;   // null or "-": standard input
  const char* output;  // null or "-": standard output
};

// State that the failure path must undo; plain globals, since a failure unwinds by a jump.
struct Cleanup {
  int ttyFd;
  volatile sig_atomic_t ttyChanged;
  termios ttySaved;
  char password[kMaxPassword + 2];
  char again[kMaxPassword + 2];
  VStr* passwordVStr;
  FILE* in;
  ZrOutput out;
} cleanup = {-1, 0, {}, {}, {}, nullptr, nullptr, {}};

unsigned char data[kChunk + 2 * kMaxBlock];
char hexText[2 * (kChunk + 2 * kMaxBlock) + 1];

void Wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

const char* SysText() {
  return std::strerror(errno);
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

void ReadOptions(const ZrArgs* a, Options* o) {
  *o = Options{};
  o->decrypt = std::strcmp(ZrCommandName(), "decrypt") == 0;
  o->method = CRYPT_METHOD_DES;
  o->block = CRYPT_DES_BLOCK;
  for (int i = 0; i < a->optionCount; ++i) {
    const ZrArg& arg = a->options[i];
    switch (arg.key) {
      case 'm':
        ParseMethod(arg.value, o);
        break;
      case 'x':
        o->hex = true;
        break;
      case 'o':
        o->output = arg.value;
        break;
      case kPasswordFile:
      case kPasswordEnv:
        if (o->passwordFile || o->passwordEnv) ERR_Fail(kModule, kTwoPasswordSources);
        (arg.key == kPasswordFile ? o->passwordFile : o->passwordEnv) = arg.value;
        break;
      default:  // a password on the command line
        ERR_Fail(kModule, kPasswordOnCommandLine);
    }
  }
  o->input = a->operandCount ? a->operands[0] : nullptr;
}

// Password -----------------------------------------------------------------------------------

// Copies a line into dst without its line end; fails when it does not fit.
void TakeLine(char* dst, const char* line) {
  size_t n = std::strcspn(line, "\r\n");
  if (n > size_t(kMaxPassword)) ERR_Fail(kModule, kPasswordTooLong, kMaxPassword);
  std::memcpy(dst, line, n);
  dst[n] = '\0';
}

// Also run from the interrupt handler: tcsetattr and close are async-signal-safe.
void RestoreTerminal() {
  if (cleanup.ttyChanged) tcsetattr(cleanup.ttyFd, TCSAFLUSH, &cleanup.ttySaved);
  cleanup.ttyChanged = 0;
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
  cleanup.ttyChanged = 1;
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
    if (!f) ERR_Fail(kZrModule, kZrCannotOpen, o.passwordFile, SysText());
    char line[kMaxPassword + 2] = {};
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) ERR_Fail(kZrModule, kZrCannotRead, o.passwordFile, SysText());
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

const char* InName(const Options& o) {
  return ZrInputName(o.input);
}

void OpenInput(const Options& o) {
  int fd = ZrOpenInput(o.input);
  if (fd == STDIN_FILENO) {
    cleanup.in = stdin;
  } else if (!(cleanup.in = fdopen(fd, "rb"))) {
    close(fd);
    ERR_Fail(kZrModule, kZrCannotOpen, o.input, SysText());
  }
}

void CloseInput() {
  if (cleanup.in && cleanup.in != stdin) std::fclose(cleanup.in);
  cleanup.in = nullptr;
}

// Reads up to n bytes; fewer only at the end of the input.
int ReadRaw(unsigned char* dst, int n, const Options& o) {
  size_t got = std::fread(dst, 1, size_t(n), cleanup.in);
  if (got < size_t(n) && std::ferror(cleanup.in))
    ERR_Fail(kZrModule, kZrCannotRead, InName(o), SysText());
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
      if (std::ferror(cleanup.in)) ERR_Fail(kZrModule, kZrCannotRead, InName(o), SysText());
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
    bool ok = std::fwrite(text, 1, len, cleanup.out.file) == len;
    PTR_HugeDispose(text);
    if (!ok) ZrOutputWrite(&cleanup.out, "", 1);  // reports the failed write
  } else {
    ZrOutputWrite(&cleanup.out, src, size_t(n));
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
  if (o.hex) ZrOutputWrite(&cleanup.out, "\n", 1);
}

// Returns the padding count of the deciphered last block, or fails.
int CheckPadding(const unsigned char* block, const Options& o) {
  int pad = block[o.block - 1];
  bool ok = pad >= 1 && pad <= o.block;
  for (int i = 1; ok && i <= pad; ++i) ok = block[o.block - i] == pad;
  if (!ok) ERR_Fail(kModule, kBadPadding);
  return pad;
}

// A wrong password shows in the padding of the last block. Where the input is a regular file,
// that block is checked first, so that nothing is written before the password is refused.
void CheckLastBlockFirst(const Options& o) {
  if (o.hex) return;
  int fd = fileno(cleanup.in);
  struct stat st;
  off_t here = lseek(fd, 0, SEEK_CUR);
  if (here < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  off_t size = st.st_size - here;
  if (size <= 0 || size % o.block) return;  // reported by the full pass
  unsigned char last[kMaxBlock];
  if (pread(fd, last, size_t(o.block), st.st_size - o.block) != o.block) return;
  Transform(last, o.block, o);
  CheckPadding(last, o);
  Wipe(last, sizeof last);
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
  int pad = CheckPadding(data + have - o.block, o);
  WriteOutput(data, have - pad, o);
}

constexpr const char* kUsage =
    "[-m des|vigenere] [-x] [--password-file FILE | --password-env NAME] [-o OUTPUT] [INPUT]";

constexpr const char* kNotes =
    "Without --password-file or --password-env the password is asked for on the terminal,\n"
    "without echo; it is never taken from the command line. INPUT defaults to standard input.\n"
    "-o FILE is replaced only once everything was written; devices and FIFOs are written as\n"
    "they stand.\n\n"
    "The data are padded to whole blocks (each padding byte holds the padding count) and every\n"
    "block is enciphered on its own. Neither method carries an integrity check: zr decrypt\n"
    "checks only the padding of the last block, so a wrong password is usually but not always\n"
    "refused, and damage anywhere else decrypts to wrong data without any error. The last\n"
    "block of a regular file is checked before anything is written; reading a pipe, zr decrypt\n"
    "may have written data before it finds the padding wrong.\n";

#define ZR_CRYPT_OPTIONS(hexHelp)                                                           \
  {                                                                                         \
    {"method", 'm', "M", "des (the default) or vigenere"}, {"hex", 'x', nullptr, hexHelp},  \
        {"password-file", kPasswordFile, "FILE", "the password is the first line of FILE"}, \
        {"password-env", kPasswordEnv, "NAME",                                              \
         "the password is the value of the environment variable NAME"},                     \
        {"output", 'o', "FILE", "write FILE instead of standard output"},                   \
        {"password", 'p', "P", nullptr}, {"key", 'k', "K", nullptr},                        \
        {"pass", kPasswordGiven, "P", nullptr}, {"passwd", kPasswordGiven, "P", nullptr},   \
        {"passphrase", kPasswordGiven, "P", nullptr}, {},                                   \
  }

const ZrOption kEncryptOptions[] = ZR_CRYPT_OPTIONS("write upper-case hexadecimal text");
const ZrOption kDecryptOptions[] = ZR_CRYPT_OPTIONS("read hexadecimal text (white space ignored)");

int Run(const ZrArgs* a) {
  static Options o;
  hexOffset = 0;
  hexEnded = false;
  CRYPT_RegisterInit(0);
  ZrSetSignalCleanup(RestoreTerminal);
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  ERR_TRY(fr) {
    ReadOptions(a, &o);
    ReadPassword(o);
    OpenInput(o);
    if (o.decrypt) CheckLastBlockFirst(o);
    ZrOutputOpen(&cleanup.out, o.output);
    if (o.decrypt)
      Decrypt(o);
    else
      Encrypt(o);
    ZrOutputCommit(&cleanup.out);
    CloseInput();
    ForgetPassword();
  }
  ERR_CATCH(fr) {
    RestoreTerminal();
    ForgetPassword();
    CloseInput();
  }
  ERR_TRACEOUT(fr);
  return 0;
}

const ZrCommand kEncrypt = {
    "encrypt",
    kUsage,
    "encipher a file or standard input under a password (no integrity check)",
    kEncryptOptions,
    0,
    1,
    kNotes,
    Run};
const ZrCommand kDecrypt = {
    "decrypt",       kUsage, "decipher what zr encrypt wrote; -x reads hexadecimal text",
    kDecryptOptions, 0,      1,
    kNotes,          Run};
ZR_REGISTER_COMMAND(kEncrypt);
ZR_REGISTER_COMMAND(kDecrypt);

}  // namespace
