// The zr fname command: each action, its exit status and its usage errors.
#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace {

using zrtest::RunZr;

// Runs every action on fixed names and compares the full output. The dos conversion of
// /usr/lib/libc.a has status 1 although its result is printed and standard error is empty: the
// status reports that the result is not exact.
TEST(ZrFNameTest, Actions) {
  struct Case {
    // Some rows worth tracing: in [-.src] the dash means the parent directory, giving ../src. Long
    // File Name.html becomes Long_Fil.htm because the space turns into an underscore, the base is
    // cut to 8 characters and the extension to 3. Merging /a/b with ../c.txt drops b and gives
    // /a/c.txt.
    std::initializer_list<std::string> args;
    // parse pads its first two columns to 10 characters each, so the row for the empty component
    // ends in spaces that must be kept. That row comes from the trailing backslash of C:\d\.
    const char* out;
    int status;
  } cases[] = {
      {{"fname", "syntax", "C:\\x", "/usr/lib", "Read Me", "x;1"},
       "dos C:\\x\nunix /usr/lib\nmac Read Me\nvms x;1\n",
       0},
      {{"fname", "parse", "--syntax=unix", "~bob/a.c"},
       "home      directory bob\nbase      base      a\nextension extension c\n",
       0},
      {{"fname", "parse", "C:\\d\\"},
       "volume    volume    C\nroot      directory \\\n"
       "directory directory d\nempty     none      \n",
       0},
      {{"fname", "convert", "--from=vms", "--to=unix", "[-.src]main.c", "[.a]b"},
       "../src/main.c\tcomplete and exact\na/b\tcomplete and exact\n",
       0},
      {{"fname", "convert", "--to=dos", "/usr/lib/libc.a"},
       "\\UNIX\\usr\\lib\\libc.a\tcomponents written as variables\n",
       1},
      {{"fname", "convert", "--to", "unix", "--", "-x", ":-a b:c"},
       "-x\tcomplete and exact\n-a b/c\tcomplete and exact\n",
       0},
      {{"fname", "valid", "--syntax=dos", "Long File Name.html"}, "Long_Fil.htm\n", 0},
      {{"fname", "merge", "/a/b", "../c.txt"}, "/a/c.txt\n", 0},
      {{"fname", "merge", "--syntax=mac", "Disk:A", ":B"}, "Disk:A:B\n", 0},
      {{"fname", "split", "--syntax=vms", "d:[a.b]f.txt;2"}, "d:[a.b]\nf.txt;2\n", 0},
  };
  for (const Case& c : cases) {
    zrtest::RunResult r = RunZr(c.args);
    // An initializer_list has no index operator. The second argument is the action and labels the
    // failures, so each row needs at least two arguments.
    std::string what = *(c.args.begin() + 1);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.status, c.status) << what;
  }
}

// Usage errors (status 2) are followed by the usage line; other failures are one line.
TEST(ZrFNameTest, Failures) {
  struct Case {
    // The name [a]x.dirty begins its extension with dir and is still refused, so the extension has
    // to match in full.
    std::initializer_list<std::string> args;
    // Only the beginning of the message is compared, so a row may leave out what follows, such as
    // a list of the known actions.
    const char* err;
    int status;
  } cases[] = {
      {{"fname"}, "missing argument", 2},
      {{"fname", "rename", "x"}, "unknown action 'rename'", 2},
      {{"fname", "convert", "--to=os2", "x"}, "unknown syntax os2", 2},
      {{"fname", "convert", "x"}, "convert needs --to=S", 2},
      {{"fname", "parse", "--frob", "x"}, "unknown option --frob", 2},
      {{"fname", "parse", "a", "b"}, "unexpected argument b", 2},
      {{"fname", "merge", "a"}, "missing argument", 2},
      {{"fname", "syntax"}, "missing argument", 2},
      // Options go only with the actions that use them.
      {{"fname", "parse", "--to=unix", "x"}, "option --to does not go with parse", 2},
      {{"fname", "syntax", "--syntax=dos", "x"}, "option --syntax does not go with syntax", 2},
      {{"fname", "convert", "--syntax=dos", "--to=unix", "x"},
       "option --syntax does not go with convert",
       2},
      {{"fname", "merge", "--syntax=vms", "[a]x.dirty", "y"},
       "[a]x.dirty is not a VMS directory file",
       1},
  };
  for (const Case& c : cases) {
    zrtest::RunResult r = RunZr(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string line = std::string("zr fname: ") + c.err;
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    const size_t end = r.err.find('\n');
    // This must stop the test: npos + 1 wraps round to 0, and the checks below would then look at
    // the message itself.
    ASSERT_NE(end, std::string::npos) << r.err;
    if (c.status == 2)
      EXPECT_EQ(r.err.substr(end + 1).rfind("usage: zr fname syntax|parse|", 0), 0u) << r.err;
    else
      EXPECT_EQ(end + 1, r.err.size()) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Asking for help after an action that lacks its arguments still succeeds and prints the help of
  // the whole command.
  zrtest::RunResult help = RunZr({"fname", "convert", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: zr fname ", 0), 0u);
  for (const char* line : {"\n  convert [--from=S] --to=S NAME...\n", "\n      --to=S "})
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

}  // namespace
