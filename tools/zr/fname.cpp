// zr fname: recognise, parse, convert, validate, merge and split file names.
#include <cstdio>
#include <cstring>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

// Applies the library's file-name functions to the names on the command line. ReadAction turns the
// first operand and the options into a kActions entry and an Options value, raising usage errors
// on the way; Run then calls that entry's function, whose result is the exit status. Where an
// action can return 1, that comes from the status the library keeps, read through FNAME_GetStatus.
constexpr const char* kModule = "ZrFName";

// "ZrFName" errors; those below 10 are usage errors (status 2).
enum Message {
  kUnknownAction = 0,
  kOptionNotForAction = 1,
  kNeedsTo = 2,
  kUnknownSyntax = 3,
};

// The keys run in the order of kOptions, so key - kSyntax is both an index into that table and a
// bit number: kTo gives 2, entry "to" and bit value 4.
enum Key { kSyntax = 256, kFrom, kTo };

const ZrOption kOptions[] = {
    {"syntax", kSyntax, "S", "read the names in syntax S (parse, valid, merge, split)"},
    {"from", kFrom, "S", "convert: the names' syntax (default: as each is recognised)"},
    {"to", kTo, "S", "convert: the syntax to convert to (required)"},
    {},
};

const char* Text(const char* list, int index) {
  const char* text = STR_FindNthStr(kModule, list, index);
  return text ? text : "?";
}

// Relies on the library numbering the syntaxes in the order of kWords: "unix" is at index 2 and
// gives FNAME_STX_DOS + 2.
int ParseSyntax(const char* word) {
  static const char* const kWords[] = {"dos", "mac", "unix", "vms"};
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(word, kWords[i]) == 0) return FNAME_STX_DOS + i;
  ERR_Fail(kModule, kUnknownSyntax, word);
}

const char* SyntaxWord(int syntax) {
  static const char* const kWords[] = {"none", "dos", "mac", "unix", "vms"};
  // A value outside 0 to 4 reads as "none" instead of indexing past the table.
  return kWords[syntax >= 0 && syntax <= 4 ? syntax : 0];
}

struct Options {
  int syntax;  // 0: as recognised
  int from;
  int to;
};

int SyntaxOf(const Options& o, const char* name) {
  return o.syntax ? o.syntax : FNAME_FindSyntax(name);
}

// The status word in words.
const char* StatusWords() {
  const char* text = FNAME_StatusGetMsg(FNAME_GetStatus());
  return text ? text : "?";
}

int Syntax(const Options&, int n, char** names) {
  for (int i = 0; i < n; ++i)
    std::printf("%s %s\n", SyntaxWord(FNAME_FindSyntax(names[i])), names[i]);
  return 0;
}

int Parse(const Options& o, int, char** names) {
  const char* name = names[0];
  FNameParsed parsed;
  FNAME_Parse(name, SyntaxOf(o, name), &parsed);
  for (int i = 0; i < parsed.count; ++i) {
    const FNameComp& c = parsed.comps[i];
    unsigned int cls = FNAME_CompClass(c.type);
    int classIndex = 0;
    // Counts the bits up to the highest one set, which turns a class bit into its place in the
    // list: 4 takes three shifts and gives 3, while 0 stays 0.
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
    // The status belongs to the latest conversion, so it is printed and tested before the next
    // name is converted.
    std::printf("%s\t%s\n", out, StatusWords());
    // One name with a nonzero status sets the exit status, but the rest are still converted.
    if (FNAME_GetStatus()) result = 1;
  }
  return result;
}

int Valid(const Options& o, int, char** names) {
  const char* name = names[0];
  char out[FNAME_SIZE];
  // The library gets a writable copy; the syntax is still found from the name as given.
  std::snprintf(out, sizeof out, "%s", name);
  std::printf("%s\n", FNAME_MakeValidIn(out, SyntaxOf(o, name)));
  return 0;
}

int Merge(const Options& o, int, char** names) {
  // FNAME_MergeFile takes no syntax argument, so the choice goes in through the library's current
  // syntax; without --syntax that is left as it was.
  if (o.syntax) FNAME_SetCurSyntax(o.syntax);
  char out[FNAME_SIZE];
  FNAME_MergeFile(names[0], names[1], out);
  std::printf("%s\n", out);
  return FNAME_GetStatus() ? 1 : 0;
}

int Split(const Options& o, int, char** names) {
  if (o.syntax) FNAME_SetCurSyntax(o.syntax);
  char dir[FNAME_SIZE], file[FNAME_SIZE];
  FNAME_SplitFile(names[0], dir, file);
  std::printf("%s\n%s\n", dir, file);
  return FNAME_GetStatus() ? 1 : 0;
}

// What each action takes: its operand counts and the options that go with it.
struct Action {
  const char* name;
  int minNames;
  int maxNames;      // -1: no limit
  unsigned options;  // bits 1 << (key - kSyntax)
  int (*run)(const Options& o, int n, char** names);
};

// The values are 1 for --syntax and 2 | 4 = 6 for --from and --to.
constexpr unsigned kSyntaxBit = 1u << (kSyntax - kSyntax);
constexpr unsigned kConvertBits = 1u << (kFrom - kSyntax) | 1u << (kTo - kSyntax);

constexpr Action kActions[] = {
    {"syntax", 1, -1, 0, Syntax},
    {"parse", 1, 1, kSyntaxBit, Parse},
    {"convert", 1, -1, kConvertBits, Convert},
    {"valid", 1, 1, kSyntaxBit, Valid},
    {"merge", 2, 2, kSyntaxBit, Merge},
    {"split", 1, 1, kSyntaxBit, Split},
};

// The action named by the first operand, with its options and operand count checked.
const Action& ReadAction(const ZrArgs* a, Options* o) {
  const char* word = a->operands[0];
  const Action* action = nullptr;
  for (const Action& x : kActions)
    if (std::strcmp(x.name, word) == 0) action = &x;
  if (!action) ERR_Fail(kModule, kUnknownAction, word);
  *o = Options{};
  for (int i = 0; i < a->optionCount; ++i) {
    const ZrArg& arg = a->options[i];
    // The shift binds tighter than &, so this tests one bit: --from with parse gives 1 & 2 = 0 and
    // is refused.
    if (!(action->options & 1u << (arg.key - kSyntax)))
      ERR_Fail(kModule, kOptionNotForAction, kOptions[arg.key - kSyntax].name, action->name);
    int syntax = ParseSyntax(arg.value);
    (arg.key == kSyntax ? o->syntax : arg.key == kFrom ? o->from : o->to) = syntax;
  }
  int n = a->operandCount - 1;
  if (n < action->minNames) ERR_Fail(kZrModule, kZrMissingArgument);
  if (action->maxNames >= 0 && n > action->maxNames)
    ERR_Fail(kZrModule, kZrUnexpectedArgument, a->operands[1 + action->maxNames]);
  // Options starts zeroed, so 0 here means --to was not given.
  if (action->run == Convert && !o->to) ERR_Fail(kModule, kNeedsTo);
  return *action;
}

int Run(const ZrArgs* a) {
  Options o;
  const Action& action = ReadAction(a, &o);
  return action.run(o, a->operandCount - 1, a->operands + 1);
}

const ZrCommand kFName = {
    "fname",
    "syntax|parse|convert|valid|merge|split [--syntax=S | --from=S --to=S] NAME...",
    "recognise, parse, convert, validate, merge or split file names",
    kOptions,
    1,
    -1,
    "actions:\n"
    "  syntax NAME...                 the recognised syntax of each name\n"
    "  parse [--syntax=S] NAME        one line per component: type, class and text\n"
    "  convert [--from=S] --to=S NAME...\n"
    "                                 each name converted, a tab, and the status in words\n"
    "  valid [--syntax=S] NAME        the name made valid in the syntax\n"
    "  merge [--syntax=S] DIR NAME    NAME taken relative to the directory DIR\n"
    "  split [--syntax=S] NAME        the directory part and the file part, one per line\n"
    "S is dos, mac, unix or vms; without --syntax (or --from) a name is read in the syntax it\n"
    "is recognised as, and merge and split work in Unix syntax. Exit status 1 when a name\n"
    "cannot be converted exactly (or was cut), 2 for a usage error.\n",
    Run};
ZR_REGISTER_COMMAND(kFName);

}  // namespace
