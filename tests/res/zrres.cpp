// The resource library: its file format, its errors, overlays and the shipped texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <zrcore/zrcore.h>
#include <zrres/zrres.h>

#include "raises.h"
#include "run.h"

#ifndef ZR_SANITIZED
// The allocation through operator new that the count reaches fails once, as one of the
// loader's containers would when memory runs out.
static long newUntilFailure = -1;
// With the counter at 2, two allocations pass and the third throws. The counter returns to -1
// before the throw, so unwinding and reporting can allocate again. A zero size asks malloc for 1
// byte, because malloc(0) may return null while operator new may not.
void* operator new(std::size_t n) {
  if (newUntilFailure == 0) {
    newUntilFailure = -1;
    throw std::bad_alloc();
  }
  if (newUntilFailure > 0) --newUntilFailure;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Must pair with the malloc in the replaced operator new. The sized form below needs the same
// treatment, since the language may pick either.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;

// Loads text and returns the failure text it raised, or "" when it loaded.
std::string LoadError(const std::string& text) {
  // The report is caught as printed text: the frame stops the raise, and the captured output is
  // searched for the origin name.
  testing::internal::CaptureStderr();
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  ERR_TRY(fr) {
    ZRRES_LoadText(text.data(), text.size(), "t.dat");
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  std::string out = testing::internal::GetCapturedStderr();
  size_t at = out.find("t.dat:");
  // Returns from "t.dat:" to the end of that line. Output without the origin comes back whole, so
  // an unexpected message is visible in the failed comparison.
  return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

class ZrresTest : public testing::Test {
 protected:
  // Tests load texts into tables shared by the whole program, so each one starts by selecting the
  // defaults again.
  void SetUp() override {
    ZRRES_UseDefaults();
    ERR_ResIsReady();
  }
};

TEST_F(ZrresTest, ParsesEntriesListsContinuationsAndEscapes) {
  const char text[] =
      "# comment\n"
      "[Demo]\n"
      "  Title = \"Hello \\\"you\\\"\"   # trailing comment\n"
      "Items[] = \"zero\"\n"
      "Items[] = \"one\\tA\"\n"
      "Items[7] = \"seven\"\n"
      "Items[] = \"eight, \"\n"
      "   \"continued\\n\"\n"
      "Hex = \"\\x41\\x7e\"\r\n";
  // The size excludes the array's terminating zero, which is not part of the text.
  ZRRES_LoadText(text, sizeof text - 1, "demo");
  EXPECT_STREQ(STR_FindStr("Demo", "Title"), "Hello \"you\"");
  EXPECT_STREQ(STR_FindNthStr("Demo", "Items", 0), "zero");
  EXPECT_STREQ(STR_FindNthStr("Demo", "Items", 1), "one\tA");
  // Items[] takes the index after the last one used: 0 and 1, then 8 after the explicit 7. Indices
  // 2 to 6 are gaps and give null.
  EXPECT_EQ(STR_FindNthStr("Demo", "Items", 2), nullptr);
  EXPECT_STREQ(STR_LoadNthStr("Demo", "Items", 7), "seven");
  // The continuation line is joined straight onto the entry above, so the space comes from inside
  // the first string.
  EXPECT_STREQ(STR_FindNthStr("Demo", "Items", 8), "eight, continued\n");
  EXPECT_STREQ(STR_LoadStr("Demo", "Hex"), "A~");
  EXPECT_EQ(STR_FindStr("Demo", "Missing"), nullptr);
  EXPECT_EQ(STR_FindStr("Nowhere", "Title"), nullptr);
}

TEST_F(ZrresTest, MalformedTextNamesOriginAndLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"A = \"x\"\n", "t.dat:1: entry before any [Module] line"},
      {"[M]\n\nA \"x\"\n", "t.dat:3: expected '=' after the resource name"},
      {"[M]\nA = x\n", "t.dat:2: expected a quoted string after '='"},
      {"[M]\nA = \"open\n", "t.dat:2: unterminated string"},
      {"[M]\nA = \"\\q\"\n", "t.dat:2: unknown escape sequence"},
      {"[M]\nA = \"\\x4\"\n", "t.dat:2: bad \\x escape: two hexadecimal digits expected"},
      {"[M]\nA = \"x\" y\n", "t.dat:2: unexpected text after the entry"},
      {"[M\n", "t.dat:1: missing ']' after module name"},
      {"[M]\nL[x] = \"a\"\n", "t.dat:2: bad list index"},
      {"[M]\n\"more\"\n", "t.dat:2: continuation line without an entry"},
      {"[M]\n= \"a\"\n", "t.dat:2: expected a resource name"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(c.text), c.error) << c.text;
  // Nothing of a malformed text is kept.
  EXPECT_EQ(LoadError("[Half]\nA = \"a\"\nB = oops\n"),
            "t.dat:3: expected a quoted string after '='");
  // Entry A was well formed and came before the bad line, yet it must not be found.
  EXPECT_EQ(STR_FindStr("Half", "A"), nullptr);
}

TEST_F(ZrresTest, FilesAlongTheSearchPathOverrideTheDefaults) {
  // The process id keeps test runs going on at the same time out of each other's directories.
  fs::path dir = fs::temp_directory_path() / ("zrres-test-" + std::to_string(getpid()));
  fs::create_directories(dir / "b");
  std::ofstream(dir / "b" / "zrcore.dat") << "[Core]\nVersion = \"overridden\"\n";
  std::ofstream(dir / "b" / "zr.dat") << "[Zr]\nExtra = \"from zr.dat\"\n";
  // Directory "a" is never created, so this also checks that a missing directory on the path is
  // passed over.
  std::string path = (dir / "a").string() + ":" + (dir / "b").string();
  setenv("ZR_PATH", path.c_str(), 1);
  ZRRES_Install();
  EXPECT_STREQ(CORE_VersionStr(), "overridden");
  EXPECT_STREQ(STR_FindStr("Zr", "Extra"), "from zr.dat");
  EXPECT_NE(CORE_VersionShortStr(), nullptr);  // the rest stays as shipped
  EXPECT_EQ(ERR_IsResReady(), 1);

  // Opening the stream truncates the file, so the new text replaces the good one. Its third line
  // has no '='.
  std::ofstream(dir / "b" / "zrcore.dat") << "[Core]\nVersion = \"ok\"\nbroken\n";
  // The child of the death test makes its own directory; the name's tail is the same.
  EXPECT_EXIT(ZRRES_Install(), testing::ExitedWithCode(2),
              testing::HasSubstr("/b/zrcore.dat:3: expected '=' after the resource name\n"));
  // A program installing from scratch: the file was found, so its report is the full one,
  // without the search-path hint.
  zrtest::RunResult run = zrtest::RunZr({"--help"}, "", {"ZR_PATH=" + path});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err,
              testing::HasSubstr("/b/zrcore.dat:3: expected '=' after the resource name\n"));
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("ZR_PATH")));
  unsetenv("ZR_PATH");
  fs::remove_all(dir);
}

// The lines of the warnings a load printed.
std::vector<std::string> Refusals(const std::string& text) {
  // Refusals are warnings and do not stop the load, so no catching frame is needed here, unlike in
  // LoadError.
  testing::internal::CaptureStderr();
  ZRRES_LoadText(text.data(), text.size(), "t.dat");
  std::string out = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t at = out.find("t.dat:"); at != std::string::npos; at = out.find("t.dat:", at + 1))
    lines.push_back(out.substr(at, out.find('\n', at) - at));
  return lines;
}

TEST_F(ZrresTest, TextsWhoseConversionsDifferFromTheBuiltInAreRefused) {
  // Kept to show later that a refused text leaves the built-in one in place.
  const char* builtin = STR_FindNthStr("Err", "Errors", 2);
  ASSERT_NE(builtin, nullptr);
  EXPECT_THAT(Refusals("[Err]\n"
                       "Errors[2] = \"%s%s%s%s\"\n"
                       "Errors[22] = \"%s%s%s%s%s%s%s%s\"\n"
                       "Context = \"In %n\"\n"
                       "[Demo]\n"
                       "Plain = \"%-4d\"\n"
                       "Kept = \"100%% sure\"\n"),
              testing::ElementsAre(
                  "t.dat:2: text of Err.Errors[2] refused: its conversions \"%s%s%s%s\" differ "
                  "from the built-in \"%s%ld%ld\"",
                  "t.dat:3: text of Err.Errors[22] refused: a text without a built-in "
                  "counterpart may use no conversions (\"%s%s%s%s%s%s%s%s\")",
                  "t.dat:4: text of Err.Context refused: its conversions \"%n\" differ from the "
                  "built-in \"\"",
                  "t.dat:6: text of Demo.Plain refused: a text without a built-in counterpart "
                  "may use no conversions (\"%-4d\")"));
  // Refusal works entry by entry: the four bad texts are dropped, while Kept from the same load is
  // stored. Its "%%" counts as no conversion and is kept as written.
  EXPECT_STREQ(STR_FindNthStr("Err", "Errors", 2), builtin);
  EXPECT_EQ(STR_FindNthStr("Err", "Errors", 22), nullptr);
  EXPECT_EQ(STR_FindStr("Demo", "Plain"), nullptr);
  EXPECT_STREQ(STR_FindStr("Demo", "Kept"), "100%% sure");
  // Flags, widths and the integer conversion may differ; texts a host compiles in are
  // counterparts too.
  EXPECT_THAT(Refusals("[Err]\nErrors[2] = \"Assert %-8s %lx/%lu\"\n"), testing::IsEmpty());
  // "%-8s %lx/%lu" matches the built-in "%s%ld%ld": one string, then two long integers in the same
  // order.
  EXPECT_STREQ(STR_FindNthStr("Err", "Errors", 2), "Assert %-8s %lx/%lu");
  const char host[] = "[Host]\nErrors[0] = \"cannot open %s\"\n";
  // Makes "%s" the built-in counterpart for Host.Errors[0]. A reworded text with one %s is then
  // accepted, one with %d is refused, and the accepted text stays.
  ZRRES_LoadDefaultText(host, sizeof host - 1, "host");
  EXPECT_THAT(Refusals("[Host]\nErrors[0] = \"%s: cannot open\"\n"), testing::IsEmpty());
  EXPECT_THAT(Refusals("[Host]\nErrors[0] = \"%d\"\n"), testing::SizeIs(1));
  EXPECT_STREQ(STR_FindNthStr("Host", "Errors", 0), "%s: cannot open");
}

// No exception of the loader's containers reaches its C callers: running out of memory part
// way is a failure report, and the handlers stay usable.
TEST_F(ZrresTest, OutOfMemoryWhileLoadingIsAFailure) {
#ifdef ZR_SANITIZED
  GTEST_SKIP() << "the sanitizers own the allocator";
#else
  const char text[] = "[Oom]\nA = \"first\"\nB[] = \"second\"\nB[] = \"third\"\n";
  int failures = 0;
  // Round n lets n allocations pass and fails the next, so each allocation of the load fails once.
  // The loop ends when a load finishes without reaching the failing one.
  for (long n = 0;; ++n) {
    zrtest::Failure failure;
    newUntilFailure = n;
    bool raised =
        zrtest::Raises([&] { ZRRES_LoadText(text, sizeof text - 1, "oom.dat"); }, &failure);
    // operator new sets the counter to -1 when it throws; a load that never got that far leaves it
    // at zero or more.
    bool fired = newUntilFailure == -1;
    // Disarmed before the checks, which may allocate themselves.
    newUntilFailure = -1;
    if (!fired) break;
    EXPECT_TRUE(raised) << n;
    ++failures;
    EXPECT_EQ(failure.text, "oom.dat: out of memory while loading resource texts") << n;
  }
  EXPECT_GT(failures, 0);
  // The last round loaded without a failure, so the whole list must be there despite the failed
  // attempts before it.
  EXPECT_STREQ(STR_FindNthStr("Oom", "B", 1), "third");
#endif
}

// Every message the library raises by number has its text in the shipped resources.
TEST_F(ZrresTest, ShippedTextsCoverEveryRaisedMessage) {
  // Captures Fail or Warn, the module and the number; a call starting ERR_Fail("Ptr", 2 looks up
  // Errors[2] of Ptr. Calls whose module or number is not a literal do not match.
  std::regex raise(R"re(ERR_(Fail|Warn)\(\s*"(\w+)"\s*,\s*(\d+))re");
  std::set<std::string> missing;
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZR_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream body;
    // Reads the file whole, because a call may be split over lines and the pattern's \s* also
    // matches line breaks.
    body << in.rdbuf();
    std::string text = body.str();
    for (std::sregex_iterator it(text.begin(), text.end(), raise), end; it != end; ++it) {
      ++found;
      const char* list = (*it)[1] == "Fail" ? "Errors" : "Warnings";
      std::string module = (*it)[2];
      int n = std::stoi((*it)[3]);
      // Gaps are gathered in a set, so one run lists them all, and repeated raises in a file
      // appear once.
      if (!STR_FindNthStr(module.c_str(), list, n))
        missing.insert(module + "." + list + "[" + std::to_string(n) + "] in " +
                       entry.path().filename().string());
    }
  }
  // Guards against a wrong directory or pattern, with which the check below would pass on nothing.
  EXPECT_GT(found, 0);
  EXPECT_THAT(missing, testing::IsEmpty());
}

}  // namespace
