// The resource library: its file format, its errors, overlays and the shipped texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <zrcore/zrcore.h>
#include <zrres/zrres.h>

namespace {

namespace fs = std::filesystem;

// Loads text and returns the failure text it raised, or "" when it loaded.
std::string LoadError(const std::string& text) {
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
  return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

class ZrresTest : public testing::Test {
 protected:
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
  ZRRES_LoadText(text, sizeof text - 1, "demo");
  EXPECT_STREQ(STR_FindStr("Demo", "Title"), "Hello \"you\"");
  EXPECT_STREQ(STR_FindNthStr("Demo", "Items", 0), "zero");
  EXPECT_STREQ(STR_FindNthStr("Demo", "Items", 1), "one\tA");
  EXPECT_EQ(STR_FindNthStr("Demo", "Items", 2), nullptr);
  EXPECT_STREQ(STR_LoadNthStr("Demo", "Items", 7), "seven");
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
  EXPECT_EQ(STR_FindStr("Half", "A"), nullptr);
}

TEST_F(ZrresTest, FilesAlongTheSearchPathOverrideTheDefaults) {
  fs::path dir = fs::temp_directory_path() / ("zrres-test-" + std::to_string(getpid()));
  fs::create_directories(dir / "b");
  std::ofstream(dir / "b" / "zrcore.dat") << "[Core]\nVersion = \"overridden\"\n";
  std::ofstream(dir / "b" / "zr.dat") << "[Zr]\nExtra = \"from zr.dat\"\n";
  std::string path = (dir / "a").string() + ":" + (dir / "b").string();
  setenv("ZR_PATH", path.c_str(), 1);
  ZRRES_Install();
  EXPECT_STREQ(CORE_VersionStr(), "overridden");
  EXPECT_STREQ(STR_FindStr("Zr", "Extra"), "from zr.dat");
  EXPECT_NE(CORE_VersionShortStr(), nullptr);  // the rest stays as shipped
  EXPECT_EQ(ERR_IsResReady(), 1);

  std::ofstream(dir / "b" / "zrcore.dat") << "[Core]\nVersion = \"ok\"\nbroken\n";
  // The child of the death test makes its own directory; the name's tail is the same.
  EXPECT_EXIT(ZRRES_Install(), testing::ExitedWithCode(2),
              testing::HasSubstr("/b/zrcore.dat:3: expected '=' after the resource name\n"));
  unsetenv("ZR_PATH");
  fs::remove_all(dir);
}

// Every message the library raises by number has its text in the shipped resources.
TEST_F(ZrresTest, ShippedTextsCoverEveryRaisedMessage) {
  std::regex raise(R"re(ERR_(Fail|Warn)\(\s*"(\w+)"\s*,\s*(\d+))re");
  std::set<std::string> missing;
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZR_SOURCE_DIR) / "src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream body;
    body << in.rdbuf();
    std::string text = body.str();
    for (std::sregex_iterator it(text.begin(), text.end(), raise), end; it != end; ++it) {
      ++found;
      const char* list = (*it)[1] == "Fail" ? "Errors" : "Warnings";
      std::string module = (*it)[2];
      int n = std::stoi((*it)[3]);
      if (!STR_FindNthStr(module.c_str(), list, n))
        missing.insert(module + "." + list + "[" + std::to_string(n) + "] in " +
                       entry.path().filename().string());
    }
  }
  EXPECT_GT(found, 0);
  EXPECT_THAT(missing, testing::IsEmpty());
}

}  // namespace
