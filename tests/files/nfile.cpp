// Named files: the record, stream modes, the search along the data path, reads, writes,
// seeks and names.
#include "files/nfile_internal.h"
#include "nfile_fixture.h"

#include "env.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::NFileTest;
using zrtest::Raises;

using zrtest::EnvVar;

TEST_F(NFileTest, NewFillsTheRecordInItsFieldOrder) {
  NFile* nf = Make("some/name");
  EXPECT_STREQ(NFILE_GetName(nf), "some/name");
  EXPECT_EQ(nf->descriptor, -1);
  EXPECT_EQ(nf->clientWord, 0);
  // This field starts at 1, so a record that was merely filled with zeros is not the same as a new
  // one.
  EXPECT_EQ(nf->clientWord2, 1);
  // Joined with '|', the fields give 0 only if each of them is 0, so one check covers all six.
  EXPECT_EQ(nf->access | nf->binary | nf->recFormat | nf->backup | nf->create | nf->writeKind, 0);
  EXPECT_EQ(nf->recSep[0], 0);
  EXPECT_EQ(nf->stream, nullptr);
  EXPECT_EQ(NFILE_IsOpened(nf), 0);
  // Clients assign the fields by offset: the order is the interface.
  EXPECT_LT(offsetof(NFile, descriptor), offsetof(NFile, access));
  EXPECT_LT(offsetof(NFile, writeKind), offsetof(NFile, recSep));
  EXPECT_LT(offsetof(NFile, recLen), offsetof(NFile, stream));
  // Two bytes limit the record length to what a 16-bit field can hold.
  EXPECT_EQ(sizeof nf->recLen, 2u);

  NFILE_SetName(nf, "a much longer name than the one before, to make it grow");
  char cut[8];
  NFILE_2Name(nf, cut, sizeof cut);
  // The size includes the closing zero byte, so 8 leaves room for seven characters.
  EXPECT_STREQ(cut, "a much ");
}

TEST_F(NFileTest, StreamModeFollowsAccessWriteKindAndCreate) {
  Put("there", "x");
  // A missing file without create is refused when the mode itself would create it, as "w", "a" and
  // "a+" do. "r+" never creates, so {2, 0, 0} and {2, 1, 0} may go ahead and let fopen fail. {2,
  // 1, 1} truncates with "w+", while {2, 0, 1} picks "r+" for an existing file to keep its
  // contents. Values outside the known range fall back to "r".
  struct Case {
    int access, writeKind, create;
    bool exists;
    const char* mode;  // null: the candidate is not opened
  } cases[] = {
      {0, 0, 0, true, "r"},      {0, 2, 1, false, "r"},     {1, 0, 0, false, nullptr},
      {1, 2, 0, false, nullptr}, {1, 0, 0, true, "w"},      {1, 1, 1, false, "w"},
      {1, 2, 1, true, "a"},      {1, 3, 0, true, "r"},      {2, 0, 1, false, "w+"},
      {2, 0, 1, true, "r+"},     {2, 0, 0, false, "r+"},    {2, 1, 1, true, "w+"},
      {2, 1, 0, false, "r+"},    {2, 2, 0, false, nullptr}, {2, 2, 0, true, "a+"},
      {2, 2, 1, false, "a+"},    {2, 4, 1, false, "r"},     {3, 1, 1, false, "r"},
  };
  for (const Case& c : cases) {
    NFile nf{};
    nf.access = c.access;
    nf.writeKind = c.writeKind;
    nf.create = c.create;
    // The choice depends on whether the file is really there, so the rows need one path that
    // exists and one that does not.
    std::string path = Path(c.exists ? "there" : "missing");
    // The longest mode is three characters, such as "w+b", and the zero byte.
    char mode[4] = "?";
    bool opens = zr::nfile::ChooseStreamMode(&nf, path.c_str(), mode);
    SCOPED_TRACE(testing::Message()
                 << c.access << " " << c.writeKind << " " << c.create << " " << c.exists);
    if (!c.mode) {
      EXPECT_FALSE(opens);
    } else {
      EXPECT_TRUE(opens);
      EXPECT_STREQ(mode, c.mode);
      nf.binary = 1;
      // The mode is built anew on each call, so the 'b' follows a fresh mode and not the text left
      // by the first call.
      zr::nfile::ChooseStreamMode(&nf, path.c_str(), mode);
      EXPECT_EQ(std::string(mode), std::string(c.mode) + "b");
    }
  }
}

TEST_F(NFileTest, WriteWithoutCreateNeverCreatesTheFile) {
  Failure failure;
  std::string fresh = Path("new"), noDir = Path("no/such/dir");
  // The arguments after the access are create and write kind. Without create, the check comes
  // before fopen, whose "w" would have made the file.
  EXPECT_TRUE(Raises([&] { OpenFor(fresh.c_str(), NFILE_WRITE, 0, 0); }, &failure));
  EXPECT_EQ(failure.message, 1);
  EXPECT_FALSE(fs::exists(Path("new")));

  NFile* nf = OpenFor(Path("new"), NFILE_WRITE, 1, 0);
  NFILE_Write(nf, "abc", 3);
  NFILE_Close(nf);
  EXPECT_EQ(Get("new"), "abc");

  // Create in a directory that does not exist fails with the system's reason.
  EXPECT_TRUE(Raises([&] { OpenFor(noDir.c_str(), NFILE_WRITE, 1, 0); }, &failure));
  EXPECT_EQ(failure.message, 3);
  EXPECT_EQ(failure.text, "create " + Path("no/such/dir") + ": No such file or directory");
  // The error module keeps the failed call and its errno, so a handler can tell the reasons apart
  // without reading the text.
  EXPECT_STREQ(ERR_GetErrFuncCallPtr()->callName, "fopen");
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->errnum, ENOENT);
}

// Tests here run inside their own directory, because names are tried relative to the working
// directory before the path is searched.
class NFileSearchTest : public NFileTest {
 protected:
  void SetUp() override {
    NFileTest::SetUp();
    old_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directories(Path("a"));
    fs::create_directories(Path("b"));
    // This sets the name of an environment variable, not a path. Each test then gives that
    // variable its value or leaves it unset.
    NFILE_SetPathVar("ZR_T_DATA_PATH");
  }
  void TearDown() override {
    // Null brings back the default variable name, which PathVariableDefaultsAndGrows relies on.
    NFILE_SetPathVar(nullptr);
    fs::current_path(old_);
    NFileTest::TearDown();
  }
  fs::path old_;
};

TEST_F(NFileSearchTest, NameInTheWorkingDirectoryNeedsNoPath) {
  // With no path to search, an open that succeeds shows that the working directory was enough.
  EnvVar unset("ZR_T_DATA_PATH", nullptr);
  Put("here.dat", "here");
  NFile* nf = OpenFor("here.dat", NFILE_READ, 0, 0);
  char buffer[8];
  EXPECT_EQ(NFILE_Read(nf, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "here");
}

TEST_F(NFileSearchTest, RelativeNameIsLookedForAlongThePath) {
  Put("b/only.dat", "in b");
  // Directories are separated by a colon and tried in order. The first one lacks the file, so the
  // search has to go on to the second.
  std::string path = Path("a") + ":" + Path("b");
  EnvVar set("ZR_T_DATA_PATH", path.c_str());
  NFile* nf = OpenFor("only.dat", NFILE_READ, 0, 0);
  char buffer[8];
  EXPECT_EQ(NFILE_Read(nf, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "in b");
  NFILE_Close(nf);

  Failure failure;
  EXPECT_TRUE(Raises([&] { OpenFor("nowhere.dat", NFILE_READ, 0, 0); }, &failure));
  EXPECT_EQ(failure.module, "NFile");
  EXPECT_EQ(failure.message, 0);
  EXPECT_EQ(failure.text, "not found nowhere.dat");
  // Absolute names and names that may be created are never searched for.
  EXPECT_TRUE(Raises([&] { OpenFor("/only.dat", NFILE_READ, 0, 0); }, &failure));
  // Message 1 and not 0: a name that was not searched for is reported differently from one the
  // search did not find.
  EXPECT_EQ(failure.message, 1);
  // The file b/only.dat is on the path, yet with create set a new file is made in the working
  // directory.
  NFile* made = OpenFor("only.dat", NFILE_READ_WRITE, 1, 1);
  NFILE_Close(made);
  EXPECT_TRUE(fs::exists(Path("only.dat")));
}

TEST_F(NFileSearchTest, UnsetPathVariableIsReported) {
  EnvVar unset("ZR_T_DATA_PATH", nullptr);
  Failure failure;
  EXPECT_TRUE(Raises([&] { OpenFor("nowhere.dat", NFILE_READ, 0, 0); }, &failure));
  EXPECT_EQ(failure.message, 2);
  NFile* nf = Make("nowhere.dat");
  // NoFail covers a file that is not found. A missing path variable still raises.
  EXPECT_TRUE(Raises([&] { NFilePathOpenNoFail(nf); }, &failure));
  EXPECT_EQ(failure.message, 2);
}

TEST_F(NFileSearchTest, CandidateTooLongForANameIsNotCutToAnother) {
  // Cut to 255 characters, dir/<long>/x.dat would become the existing dir/<long>/x.d.
  std::string deep = Path(std::string(255 - Path("").size() - 6, 'd'));
  fs::create_directories(deep);
  std::ofstream(deep + "/x.d") << "wrong";
  EnvVar set("ZR_T_DATA_PATH", deep.c_str());
  NFile* nf = Make("x.dat");
  // A search that finds nothing gives 0 here, where NFILE_Open would raise.
  EXPECT_EQ(NFilePathOpenNoFail(nf), 0);
}

TEST_F(NFileTest, PathVariableDefaultsAndGrows) {
  EXPECT_STREQ(NFILE_GetPathVar(), "ZR_PATH");  // the test environment sets all three
  std::string forty(40, 'V');
  // Forty characters test that the stored name can grow past the default.
  EXPECT_EQ(NFILE_SetPathVar(forty.c_str()), 1);
  EXPECT_EQ(NFILE_GetPathVar(), forty);
  EXPECT_EQ(NFILE_SetPathVar(nullptr), 1);
  EXPECT_STREQ(NFILE_GetPathVar(), "ZR_PATH");
}

TEST_F(NFileTest, ReadZeroFillsWhatTheFileLacks) {
  Put("four", "abcd");
  NFile* nf = OpenFor(Path("four"), NFILE_READ, 0, 0);
  char buffer[10];
  // Filled with 'x' so that the zeros after the four bytes read must have been written by the read
  // itself.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(NFILE_Read(nf, buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 10), std::string("abcd") + std::string(6, '\0'));
  EXPECT_EQ(NFILE_Read(nf, buffer, 10), 0);
  EXPECT_EQ(NFILE_Read(nf, buffer, 0), 0);
  // The end of the file is a count of 0 and not an error, for both kinds of read.
  EXPECT_EQ(NFILE_HugeRead(nf, buffer, 10), 0);
}

TEST_F(NFileTest, LineReadCutsLongLinesAndZeroFills) {
  Put("lines", "one\n" + std::string(20, 'L') + "\nlast");
  NFile* nf = OpenFor(Path("lines"), NFILE_READ, 0, 0);
  char buffer[12];
  std::memset(buffer, 'x', sizeof buffer);
  // One byte is kept for the closing zero, so a call returns at most 11 characters. The line of 20
  // letters comes in two pieces: 11 letters, then 9 and the newline, which makes 10. The last line
  // has no newline and gives 4.
  EXPECT_EQ(NFILE_LineRead(nf, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("one\n") + std::string(8, '\0'));
  EXPECT_EQ(NFILE_LineRead(nf, buffer, sizeof buffer), 11);
  EXPECT_EQ(NFILE_LineRead(nf, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "LLLLLLLLL\n");
  EXPECT_EQ(NFILE_LineRead(nf, buffer, sizeof buffer), 4);
  EXPECT_EQ(NFILE_LineRead(nf, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
}

TEST_F(NFileTest, SeeksTellAndLength) {
  Put("ten", "0123456789");
  NFile* nf = OpenFor(Path("ten"), NFILE_READ, 0, 0);
  NFILE_SeekTo(nf, 3);
  EXPECT_EQ(NFILE_GetLen(nf), 10);
  // Measuring the length must leave the position alone, so it is checked after NFILE_GetLen.
  EXPECT_EQ(NFILE_Tell(nf), 3);
  // From 3 by 4 leads to 7, and the digits of the file equal their offsets.
  NFILE_SeekBy(nf, 4);
  char c;
  NFILE_Read(nf, &c, 1);
  EXPECT_EQ(c, '7');
  // The value -1 means the end of the file. Other negative positions are refused by the module
  // itself, as -2 shows below.
  NFILE_SeekTo(nf, -1);
  EXPECT_EQ(NFILE_Tell(nf), 10);

  Failure failure;
  EXPECT_TRUE(Raises([&] { NFILE_SeekTo(nf, -2); }, &failure));
  EXPECT_EQ(failure.message, 5);
  EXPECT_EQ(failure.text, "seek -2");
  // From 10 by -11 would be -1. Here it is lseek that refuses, so the error comes from Sys, and
  // the position does not move.
  EXPECT_TRUE(Raises([&] { NFILE_SeekBy(nf, -11); }, &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.text, "call lseek: Invalid argument");
  EXPECT_EQ(NFILE_Tell(nf), 10);
}

TEST_F(NFileTest, OffsetsBeyondFourGigabytes) {
  NFile* nf = OpenFor(Path("sparse"), NFILE_READ_WRITE, 1, 1);
  // The cast comes before the shift, because 5 << 30 does not fit in a 32-bit int. The offset is
  // 5368709127, so any step that kept 32 bits would land elsewhere.
  const int64_t far = (int64_t(5) << 30) + 7;
  NFILE_SeekTo(nf, far);
  NFILE_HugeWrite(nf, "end", 3);
  EXPECT_EQ(NFILE_Tell(nf), far + 3);
  EXPECT_EQ(NFILE_GetLen(nf), far + 3);
  NFILE_SeekTo(nf, 0);
  NFILE_SeekBy(nf, far);
  char back[4] = {};
  EXPECT_EQ(NFILE_Read(nf, back, 3), 3);
  EXPECT_STREQ(back, "end");
}

TEST_F(NFileTest, WriteAndPrintfReachTheFile) {
  NFile* nf = OpenFor(Path("out"), NFILE_WRITE, 1, 0);
  NFILE_Write(nf, "head ", 5);
  // A length of 0 writes nothing, whatever the pointer holds.
  NFILE_Write(nf, "ignored", 0);
  NFILE_Printf(nf, "%d-%s", 42, "x");
  NFILE_Close(nf);
  EXPECT_EQ(Get("out"), "head 42-x");
  // Closing resets the handle fields but keeps the record, so it can still be read.
  EXPECT_EQ(nf->descriptor, -1);
  EXPECT_EQ(nf->stream, nullptr);
  // Write kind 2 appends.
  nf = OpenFor(Path("out"), NFILE_WRITE, 0, 2);
  NFILE_Write(nf, "+", 1);
  NFILE_Close(nf);
  EXPECT_EQ(Get("out"), "head 42-x+");
}

TEST_F(NFileTest, FullDeviceFailsTheWriteAndTheClose) {
  // This device can be opened for writing, but refuses the data with ENOSPC. It exists already, so
  // create is not needed.
  NFile* nf = OpenFor("/dev/full", NFILE_WRITE, 0, 0);
  Failure failure;
  // The failure shows at once, because NFILE_Write calls write and does not leave the data in the
  // stream's buffer.
  EXPECT_TRUE(Raises([&] { NFILE_Write(nf, "abc", 3); }, &failure));
  EXPECT_EQ(failure.text, "call write: No space left on device");
  // Data left in the stream's buffer is lost on close: the close says so, and the record
  // is closed all the same.
  std::fputs("buffered", nf->stream);
  EXPECT_TRUE(Raises([&] { NFILE_Close(nf); }, &failure));
  EXPECT_EQ(failure.text, "call fclose: No space left on device");
  EXPECT_EQ(nf->descriptor, -1);
  EXPECT_EQ(nf->stream, nullptr);
  EXPECT_EQ(NFILE_IsOpened(nf), 0);
}

TEST_F(NFileTest, DisposeFreesTheRecordEvenWhenTheCloseFails) {
  // NFILE_Dispose frees this record even as it raises, so nf must not be used after the call.
  NFile* nf = NFILE_New("/dev/full");
  nf->access = NFILE_WRITE;
  NFILE_Open(nf);
  std::fputs("buffered", nf->stream);
  Failure failure;
  EXPECT_TRUE(Raises([&] { NFILE_Dispose(nf); }, &failure));
  EXPECT_EQ(failure.text, "call fclose: No space left on device");
}

TEST_F(NFileTest, FailureReportNamesTheOperationAndTheFile) {
  fs::create_directories(Path("dir.dat"));
  // On Linux a directory can be opened for reading; it is the read that fails, which gives a
  // report from an open file.
  NFile* nf = OpenFor(Path("dir.dat"), NFILE_READ, 0, 0);
  char buffer[4];
  std::string printed = zrtest::PrintedReport([&] { NFILE_Read(nf, buffer, sizeof buffer); });
  EXPECT_NE(printed.find("ERROR           call read: Is a directory\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Context         reading " + Path("dir.dat") + "\n"), std::string::npos)
      << printed;
}

TEST_F(NFileTest, DisposeClosesAnOpenFile) {
  Put("f", "x");
  NFile* nf = NFILE_New(Path("f").c_str());
  NFILE_Open(nf);
  // Copied now, since the record is gone after the dispose and the number is needed to ask the
  // system about it.
  int fd = nf->descriptor;
  ASSERT_GE(fd, 0);
  NFILE_Dispose(nf);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  NFILE_Dispose(nullptr);
}

TEST_F(NFileTest, BackupNameKeepsTheFirst254Characters) {
  // Room for 254 characters, the '~' and the zero byte.
  char buffer[256];
  NFileGenBackupName(Make("data.db"), buffer);
  EXPECT_STREQ(buffer, "data.db~");
  std::string longName(300, 'n');
  NFileGenBackupName(Make(longName), buffer);
  EXPECT_EQ(std::string(buffer), std::string(254, 'n') + "~");
}

TEST_F(NFileTest, RemoveTakesTheNameLiterally) {
  // A shell would split this name at the space and expand or end it at other characters. The file
  // "a" stands by to show that nothing but the exact name is removed.
  const char* odd = "a b;'$*\"-x";
  Put(odd, "x");
  Put("a", "keep");
  EXPECT_STREQ(NFILE_Remove(Path(odd).c_str()), Path(odd).c_str());
  EXPECT_FALSE(fs::exists(Path(odd)));
  EXPECT_TRUE(fs::exists(Path("a")));
  Failure failure;
  std::string gone = Path(odd);
  EXPECT_TRUE(Raises([&] { NFILE_Remove(gone.c_str()); }, &failure));
  EXPECT_EQ(failure.text, "call unlink: No such file or directory");
}

TEST_F(NFileTest, ErrFormatFillsTheFirstPercentSOnly) {
  zrtest::UseTexts({
      {"NFile", "Messages", 30, "file %s at 100%% %d %s"},
      {"NFile", "Messages", 31, "no name here"},
  });
  NFile* nf = Make("the.name");
  ErrFrame fr{};
  fr.module = "NFile";
  fr.messageId = 30;
  // The frame carries the record as an integer, and the formatter turns it back into an NFile
  // pointer to get the name.
  fr.argument = reinterpret_cast<intptr_t>(nf);
  char buffer[64];
  FileErrFormat(&fr, buffer, sizeof buffer);
  // "%%" becomes '%', but the later "%d" and "%s" stay as text: there is just one argument, and
  // reading more would take values that were never passed.
  EXPECT_STREQ(buffer, "file the.name at 100% %d %s");
  // A size of 9 leaves eight characters and the zero byte, so the name is cut after "the".
  FileErrFormat(&fr, buffer, 9);
  EXPECT_STREQ(buffer, "file the");
  fr.messageId = 31;
  FileErrFormat(&fr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "no name here");
}

}  // namespace
