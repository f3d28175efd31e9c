// zr fmgr: node information, file types, and copying, moving, deleting and purging files and
// directory trees, all in the process (no command interpreter).
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

constexpr const char* kModule = "ZrFMgr";

// "ZrFMgr" errors; those below kFirstRunError are usage errors (status 2).
enum Message {
  kUnknownAction = 0,
  kUnknownOption = 1,
  kMissingValue = 2,
  kArgumentCount = 3,
  kNoAction = 4,
  kFirstRunError = 10,
  kCallFailed = 10,
};

constexpr const char* kUsage = "info|type|copy|move|delete|purge [--pattern=P] NAME...";

bool failedUsage = false;

void ReportBrief(ErrFrame*) {
  ErrFrame* top = CORE->top;
  char text[1024];
  ERR_Format(top, text, sizeof text);
  failedUsage =
      top->module && std::strcmp(top->module, kModule) == 0 && top->messageId < kFirstRunError;
  std::fflush(stdout);
  std::fprintf(stderr, "zr fmgr: %s\n", text);
}

const char* Text(const char* list, int index) {
  const char* text = STR_FindNthStr(kModule, list, index);
  return text ? text : "?";
}

// Raises the failure the last-call record describes.
[[noreturn]] void FailLastCall(const char* action) {
  const ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  char reason[256];
  SYS_QueryErrMsg(rec->errnum, reason, sizeof reason);
  ERR_Fail(kModule, kCallFailed, action, rec->callName, rec->text, reason);
}

struct Options {
  const char* pattern;
  bool help;
  int first;
};

void ParseOptions(int argc, char** argv, Options* o) {
  static const option kLong[] = {{"pattern", required_argument, nullptr, 'p'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  *o = Options{};
  opterr = 0;
  optind = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":h", kLong, nullptr)) != -1) {
    switch (c) {
      case 'p':
        o->pattern = optarg;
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

void Info(int n, char** names) {
  for (int i = 0; i < n; ++i) {
    FMgrNodeInfo info;
    if (!FMGR_QueryNodeInfo(names[i], &info)) {
      int e = errno;
      ERR_GetErrFuncCallPtr()->errnum = e;
      ERR_GetErrFuncCallPtr()->callName = "stat";
      STR_NCpyGetStatus(ERR_GetErrFuncCallPtr()->text, names[i], 256);
      FailLastCall("info");
    }
    std::printf("%s %03o %lld %s\n", Text("Types", info.type), unsigned(info.access),
                static_cast<long long>(info.size), names[i]);
  }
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
      std::printf("usage: zr fmgr %s\n%s", kUsage, Text("Help", 0));
    } else if (std::strcmp(action, "info") == 0) {
      NeedOperands(n, 1, -1, action);
      Info(n, names);
    } else if (std::strcmp(action, "type") == 0) {
      NeedOperands(n, 1, -1, action);
      for (int i = 0; i < n; ++i) std::printf("%d %s\n", FMGR_FindFileTypeId(names[i]), names[i]);
    } else if (std::strcmp(action, "copy") == 0) {
      NeedOperands(n, 2, 2, action);
      if (!FMGR_TryCopyNode(names[0], names[1])) FailLastCall(action);
    } else if (std::strcmp(action, "move") == 0) {
      NeedOperands(n, 2, 2, action);
      if (!FMGR_TryMoveNode(names[0], names[1])) FailLastCall(action);
    } else if (std::strcmp(action, "delete") == 0) {
      NeedOperands(n, 1, -1, action);
      for (int i = 0; i < n; ++i)
        if (!FMGR_TryDeleteNode(names[i])) FailLastCall(action);
    } else if (std::strcmp(action, "purge") == 0) {
      NeedOperands(n, 1, 1, action);
      FMGR_PurgeDir(names[0], o.pattern);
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

const ZrCommand kFMgr = {"fmgr", kUsage,
                         "show, copy, move, delete or purge files and directory trees", Run};
ZR_REGISTER_COMMAND(kFMgr);

}  // namespace
