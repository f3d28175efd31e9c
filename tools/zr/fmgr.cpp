// zr fmgr: node information, file types, and copying, moving, deleting and purging files and
// directory trees, all in the process (no command interpreter).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

// Runs one file operation per call: Run finds the action named by the first operand in kActions,
// checks the options and operand counts against that entry, and passes the remaining operands to
// its function. The functions hand those names to the library. When a query, copy, move or delete
// reports failure, FailLastCall turns the library's last-call record into a raised error, which
// ends the command at that name.
constexpr const char* kModule = "ZrFMgr";

// "ZrFMgr" errors; those below 10 are usage errors (status 2).
enum Message {
  kUnknownAction = 0,
  kOptionNotForAction = 1,
  // At 10 ZrReport stops counting an error as a usage error, so a failed operation exits with 1
  // and prints no usage line.
  kCallFailed = 10,
};

// ZrParseArgs gives one-letter forms only to keys below 256, so this option is long only.
enum Key { kPattern = 256 };

const ZrOption kOptions[] = {
    {"pattern", kPattern, "P", "purge: the names to delete (default: core, *~ and #*)"},
    {},
};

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

void Info(const char*, int n, char** names) {
  for (int i = 0; i < n; ++i) {
    FMgrNodeInfo info;
    if (!FMGR_QueryNodeInfo(names[i], &info)) {
      // errno is saved before later calls can change it. The record is filled by hand here so that
      // FailLastCall finds the same fields as for the other actions.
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

void Type(const char*, int n, char** names) {
  for (int i = 0; i < n; ++i) std::printf("%d %s\n", FMGR_FindFileTypeId(names[i]), names[i]);
}

void Copy(const char*, int, char** names) {
  if (!FMGR_TryCopyNode(names[0], names[1])) FailLastCall("copy");
}

void Move(const char*, int, char** names) {
  if (!FMGR_TryMoveNode(names[0], names[1])) FailLastCall("move");
}

void Delete(const char*, int n, char** names) {
  // A failure ends the loop, since FailLastCall does not return; names before it stay deleted.
  for (int i = 0; i < n; ++i)
    if (!FMGR_TryDeleteNode(names[i])) FailLastCall("delete");
}

void Purge(const char* pattern, int, char** names) {
  FMGR_PurgeDir(names[0], pattern);
}

// What each action takes: its operand counts and whether --pattern goes with it.
struct Action {
  const char* name;
  int minNames;
  int maxNames;  // -1: no limit
  bool pattern;
  void (*run)(const char* pattern, int n, char** names);
};

constexpr Action kActions[] = {
    {"info", 1, -1, false, Info}, {"type", 1, -1, false, Type},     {"copy", 2, 2, false, Copy},
    {"move", 2, 2, false, Move},  {"delete", 1, -1, false, Delete}, {"purge", 1, 1, true, Purge},
};

int Run(const ZrArgs* a) {
  // The first operand is there because kFMgr asks for at least one and ZrParseArgs checks that
  // before Run.
  const char* word = a->operands[0];
  const Action* action = nullptr;
  for (const Action& x : kActions)
    if (std::strcmp(x.name, word) == 0) action = &x;
  if (!action) ERR_Fail(kModule, kUnknownAction, word);
  const char* pattern = nullptr;
  for (int i = 0; i < a->optionCount; ++i) {
    // --pattern is the only option, so entry 0 names whichever option was given.
    if (!action->pattern) ERR_Fail(kModule, kOptionNotForAction, kOptions[0].name, action->name);
    pattern = a->options[i].value;
  }
  int n = a->operandCount - 1;
  if (n < action->minNames) ERR_Fail(kZrModule, kZrMissingArgument);
  // The first surplus name is reported: for "copy a b c", n is 3 and maxNames 2, so operands[3],
  // "c", is named.
  if (action->maxNames >= 0 && n > action->maxNames)
    ERR_Fail(kZrModule, kZrUnexpectedArgument, a->operands[1 + action->maxNames]);
  action->run(pattern, n, a->operands + 1);
  return 0;
}

const ZrCommand kFMgr = {
    "fmgr",
    "info|type|copy|move|delete|purge [--pattern=P] NAME...",
    "show, copy, move, delete or purge files and directory trees",
    kOptions,
    1,
    -1,
    "actions:\n"
    "  info NAME...                   type, access bits (octal), size and name of each node\n"
    "  type NAME...                   the file-type id of each existing file (0: none)\n"
    "  copy SOURCE DEST               copies a file, a link or a whole tree (links as links)\n"
    "  move SOURCE DEST               renames; never replaces DEST, never crosses file systems\n"
    "  delete NAME...                 deletes files and whole trees; removes links, not targets\n"
    "  purge [--pattern=P] DIR        deletes P in DIR, or core, *~ and #* without a pattern\n"
    "Names are taken as they are: no shell ever sees them. Exit status 1 when an operation\n"
    "fails, 2 for a usage error.\n",
    Run};
ZR_REGISTER_COMMAND(kFMgr);

}  // namespace
