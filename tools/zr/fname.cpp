// zr fname: recognise, parse, convert, validate, merge and split file names.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kModule = "ZrFName";

// "ZrFName" errors; those below kFirstRunError are usage errors (status 2).
enum Message {
  kUnknownAction = 0,
  kUnknownOption = 1,
  kMissingValue = 2,
  kUnknownSyntax = 3,
  kArgumentCount = 4,
  kNoAction = 5,
  kFirstRunError = 10,
};

constexpr const char* kUsage =
    "syntax|parse|convert|valid|merge|split [--syntax=S] [--from=S] [--to=S] NAME...";

bool failedUsage = false;

void ReportBrief(ErrFrame*) {
  ErrFrame* top = CORE->top;
  char text[512];
  ERR_Format(top, text, sizeof text);
  failedUsage =
      top->module && std::strcmp(top->module, kModule) == 0 && top->messageId < kFirstRunError;
  std::fflush(stdout);
  std::fprintf(stderr, "zr fname: %s\n", text);
}

const char* Text(const char* list, int index) {
  const char* text = STR_FindNthStr(kModule, list, index);
  return text ? text : "?";
}

int ParseSyntax(const char* word) {
  static const char* const kWords[] = {"dos", "mac", "unix", "vms"};
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(word, kWords[i]) == 0) return FNAME_STX_DOS + i;
  ERR_Fail(kModule, kUnknownSyntax, word);
}

const char* SyntaxWord(int syntax) {
  static const char* const kWords[] = {"none", "dos", "mac", "unix", "vms"};
  return kWords[syntax >= 0 && syntax <= 4 ? syntax : 0];
}

struct Options {
  int syntax;  // 0: as recognised
  int from;
  int to;
  bool help;
  int first;  // index of the first operand
};

// Options after the action word: --syntax, --from, --to, -h/--help, and "--".
void ParseOptions(int argc, char** argv, Options* o) {
  static const option kLong[] = {{"syntax", required_argument, nullptr, 's'},
                                 {"from", required_argument, nullptr, 'f'},
                                 {"to", required_argument, nullptr, 't'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  *o = Options{};
  opterr = 0;
  optind = 0;  // a full restart of the scan
  int c;
  while ((c = getopt_long(argc, argv, ":h", kLong, nullptr)) != -1) {
    switch (c) {
      case 's':
        o->syntax = ParseSyntax(optarg);
        break;
      case 'f':
        o->from = ParseSyntax(optarg);
        break;
      case 't':
        o->to = ParseSyntax(optarg);
        break;
      case 'h':
        o->help = true;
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

int SyntaxOf(const Options& o, const char* name) {
  return o.syntax ? o.syntax : FNAME_FindSyntax(name);
}

// The status word in words.
const char* StatusWords() {
  const char* text = FNAME_StatusGetMsg(FNAME_GetStatus());
  return text ? text : "?";
}

int Syntax(int n, char** names) {
  for (int i = 0; i < n; ++i)
    std::printf("%s %s\n", SyntaxWord(FNAME_FindSyntax(names[i])), names[i]);
  return 0;
}

int Parse(const Options& o, const char* name) {
  FNameParsed parsed;
  FNAME_Parse(name, SyntaxOf(o, name), &parsed);
  for (int i = 0; i < parsed.count; ++i) {
    const FNameComp& c = parsed.comps[i];
    unsigned int cls = FNAME_CompClass(c.type);
    int classIndex = 0;
    while (cls) {
      ++classIndex;
      cls >>= 1;
    }
    std::printf("%-9s %-9s %.*s\n", Text("Types", c.type), Text("Classes", classIndex), c.length,
                c.start);
  }
  return FNAME_GetStatus() ? 1 : 0;
}

int Convert(const Options& o, int n, char** names) {
  int result = 0;
  for (int i = 0; i < n; ++i) {
    char out[FNAME_SIZE];
    FNAME_ConvertFromTo(names[i], out, o.from ? o.from : FNAME_FindSyntax(names[i]), o.to);
    std::printf("%s\t%s\n", out, StatusWords());
    if (FNAME_GetStatus()) result = 1;
  }
  return result;
}

int Valid(const Options& o, const char* name) {
  char out[FNAME_SIZE];
  std::snprintf(out, sizeof out, "%s", name);
  std::printf("%s\n", FNAME_MakeValidIn(out, SyntaxOf(o, name)));
  return 0;
}

int Run(int argc, char** argv) {
  failedUsage = false;
  volatile int status = 0;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.reportProc = ReportBrief;
  fr.kind |= ERR_KIND_NO_TRACEBACK;
  ERR_TRY(fr) {
    if (argc < 2) ERR_Fail(kModule, kNoAction);
    const char* action = argv[1];
    Options o;
    ParseOptions(argc - 1, argv + 1, &o);
    int n = argc - 1 - o.first;
    char** names = argv + 1 + o.first;
    if (o.help || std::strcmp(action, "-h") == 0 || std::strcmp(action, "--help") == 0) {
      std::printf("usage: zr fname %s\n%s", kUsage, Text("Help", 0));
    } else if (std::strcmp(action, "syntax") == 0) {
      NeedOperands(n, 1, -1, action);
      status = Syntax(n, names);
    } else if (std::strcmp(action, "parse") == 0) {
      NeedOperands(n, 1, 1, action);
      status = Parse(o, names[0]);
    } else if (std::strcmp(action, "convert") == 0) {
      if (!o.to) ERR_Fail(kModule, kMissingValue, "--to");
      NeedOperands(n, 1, -1, action);
      status = Convert(o, n, names);
    } else if (std::strcmp(action, "valid") == 0) {
      NeedOperands(n, 1, 1, action);
      status = Valid(o, names[0]);
    } else if (std::strcmp(action, "merge") == 0) {
      NeedOperands(n, 2, 2, action);
      if (o.syntax) FNAME_SetCurSyntax(o.syntax);
      char out[FNAME_SIZE];
      FNAME_MergeFile(names[0], names[1], out);
      std::printf("%s\n", out);
      status = FNAME_GetStatus() ? 1 : 0;
    } else if (std::strcmp(action, "split") == 0) {
      NeedOperands(n, 1, 1, action);
      if (o.syntax) FNAME_SetCurSyntax(o.syntax);
      char dir[FNAME_SIZE], file[FNAME_SIZE];
      FNAME_SplitFile(names[0], dir, file);
      std::printf("%s\n%s\n", dir, file);
      status = FNAME_GetStatus() ? 1 : 0;
    } else {
      ERR_Fail(kModule, kUnknownAction, action);
    }
    if (std::fflush(stdout) != 0) status = 1;
  }
  ERR_CATCH(fr) {
    status = failedUsage ? 2 : 1;
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return status;
}

const ZrCommand kFName = {"fname", kUsage,
                          "recognise, parse, convert, validate, merge or split file names", Run};
ZR_REGISTER_COMMAND(kFName);

}  // namespace
