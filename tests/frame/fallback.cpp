// Reports before the host has declared its resources ready: the short fallback form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <zrcore/zrcore.h>

#include "texts.h"

namespace {

std::string Normalize(const std::string& s) {
  return std::regex_replace(s, std::regex("line [0-9]+"), "line #");
}

// The middle entry is the frame opened by the test below: module "Test", message 0. Module names
// are padded to five characters and file names to ten, while a longer name such as fallback.cpp is
// printed whole.
const std::string kTrace =
    "\n------------------- TRACEBACK -------------------------\n"
    "Module \"Err  \" Message   0: file \"err.cpp   \" line #\n"
    "Module \"Test \" Message   0: file \"fallback.cpp\" line #\n"
    "Module \"Err  \" Message  -1: file \"err.cpp   \" line #\n"
    "-------------------------------------------------------\n";

TEST(FallbackTest, FailureBeforeResourcesAreReady) {
  // Readiness is state of the whole process, so the test stops here if something has already
  // declared it.
  ASSERT_EQ(ERR_IsResReady(), 0);
  // This text is installed, yet "while saving" is absent from the expected report: the short form
  // doesn't use context texts.
  zrtest::UseTexts({{"Test", "Messages", 0, "while saving"}});
  auto body = [] {
    ErrFrame context;
    ERR_TRACEIN(context, "Test");
    context.messageId = 0;
    ERR_FailStr("disk %d full", 3);
  };
  // The failure ends the process, so the body runs in a child. Eq compares its entire stderr, with
  // the format already filled in: "disk %d full" and 3 give "disk 3 full".
  EXPECT_EXIT(body(), testing::ExitedWithCode(2),
              testing::ResultOf(
                  Normalize, testing::Eq(kTrace + "Error (zr.dat, zrcore.dat or zrres.dat not "
                                                  "loaded yet).\nSeverity = 4\tdisk 3 full\n"
                                                  "\nCheck the ZR_PATH environment variable.\n"
                                                  "EXITING         cannot recover from error\n")));
}

TEST(FallbackTest, WarningBeforeResourcesPrintsTraceback) {
  // A warning returns to its caller, so its output can be captured in this process.
  testing::internal::CaptureStderr();
  ERR_WarnStr("mind the gap");
  std::string out = Normalize(testing::internal::GetCapturedStderr());
  EXPECT_THAT(out, testing::StartsWith("\n------------------- TRACEBACK"));
  // Severity is 2 here against 4 for a failure, and the report stops without an EXITING line.
  EXPECT_THAT(out, testing::EndsWith("not loaded yet).\nSeverity = 2\tmind the gap\n"
                                     "\nCheck the ZR_PATH environment variable.\n"));
  // Nothing stays pending once the warning has been reported.
  EXPECT_EQ(ERR_GetSeverity(), 0);
}

TEST(FallbackTest, ResourceRequestsWithoutHandlers) {
  // Handlers are shared by the process, so those installed by earlier tests must go first.
  zrtest::ClearHandlers();
  testing::internal::CaptureStdout();
  EXPECT_EQ(STR_LoadNthStr("Sys", "UnixErrors", 2), nullptr);
  EXPECT_EQ(STR_LoadStr("Core", "Version"), nullptr);
  EXPECT_EQ(STR_FindStr("Err", "Context"), nullptr);
  EXPECT_EQ(STR_FindNthStr("Err", "Errors", 4), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cannot load string #2 of Sys.UnixErrors: no handler\n"
            "Cannot load string Core.Version: no handler\n"
            "Cannot find string Err.Context: no handler\n"
            "Cannot find string #4 of Err.Errors: no handler\n");
}

TEST(FallbackTest, HandlersGetTheirArgumentsAndAreReplaced) {
  // Static because a lambda passed as a plain function pointer can't capture a local.
  static std::string seen;
  STR_SetStrLFindProcDS(
      [](const char* m, const char* l, int i) -> const char* {
        seen = std::string(m) + "/" + l + "/" + std::to_string(i);
        return nullptr;
      },
      nullptr);
  // The capture spans all three lookups, so the single notice expected at the end also proves that
  // the first two printed none.
  testing::internal::CaptureStdout();
  EXPECT_EQ(STR_FindNthStr("A", "B", 3), nullptr);  // null passes through, no notice
  EXPECT_EQ(seen, "A/B/3");
  STR_SetStrLFindProcDS([](const char*, const char*, int) -> const char* { return "second"; },
                        nullptr);
  EXPECT_STREQ(STR_FindNthStr("A", "B", 3), "second");
  STR_SetStrLFindProcDS(nullptr, nullptr);
  EXPECT_EQ(STR_FindNthStr("A", "B", 3), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot find string #3 of A.B: no handler\n");
}

}  // namespace
