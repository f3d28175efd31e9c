// zr dict: create, load, save, query, change, list, measure and check dictionary files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kModule = "ZrDict";

// "ZrDict" errors; those below 10 are usage errors (status 2).
enum Message {
  kUnknownAction = 0,
  kArgumentCount = 3,
  kTooLong = 12,
  kCheckFailed = 13,
  kCannotCreateTemp = 15,
};

enum Key { kData = 256, kRaw, kValueFile };

struct Options {
  bool data;
  bool raw;
  const char* valueFile;
};

void ReadOptions(const ZrArgs* a, Options* o) {
  *o = Options{};
  for (int i = 0; i < a->optionCount; ++i) {
    const ZrArg& arg = a->options[i];
    if (arg.key == kData)
      o->data = true;
    else if (arg.key == kRaw)
      o->raw = true;
    else
      o->valueFile = arg.value;
  }
}

void NeedOperands(int have, int least, int most, const char* action) {
  if (have < least || (most >= 0 && have > most)) ERR_Fail(kModule, kArgumentCount, action);
}

// The dictionary in use, closed or dropped after a failure; plain globals, since a failure
// unwinds by a jump.
Dict* dict = nullptr;
unsigned char* scratch = nullptr;  // data being printed
char* valueBuf = nullptr;          // a value read from a file
char tempText[4096];               // non-empty while a temporary text file exists
ZrOutput out;                      // standard output

void Open(const char* file, int writable, bool createMissing) {
  dict = DICT_New(file);
  if (createMissing && access(file, F_OK) != 0)
    DICT_Create(dict);
  else
    DICT_Open(dict, writable);
}

void Out(const void* p, size_t n) {
  ZrOutputWrite(&out, p, n);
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

// A missing key is reported and the others still done; the status says so at the end.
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
  const char* name = ZrInputName(path);
  int fd = ZrOpenInput(path);
  valueBuf = static_cast<char*>(PTR_New(32768));
  size_t got = ZrRead(fd, valueBuf, 32768, name);
  if (fd != STDIN_FILENO) close(fd);
  if (got > 32767) ERR_Fail(kModule, kTooLong, name);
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
  fd = ZrOpenInput(tempText);
  static char buf[1 << 16];
  size_t n;
  while ((n = ZrRead(fd, buf, sizeof buf, tempText)) > 0) {
    Out(buf, n);
  }
  close(fd);
  unlink(tempText);
  tempText[0] = 0;
  return 0;
}

int Dispatch(const ZrArgs* a) {
  Options o;
  ReadOptions(a, &o);
  const char* action = a->operands[0];
  int n = a->operandCount - 1;
  char** args = a->operands + 1;
  auto is = [&](const char* name) { return std::strcmp(action, name) == 0; };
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

// Whether the last failure left the buffers sound, so that they may be written back: the
// command's own refusals and the library's made before anything changes.
bool failedCleanly = false;

// Notes the kind of failure for the clean-up. The library names the file a failure concerns
// on context lines of the frames between; they go on the same line, in parentheses.
void NoteFailure(ErrFrame* own) {
  ErrFrame* top = CORE->top;
  int m = top->messageId;
  bool zr = top->module && std::strncmp(top->module, "Zr", 2) == 0;
  bool lib = top->module && std::strcmp(top->module, "Dict") == 0;
  failedCleanly =
      zr || (lib && (m == DICT_ERR_NOT_FOUND || m == DICT_ERR_PRESENT || m == DICT_ERR_KEY_SIZE ||
                     m == DICT_ERR_DATA_SIZE || m == DICT_ERR_FULL || m >= DICT_ERR_TEXT_EOL));
  char text[1024];
  ERR_Format(top, text, sizeof text);
  size_t n = std::strlen(text);
  const char* sep = " (";
  for (ErrFrame* fr = top->next; fr && fr != own && n + 8 < sizeof text; fr = fr->next) {
    char context[256];
    ERR_Format(fr, context, sizeof context);
    if (!context[0]) continue;
    n += size_t(std::snprintf(text + n, sizeof text - n, "%s%s", sep, context));
    sep = "; ";
  }
  if (sep[0] == ';') {
    std::fflush(stdout);
    std::fprintf(stderr, "zr %s: %s)\n", ZrCommandName(), text);
    return;
  }
  ErrFrame* below = own->next;
  while (below && !below->reportProc) below = below->next;
  if (below) below->reportProc(below);
}

// Closes the dictionary if `keep`, then drops it. A failure to close is reported; it is
// passed on only if `passOn`, else the one already reported stands.
void Finish(bool keep, bool passOn) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  ERR_TRY(fr) {
    if (dict && keep) DICT_Close(dict);
  }
  ERR_CATCH(fr) {
    DICT_Dispose(dict);
    dict = nullptr;
    if (!passOn) ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  DICT_Dispose(dict);
  dict = nullptr;
}

void FreeBuffers() {
  if (scratch) PTR_Dispose(scratch);
  if (valueBuf) PTR_Dispose(valueBuf);
  scratch = nullptr;
  valueBuf = nullptr;
  if (tempText[0]) unlink(tempText);
  tempText[0] = 0;
}

int Run(const ZrArgs* a) {
  failedCleanly = false;
  volatile int status = 0;
  volatile bool failed = false;
  ZrOutputOpen(&out, nullptr);
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.reportProc = NoteFailure;
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  ERR_TRY(fr) {
    status = Dispatch(a);
  }
  ERR_CATCH(fr) {
    failed = true;
    ERR_Recover(&fr);  // closing may raise again
  }
  ERR_TRACEOUT(fr);
  FreeBuffers();
  Finish(!failed || failedCleanly, !failed);
  // Already reported; main gives the status.
  if (failed) ERR_FailSilent();
  return status;
}

constexpr const char* kNotes =
    "Actions:\n"
    "  create FILE                    a new, empty dictionary (an existing file is emptied)\n"
    "  load FILE TEXT                 add the entries of a text form (FILE is created if\n"
    "                                 missing)\n"
    "  save FILE [TEXT]               write the text form (standard output by default)\n"
    "  get [--raw] FILE KEY...        the data of each key, escaped as in the text form, one\n"
    "                                 per line; --raw writes the bytes of one key as they are\n"
    "  put FILE KEY VALUE             set the data of a key (FILE is created if missing)\n"
    "  put --value-file=F FILE KEY    the same with the bytes of the file F\n"
    "  del FILE KEY...                remove keys\n"
    "  list [--data] FILE [PREFIX]    the keys in order (those starting with PREFIX); --data\n"
    "                                 prints text-form lines with the data\n"
    "  stats FILE                     the statistics of the file\n"
    "  check FILE                     check every invariant of the file; prints the first\n"
    "                                 fault\n\n"
    "A text form has one entry per line: \"key\", a tab, \"data\"; tab, newline, quote and\n"
    "backslash are written \\t \\n \\\" \\\\ and other bytes that are not printable as \\ and\n"
    "three octal digits. The exit status is 1 when a key is missing or an operation fails, 2\n"
    "for a usage error.\n";

const ZrOption kOptions[] = {
    {"data", kData, nullptr, "list: print text-form lines with the data"},
    {"raw", kRaw, nullptr, "get: write the bytes of one key as they are"},
    {"value-file", kValueFile, "FILE", "put: the data are the bytes of FILE"},
    {},
};

const ZrCommand kDict = {"dict",
                         "create|load|save|get|put|del|list|stats|check FILE [ARGUMENTS]",
                         "create, load, query, change and check dictionary files",
                         kOptions,
                         1,
                         -1,
                         kNotes,
                         Run};
ZR_REGISTER_COMMAND(kDict);

}  // namespace
