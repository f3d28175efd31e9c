// zr dict: create, load, save, query, change, list, measure and check dictionary files.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kModule = "ZrDict";

// "ZrDict" errors; those below kFirstRunError are usage errors (status 2).
enum Message {
  kUnknownAction = 0,
  kUnknownOption = 1,
  kMissingValue = 2,
  kArgumentCount = 3,
  kNoAction = 4,
  kFirstRunError = 10,
  kCannotRead = 11,
  kTooLong = 12,
  kCheckFailed = 13,
  kCannotWrite = 14,
  kCannotCreateTemp = 15,
};

constexpr const char* kUsage =
    "create|load|save|get|put|del|list|stats|check FILE [ARGUMENTS] (see zr dict --help)";

// Status of the last failure: usage (2) or run (1).
bool failedUsage = false;
// Failures after which the buffers are sound and may be written back: the text form and
// the refusals made before anything changes.
bool failedCleanly = false;

ErrFrame* ownFrame = nullptr;  // the command's catching frame

void ReportBrief(ErrFrame*) {
  ErrFrame* top = CORE->top;
  char text[512];
  ERR_Format(top, text, sizeof text);
  bool ours = top->module && std::strcmp(top->module, kModule) == 0;
  failedUsage = ours && top->messageId < kFirstRunError;
  bool dict = top->module && std::strcmp(top->module, "Dict") == 0;
  int m = top->messageId;
  failedCleanly = ours || (dict && (m == DICT_ERR_NOT_FOUND || m == DICT_ERR_PRESENT ||
                                    m == DICT_ERR_KEY_SIZE || m == DICT_ERR_DATA_SIZE ||
                                    m == DICT_ERR_FULL || m >= DICT_ERR_TEXT_EOL));
  // The context lines of the frames between, on the same line.
  size_t n = std::strlen(text);
  const char* sep = " (";
  for (ErrFrame* fr = top->next; fr && fr != ownFrame && n + 8 < sizeof text; fr = fr->next) {
    char ctx[256];
    ERR_Format(fr, ctx, sizeof ctx);
    if (!ctx[0]) continue;
    n += size_t(std::snprintf(text + n, sizeof text - n, "%s%s", sep, ctx));
    sep = "; ";
  }
  if (sep[0] == ';' && n + 2 < sizeof text) std::strcat(text, ")");
  std::fflush(stdout);
  std::fprintf(stderr, "zr dict: %s\n", text);
}

struct Options {
  bool help;
  bool data;
  bool raw;
  const char* valueFile;
  int first;  // index of the first operand
};

void ParseOptions(int argc, char** argv, Options* o) {
  static const option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                 {"data", no_argument, nullptr, 'd'},
                                 {"raw", no_argument, nullptr, 'r'},
                                 {"value-file", required_argument, nullptr, 'f'},
                                 {nullptr, 0, nullptr, 0}};
  *o = Options{};
  opterr = 0;
  optind = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":h", kLong, nullptr)) != -1) {
    switch (c) {
      case 'h':
        o->help = true;
        break;
      case 'd':
        o->data = true;
        break;
      case 'r':
        o->raw = true;
        break;
      case 'f':
        o->valueFile = optarg;
        break;
      case ':':
        ERR_Fail(kModule, kMissingValue, argv[optind - 1]);
      default:
        ERR_Fail(kModule, kUnknownOption, argv[optind - 1]);
    }
  }
  o->first = optind;
}

void NeedOperands(int have, int least, int most, const char* action) {
  if (have < least || (most >= 0 && have > most)) ERR_Fail(kModule, kArgumentCount, action);
}

// The dictionary in use, closed or dropped after a failure; a plain global, since a failure
// unwinds by a jump.
Dict* dict = nullptr;
unsigned char* scratch = nullptr;  // data being printed
char* valueBuf = nullptr;          // a value read from a file
char tempText[4096];               // non-empty while a temporary text file exists

void Open(const char* file, int writable, bool createMissing) {
  dict = DICT_New(file);
  if (createMissing && access(file, F_OK) != 0)
    DICT_Create(dict);
  else
    DICT_Open(dict, writable);
}

void Out(const void* p, size_t n) {
  if (n && std::fwrite(p, 1, n, stdout) != n) ERR_Fail(kModule, kCannotWrite, "-");
}

// Prints bytes as inside a text-form string.
void PrintEscaped(const void* p, int n) {
  static char buf[4 * 32767 + 8];
  int len = DICT_TextEscape(p, n, buf, sizeof buf);
  Out(buf, size_t(len));
}

void PrintCurrent(bool withData) {
  char key[128];
  DICT_CurQueryKey(dict, key);
  if (!withData) {
    PrintEscaped(key, int(std::strlen(key)));
    Out("\n", 1);
    return;
  }
  int n;
  DICT_CurQueryData(dict, &scratch, &n);
  Out("\"", 1);
  PrintEscaped(key, int(std::strlen(key)));
  Out("\"\t\"", 3);
  PrintEscaped(scratch, n);
  Out("\"\n", 2);
  if (scratch) PTR_Dispose(scratch);
  scratch = nullptr;
}

// A message of the "Messages" list, formatted over one argument.
template <class T>
void PrintMessage(FILE* to, const char* prefix, int index, T arg) {
  const char* format = STR_FindNthStr(kModule, "Messages", index);
  char text[512];
  std::snprintf(text, sizeof text, format ? format : "?", arg);
  std::fflush(stdout);
  std::fprintf(to, "%s%s\n", prefix, text);
}

void NotFound(const char* key) {
  PrintMessage(stderr, "zr dict: ", 0, key);
}

int Get(const Options& o, int n, char** keys) {
  if (o.raw) NeedOperands(n, 1, 1, "get --raw");
  int status = 0;
  for (int i = 0; i < n; ++i) {
    if (!DICT_Lookup(dict, keys[i])) {
      NotFound(keys[i]);
      status = 1;
      continue;
    }
    int len;
    DICT_CurQueryData(dict, &scratch, &len);
    if (o.raw) {
      Out(scratch, size_t(len));
    } else {
      PrintEscaped(scratch, len);
      Out("\n", 1);
    }
    if (scratch) PTR_Dispose(scratch);
    scratch = nullptr;
  }
  return status;
}

// Reads a whole value file (at most the largest datum).
int ReadValueFile(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) ERR_Fail(kModule, kCannotRead, path, std::strerror(errno));
  valueBuf = static_cast<char*>(PTR_New(32768));
  size_t got = std::fread(valueBuf, 1, 32768, f);
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) ERR_Fail(kModule, kCannotRead, path, std::strerror(errno));
  if (got > 32767) ERR_Fail(kModule, kTooLong, path);
  return int(got);
}

int Del(int n, char** keys) {
  int status = 0;
  for (int i = 0; i < n; ++i) {
    if (!DICT_Lookup(dict, keys[i])) {
      NotFound(keys[i]);
      status = 1;
      continue;
    }
    DICT_CurRemove(dict);
  }
  return status;
}

int List(const Options& o, const char* prefix) {
  size_t plen = prefix ? std::strlen(prefix) : 0;
  // A prefix before every key leaves the cursor off the entries; the walk then starts at the
  // first key (after every key, it finds none).
  if (!plen || (!DICT_Lookup(dict, prefix) && !DICT_IsOn(dict))) DICT_GoFirst(dict);
  char key[128];
  for (; DICT_IsOn(dict); DICT_GoNext(dict)) {
    DICT_CurQueryKey(dict, key);
    if (plen && std::strncmp(key, prefix, plen) != 0) {
      if (std::strcmp(key, prefix) > 0) break;
      continue;
    }
    PrintCurrent(o.data);
  }
  return 0;
}

int Stats() {
  DICT_StatsPrint(dict);
  long keys = 0;
  for (DICT_GoFirst(dict); DICT_IsOn(dict); DICT_GoNext(dict)) ++keys;
  PrintMessage(stdout, "", 1, keys);
  return 0;
}

// Saving to the standard output goes through a temporary file, since the text form is
// written to a named file.
int SaveToStdout() {
  const char* dir = std::getenv("TMPDIR");
  std::snprintf(tempText, sizeof tempText, "%s/zrdictXXXXXX", dir && *dir ? dir : "/tmp");
  int fd = mkstemp(tempText);
  if (fd < 0) {
    tempText[0] = 0;
    ERR_Fail(kModule, kCannotCreateTemp, std::strerror(errno));
  }
  close(fd);
  DICT_TextSave(dict, tempText);
  FILE* f = std::fopen(tempText, "rb");
  if (!f) ERR_Fail(kModule, kCannotRead, tempText, std::strerror(errno));
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (std::fwrite(buf, 1, n, stdout) != n) {
      std::fclose(f);
      ERR_Fail(kModule, kCannotWrite, "-");
    }
  }
  std::fclose(f);
  unlink(tempText);
  tempText[0] = 0;
  return 0;
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) ERR_Fail(kModule, kNoAction);
  const char* action = argv[1];
  Options o;
  ParseOptions(argc - 1, argv + 1, &o);
  int n = argc - 1 - o.first;
  char** args = argv + 1 + o.first;
  auto is = [&](const char* a) { return std::strcmp(action, a) == 0; };
  if (o.help || is("-h") || is("--help")) {
    std::printf("usage: zr dict %s\n%s", kUsage, STR_FindNthStr(kModule, "Help", 0));
    return 0;
  }
  if (is("create")) {
    NeedOperands(n, 1, 1, action);
    dict = DICT_New(args[0]);
    DICT_Create(dict);
  } else if (is("load")) {
    NeedOperands(n, 2, 2, action);
    Open(args[0], 1, true);
    DICT_TextLoad(dict, args[1]);
  } else if (is("save")) {
    NeedOperands(n, 1, 2, action);
    Open(args[0], 0, false);
    if (n == 2 && std::strcmp(args[1], "-") != 0) {
      DICT_TextSave(dict, args[1]);
      return 0;
    }
    return SaveToStdout();
  } else if (is("get")) {
    NeedOperands(n, 2, -1, action);
    Open(args[0], 0, false);
    return Get(o, n - 1, args + 1);
  } else if (is("put")) {
    if (o.valueFile) {
      NeedOperands(n, 2, 2, action);
      int len = ReadValueFile(o.valueFile);
      Open(args[0], 1, true);
      DICT_Add(dict, args[1], valueBuf, len);
    } else {
      NeedOperands(n, 3, 3, action);
      size_t len = std::strlen(args[2]);
      Open(args[0], 1, true);
      DICT_Add(dict, args[1], args[2], len > 32767 ? -1 : int(len));
    }
  } else if (is("del")) {
    NeedOperands(n, 2, -1, action);
    Open(args[0], 1, false);
    return Del(n - 1, args + 1);
  } else if (is("list")) {
    NeedOperands(n, 1, 2, action);
    Open(args[0], 0, false);
    return List(o, n == 2 ? args[1] : nullptr);
  } else if (is("stats")) {
    NeedOperands(n, 1, 1, action);
    Open(args[0], 0, false);
    return Stats();
  } else if (is("check")) {
    NeedOperands(n, 1, 1, action);
    char msg[512];
    if (!DICT_CheckFile(args[0], msg, sizeof msg)) ERR_Fail(kModule, kCheckFailed, args[0], msg);
    PrintMessage(stdout, "", 2, args[0]);
  } else {
    ERR_Fail(kModule, kUnknownAction, action);
  }
  return 0;
}

// Closes the dictionary after a success or a clean failure, so that what was done is kept.
int Finish(bool keep) {
  volatile int status = 0;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.reportProc = ReportBrief;
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  ownFrame = &fr;
  ERR_TRY(fr) {
    if (dict && keep) DICT_Close(dict);
  }
  ERR_CATCH(fr) {
    status = 1;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  DICT_Dispose(dict);
  dict = nullptr;
  return status;
}

int Run(int argc, char** argv) {
  failedUsage = false;
  failedCleanly = false;
  volatile int status = 0;
  volatile bool keep = true;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.reportProc = ReportBrief;
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  ownFrame = &fr;
  ERR_TRY(fr) {
    status = Dispatch(argc, argv);
    if (std::fflush(stdout) != 0) ERR_Fail(kModule, kCannotWrite, "-");
  }
  ERR_CATCH(fr) {
    status = failedUsage ? 2 : 1;
    keep = failedCleanly;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  if (scratch) PTR_Dispose(scratch);
  if (valueBuf) PTR_Dispose(valueBuf);
  scratch = nullptr;
  valueBuf = nullptr;
  if (tempText[0]) unlink(tempText);
  tempText[0] = 0;
  int closed = Finish(keep);
  return status ? status : closed;
}

const ZrCommand kDict = {"dict", kUsage, "create, load, query, change and check dictionary files",
                         Run};
ZR_REGISTER_COMMAND(kDict);

}  // namespace
