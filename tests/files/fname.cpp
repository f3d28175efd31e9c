// File names: recognition, parsing, validation, conversion, evaluation and composition.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "env.h"
#include "raises.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::Raises;

// Besides keeping table rows short, these values serve as bit positions (1 << U in findSyntaxes)
// and as indexes into the five-entry arrays of SpecialDirectoryStringsAndTests, which expect D, M,
// U and V to be 1 to 4 in that order.
constexpr int D = FNAME_STX_DOS, M = FNAME_STX_MAC, U = FNAME_STX_UNIX, V = FNAME_STX_VMS;

using zrtest::EnvVar;

// The library keeps its current syntax, switches and status between calls, so what a test sets
// would otherwise leak into the next one. The fixture puts the defaults back on both sides of a
// test.
class FNameTest : public testing::Test {
 protected:
  // Raised errors are compared by their full text, and that text is put together from the
  // templates loaded here. For a failed chdir with ENOENT, "%s failed: %s" and the UnixErrors
  // entry give "chdir failed: no such file". Changing a template means changing the expectations
  // too.
  void SetUp() override {
    FNAME_ResetCurParams(0);
    FNAME_SetStatus(0);
    zrtest::UseTexts({
        {"FName", "Errors", 11, "not a directory file: %s"},
        {"FName", "StatusMsgs", 1, "cut"},
        {"Sys", "Errors", 0, "%s failed: %s"},
        {"Sys", "UnixErrors", ENOENT, "no such file"},
    });
    ERR_ResIsReady();
  }
  // Tests end with whatever syntax their last row chose, often VMS. The status needs no reset here
  // because SetUp clears it.
  void TearDown() override { FNAME_ResetCurParams(0); }

  // Reads the parameters first and writes the whole record back, so the current syntax and the
  // sets of recognised syntaxes stay as the test left them.
  static void Switches(int evaluate, int makeValid) {
    FNameParams p;
    FNAME_QueryCurParams(&p);
    p.evaluate = evaluate;
    p.makeValid = makeValid;
    FNAME_SetCurParams(&p);
  }
  // The syntaxes are passed in, but evaluation and validation follow the current switches, so the
  // same call can give different text after Switches. The status of the conversion can still be
  // read afterwards with FNAME_GetStatus.
  static std::string Convert(const std::string& name, int from, int to) {
    char out[FNAME_SIZE];
    FNAME_ConvertFromTo(name.c_str(), out, from, to);
    return out;
  }
};

// "type:text" of each component.
std::string Comps(const std::string& name, int syntax) {
  FNameParsed p;
  FNAME_Parse(name.c_str(), syntax, &p);
  std::string s;
  for (int i = 0; i < p.count; ++i) {
    if (i) s += ' ';
    // The text is taken by start and length, not up to a zero byte. An empty component therefore
    // shows as its type alone: "C:x" in DOS syntax gives "2:C 5: 10:x".
    s += std::to_string(p.comps[i].type) + ":" + std::string(p.comps[i].start, p.comps[i].length);
  }
  return s;
}

// ---- recognition ----

TEST_F(FNameTest, RecognisesTheSyntaxOfAName) {
  // The rows sit on the borders between the rules. A colon usually suggests Macintosh, yet
  // "SYS$LOGIN:x.com" is VMS while "$A:x" and "A$B:C$D" are not. A leading dot means Unix for
  // ".cshrc" but DOS for ".1", and the empty name falls to DOS.
  struct Case {
    const char* name;
    int syntax;
  } cases[] = {
      {"C:\\x", D},  {"/usr/lib", U}, {"SYS$LOGIN:x.com", V},
      {"Disk:x", M}, {"Read Me", M},  {"a.b", D},
      {".cshrc", U}, {"x.", V},       {":a", M},
      {"~bob", U},   {"a\\b", D},     {"node::x", V},
      {"x;1", V},    {"[a]x", V},     {"a]", V},
      {"a:b:c", M},  {"$A:x", M},     {"A$B:C$D", M},
      {"", D},       {".1", D},
  };
  // Runs with the defaults from SetUp, under which all syntaxes may be recognised; a smaller set
  // would change the answers, as the next test shows.
  for (const Case& c : cases) EXPECT_EQ(FNAME_FindSyntax(c.name), c.syntax) << c.name;
}

TEST_F(FNameTest, RecognitionFollowsTheRecognisedSet) {
  FNameParams p;
  FNAME_QueryCurParams(&p);
  // Bit n of the set stands for syntax n. With a single bit set, even a name with a drive and a
  // backslash is given to that one syntax.
  p.findSyntaxes = 1 << U;
  FNAME_SetCurParams(&p);
  EXPECT_EQ(FNAME_FindSyntax("C:\\x"), U);
  // An empty set gives 0, not the current syntax, so a caller has to be ready for an answer that
  // is no syntax at all.
  p.findSyntaxes = 0;
  FNAME_SetCurParams(&p);
  EXPECT_EQ(FNAME_FindSyntax("C:\\x"), 0);
  EXPECT_EQ(FNAME_FindSyntax("/x"), 0);
  // With two syntaxes left, the look of the name still decides where it can: "a;1" goes to VMS for
  // its version. The fallback to the first allowed syntax is for names that point to an excluded
  // one.
  p.findSyntaxes = (1 << D) | (1 << V);
  FNAME_SetCurParams(&p);
  EXPECT_EQ(FNAME_FindSyntax("Read Me"), D);  // Macintosh not allowed: first allowed
  EXPECT_EQ(FNAME_FindSyntax("a;1"), V);
}

TEST_F(FNameTest, ParametersAreReadAndResetWhole) {
  // The initialiser is positional: syntax, findSyntaxes, otherSyntaxes, evaluate, makeValid. The
  // values differ from the defaults, so the later checks show that the reset restored them.
  FNameParams p = {V, 0x04, 0x02, 0, 0};
  FNAME_SetCurParams(&p);
  FNameParams q;
  FNAME_QueryCurParams(&q);
  EXPECT_EQ(q.syntax, V);
  EXPECT_EQ(q.findSyntaxes, 0x04);
  EXPECT_EQ(q.otherSyntaxes, 0x02);
  EXPECT_EQ(q.evaluate, 0);
  EXPECT_EQ(FNAME_GetCurSyntax(), V);
  // The argument is handed back unchanged and has no bearing on the reset; SetUp and TearDown pass
  // 0 and drop the result.
  EXPECT_EQ(FNAME_ResetCurParams(7), 7);
  FNAME_QueryCurParams(&q);
  EXPECT_EQ(q.syntax, U);
  EXPECT_EQ(q.findSyntaxes, FNAME_STX_ALL);
  EXPECT_EQ(q.otherSyntaxes, FNAME_STX_ALL);
  // Both switches are on by default. Tests that never call Switches therefore see variables
  // evaluated and names made valid.
  EXPECT_EQ(q.evaluate, 1);
  EXPECT_EQ(q.makeValid, 1);
  EXPECT_EQ(FNAME_GetSysSyntax(), U);
  // A number that is no syntax gives "?" and not null, so the result can go straight into a
  // string.
  EXPECT_STREQ(FNAME_StxGetName(0), "?");
  EXPECT_STREQ(FNAME_StxGetName(M), "MAC");
  EXPECT_STREQ(FNAME_StxGetName(V), "VMS");
}

TEST_F(FNameTest, StatusTextsComeFromTheResources) {
  EXPECT_STREQ(FNAME_StatusGetMsg(1), "cut");
  // SetUp loads a text for status 1 alone, so 2 shows what a missing text gives: a null pointer,
  // which the caller must check before printing.
  EXPECT_EQ(FNAME_StatusGetMsg(2), nullptr);
  EXPECT_EQ(FNAME_SetStatus(5), 5);
  EXPECT_EQ(FNAME_GetStatus(), 5);
}

// ---- parsing ----

TEST_F(FNameTest, ParsesEachSyntaxIntoTypedComponents) {
  // The number before each colon is the component type. Type 9 with no text ends a name that
  // closes with a separator, which keeps "src/" apart from "src". DOS and VMS mark a start in the
  // current directory with type 5, while the relative Unix and Macintosh rows do without it. The
  // last dot splits off the extension, so ".\a.b.c" gives base "a.b" and extension "c", and "a."
  // keeps an empty extension. Doubled separators differ: "a//b" collapses in Unix, but "::" in
  // Macintosh climbs to the parent.
  struct Case {
    int syntax;
    const char* name;
    const char* comps;
  } cases[] = {
      {D, "C:\\dir\\file.txt", "2:C 4:\\ 6:dir 10:file 11:txt"},
      {D, "..\\SRC\\", "5: 8:.. 6:SRC 9:"},
      {D, "C:x", "2:C 5: 10:x"},
      {D, ".\\a.b.c", "5: 7:. 10:a.b 11:c"},
      {U, "~bob/src/", "3:bob 6:src 9:"},
      {U, "a//b", "6:a 10:b"},
      {U, "/", "4:/"},
      {U, ".login", "10: 11:login"},
      {U, "a.", "10:a 11:"},
      {U, "~", "3:"},
      {M, "Disk:Folder::Read Me", "2:Disk 4: 6:Folder 8: 10:Read Me"},
      {M, ":Sub:File.c", "6:Sub 10:File 11:c"},
      {M, "::a", "8:: 10:a"},
      {M, "Disk:a:", "2:Disk 4: 6:a 9:"},
      {V, "node::dev:[a.-.b]f.c;3", "1:node 2:dev 4: 6:a 8:- 6:b 10:f 11:c 12:3"},
      {V, "[000000]x.dir", "4: 10:x 11:dir"},
      {V, "[-.src]main.c", "5: 8:- 6:src 10:main 11:c"},
      {V, "[.a.b]", "5:. 6:a 6:b 9:"},
      {V, "SYS$LOGIN:x.com", "2:SYS$LOGIN 5: 10:x 11:com"},
      {V, "a.b.c;2", "5: 10:a.b 11:c 12:2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Comps(c.name, c.syntax), c.comps) << c.name;
}

// Only a whole "000000" right after '[' is the top: a longer directory name that starts with it
// keeps all its text and renders back as it was ('[' inside it is illegal and becomes '_').
TEST_F(FNameTest, VmsTopIsOnlyAWholeZeroDirectory) {
  // "[000000.a]" is written back as "[a]", but "[000000.000000]x" has to keep both parts. Dropping
  // the first would leave "[000000]x", which parses as a file in the top directory and not in a
  // directory named 000000. An unclosed "[000000" gets its bracket back.
  struct Case {
    const char* name;
    const char* comps;
    const char* rendered;
  } cases[] = {
      {"[000000]x", "4: 10:x", "[000000]x"},
      {"[000000.000000]x", "4: 6:000000 10:x", "[000000.000000]x"},
      {"[000000.a]", "4: 6:a 9:", "[a]"},
      {"[000000", "4:", "[000000]"},
      {"[000000AB]x", "4: 6:000000AB 10:x", "[000000AB]x"},
      {"[000000%]x.Dir", "4: 6:000000% 10:x 11:Dir", "[000000%]x.Dir"},
      {"[000000[000000%]x.Dir", "4: 6:000000[000000% 10:x 11:Dir", "[000000_000000%]x.Dir"},
  };
  FNAME_SetCurSyntax(V);
  // With both switches off, the text that comes back is the plain rendering, untouched by
  // evaluation or by the length and character rules of MakeValid.
  Switches(0, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(Comps(c.name, V), c.comps) << c.name;
    char out[FNAME_SIZE];
    // Asking for all classes parses the name and writes every component again, which makes this
    // the round trip for the components checked just above.
    FNAME_QueryComps(c.name, FNAME_CLASS_ALL, out);
    EXPECT_STREQ(out, c.rendered) << c.name;
  }
}

TEST_F(FNameTest, TheFiftyFirstComponentIsDroppedWithStatus2) {
  std::string name;
  // A relative Unix name adds no component of its own at the front, so these are exactly 50
  // components and the base name is number 51.
  for (int i = 0; i < 50; ++i) name += "d/";
  name += "f";  // 50 directories and a base name
  FNameParsed p;
  FNAME_Parse(name.c_str(), U, &p);
  EXPECT_EQ(p.count, 50);
  // The last slot still holds a directory: the extra component is left out and does not overwrite
  // the one before it.
  EXPECT_EQ(p.comps[49].type, FNAME_COMP_DIR);
  EXPECT_EQ(FNAME_GetStatus(), FNAME_STATUS_TOO_MANY);
  // Cleared by hand, so that the 0 read below shows the second parse reported nothing.
  FNAME_SetStatus(0);
  // Dropping the first "d/" leaves 49 directories and the base name, which is exactly 50: the
  // largest name that fits.
  FNAME_Parse(name.substr(2).c_str(), U, &p);
  EXPECT_EQ(p.count, 50);
  EXPECT_EQ(FNAME_GetStatus(), 0);
}

TEST_F(FNameTest, CompSetAndClasses) {
  // The set has one bit for each component type present, numbered as in the parsing table.
  // "/a/b.c" has root, directory, base and extension: 16 + 64 + 1024 + 2048 = 3152.
  EXPECT_EQ(FNAME_GetCompSet("/a/b.c"), (1 << 4) | (1 << 6) | (1 << 10) | (1 << 11));
  FNAME_SetCurSyntax(V);
  EXPECT_EQ(FNAME_GetCompSet("n::d:x;1"), (1 << 1) | (1 << 2) | (1 << 5) | (1 << 10) | (1 << 12));
  // Classes are coarser than types and have their own bits, so a parent step counts as a
  // directory. A class mask and a component set must not be mixed.
  EXPECT_EQ(FNAME_CompClass(FNAME_COMP_PARENT), FNAME_CLASS_DIR);
  // The empty component that ends a path belongs to no class, so no class mask can select it.
  EXPECT_EQ(FNAME_CompClass(FNAME_COMP_EMPTY), 0u);
  EXPECT_EQ(FNAME_CompClass(FNAME_COMP_VERSION), FNAME_CLASS_VERSION);
}

// ---- validation ----

TEST_F(FNameTest, MakesNamesValid) {
  // For "Long File Name.html" the spaces become '_', then the base is cut to eight characters and
  // the extension to three: "Long_Fil.htm". The drive does not count towards the eight. Macintosh
  // names may have 31 characters, but a volume 27. An empty DOS base becomes "~", and a version is
  // removed altogether.
  struct Case {
    int syntax;
    std::string name, valid;
  } cases[] = {
      {D, "Long File Name.html", "Long_Fil.htm"},
      {D, "a;1.txt", "a.txt"},
      {D, ".login", "~.log"},
      {D, "C:\\a+b\\..\\x.tar.gz", "C:\\a_b\\..\\x.tar.gz"},
      {D, "file.txt;3", "file.txt"},
      {D, "C:ABCDEFGHIJ", "C:ABCDEFGH"},
      {M, "Disk:" + std::string(40, 'n'), "Disk:" + std::string(31, 'n')},
      {M, std::string(30, 'v') + ":x", std::string(27, 'v') + ":x"},
      {U, "any thing*", "any thing*"},
      {V, "[a]b c", "[a]b c"},
  };
  for (const Case& c : cases) {
    char buf[FNAME_SIZE];
    // MakeValidIn changes its argument in place, so it works on a copy and the row keeps the
    // original for the next check.
    std::strcpy(buf, c.name.c_str());
    EXPECT_EQ(FNAME_MakeValidIn(buf, c.syntax), c.valid) << c.name;
    // A name is expected to be valid exactly when making it valid would leave it as it is, so the
    // two functions have to agree on every rule.
    EXPECT_EQ(FNAME_IsValidIn(c.name.c_str(), c.syntax), c.syntax == U || c.name == c.valid)
        << c.name;
  }
  EXPECT_TRUE(FNAME_IsValidIn("README.TXT", D));
  // The base fits in eight characters; the four-letter extension alone makes this name invalid.
  EXPECT_FALSE(FNAME_IsValidIn("readme.html", D));
}

TEST_F(FNameTest, CompareIsExactOnlyInUnix) {
  // Compared under the Unix syntax that SetUp left in force, where case matters.
  EXPECT_NE(FNAME_Cmp("A", "a"), 0);
  for (int s : {D, M, V}) {
    FNAME_SetCurSyntax(s);
    EXPECT_EQ(FNAME_Cmp("A", "a"), 0);
    // The result is exactly -1, not just some negative number.
    EXPECT_EQ(FNAME_Cmp("a", "b"), -1);
  }
}

// ---- conversion ----

struct Conversion {
  // One row is checked twice: name, read in syntax from, is written in syntax to, first with the
  // switches off and then with both on.
  int from;
  const char* name;
  int to;
  const char* rendered;  // switches off
  const char* result;    // evaluate and make valid on
  // Read after the second run. Rows without a variable give 0 and rows with one give 6, except
  // where rendering itself replaced a character: the space in "Read Me" gives 5 on the way to VMS,
  // and that wins over the 6. Changes made by validation alone, such as ".profile" to "~.pro",
  // leave it at 0.
  int status;
};

// A root, volume, host or home of one syntax has no direct equal in another, so rendering puts a
// $(FNAME_...) variable in its place, whose next letter names the source syntax. Evaluation then
// expands it for the target: "C:\DOCS\README.TXT" becomes "$(FNAME_DVOLC)/DOCS/README.TXT" and
// then "/DOS/C:/DOCS/README.TXT". Some detail is lost there: the home of bob ends as "\UNIX\HOME",
// without the user's name. Purely relative names need no variable.
const Conversion kWorked[] = {
    {D, "C:\\DOCS\\README.TXT", M, "$(FNAME_DVOLC):DOCS:README.TXT", "DOS:C:DOCS:README.TXT", 6},
    {D, "C:\\DOCS\\README.TXT", U, "$(FNAME_DVOLC)/DOCS/README.TXT", "/DOS/C:/DOCS/README.TXT", 6},
    {D, "C:\\DOCS\\README.TXT", V, "$(FNAME_DVOLC):[DOCS]README.TXT", "DOS$C:[DOCS]README.TXT", 6},
    {D, "..\\SRC\\MAIN.C", M, "::SRC:MAIN.C", "::SRC:MAIN.C", 0},
    {D, "..\\SRC\\MAIN.C", V, "[-.SRC]MAIN.C", "[-.SRC]MAIN.C", 0},
    {D, "C:SRC\\X.C", U, "$(FNAME_DVOLC)/$(FNAME_DCURDIR)/SRC/X.C", "/DOS/C:/CURDIR/SRC/X.C", 6},
    {M, "Disk:Folder:Read Me", D, "$(FNAME_MVOLDisk)\\Folder\\Read Me",
     "\\MAC\\Disk\\Folder\\Read_Me", 6},
    {M, "Disk:Folder:Read Me", U, "$(FNAME_MVOLDisk)/Folder/Read Me", "/MAC/Disk/Folder/Read Me",
     6},
    {M, "Disk:Folder:Read Me", V, "$(FNAME_MVOLDisk):[Folder]Read_Me", "MAC$Disk:[Folder]Read_Me",
     5},
    {M, ":Sub:File.c", U, "Sub/File.c", "Sub/File.c", 0},
    {U, "/usr/lib/libc.a", D, "$(FNAME_UROOT)\\usr\\lib\\libc.a", "\\UNIX\\usr\\lib\\libc.a", 6},
    {U, "/usr/lib/libc.a", M, "$(FNAME_UROOT):usr:lib:libc.a", "UNIX:usr:lib:libc.a", 6},
    {U, "/usr/lib/libc.a", V, "$(FNAME_UROOT):[usr.lib]libc.a", "UNIX:[usr.lib]libc.a", 6},
    {U, "../src/main.c", M, "::src:main.c", "::src:main.c", 0},
    {U, "~bob/notes.txt", D, "$(FNAME_UHOMEbob)\\notes.txt", "\\UNIX\\HOME\\notes.txt", 6},
    {U, "a/b/", V, "[.a.b]", "[.a.b]", 0},
    {U, ".profile", D, ".profile", "~.pro", 0},
    {V, "node::dev:[a.b]file.txt;3", D, "$(FNAME_VHOSTnodeVOLdev)\\a\\b\\file.txt;3",
     "\\node\\dev\\a\\b\\file.txt", 6},
    {V, "node::dev:[a.b]file.txt;3", U, "$(FNAME_VHOSTnodeVOLdev)/a/b/file.txt;3",
     "/node/dev/a/b/file.txt;3", 6},
    {V, "[-.src]main.c", U, "../src/main.c", "../src/main.c", 0},
    {V, "[.sub]x.c", D, "sub\\x.c", "sub\\x.c", 0},
};

// Every pair of syntaxes on names that use most components of the source.
const Conversion kPairs[] = {
    {D, "C:\\A\\.\\..\\B\\", M, "$(FNAME_DVOLC):A::B:", "DOS:C:A::B:", 6},
    {D, "\\A\\F.TXT", U, "$(FNAME_DROOT)/A/F.TXT", "/DOS/A/F.TXT", 6},
    {D, ".\\A\\..\\F", V, "[.A.-]F", "[.A.-]F", 0},
    {D, "SRC\\MAIN.C", M, ":SRC:MAIN.C", ":SRC:MAIN.C", 0},
    {D, "SRC\\MAIN.C", U, "SRC/MAIN.C", "SRC/MAIN.C", 0},
    {M, "Vol:a:b::c.d", D, "$(FNAME_MVOLVol)\\a\\b\\..\\c.d", "\\MAC\\Vol\\a\\b\\..\\c.d", 6},
    {M, "::a:", U, "../a/", "../a/", 0},
    {M, "Vol:a:b:", V, "$(FNAME_MVOLVol):[a.b]", "MAC$Vol:[a.b]", 6},
    {U, "~/x", M, "$(FNAME_UHOME):x", "UNIX:HOME:x", 6},
    {U, "~u/x", V, "$(FNAME_UHOMEu):x", "UNIX$HOME:x", 6},
    {U, "/", V, "$(FNAME_UROOT):[000000]", "UNIX:[000000]", 6},
    {U, "./a/../b.c", D, ".\\a\\..\\b.c", ".\\a\\..\\b.c", 0},
    {V, "n::d:[000000]x.dir;1", M, "$(FNAME_VHOSTnVOLd):x.dir;1", "n:d:x.dir;1", 6},
    {V, "d:[a]x", D, "$(FNAME_VVOLd)\\a\\x", "\\VMS\\d\\a\\x", 6},
    {V, "[]x.c", M, "x.c", "x.c", 0},
    {V, "[.a]x", M, ":a:x", ":a:x", 0},
    {U, "/000000/x", V, "$(FNAME_UROOT):[000000.000000]x", "UNIX:[000000.000000]x", 6},
};

// Relative names with directories need special care towards Macintosh: "SRC\MAIN.C" must become
// ":SRC:MAIN.C", because without the leading colon SRC would be read as a volume.
TEST_F(FNameTest, ConvertsBetweenEverySyntaxPair) {
  std::vector<Conversion> all(std::begin(kWorked), std::end(kWorked));
  all.insert(all.end(), std::begin(kPairs), std::end(kPairs));
  {
    for (const Conversion& c : all) {
      std::string what =
          std::string(FNAME_StxGetName(c.from)) + " " + c.name + " to " + FNAME_StxGetName(c.to);
      // Set again for each row, since the second half of the previous row left both switches on.
      Switches(0, 0);
      EXPECT_EQ(Convert(c.name, c.from, c.to), c.rendered) << what;
      Switches(1, 1);
      EXPECT_EQ(Convert(c.name, c.from, c.to), c.result) << what;
      EXPECT_EQ(FNAME_GetStatus(), c.status) << what;
    }
  }
}

TEST_F(FNameTest, ConversionReplacesIllegalCharacters) {
  // A slash is an ordinary character in a Macintosh name but a separator in Unix. Kept as it is,
  // it would turn the file "a/b" into a file b in a directory a.
  EXPECT_EQ(Convert("a/b", M, U), "a_b");
  EXPECT_EQ(FNAME_GetStatus(), FNAME_STATUS_REPLACED);
  EXPECT_EQ(Convert("[.a]b*.c", V, U), "a/b*.c");
  EXPECT_EQ(Convert("a b/c*", U, V), "[.a_b]c_");  // wildcards are illegal while making valid
  // With validation off the asterisk survives, but the space still becomes '_': that replacement
  // belongs to rendering and does not depend on the switch.
  Switches(1, 0);
  EXPECT_EQ(Convert("a b/c*", U, V), "[.a_b]c*");
  // Names inside variables keep letters, digits and '_' only.
  Switches(0, 0);
  // The volume name becomes part of a variable name here, and a '-' would end up in something
  // evaluation does not accept: "$(A-)" is left alone in the evaluation test. Hence "my_disk".
  EXPECT_EQ(Convert("my-disk:f", M, U), "$(FNAME_MVOLmy_disk)/f");
  EXPECT_EQ(FNAME_GetStatus(), FNAME_STATUS_REPLACED);
}

TEST_F(FNameTest, ConvertToTheSameSyntaxCopiesThenEvaluatesAndValidates) {
  FNAME_SetCurSyntax(D);
  // A stale status is planted to show that a conversion starts by clearing it.
  FNAME_SetStatus(5);
  char out[FNAME_SIZE];
  // The source syntax comes from the look of the name and the target is the current syntax, DOS in
  // both cases. The base has exactly eight characters, so just the extension is shortened, and
  // that leaves the status at 0.
  FNAME_Convert("LONGNAME.HTML", out);
  EXPECT_STREQ(out, "LONGNAME.HTM");
  EXPECT_EQ(FNAME_GetStatus(), 0);
  EXPECT_TRUE(FNAME_IsConvertible("A.TXT"));
  EXPECT_FALSE(FNAME_IsConvertible("/usr/x"));  // a foreign root
  char inPlace[FNAME_SIZE] = "/usr/x";
  // The result grows from 6 to 11 characters in the caller's own array, so an in-place conversion
  // needs a buffer of FNAME_SIZE however short the name is.
  EXPECT_STREQ(FNAME_ConvertInPlace(inPlace), "\\UNIX\\usr\\x");
}

TEST_F(FNameTest, PortableNamesRenderValidlyEverywhere) {
  EXPECT_TRUE(FNAME_IsPortable("a/b.c"));
  EXPECT_FALSE(FNAME_IsPortable("a/longname.html"));  // not 8.3
  // The same kind of name is not convertible to DOS in the test above. Portability accepts a root
  // variable, convertibility does not.
  EXPECT_TRUE(FNAME_IsPortable("/usr/x"));            // the root variable evaluates everywhere
  // Forty characters are too many for a Macintosh name, whose limit is 31, as well as for DOS.
  EXPECT_FALSE(FNAME_IsPortable(("x/" + std::string(40, 'n')).c_str()));
}

// A current directory inside a name must not climb in Macintosh syntax.
TEST_F(FNameTest, MacCurrentDirectoryInTheMiddleAddsNothing) {
  Switches(0, 0);
  // Writing the '.' as an empty component would give ":x::y", and "::" climbs out of x, so the
  // name would mean a different file.
  EXPECT_EQ(Convert("x/./y", U, M), ":x:y");
  EXPECT_EQ(Convert("x/./", U, M), ":x:");
  EXPECT_EQ(Convert("./y", U, M), ":y");
  EXPECT_EQ(Convert("x\\.\\.\\y", D, M), ":x:y");
  FNAME_SetCurSyntax(M);
  char out[FNAME_SIZE];
  FNAME_MergeFile("Disk:x:", "y", out);  // the converted name names the same file
  EXPECT_STREQ(out, "Disk:x:y");
}

// ---- evaluation ----

TEST_F(FNameTest, EvaluatesVariables) {
  // The variables must be named objects that live until the end of the test; a temporary would be
  // destroyed before the first evaluation.
  EnvVar home("HOME", "/home/me");
  EnvVar unset("NOSUCH", nullptr);
  EnvVar dir("ZR_FN_DIR", "/opt/zr");
  // Environment values are used in the Unix rows. In VMS and Macintosh a variable becomes its own
  // name even when it is set, so "$(HOME)x" gives "HOMEx". An unset Unix variable also gives its
  // name. Text that is not a complete variable, such as "$(FNAME_" or "$(A-)", stays as written,
  // while a well-formed FNAME_ variable of unknown kind, "$(FNAME_UFOO)", gives nothing. Braces
  // are a variable in Unix after '$' and in Macintosh alone, but plain text in DOS.
  struct Case {
    int syntax;
    const char* name;
    const char* result;
  } cases[] = {
      {U, "$(NOSUCH)/x", "NOSUCH/x"},
      {U, "$HOME/x", "/home/me/x"},
      {U, "${ZR_FN_DIR}/x$ZR_FN_DIR", "/opt/zr/x/opt/zr"},
      {U, "$(FNAME_XROOT)", "/?"},
      {U, "$(FNAME_UFOO)", ""},
      {U, "$(FNAME_", "$(FNAME_"},
      {U, "$(A-)", "$(A-)"},
      {V, "$(DISK):[x]", "DISK:[x]"},
      {V, "$(HOME)x", "HOMEx"},
      {M, "{ZR_FN_DIR}:x", "ZR_FN_DIR:x"},
      {D, "{ZR_FN_DIR}", "{ZR_FN_DIR}"},
      {D, "$(FNAME_VHOSTnVOLd)\\x", "\\n\\d\\x"},
      {D, "$(FNAME_MHOSTn)", "\\n"},
      {M, "x$(FNAME_UHOMEbob)", "x:UNIX:HOME"},
      {M, "$(FNAME_MVOLv)", "v"},
      {V, "$(FNAME_DCURDIR)", "CURDIR"},
      {V, "$(FNAME_DROOT)", "DOS"},
      {U, "$(FNAME_MVOLv)", "/MAC/v"},
  };
  for (const Case& c : cases) {
    char buf[FNAME_SIZE];
    // Evaluation rewrites the buffer in place and the value may be longer than the variable, so
    // the copy gets the full FNAME_SIZE.
    std::strcpy(buf, c.name);
    EXPECT_STREQ(FNAME_EvaluateIn(buf, c.syntax), c.result) << c.name;
  }
  for (int s : {D, M, U, V}) {
    // A digit cannot start a variable name, so this stays plain text in all four syntaxes.
    char buf[FNAME_SIZE] = "$1";
    EXPECT_STREQ(FNAME_EvaluateIn(buf, s), "$1");
  }
}

TEST_F(FNameTest, TildeGivesTheHomeOfTheNamedUser) {
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // getpwuid returns storage that later password lookups may overwrite, and evaluating "~user"
  // needs such a lookup. The strings are copied before that can happen.
  std::string user = me->pw_name, userHome = me->pw_dir;
  EnvVar home("HOME", "/elsewhere/me");  // tells the current user's home from the database's
  // A bare '~' follows HOME, while '~' with a name follows the password database, even when it
  // names the current user. An unknown user leaves the name unchanged, and a tilde that is not the
  // first character means nothing.
  struct Case {
    std::string name, result;
  } cases[] = {
      {"~", "/elsewhere/me"},
      {"~/x", "/elsewhere/me/x"},
      {"~" + user + "/x", userHome + "/x"},
      {"~" + user, userHome},
      {"~zr-no-such-user/x", "~zr-no-such-user/x"},
      {"a~b", "a~b"},
  };
  for (const Case& c : cases) {
    char buf[FNAME_SIZE];
    std::strcpy(buf, c.name.c_str());
    EXPECT_EQ(FNAME_EvaluateIn(buf, U), c.result) << c.name;
  }
}

// ---- the 255-character limit ----

// Runs an operation that writes into a buffer of FNAME_SIZE bytes followed by guard bytes.
template <class Op>
std::string Guarded(Op op) {
  // Unsigned bytes matter for the guard check: as signed char, 0xA5 would read as -91 and never
  // equal 0xA5.
  unsigned char buf[FNAME_SIZE + 16];
  // The usable part is filled as well, so a result that lacks its closing zero byte does not look
  // properly ended by chance.
  std::memset(buf, 0xA5, sizeof buf);
  op(reinterpret_cast<char*>(buf));
  for (size_t i = FNAME_SIZE; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xA5) << "guard " << i;
  // strnlen keeps the read inside the buffer when no zero byte was written. The string then comes
  // back FNAME_SIZE long and fails the checks on length.
  return std::string(reinterpret_cast<char*>(buf),
                     strnlen(reinterpret_cast<char*>(buf), FNAME_SIZE));
}

TEST_F(FNameTest, ResultsStopAt255CharactersAndSayTheyWereCut) {
  // One slash, 120 letters, another slash and 133 letters make 255. The other three long names are
  // also exactly 255, so in those rows the cut comes from what the conversion adds and not from
  // the input.
  std::string longUnix = "/" + std::string(120, 'a') + "/" + std::string(133, 'b');  // 255
  std::string longDos = "\\" + std::string(120, 'A') + "\\" + std::string(133, 'B');
  std::string longVms = "[" + std::string(120, 'a') + "]" + std::string(133, 'b');
  std::string longMac = std::string(120, 'a') + ":" + std::string(134, 'b');
  EnvVar big("ZR_FN_BIG", std::string(300, 'v').c_str());
  struct Case {
    std::string name;
    int from, to;
  } cases[] = {
      {longUnix, U, D}, {longUnix, U, V}, {longUnix, U, M}, {longDos, D, U}, {longDos, D, V},
      {longVms, V, U},  {longVms, V, D},  {longMac, M, U},  {longMac, M, V}, {"$ZR_FN_BIG/x", U, U},
  };
  for (const Case& c : cases) {
    // Validation stays off, because it would shorten the long parts to the limits of the target,
    // for DOS to eight characters, and the results would never come near 255.
    Switches(1, 0);
    std::string out =
        Guarded([&](char* b) { FNAME_ConvertFromTo(c.name.c_str(), b, c.from, c.to); });
    // Rendered foreign variables may be cut before evaluation shortens them.
    EXPECT_LE(out.size(), 255u) << c.name.substr(0, 20) << " to " << c.to;
    EXPECT_GE(out.size(), 240u) << c.name.substr(0, 20) << " to " << c.to;
    EXPECT_EQ(FNAME_GetStatus(), FNAME_STATUS_TRUNCATED) << c.name.substr(0, 20) << " to " << c.to;
  }
  // Input past the limit is read only up to it.
  std::string tooLong(300, 'x');
  std::string out = Guarded([&](char* b) { FNAME_ConvertFromTo(tooLong.c_str(), b, U, U); });
  EXPECT_EQ(out, std::string(255, 'x'));
  EXPECT_EQ(FNAME_GetStatus(), FNAME_STATUS_TRUNCATED);
  FNAME_SetCurSyntax(M);
  out = Guarded([&](char* b) { FNAME_MakeBackupName(longMac.c_str(), b); });
  // "CopyOf" and 255 characters make 261, so the last six are lost and the prefix stays whole.
  EXPECT_EQ(out, ("CopyOf" + longMac).substr(0, 255));
  FNAME_SetCurSyntax(V);
  out =
      Guarded([&](char* b) { FNAME_CvtDirFileToPath(("[a]" + std::string(252, 'c')).c_str(), b); });
  // The full result would be "[a.", 252 letters and "]", which is 256. A letter is given up, not
  // the bracket, so the cut name is still a well-formed path.
  EXPECT_EQ(out, "[a." + std::string(251, 'c') + "]");
  EXPECT_EQ(FNAME_GetStatus(), FNAME_STATUS_TRUNCATED);
}

// ---- components, splitting and merging ----

TEST_F(FNameTest, QueriesAndReducesComponents) {
  char out[FNAME_SIZE];
  // The comma operator runs the query and then yields the buffer. An extension comes back with its
  // dot, while a directory comes back without a closing slash.
  EXPECT_STREQ((FNAME_QueryComps("/a/b.c", FNAME_CLASS_EXT, out), out), ".c");
  EXPECT_STREQ((FNAME_QueryComps("/a/b.c", FNAME_CLASS_DIR, out), out), "/a");
  EXPECT_STREQ((FNAME_QueryComps("/a/b/", FNAME_CLASS_BASE, out), out), "");
  char name[FNAME_SIZE] = "/a/b.c";
  // Works on the caller's buffer and keeps just the classes in the mask, which may be combined
  // with '|'.
  EXPECT_STREQ(FNAME_ReduceComps(name, FNAME_CLASS_BASE | FNAME_CLASS_EXT), "b.c");
  FNAME_SetCurSyntax(V);
  // The volume is left out of the mask and disappears from the middle of the name; the host and
  // directory on either side are joined without it.
  EXPECT_STREQ((FNAME_QueryComps("n::d:[a.b]f.c;2", FNAME_CLASS_HOST | FNAME_CLASS_DIR, out), out),
               "n::[a.b]");
}

TEST_F(FNameTest, SplitsFilesAndPaths) {
  // The directory part keeps its closing separator, so in these rows dir followed by file gives
  // the original name again. A name without a directory gives an empty dir.
  struct Case {
    int syntax;
    const char* name;
    const char* dir;
    const char* file;
  } files[] = {
      {U, "/a/b.c", "/a/", "b.c"},
      {U, "b.c", "", "b.c"},
      {U, "/b", "/", "b"},
      {D, "C:\\X\\Y.C", "C:\\X\\", "Y.C"},
      {M, "Disk:F:x", "Disk:F:", "x"},
      {M, "Disk:x", "Disk:", "x"},
      {V, "d:[a]f.txt;3", "d:[a]", "f.txt;3"},
  };
  for (const Case& c : files) {
    FNAME_SetCurSyntax(c.syntax);
    char dir[FNAME_SIZE], file[FNAME_SIZE];
    FNAME_SplitFile(c.name, dir, file);
    EXPECT_STREQ(dir, c.dir) << c.name;
    EXPECT_STREQ(file, c.file) << c.name;
  }
  // Splitting works on paths, names that end as a directory; for "/a/b/c" or an empty name the
  // result is 0. In VMS the last directory is written as a directory file whose type follows the
  // case of its name: "C.DIR" but "a.dir". A parent that would be empty becomes "[000000]".
  struct PathCase {
    int syntax;
    const char* path;
    int result;
    const char* parent;
    const char* last;
  } paths[] = {
      {U, "/a/b/c/", 1, "/a/b/", "c"},     {U, "/a/", 1, "/", "a"},
      {U, "/a/b/c", 0, "-", "-"},          {V, "[A.B.C]", 1, "[A.B]", "C.DIR"},
      {V, "[a]", 1, "[000000]", "a.dir"},  {D, "X\\Y\\", 1, "X\\", "Y"},
      {M, "Disk:a:b:", 1, "Disk:a:", "b"}, {U, "", 0, "-", "-"},
  };
  for (const PathCase& c : paths) {
    FNAME_SetCurSyntax(c.syntax);
    // The dashes show that a split returning 0 leaves both outputs as they were, so a caller must
    // look at the result before using them.
    char parent[FNAME_SIZE] = "-", last[FNAME_SIZE] = "-";
    EXPECT_EQ(FNAME_SplitPath(c.path, parent, last), c.result) << c.path;
    EXPECT_STREQ(parent, c.parent) << c.path;
    EXPECT_STREQ(last, c.last) << c.path;
  }
}

TEST_F(FNameTest, MergesDirectoryAndFile) {
  // A parent step removes the directory before it: "/a/b" and "../c.txt" give "/a/c.txt". At the
  // top there is nothing to remove and the step vanishes, but a relative ".." cannot cancel
  // another "..", so both are kept. In VMS even "[b]x" is added below the directory, giving
  // "[a.b]x", and a directory given as a file, "[a]b.DIR;1", is first turned into "[a.b]".
  struct Case {
    int syntax;
    const char* dir;
    const char* file;
    const char* merged;
  } cases[] = {
      {U, "/a/b", "../c.txt", "/a/c.txt"},
      {U, "/", "..", "/"},
      {U, "a", "./x", "a/x"},
      {U, "..", "../x", "../../x"},
      {U, "/", "../../x", "/x"},
      {U, "", "x", "x"},
      {V, "[a.b]", "[-]c.txt", "[a]c.txt"},
      {V, "[a]", "[b]x", "[a.b]x"},
      {V, "[a]", "[.b]x", "[a.b]x"},
      {V, "[a]b.DIR;1", "x", "[a.b]x"},
      {D, "C:\\A", "..\\B\\X.C", "C:\\B\\X.C"},
      {M, "Disk:A", ":B", "Disk:A:B"},  // ':B' is relative to the directory, not its parent
      {M, "Disk:A", "::B", "Disk:B"},
      {M, "Disk:A:", "B", "Disk:A:B"},
  };
  for (const Case& c : cases) {
    FNAME_SetCurSyntax(c.syntax);
    char out[FNAME_SIZE];
    FNAME_MergeFile(c.dir, c.file, out);
    EXPECT_STREQ(out, c.merged) << c.dir << " + " << c.file;
  }
  FNAME_SetCurSyntax(U);
  char out[FNAME_SIZE];
  // MergePath treats the second name as a directory too, hence the closing slash that MergeFile
  // would not add.
  FNAME_MergePath("/a", "b", out);
  EXPECT_STREQ(out, "/a/b/");
}

TEST_F(FNameTest, DirectoriesAsFilesAndAsPaths) {
  // These rows must survive both directions. A VMS path does not record the type or version of its
  // directory file, so the way back makes them up: ";1" for the version, and "DIR" or "dir" after
  // the case of the directory name. "[C]" gives "[000000]C.DIR;1".
  struct Case {
    int syntax;
    const char* file;
    const char* path;
  } inverse[] = {
      {U, "/a/b", "/a/b/"},
      {V, "[A.B]C.DIR;1", "[A.B.C]"},
      {V, "[a.b]c.dir;1", "[a.b.c]"},
      {V, "[000000]C.DIR;1", "[C]"},
      {V, "dev:[000000]c.dir;1", "dev:[c]"},
      {D, "C:\\A", "C:\\A\\"},
      {M, "Disk:A", "Disk:A:"},
  };
  for (const Case& c : inverse) {
    FNAME_SetCurSyntax(c.syntax);
    char out[FNAME_SIZE];
    FNAME_CvtDirFileToPath(c.file, out);
    EXPECT_STREQ(out, c.path) << c.file;
    FNAME_CvtDirPathToFile(c.path, out);
    EXPECT_STREQ(out, c.file) << c.path;
  }
  // These rows lose something on the way or are paths already. "c.dir" and "[000000]c.dir;1" both
  // lead to "[c]", and a version such as ";2" is dropped. Names that are already paths come back
  // unchanged.
  struct OneWay {
    int syntax;
    const char* in;
    const char* toPath;
  } toPath[] = {
      {V, "c.dir", "[c]"},
      {V, "dev:c.dir", "dev:[c]"},
      {V, "[a]b", "[a.b]"},
      {V, "[a]b;2", "[a.b]"},
      {V, "[000000]", "[000000]"},
      {U, "/", "/"},
      {U, "/a/", "/a/"},
      {U, "", ""},
      {D, "C:\\", "C:\\"},
      // Only a whole top directory is dropped, not zeros that end a longer name.
      {V, "[a.b000000]c.dir", "[a.b000000.c]"},
      {V, "[a000000]c.dir", "[a000000.c]"},
      {V, "[a.000000]c.dir", "[a.000000.c]"},
  };
  for (const OneWay& c : toPath) {
    FNAME_SetCurSyntax(c.syntax);
    char out[FNAME_SIZE];
    FNAME_CvtDirFileToPath(c.in, out);
    EXPECT_STREQ(out, c.toPath) << c.in;
  }
  FNAME_SetCurSyntax(V);
  char out[FNAME_SIZE];
  // The top directory is itself a directory file, held inside itself.
  EXPECT_STREQ((FNAME_CvtDirPathToFile("[000000]", out), out), "[000000]000000.DIR;1");
  // A missing version is filled in for a real directory type; ".dirt" is not one, so that name is
  // copied as it stands.
  EXPECT_STREQ((FNAME_CvtDirPathToFile("[a]b.dir", out), out), "[a]b.dir;1");
  EXPECT_STREQ((FNAME_CvtDirPathToFile("[a]b.dirt", out), out), "[a]b.dirt");
  FNAME_SetCurSyntax(U);
  EXPECT_STREQ((FNAME_CvtDirPathToFile("/", out), out), "/");
}

TEST_F(FNameTest, AVmsFileThatIsNoDirectoryRaises) {
  FNAME_SetCurSyntax(V);
  // The whole type counts: 'DIRTY' is not 'DIR'.
  for (const char* name : {"[a]x.dirty", "[a]x.txt", "x", "[a]x.di"}) {
    // A bare "x" raises, although "[a]b" without a type is accepted in the test above: it takes a
    // directory or a type to make a name count as a directory.
    char out[FNAME_SIZE] = "";
    Failure failure;
    EXPECT_TRUE(Raises([&] { FNAME_CvtDirFileToPath(name, out); }, &failure)) << name;
    EXPECT_EQ(failure.module, "FName");
    EXPECT_EQ(failure.message, 11);
    EXPECT_EQ(failure.text, std::string("not a directory file: ") + name);
    EXPECT_STREQ(out, name);  // the partial copy
  }
  char out[FNAME_SIZE];
  // The type is compared without regard to case, and any version will do: 7 is accepted like 1.
  EXPECT_FALSE(Raises([&] { FNAME_CvtDirFileToPath("[a]x.Dir;7", out); }));
  EXPECT_STREQ(out, "[a.x]");
  // MergeFile turns its first argument into a path by the same rule, so it can raise as well.
  EXPECT_TRUE(Raises([&] { FNAME_MergeFile("[a]x.dirty", "y", out); }));
}

// ---- special directories and absolute names ----

TEST_F(FNameTest, SpecialDirectoryStringsAndTests) {
  // The arrays are indexed by syntax number. Entry 0 stands for no syntax and gives null, which
  // differs from the empty string that DOS and Macintosh give where they have no such directory.
  const char* top[] = {nullptr, "\\", "", "/", "[000000]"};
  const char* home[] = {nullptr, "", "", "~", "SYS$LOGIN:"};
  const char* cur[] = {nullptr, ".", ":", ".", "[]"};
  const char* parent[] = {nullptr, "..", "::", "..", "[-]"};
  for (int s = 0; s <= 4; ++s) {
    FNAME_SetCurSyntax(s);
    // strcmp must not be given a null pointer, so two nulls count as equal and a single null as
    // different before it is called.
    auto same = [](const char* a, const char* b) {
      return a == b || (a && b && !std::strcmp(a, b));
    };
    EXPECT_TRUE(same(FNAME_TopDirStr(), top[s])) << s;
    EXPECT_TRUE(same(FNAME_HomeDirStr(), home[s])) << s;
    EXPECT_TRUE(same(FNAME_CurDirStr(), cur[s])) << s;
    EXPECT_TRUE(same(FNAME_ParentDirStr(), parent[s])) << s;
  }
  // A drive alone does not make a DOS name absolute: "C:x" is relative to the current directory of
  // that drive. A VMS device does, yet "d:" is not a top directory. dirAsFile is 1 when the name
  // ends in a file name, so a closing separator gives 0. With syntax 0 all three answers are 0.
  struct Case {
    int syntax;
    const char* name;
    int top, absolute, dirAsFile;
  } cases[] = {
      {D, "\\", 1, 1, 0},  {D, "C:\\", 1, 1, 0}, {D, "C:\\x", 0, 1, 1},    {D, "C:x", 0, 0, 1},
      {D, "x\\", 0, 0, 0}, {D, "C:", 0, 0, 0},   {M, "Disk:", 1, 1, 0},    {M, "Disk:a", 0, 1, 1},
      {M, ":a:", 0, 0, 0}, {M, "a", 0, 0, 1},    {U, "/", 1, 1, 0},        {U, "/a", 0, 1, 1},
      {U, "a/", 0, 0, 0},  {U, "", 0, 0, 0},     {V, "[000000]", 1, 1, 0}, {V, "d:", 0, 1, 0},
      {V, "[a]", 0, 1, 0}, {V, "x.c", 0, 0, 1},  {0, "/", 0, 0, 0},
  };
  for (const Case& c : cases) {
    FNAME_SetCurSyntax(c.syntax);
    EXPECT_EQ(FNAME_IsTopDir(c.name), c.top) << c.syntax << " " << c.name;
    EXPECT_EQ(FNAME_IsAbsolute(c.name), c.absolute) << c.syntax << " " << c.name;
    EXPECT_EQ(FNAME_IsDirAsFile(c.name), c.dirAsFile) << c.syntax << " " << c.name;
  }
  FNAME_SetCurSyntax(V);
  char out[FNAME_SIZE];
  EXPECT_STREQ(FNAME_QueryTopDir(out), "[000000]");
  EXPECT_STREQ(FNAME_QueryCurVolume(out), "");
}

class FNameDirTest : public FNameTest {
 protected:
  void SetUp() override {
    FNameTest::SetUp();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zrfname.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ + "/sub");
    // Saved before the change below; TearDown needs it to get back out.
    saved_ = fs::current_path();
    fs::current_path(dir_ + "/sub");
  }
  void TearDown() override {
    // The process leaves the directory before it is deleted. The saved path is absolute, so this
    // works even after a test has removed its own current directory.
    fs::current_path(saved_);
    fs::remove_all(dir_);
    FNAME_SetTmpPath(nullptr);
    FNameTest::TearDown();
  }
  std::string dir_;
  fs::path saved_;
};

TEST_F(FNameDirTest, CurrentDirectoryAndAbsoluteNamesInEverySyntax) {
  char out[FNAME_SIZE];
  // Holds as long as /tmp is a real directory: getcwd reports the resolved path, not one through a
  // symbolic link.
  EXPECT_EQ(std::string(FNAME_QueryCurDir(out)), dir_ + "/sub");
  FNAME_CvtToAbsolute("x/../y.c", out);
  EXPECT_EQ(std::string(out), dir_ + "/sub/y.c");
  FNAME_QueryParentDir(out);
  EXPECT_EQ(std::string(out), dir_);
  FNAME_CvtToAbsolute("/abs", out);
  EXPECT_STREQ(out, "/abs");

  // The host's directory is written in the current syntax before merging.
  std::string tmpName = dir_.substr(5);  // "/tmp/zrfname.XXXXXX" without "/tmp/"
  FNAME_SetCurSyntax(V);
  std::string vmsTmp = tmpName;
  // A dot separates directories in VMS, so the one in the temporary name cannot stay:
  // "zrfname.AbC123" is expected as "zrfname_AbC123".
  for (char& c : vmsTmp)
    if (c == '.') c = '_';
  FNAME_CvtToAbsolute("y.c", out);
  EXPECT_EQ(std::string(out), "UNIX:[tmp." + vmsTmp + ".sub]y.c");
  FNAME_QueryParentDir(out);
  EXPECT_EQ(std::string(out), "UNIX:[tmp." + vmsTmp + "]");
  FNAME_SetCurSyntax(D);
  // DOS validation would cut the six characters after the dot to three, and the result would no
  // longer name the directory. Evaluation stays on to turn the root variable into "\UNIX".
  Switches(1, 0);
  FNAME_QueryParentDir(out);
  EXPECT_EQ(std::string(out), "\\UNIX\\tmp\\" + tmpName);
  FNAME_CvtToAbsolute("Y.C", out);
  EXPECT_EQ(std::string(out), "\\UNIX\\tmp\\" + tmpName + "\\sub\\Y.C");
  FNAME_SetCurSyntax(M);
  FNAME_QueryParentDir(out);
  EXPECT_EQ(std::string(out), "UNIX:tmp:" + tmpName + ":");  // '::' makes it a path
  FNAME_CvtToAbsolute(":y", out);
  EXPECT_EQ(std::string(out), "UNIX:tmp:" + tmpName + ":sub:y");

  FNAME_SetCurSyntax(U);
  // In Unix the volume is simply handed back; the directory argument is what moves the process
  // from sub up to dir_.
  EXPECT_STREQ(FNAME_VolumeSetCurDir("v", ".."), "v");
  EXPECT_EQ(std::string(FNAME_QueryCurDir(out)), dir_);
  // An absolute name outside the current directory stays absolute.
  EXPECT_STREQ(FNAME_CvtToRelative("/a/b", out), "/a/b");
  EXPECT_STREQ(out, "/a/b");
}

TEST_F(FNameDirTest, FailedSystemCallsRaise) {
  Failure failure;
  EXPECT_TRUE(Raises([] { FNAME_SetCurDir("no-such-dir"); }, &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.text, "chdir failed: no such file");
  fs::current_path(dir_);
  fs::remove(dir_ + "/sub");
  fs::current_path(dir_ + "/..");
  // A current directory that no longer exists.
  fs::create_directory(dir_ + "/gone");
  fs::current_path(dir_ + "/gone");
  // Unix lets a process delete the directory it stands in. From then on getcwd fails with ENOENT,
  // which is how the failure below is produced.
  fs::remove(dir_ + "/gone");
  char out[FNAME_SIZE];
  EXPECT_TRUE(Raises([&] { FNAME_QueryCurDir(out); }, &failure));
  EXPECT_EQ(failure.text, "getcwd failed: no such file");
  EXPECT_TRUE(Raises([&] { FNAME_CvtToAbsolute("x", out); }));
  EXPECT_TRUE(Raises([&] { FNAME_CvtToRelative("/x", out); }));
  // A name that is already relative does not need the current directory, so nothing fails here,
  // unlike the absolute name above.
  EXPECT_FALSE(Raises([&] { FNAME_CvtToRelative("x", out); }));
}

TEST_F(FNameDirTest, TemporaryNames) {
  EXPECT_STREQ(FNAME_GetTmpPath(), "/tmp");
  EXPECT_STREQ(FNAME_SysTmpPath(), "/tmp");
  FNAME_SetTmpPath(dir_.c_str());
  FNAME_SetTmpPath(dir_.c_str());  // replaces the previous copy
  EXPECT_EQ(std::string(FNAME_GetTmpPath()), dir_);
  char out[FNAME_SIZE];
  EXPECT_STREQ(FNAME_MakeTmpFileName("zq", out), "zq");
  // rfind with position 0 tests for a prefix. The rest of the name is made unique by the library
  // and cannot be predicted.
  EXPECT_EQ(std::string(out).rfind(dir_ + "/zq", 0), 0u) << out;
}

TEST_F(FNameTest, BackupNames) {
  // A full DOS name has no room for an addition, so the last character of the extension becomes
  // '$'. In VMS the suffix goes before the version, because text after ';' would become part of
  // it. Syntax 0 writes nothing, which the preset "untouched" makes visible.
  struct Case {
    int syntax;
    const char* name;
    const char* backup;
  } cases[] = {
      {D, "DATA.TXT", "DATA.TX$"},         {M, "x.c", "CopyOfx.c"}, {U, "x.c", "x.c~"},
      {V, "[a]f.txt;3", "[a]f.txt_BCK;3"}, {V, "d:f", "d:f_BCK"},   {0, "x", "untouched"},
  };
  for (const Case& c : cases) {
    FNAME_SetCurSyntax(c.syntax);
    char out[FNAME_SIZE] = "untouched";
    FNAME_MakeBackupName(c.name, out);
    EXPECT_STREQ(out, c.backup) << c.name;
  }
}

TEST_F(FNameTest, OutputsMayBeTheInputBuffer) {
  char buf[FNAME_SIZE] = "/a/b/../c";
  // The result is written over its own first argument, and each later step works on what the one
  // before left in buf. The inner ".." is also resolved: "/a/b/../c" and "d" give "/a/c/d".
  FNAME_MergeFile(buf, "d", buf);
  EXPECT_STREQ(buf, "/a/c/d");
  FNAME_ConvertFromTo(buf, buf, U, V);
  EXPECT_STREQ(buf, "UNIX:[a.c]d");
  // ConvertFromTo took its syntaxes as arguments and left the current one at Unix. The two
  // functions below read the current syntax, so it has to change first.
  FNAME_SetCurSyntax(V);
  FNAME_CvtDirFileToPath(buf, buf);
  EXPECT_STREQ(buf, "UNIX:[a.c.d]");
  FNAME_CvtDirPathToFile(buf, buf);
  EXPECT_STREQ(buf, "UNIX:[a.c]d.dir;1");
}

}  // namespace
