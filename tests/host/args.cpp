// Program arguments: the list built from the host's vector, response files, the cursor and
// list edits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::Raises;

// Source line numbers are masked before the traceback is compared.
std::string Normalize(const std::string& text) {
  return std::regex_replace(text, std::regex("line [0-9]+"), "line #");
}

// Installs the texts that reports are built from, with the system errors keyed by errno value,
// then declares the resources ready. Without that last call, failures would be printed in the
// short fallback form, without context lines.
void UseArgsTexts() {
  zrtest::UseTexts({
      {"Err", "Context", -1, "Context"},
      {"Err", "Severities", 4, "Error"},
      {"Sys", "Errors", 0, "call %s: %s"},
      {"Sys", "UnixErrors", EISDIR, "Is a directory"},
      {"Sys", "UnixErrors", ENOENT, "No such file or directory"},
      {"NFile", "Errors", 0, "not found %s"},
      {"NFile", "Messages", 4, "opening %s"},
      {"NFile", "Messages", 7, "reading %s"},
      {"NFile", "Messages", 22, "reading %s"},
      {"Args", "Messages", 0, "response file %s"},
  });
  ERR_ResIsReady();
}

// Gives each test its own temporary directory and keeps the storage behind the argument vector
// alive while the list may refer to it.
class ArgsTest : public testing::Test {
 protected:
  void SetUp() override {
    UseArgsTexts();
    // A writable array, since mkdtemp replaces the X's in place; the directory name is read from
    // it afterwards.
    char pattern[] = "/tmp/zrargs.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Empties the list while the strings and vector it was built from still exist.
    ARGS_Init(0, nullptr);
    fs::remove_all(dir_);
  }
  std::string Put(const std::string& name, const std::string& content) {
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    return dir_ + "/" + name;
  }
  // Hands the strings to ARGS_Init as a host would; they must outlive the list.
  void Init(std::vector<std::string> args) {
    // The strings move into the member before their addresses are taken, as pointers into the
    // parameter would not last. The closing null is not included in the count passed on.
    strings_ = std::move(args);
    vector_.clear();
    for (std::string& s : strings_) vector_.push_back(s.data());
    vector_.push_back(nullptr);
    ARGS_Init(int(strings_.size()), vector_.data());
  }
  std::vector<std::string> List() {
    std::vector<std::string> all;
    // Reads by index, not through the cursor.
    for (int i = 0; i < ARGS_GetNum(); ++i) all.push_back(ARGS_GetNth(i));
    return all;
  }

  std::string dir_;
  std::vector<std::string> strings_;
  std::vector<char*> vector_;
};

using Strings = std::vector<std::string>;

TEST_F(ArgsTest, ResponseFileWordsReplaceTheMarkedArgument) {
  // Space, newline and tab all separate words. Five host arguments become six: "@opts" gives way
  // to a, b and c, and the empty file contributes nothing, so 5 - 2 + 3 = 6.
  std::string opts = Put("opts", "a b\n\tc");
  Put("empty", "");
  std::string empty = dir_ + "/empty";
  Init({"prog", "-v", "@" + opts, "@" + empty, "last"});
  EXPECT_EQ(List(), (Strings{"prog", "-v", "a", "b", "c", "last"}));
  // The count and vector remain the host's own, unexpanded: five entries against six in the list.
  EXPECT_EQ(ARGS_GetArgc(), 5);
  EXPECT_EQ(ARGS_GetArgv(), vector_.data());
  EXPECT_STREQ(ARGS_GetExecName(), "prog");
  EXPECT_EQ(ARRAY_GetLen(ARGS_GetAll()), 6);
}

TEST_F(ArgsTest, ResponseFileWordsAreTakenAsTheyAre) {
  // The file exists so that a nested expansion would show, as the words "never" and "read" in the
  // list.
  std::string inner = Put("inner", "never read");
  // Carriage returns separate words too, and runs of blanks yield no empty words. Quotes don't
  // group, so "quoted words" splits in two with its quotes kept, and neither $HOME nor * is
  // expanded.
  std::string opts = Put("opts", "\r\n  @" + inner + " \"quoted words\"\r\n-x=$HOME;*  ");
  Init({"prog", "@" + opts});
  EXPECT_EQ(List(), (Strings{"prog", "@" + inner, "\"quoted", "words\"", "-x=$HOME;*"}));
}

TEST_F(ArgsTest, NoVectorGivesAnEmptyList) {
  for (int count : {0, -1}) {
    char* none[] = {nullptr};
    ARGS_Init(count, none);
    EXPECT_EQ(ARGS_GetNum(), 0);
    EXPECT_EQ(ARGS_GetExecName(), nullptr);
    EXPECT_EQ(ARGS_GetFirst(), nullptr);
  }
  // A positive count with a null vector must not be followed into memory; it gives an empty list
  // as well.
  ARGS_Init(3, nullptr);
  EXPECT_EQ(ARGS_GetNum(), 0);
}

TEST_F(ArgsTest, CursorWalksFromTheFirstArgument) {
  Init({"prog", "one", "two"});
  // The cursor starts at index 1, past the program name. Once at the end it keeps returning null
  // until ARGS_GetFirst rewinds it.
  EXPECT_STREQ(ARGS_GetFirst(), "one");
  EXPECT_STREQ(ARGS_GetNext(), "two");
  EXPECT_EQ(ARGS_GetNext(), nullptr);
  EXPECT_EQ(ARGS_GetNext(), nullptr);
  EXPECT_EQ(ARGS_GetNth(-1), nullptr);
  EXPECT_EQ(ARGS_GetNth(3), nullptr);
  EXPECT_STREQ(ARGS_GetFirst(), "one");
}

TEST_F(ArgsTest, EditsKeepTheOrderAndARebuildDropsThem) {
  Init({"prog", "a", "b", "c"});
  // Index 0 is the program name, so this removes "a".
  ARGS_RemoveNth(1);
  EXPECT_EQ(List(), (Strings{"prog", "b", "c"}));
  std::string text = "new";
  // Three entries are left, so index 3 is one past the end and appends. Index 0 then inserts ahead
  // of even the program name.
  ARGS_InsertNth(3, text.c_str());
  ARGS_InsertNth(0, "first");
  text[0] = 'N';  // the list holds its own copy
  EXPECT_EQ(List(), (Strings{"first", "prog", "b", "c", "new"}));
  // Many insertions at one place make the list grow well past its starting size: 5 + 40 = 45. The
  // host's count stays 4, which is what lets the rebuild below recover the original arguments.
  for (int i = 0; i < 40; ++i) ARGS_InsertNth(2, "grow");
  EXPECT_EQ(ARGS_GetNum(), 45);
  EXPECT_EQ(ARGS_GetArgc(), 4);
  ARGS_Init(ARGS_GetArgc(), ARGS_GetArgv());
  EXPECT_EQ(List(), (Strings{"prog", "a", "b", "c"}));
}

TEST_F(ArgsTest, UnreadableResponseFileIsReportedWithItsName) {
  // A directory can be opened for reading but not read, so the failure comes from the read call
  // with EISDIR.
  fs::create_directories(dir_ + "/dir");
  Failure failure;
  // Fills strings_[0], which the vector below reuses as the program name.
  Init({"prog"});
  std::string dir = "@" + dir_ + "/dir";
  char* vector[] = {strings_[0].data(), dir.data(), nullptr};
  EXPECT_TRUE(Raises([&] { ARGS_Init(2, vector); }, &failure));
  EXPECT_EQ(failure.text, "call read: Is a directory");
}

// No fixture: the child ends without its tear-down, so it must leave nothing behind.
TEST(ArgsDeathTest, MissingResponseFileEndsTheProcessNamingIt) {
  UseArgsTexts();
  auto body = [] {
    // Set inside the body, which runs in the child, so the parent's environment is unchanged.
    setenv("ZR_PATH", "/nonexistent-zr-data", 1);
    char* vector[] = {const_cast<char*>("prog"), const_cast<char*>("@no-such-response-file"),
                      nullptr};
    ARGS_Init(2, vector);
  };
  // Entries run from the innermost frame outwards, and the summary follows the same order: NFile 0
  // is the "not found" error, NFile 4 the "opening" context and Args 0 the "response file"
  // context. The outermost Err entry adds no context line.
  EXPECT_EXIT(
      body(), testing::ExitedWithCode(2),
      testing::ResultOf(Normalize,
                        testing::Eq("\n------------------- TRACEBACK -------------------------\n"
                                    "Module \"NFile\" Message   0: file \"err.cpp   \" line #\n"
                                    "Module \"NFile\" Message   4: file \"nfile.cpp \" line #\n"
                                    "Module \"Args \" Message   0: file \"args.cpp  \" line #\n"
                                    "Module \"Err  \" Message  -1: file \"err.cpp   \" line #\n"
                                    "-------------------------------------------------------\n"
                                    "\nError           not found no-such-response-file\n"
                                    "Context         opening no-such-response-file\n"
                                    "                response file no-such-response-file\n"
                                    "EXITING         cannot recover from error\n")));
}

}  // namespace
