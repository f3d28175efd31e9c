// File objects: settings, the search, open modes, reads and writes of every kind, positions,
// backups and truncation.
#include "env.h"
#include "file_fixture.h"

#include <cstring>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zrtest::EnvVar;
using zrtest::Failure;
using zrtest::FileTest;
using zrtest::Raises;

TEST_F(FileTest, NewObjectIsClosedAndOwnsCopiesOfItsStrings) {
  char name[] = "given.txt";
  FileObj* file = Make(name);
  // Changing the caller's buffer after the object is made shows that the object does not point
  // into it.
  name[0] = 'X';
  EXPECT_STREQ(FILE_GetSpecName(file), "given.txt");
  EXPECT_EQ(FILE_GetRealName(file), nullptr);
  EXPECT_EQ(FILE_GetSearchPath(file), nullptr);
  EXPECT_EQ(FILE_IsOpen(file), 0);
  EXPECT_EQ(FILE_IsOpenRead(file) | FILE_IsOpenWrite(file), 0);
  EXPECT_EQ(file->descriptor, -1);
  // The setters return the object, so calls can be nested; the inner one runs first.
  FILE_SetSearchPath(FILE_SetRealName(file, "/x/real"), "/a:/b");
  FILE_SetClientData(FILE_SetError(file, 7), 99);
  EXPECT_STREQ(FILE_GetRealName(file), "/x/real");
  EXPECT_STREQ(FILE_GetSearchPath(file), "/a:/b");
  EXPECT_EQ(FILE_GetError(file), 7);
  EXPECT_EQ(FILE_GetClientData(file), 99);
  intptr_t ref[2] = {5, 1234};
  FILE_SetNatRef(file, ref);
  intptr_t back[2] = {};
  FILE_QueryNatRef(file, back);
  EXPECT_EQ(back[0], 5);
  EXPECT_EQ(back[1], 1234);
  file->descriptor = -1;
  file->stream = nullptr;
  // Sizes and offsets are 64 bits wide.
  EXPECT_EQ(sizeof file->size, 8u);
  EXPECT_EQ(sizeof file->textOffset, 8u);
}

// Both directories hold a file named "both", but only b holds "only-b". The real name after a
// search therefore tells which entry of the path was used.
class FileSearchTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    fs::create_directories(Path("a"));
    fs::create_directories(Path("b"));
    Put("b/only-b", "b");
    Put("a/both", "a");
    Put("b/both", "b");
  }
  std::string SearchPath() const { return Path("a") + ":" + Path("b"); }
};

TEST_F(FileSearchTest, RelativeNamesAreLookedForAlongThePathInOrder) {
  FileObj* file = Make("only-b");
  FILE_SetSearchPath(file, SearchPath().c_str());
  EXPECT_EQ(FILE_Find(file), 1);
  // The real name is the path entry, a slash and the name. The entry a comes first in the path but
  // lacks the file, so the search goes on to b.
  EXPECT_EQ(FILE_GetRealName(file), Path("b") + "/only-b");
  FileObj* both = Make("both");
  FILE_SetSearchPath(both, SearchPath().c_str());
  EXPECT_EQ(FILE_Find(both), 1);
  EXPECT_EQ(FILE_GetRealName(both), Path("a") + "/both");
}

TEST_F(FileSearchTest, NameAsGivenComesFirstAndAbsoluteNamesAreNotSearched) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // From inside b the bare name already matches, so the real name stays "both" with no directory,
  // even though the path would lead to the copy in a.
  ASSERT_EQ(chdir(Path("b").c_str()), 0);
  FileObj* here = Make("both");
  FILE_SetSearchPath(here, SearchPath().c_str());
  EXPECT_EQ(FILE_Find(here), 1);
  EXPECT_STREQ(FILE_GetRealName(here), "both");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);

  FileObj* absolute = Make("/nowhere/only-b");
  FILE_SetSearchPath(absolute, SearchPath().c_str());
  // "only-b" exists in b, but a name starting with a slash is tried only as it stands.
  EXPECT_EQ(FILE_Find(absolute), 0);
  EXPECT_EQ(FILE_GetError(absolute), FILE_ERR_NOT_FOUND);
  EXPECT_EQ(FILE_GetRealName(absolute), nullptr);
  // A failed search returns 0 without raising; the category and the name looked for are left in
  // the last-error record.
  const ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  EXPECT_EQ(rec->category, FILE_ERR_NOT_FOUND);
  EXPECT_STREQ(rec->text, "/nowhere/only-b");
}

TEST_F(FileSearchTest, DefaultPathIsTheFirstVariableThatIsSet) {
  EnvVar zr("ZR_PATH", nullptr);
  EnvVar kvt("KVT_PATH", Path("b").c_str());
  // Setting null drops an earlier choice, so that the variables are looked at afresh. ZR_PATH has
  // no value here, which leaves KVT_PATH.
  FILE_SetDefSearchPathName(nullptr);
  FILE_SetDefSearchPath(nullptr);
  EXPECT_STREQ(FILE_GetDefSearchPathName(), "KVT_PATH");
  EXPECT_EQ(FILE_GetDefSearchPath(), Path("b"));
  FileObj* file = Make("only-b");
  EXPECT_EQ(FILE_Find(file), 1);
  EXPECT_EQ(FILE_GetRealName(file), Path("b") + "/only-b");
  // Kept once chosen, until set again.
  setenv("KVT_PATH", "/elsewhere", 1);
  EXPECT_EQ(FILE_GetDefSearchPath(), Path("b"));
  FILE_SetDefSearchPath("/set");
  EXPECT_STREQ(FILE_GetDefSearchPath(), "/set");
  // The default is shared by all file objects, so "/set" is cleared before other tests run.
  FILE_SetDefSearchPathName(nullptr);
  FILE_SetDefSearchPath(nullptr);
}

TEST_F(FileSearchTest, MergedNameTooLongIsNotCutToAnother) {
  // The entry plus the name pass 255 characters; cut, they would name "only-b" elsewhere.
  std::string deep = Path("b") + "/" + std::string(250 - Path("b").size(), 'd');
  // The directory name comes to 251 characters whatever the length of the test directory, as long
  // as Path("b") has at most 250. Adding "/only-b" makes 258, and cutting that to 255 leaves a
  // name ending in "/onl".
  fs::create_directories(deep);
  std::string cut = (deep + "/only-b").substr(0, 255);
  ASSERT_LT(cut.size(), (deep + "/only-b").size());
  std::ofstream(cut) << "wrong file";
  FileObj* file = Make("only-b");
  FILE_SetSearchPath(file, (deep + ":" + Path("b")).c_str());
  // The entry that is too long must be passed over, not end the search: the file is found through
  // the next entry, b.
  EXPECT_EQ(FILE_Find(file), 1);
  EXPECT_EQ(FILE_GetRealName(file), Path("b") + "/only-b");
}

// Each mode is tried in both formats on a file holding "hello". The offset after opening decides
// the result: READ_WRITE starts at 0, so "XY" replaces "he" and gives "XYllo"; the append modes
// write after the fifth byte; the truncating ones start from an empty file.
TEST_F(FileTest, ModesReadWriteAndSizeAsTheTableSays) {
  struct Case {
    int mode;
    bool reads, writes;
    int64_t sizeAfterOpen;
    const char* after;  // the file after writing "XY" at the offset where open left it
  } cases[] = {
      {FILE_MODE_READ, true, false, 5, "hello"},
      {FILE_MODE_WRITE, false, true, 0, "XY"},
      {FILE_MODE_APPEND, false, true, 5, "helloXY"},
      {FILE_MODE_READ_WRITE, true, true, 5, "XYllo"},
      {FILE_MODE_READ_TRUNCATE, true, true, 0, "XY"},
      {FILE_MODE_READ_APPEND, true, true, 5, "helloXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Put("f", "hello");
    for (int format : {FILE_FORMAT_BINARY, FILE_FORMAT_TEXT}) {
      // The binary pass may have changed the file, so the text pass needs "hello" written again.
      if (format == FILE_FORMAT_TEXT) Put("f", "hello");
      FileObj* file = OpenNew("f", c.mode, format);
      EXPECT_EQ(FILE_IsOpen(file), 1);
      EXPECT_EQ(FILE_GetOpenMode(file), c.mode);
      EXPECT_EQ(FILE_GetOpenFormat(file), format);
      EXPECT_EQ(FILE_IsOpenRead(file), c.reads ? 1 : 0);
      EXPECT_EQ(FILE_IsOpenWrite(file), c.writes ? 1 : 0);
      EXPECT_EQ(FILE_CurSize(file), c.sizeAfterOpen);
      if (c.writes) FILE_WriteNBytes(file, "XY", 2);
      FILE_Close(file);
      EXPECT_EQ(FILE_IsOpen(file), 0);
      EXPECT_EQ(Get("f"), c.after);
    }
  }
}

// The size is the furthest end of any write, not a sum of the counts. Ten bytes and then two at
// offset 4 leave the offset at 6 and the size at 10.
TEST_F(FileTest, SizeFollowsTheFurthestWrite) {
  FileObj* file = OpenNew("f", FILE_MODE_READ_TRUNCATE);
  FILE_WriteNBytes(file, "0123456789", 10);
  EXPECT_EQ(FILE_CurSize(file), 10);
  FILE_SeekBinaryTo(file, 4);
  FILE_WriteNBytes(file, "ab", 2);
  EXPECT_EQ(FILE_CurSize(file), 10);
  EXPECT_EQ(FILE_CurBinaryOffset(file), 6);
  EXPECT_EQ(FILE_IsAtEnd(file), 0);
  FILE_WriteNBytes(file, "nothing", 0);
  // An offset of -1 stands for the end of the file.
  FILE_SeekBinaryTo(file, -1);
  EXPECT_EQ(FILE_IsAtEnd(file), 1);
  FILE_Close(file);
  EXPECT_EQ(Get("f"), "0123ab6789");
}

TEST_F(FileTest, OffsetsBeyondFourGigabytes) {
  FileObj* file = OpenNew("sparse", FILE_MODE_READ_TRUNCATE);
  // This is 5,368,709,127. Kept in 32 bits it would wrap to 1 GiB plus 7, and the checks below
  // would fail.
  const int64_t far = (int64_t(5) << 30) + 7;
  FILE_SeekBinaryTo(file, far);
  FILE_WriteNBytes(file, "end", 3);
  EXPECT_EQ(FILE_CurBinaryOffset(file), far + 3);
  EXPECT_EQ(FILE_CurSize(file), far + 3);
  // The same place is reached again by a relative seek from 0, so both kinds of seek are tried
  // with a large offset.
  FILE_GotoBeg(file);
  FILE_SeekBinaryBy(file, far);
  char back[4] = {};
  EXPECT_EQ(FILE_ReadNBytes(file, back, 3), 3);
  EXPECT_STREQ(back, "end");
  FILE_Close(file);
  // After reopening, the size has to be taken from the file, not from what was counted while
  // writing.
  FILE_Open(file, FILE_MODE_READ, FILE_FORMAT_BINARY);
  EXPECT_EQ(FILE_CurSize(file), far + 3);
}

TEST_F(FileTest, CharactersAndStringsCountTheTextOffset) {
  FileObj* file = OpenNew("t", FILE_MODE_READ_TRUNCATE, FILE_FORMAT_TEXT);
  FILE_WriteChar(file, 'a');
  FILE_WriteStr(file, "bc");
  FILE_WriteTextLine(file, "de");
  FILE_WriteByte(file, 'f');  // bytes leave the text offset alone
  // One character, two characters, then two and a newline make 6. The byte 'f' adds to the size
  // only, which is 7.
  EXPECT_EQ(FILE_CurTextOffset(file), 6);
  EXPECT_EQ(FILE_CurSize(file), 7);
  FILE_GotoBeg(file);
  EXPECT_EQ(FILE_ReadChar(file), 'a');
  EXPECT_STREQ(FILE_ReadStr(file, 2), "bc");
  EXPECT_STREQ(FILE_ReadTextLine(file), "de");
  // Going to the beginning does not reset the text offset: it was still 6, and reading the same
  // six characters again adds 6.
  EXPECT_EQ(FILE_CurTextOffset(file), 12);
  EXPECT_EQ(FILE_ReadByte(file), 'f');
  EXPECT_EQ(FILE_ReadByte(file), -1);
  EXPECT_EQ(FILE_ReadChar(file), -1);
  EXPECT_EQ(FILE_CurTextOffset(file), 12);
  char buffer[4];
  EXPECT_EQ(FILE_ReadNChars(file, buffer, 4), 0);
  EXPECT_EQ(FILE_ReadNBytes(file, buffer, 0), 0);
  // Null marks the end of the file; an empty line would give an empty string instead.
  EXPECT_EQ(FILE_ReadTextLine(file), nullptr);
}

TEST_F(FileTest, ReadStrNeedsAllItsCharacters) {
  Put("three", "abc");
  FileObj* file = OpenNew("three", FILE_MODE_READ);
  EXPECT_EQ(FILE_ReadStr(file, 5), nullptr);
  // Rewinding makes the next read start at the first character, whatever the failed one consumed.
  FILE_GotoBeg(file);
  EXPECT_STREQ(FILE_ReadStr(file, 3), "abc");
  // Asking for no characters succeeds even at the end of the data, with an empty string and not
  // null.
  EXPECT_STREQ(FILE_ReadStr(file, 0), "");
}

TEST_F(FileTest, ReadLineCountsEveryCallAndKeepsALastLineWithoutNewline) {
  Put("lines", "one\n\nthree");
  FileObj* file = OpenNew("lines", FILE_MODE_READ, FILE_FORMAT_TEXT);
  EXPECT_STREQ(FILE_ReadLine(file), "one");
  EXPECT_STREQ(FILE_ReadLine(file), "");
  EXPECT_STREQ(FILE_ReadLine(file), "three");
  EXPECT_EQ(FILE_ReadLine(file), nullptr);
  // Three lines and the call that found the end make 4. The text offset stays 0, since
  // FILE_ReadLine counts lines and not characters.
  EXPECT_EQ(FILE_CurLineNumber(file), 4);
  EXPECT_EQ(FILE_CurTextOffset(file), 0);
  FILE_GotoBeg(file);
  // Unlike the text offset, the line number goes back to 0 here.
  EXPECT_EQ(FILE_CurLineNumber(file), 0);
  EXPECT_STREQ(FILE_ReadLine(file), "one");
}

TEST_F(FileTest, LinesOfAnyLengthAreReadWhole) {
  // The lengths lie just below and at 255, well above it, and at 3 MiB, so a line has to be put
  // together from a buffer that grows.
  for (size_t length : {size_t(254), size_t(255), size_t(600), size_t(3) << 20}) {
    SCOPED_TRACE(length);
    std::string line(length, 'x');
    line[length / 2] = 'm';
    Put("long", line + "\nnext\n");
    FileObj* file = OpenNew("long", FILE_MODE_READ, FILE_FORMAT_TEXT);
    const char* got = FILE_ReadTextLine(file);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), line);
    // The newline is counted in the offset although the returned string leaves it out.
    EXPECT_EQ(FILE_CurTextOffset(file), int64_t(length) + 1);
    EXPECT_STREQ(FILE_ReadTextLine(file), "next");
    Forget(file);
  }
}

TEST_F(FileTest, WriteLineCountsLines) {
  FileObj* file = OpenNew("w", FILE_MODE_WRITE, FILE_FORMAT_TEXT);
  FILE_WriteLine(file, "a");
  FILE_WriteLine(file, "bc");
  EXPECT_EQ(FILE_CurLineNumber(file), 2);
  // Each line is written with its newline: 2 bytes for "a" and 3 for "bc".
  EXPECT_EQ(FILE_CurSize(file), 5);
  FILE_Close(file);
  EXPECT_EQ(Get("w"), "a\nbc\n");
}

TEST_F(FileTest, PrintfWritesOutputOfAnyLength) {
  FileObj* file = OpenNew("p", FILE_MODE_WRITE, FILE_FORMAT_TEXT);
  std::string big(5000, 'z');
  FILE_Printf(file, "%d:%s|", 42, big.c_str());
  // The extra 4 are "42:" and "|".
  EXPECT_EQ(FILE_CurTextOffset(file), int64_t(big.size()) + 4);
  EXPECT_EQ(FILE_CurSize(file), int64_t(big.size()) + 4);
  FILE_Close(file);
  EXPECT_EQ(Get("p"), "42:" + big + "|");
}

// With this setting, the reads that would otherwise return -1, 0 or null at the end raise message
// 6 of the "File" module. The failure object is filled anew by each raise, so it is checked before
// the next one.
TEST_F(FileTest, EndOfFileRaisesWhenAsked) {
  Put("e", "");
  FileObj* file = OpenNew("e", FILE_MODE_READ, FILE_FORMAT_TEXT);
  FILE_SetFailOnEof(file, 1);
  const std::string expected = "end of " + Path("e");
  char buffer[2];
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_ReadByte(file); }, &failure));
  EXPECT_EQ(failure.module, "File");
  EXPECT_EQ(failure.text, expected);
  EXPECT_TRUE(Raises([&] { FILE_ReadNBytes(file, buffer, 2); }, &failure));
  EXPECT_EQ(failure.text, expected);
  EXPECT_TRUE(Raises([&] { FILE_ReadLine(file); }, &failure));
  EXPECT_EQ(failure.text, expected);
  EXPECT_TRUE(Raises([&] { FILE_ReadStr(file, 1); }, &failure));
  EXPECT_EQ(failure.message, 6);
}

// In the lines format, a seek to the end reads line by line, so that the line number stays right.
TEST_F(FileTest, GotoEndInLinesFormatCountsTheRemainingLines) {
  Put("lines", "1\n2\n3\n4\n");
  FileObj* file = OpenNew("lines", FILE_MODE_READ, FILE_FORMAT_LINES);
  FILE_ReadLine(file);
  FILE_SeekBinaryTo(file, -1);
  // Three lines left, and the read that finds the end.
  EXPECT_EQ(FILE_CurLineNumber(file), 5);
  EXPECT_EQ(FILE_IsAtEnd(file), 1);

  FILE_GotoBeg(file);
  FILE_SetFailOnEof(file, 1);
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_SeekBinaryTo(file, -1); }, &failure));
  EXPECT_EQ(failure.message, 6);
  // Four lines and the read that met the end again make 5: the count is brought up to date even
  // though the seek raised.
  EXPECT_EQ(FILE_CurLineNumber(file), 5);
}

TEST_F(FileTest, RelativeSeekBeforeTheStartFailsAndStays) {
  Put("s", "0123456789");
  FileObj* file = OpenNew("s", FILE_MODE_READ);
  Failure failure;
  // From 0, -1 once became a seek to -1, which means the end.
  EXPECT_TRUE(Raises([&] { FILE_SeekBinaryBy(file, -1); }, &failure));
  EXPECT_EQ(failure.module, "File");
  // The text gives the target offset, 0 - 1, not the distance asked for.
  EXPECT_EQ(failure.text, "seek -1 in " + Path("s"));
  EXPECT_EQ(FILE_CurBinaryOffset(file), 0);
  FILE_SeekBinaryTo(file, 3);
  // 3 - 4 is -1 once more, so the computed target must be refused before it can be taken as the
  // mark for the end. The position stays at 3.
  EXPECT_TRUE(Raises([&] { FILE_SeekBinaryBy(file, -4); }));
  EXPECT_EQ(FILE_CurBinaryOffset(file), 3);
  FILE_SeekBinaryBy(file, -3);
  EXPECT_EQ(FILE_CurBinaryOffset(file), 0);
  FILE_SeekBinaryBy(file, 7);
  EXPECT_EQ(FILE_ReadByte(file), '7');
  // For an absolute seek only -1 has a special meaning; other negative offsets fail.
  EXPECT_TRUE(Raises([&] { FILE_SeekBinaryTo(file, -2); }, &failure));
  EXPECT_EQ(failure.text, "seek -2 in " + Path("s"));
}

// Reading "ab" as text takes the text offset to 3, and reading "cd" as a line takes the line
// number to 1. Both positions are then taken at byte 6, where "ef" starts.
TEST_F(FileTest, PositionsRestoreTheCounters) {
  Put("pos", "ab\ncd\nef\n");
  FileObj* file = OpenNew("pos", FILE_MODE_READ, FILE_FORMAT_TEXT);
  FILE_ReadTextLine(file);
  FILE_ReadLine(file);
  FilePos text, line;
  FILE_QueryTextPos(file, &text);
  FILE_QueryLinePos(file, &line);
  EXPECT_EQ(text.count, 3);
  EXPECT_EQ(line.count, 1);
  EXPECT_STREQ(FILE_ReadTextLine(file), "ef");
  // This read finds the end but still raises the line number to 2, so the restore below has a
  // change to undo.
  FILE_ReadLine(file);
  // Each position carries one counter, so both are set: the text offset goes from 6 back to 3 and
  // the line number from 2 to 1.
  FILE_SetTextPos(file, &text);
  FILE_SetLinePos(file, &line);
  EXPECT_EQ(FILE_CurTextOffset(file), 3);
  EXPECT_EQ(FILE_CurLineNumber(file), 1);
  EXPECT_STREQ(FILE_ReadTextLine(file), "ef");
}

TEST_F(FileTest, OpenFailuresByCode) {
  FileObj* missing = Make(Path("missing"));
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_Open(missing, FILE_MODE_READ, 0); }, &failure));
  EXPECT_EQ(failure.module, "File");
  EXPECT_EQ(failure.text, "not found " + Path("missing"));
  EXPECT_EQ(FILE_GetError(missing), FILE_ERR_NOT_FOUND);
  EXPECT_EQ(FILE_IsOpen(missing), 0);
  // Not found, the given name is opened: a writing mode creates it there.
  EXPECT_EQ(FILE_TryOpen(missing, FILE_MODE_WRITE, 0), 1);
  FILE_Close(missing);
  EXPECT_TRUE(fs::exists(Path("missing")));

  FileObj* strict = Make(Path("absent"));
  // With this setting a name that is not found ends the open, even in a mode that would create the
  // file.
  FILE_SetFailIfNotFound(strict, 1);
  EXPECT_EQ(FILE_TryOpen(strict, FILE_MODE_WRITE, 0), 0);
  EXPECT_FALSE(fs::exists(Path("absent")));

  // The file "missing" was created by the open above, so a path below it fails with ENOTDIR. This
  // part relies on that order.
  FileObj* inFile = Make(Path("missing") + "/below");
  EXPECT_EQ(FILE_TryOpen(inFile, FILE_MODE_WRITE, 0), 0);
  EXPECT_EQ(FILE_GetError(inFile), FILE_ERR_NOT_DIR);
  const ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  EXPECT_STREQ(rec->callName, "fopen");
  EXPECT_EQ(rec->errnum, ENOTDIR);
  EXPECT_EQ(rec->category, FILE_ERR_NOT_DIR);
  EXPECT_EQ(rec->text, Path("missing") + "/below");
  // FILE_Open raises for the failure that FILE_TryOpen reports by returning 0, with the call, the
  // name and the error number in its text.
  EXPECT_TRUE(Raises([&] { FILE_Open(inFile, FILE_MODE_WRITE, 0); }, &failure));
  EXPECT_EQ(failure.text, "Error calling fopen for file " + Path("missing") +
                              "/below\nReturned error code " + std::to_string(ENOTDIR));
}

TEST_F(FileTest, CreateOpenMakesTheFileAndOpensItForReadingAndWriting) {
  FileObj* file = Make(Path("new"));
  // 0600 grants only the owner access, bits that a usual umask leaves alone, so the permissions
  // can be compared exactly.
  FMgrCreateAttr attr = {0600, 0, 0};
  FILE_CreateOpen(file, &attr, FILE_FORMAT_BINARY);
  EXPECT_EQ(FILE_GetOpenMode(file), FILE_MODE_READ_WRITE);
  FILE_WriteNBytes(file, "ab", 2);
  FILE_GotoBeg(file);
  EXPECT_EQ(FILE_ReadByte(file), 'a');
  FILE_Close(file);
  EXPECT_EQ(fs::status(Path("new")).permissions() & fs::perms::all, fs::perms(0600));

  // Found elsewhere before, the object opens the file it has just created.
  Put("elsewhere", "keep");
  FileObj* moved = Make(Path("created"));
  // The real name left by an earlier search points at another file. If the open followed it,
  // "made" would be written over "keep".
  FILE_SetRealName(moved, Path("elsewhere").c_str());
  ASSERT_EQ(FILE_TryCreateOpen(moved, nullptr, FILE_FORMAT_BINARY), 1);
  FILE_WriteStr(moved, "made");
  FILE_Close(moved);
  EXPECT_EQ(Get("created"), "made");
  EXPECT_EQ(Get("elsewhere"), "keep");

  FileObj* nowhere = Make(Path("no/dir/file"));
  EXPECT_EQ(FILE_TryCreateOpen(nowhere, nullptr, FILE_FORMAT_BINARY), 0);
  // File-manager category 1 (not found) becomes file code 2.
  EXPECT_EQ(FILE_GetError(nowhere), FILE_ERR_NOT_FOUND);
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->category, FILE_ERR_NOT_FOUND);
  EXPECT_TRUE(Raises([&] { FILE_CreateOpen(nowhere, nullptr, 0); }));
}

TEST_F(FileTest, BackupCopiesToTheBackupName) {
  Put("data", "old");
  FileObj* file = Make(Path("data"));
  EXPECT_EQ(FILE_TryBackup(file), 1);
  // The backup name is the file's own name with a tilde added.
  EXPECT_EQ(Get("data~"), "old");

  FileObj* missing = Make(Path("missing"));
  // The Try form returns 0 and leaves the category in the error record; FILE_Backup raises for the
  // same cause.
  EXPECT_EQ(FILE_TryBackup(missing), 0);
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->category, FILE_ERR_NOT_FOUND);
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_Backup(missing); }, &failure));
  EXPECT_EQ(failure.text, "not found " + Path("missing"));
}

TEST_F(FileTest, AutoBackupBeforeWritingAndNotForANewFile) {
  Put("data", "old");
  FileObj* file = Make(Path("data"));
  FILE_SetAutoBackup(file, 1);
  FILE_Open(file, FILE_MODE_READ, 0);
  FILE_Close(file);
  // Opening for reading changes nothing, so no backup is made.
  EXPECT_FALSE(fs::exists(Path("data~")));
  FILE_Open(file, FILE_MODE_WRITE, 0);
  FILE_WriteNBytes(file, "new", 3);
  FILE_Close(file);
  // The write mode empties the file as it opens, so the copy must be made before that; afterwards
  // "old" would be gone.
  EXPECT_EQ(Get("data~"), "old");
  EXPECT_EQ(Get("data"), "new");

  // Nothing to back up yet: the file is created all the same.
  FileObj* fresh = Make(Path("fresh"));
  FILE_SetAutoBackup(fresh, 1);
  EXPECT_EQ(FILE_TryOpen(fresh, FILE_MODE_WRITE, 0), 1);
  FILE_Close(fresh);
  EXPECT_TRUE(fs::exists(Path("fresh")));
  EXPECT_FALSE(fs::exists(Path("fresh~")));
}

// The cut falls at the current offset. Writing "X" at 6 moves it to 7, so "789" is dropped and
// "012345X" remains.
TEST_F(FileTest, TruncateCutsAtTheOffset) {
  FileObj* file = OpenNew("cut", FILE_MODE_READ_TRUNCATE);
  FILE_WriteNBytes(file, "0123456789", 10);
  FILE_SeekBinaryTo(file, 6);
  FILE_WriteNBytes(file, "X", 1);
  FILE_Truncate(file);
  EXPECT_EQ(FILE_CurSize(file), 7);
  // The size is read from the file system while the object is still open, so the cut must take
  // effect at once and not at the close.
  EXPECT_EQ(fs::file_size(Path("cut")), 7u);
  FILE_Close(file);
  EXPECT_EQ(Get("cut"), "012345X");
}

TEST_F(FileTest, ReopeningClosesTheOpenStreamFirst) {
  Put("r", "abc");
  FileObj* file = OpenNew("r", FILE_MODE_READ);
  // The object is still open for reading here. The second open replaces the stream and the mode,
  // and "d" lands after the three bytes already there.
  FILE_Open(file, FILE_MODE_APPEND, 0);
  EXPECT_NE(file->stream, nullptr);
  FILE_WriteNBytes(file, "d", 1);
  FILE_Close(file);
  EXPECT_EQ(Get("r"), "abcd");
}

}  // namespace
