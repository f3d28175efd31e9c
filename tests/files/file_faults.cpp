// File objects under faults: a full device, a directory, a file removed while open, names at
// the 255-character limit.
#include "file_fixture.h"

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::FileTest;
using zrtest::Raises;

// Drives the file objects into operating system failures and checks both the report and the state
// the object is left in. Many tests write to /dev/full, which opens normally but refuses data with
// ENOSPC, so the error shows at the write, the flush or the close, depending on when the stream's
// buffer is written out. Try calls are judged by their return value and the record from
// ERR_GetErrFuncCallPtr, raising calls by the Failure that Raises fills in, whose texts the
// helpers here build. The last tests work from inside the scratch directory, so that a bare name
// can reach the 255-character limit.
std::string SysText(const char* call) {
  return "call " + std::string(call) + ": No space left on device";
}

// A failed close is worded differently from a failed write: it gives the file name and the bare
// error number. With ENOSPC, 28 on Linux, the second line reads "Returned error code 28".
std::string CloseText(const std::string& name, int errnum) {
  return "Error calling fclose for file " + name + "\nReturned error code " +
         std::to_string(errnum);
}

// Hands the object back so that it can wrap Make; it also serves to open an object again after a
// failed close.
FileObj* OpenFull(FileObj* file) {
  FILE_Open(file, FILE_MODE_WRITE, FILE_FORMAT_BINARY);
  return file;
}

TEST_F(FileTest, FullDeviceFailsTheCloseAndTheObjectIsClosedAfterwards) {
  FileObj* file = OpenFull(Make("/dev/full"));
  FILE_WriteNBytes(file, "buffered", 8);  // still in the stream's buffer
  EXPECT_EQ(FILE_TryClose(file), 0);
  const ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  EXPECT_STREQ(rec->callName, "fclose");
  EXPECT_EQ(rec->errnum, ENOSPC);
  EXPECT_EQ(rec->category, FILE_ERR_NO_SPACE);
  EXPECT_STREQ(rec->text, "/dev/full");
  // The stream is gone: the object says so, and closing or disposing touches it no more.
  EXPECT_EQ(FILE_IsOpen(file), 0);
  EXPECT_EQ(file->stream, nullptr);
  EXPECT_EQ(file->descriptor, -1);
  EXPECT_EQ(FILE_TryClose(file), 1);
  EXPECT_FALSE(Raises([&] { Forget(file); }));

  FileObj* raising = OpenFull(Make("/dev/full"));
  FILE_WriteByte(raising, 'x');
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_Close(raising); }, &failure));
  EXPECT_EQ(failure.text, CloseText("/dev/full", ENOSPC));
  EXPECT_EQ(FILE_IsOpen(raising), 0);
}

TEST_F(FileTest, FailedWriteIsNotForgottenByFlushOrClose) {
  FileObj* file = OpenFull(Make("/dev/full"));
  // 65536 bytes do not fit in the usual stdio buffer, so the device is reached and the error
  // arises during the write itself, unlike the 8 bytes of the test above.
  std::string big(1 << 16, 'x');
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_WriteNBytes(file, big.data(), int(big.size())); }, &failure));
  EXPECT_EQ(failure.module, "Sys");
  EXPECT_EQ(failure.text, SysText("fwrite"));
  // The stream dropped its buffer and would flush and close cleanly: the loss must show.
  EXPECT_TRUE(Raises([&] { FILE_Flush(file); }, &failure));
  EXPECT_EQ(failure.text, SysText("fflush"));
  EXPECT_EQ(FILE_TryClose(file), 0);
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->errnum, ENOSPC);

  // Line writes and formatted writes are held to the same rule.
  OpenFull(file);
  EXPECT_TRUE(Raises([&] { FILE_WriteLine(file, big.c_str()); }, &failure));
  EXPECT_EQ(failure.text, SysText("fputs"));
  EXPECT_EQ(FILE_TryClose(file), 0);
  OpenFull(file);
  EXPECT_TRUE(Raises([&] { FILE_Printf(file, "%s", big.c_str()); }, &failure));
  EXPECT_EQ(failure.text, SysText("fprintf"));
  EXPECT_EQ(FILE_TryClose(file), 0);
  // A new open starts clean.
  FILE_Open(file, FILE_MODE_READ, FILE_FORMAT_BINARY);
  // Nothing was written since this open, so a 0 here would mean the earlier loss was carried over.
  EXPECT_EQ(FILE_TryClose(file), 1);
}

TEST_F(FileTest, FlushOfAFullDeviceRaises) {
  FileObj* file = OpenFull(Make("/dev/full"));
  FILE_WriteStr(file, "abc");
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_Flush(file); }, &failure));
  EXPECT_EQ(failure.text, SysText("fflush"));
  // Truncating goes through a flush as well, so the call named is again fflush.
  EXPECT_TRUE(Raises([&] { FILE_Truncate(file); }, &failure));
  EXPECT_EQ(failure.text, SysText("fflush"));
}

TEST_F(FileTest, DisposeReportsAFailedCloseAfterFreeing) {
  FileObj* file = OpenFull(Make("/dev/full"));
  FILE_WriteByte(file, 'x');
  Failure failure;
  // Forget clears the fixture's pointer before it disposes, so although the dispose raises,
  // TearDown does not dispose of the freed object a second time.
  EXPECT_TRUE(Raises([&] { Forget(file); }, &failure));
  EXPECT_EQ(failure.text, CloseText("/dev/full", ENOSPC));
}

TEST_F(FileTest, DirectoryDoesNotOpenAsAFile) {
  fs::create_directories(Path("dir"));
  // Relies on the mode constants being consecutive from FILE_MODE_READ to FILE_MODE_READ_APPEND.
  for (int mode = FILE_MODE_READ; mode <= FILE_MODE_READ_APPEND; ++mode) {
    SCOPED_TRACE(mode);
    FileObj* file = Make(Path("dir"));
    EXPECT_EQ(FILE_TryOpen(file, mode, FILE_FORMAT_BINARY), 0);
    EXPECT_EQ(FILE_IsOpen(file), 0);
    EXPECT_EQ(FILE_GetError(file), FILE_ERR_DENIED);
    const ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
    EXPECT_STREQ(rec->callName, "fopen");
    // On Linux a plain fopen for reading accepts a directory, yet the read modes must report
    // EISDIR under the name fopen too.
    EXPECT_EQ(rec->errnum, EISDIR);
    EXPECT_EQ(rec->text, Path("dir"));
    Failure failure;
    EXPECT_TRUE(Raises([&] { FILE_Open(file, mode, FILE_FORMAT_BINARY); }, &failure));
    EXPECT_EQ(failure.module, "File");
    EXPECT_EQ(failure.message, 3);
    EXPECT_EQ(failure.text, "denied " + Path("dir"));
  }
  EXPECT_TRUE(fs::is_directory(Path("dir")));
}

TEST_F(FileTest, FileRemovedWhileOpenStaysUsableUntilClosed) {
  Put("gone", "line one\nline two\n");
  FileObj* file = OpenNew("gone", FILE_MODE_READ_WRITE, FILE_FORMAT_TEXT);
  // Removes the name only; the open stream keeps the file's data alive.
  ASSERT_EQ(unlink(Path("gone").c_str()), 0);
  EXPECT_STREQ(FILE_ReadLine(file), "line one");
  // A stream open for update needs a repositioning between a read and a write. The position -1
  // puts the write at the end: 18 bytes plus the 11 of "line three" and its newline give the 29
  // checked below.
  FILE_SeekBinaryTo(file, -1);
  FILE_WriteLine(file, "line three");
  FILE_GotoBeg(file);
  FILE_GotoEnd(file);
  EXPECT_EQ(FILE_CurSize(file), 29);
  EXPECT_EQ(FILE_TryClose(file), 1);
  // The resolved name is kept, and it names nothing now.
  Failure failure;
  EXPECT_TRUE(Raises([&] { FILE_Open(file, FILE_MODE_READ, 0); }, &failure));
  EXPECT_EQ(failure.text, "not found " + Path("gone"));
  EXPECT_EQ(FILE_GetError(file), FILE_ERR_NOT_FOUND);
  EXPECT_FALSE(fs::exists(Path("gone")));
}

// Runs in the scratch directory, so names are passed without a path in front. The working
// directory belongs to the whole process, so it is saved and put back for later tests.
class LongNameTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Must come before the base TearDown, which removes the directory the process would still be
    // standing in.
    ASSERT_EQ(chdir(cwd_), 0);
    FileTest::TearDown();
  }
  char cwd_[4096];
};

TEST_F(LongNameTest, NameOf255CharactersOpensAndLongerIsNeverCut) {
  const std::string longest(255, 'n');
  FileObj* file = Make(longest);
  ASSERT_EQ(FILE_TryOpen(file, FILE_MODE_WRITE, 0), 1);
  FILE_WriteStr(file, "255");
  FILE_Close(file);
  EXPECT_EQ(Get(longest), "255");
  EXPECT_EQ(FILE_GetRealName(file), longest);
  // Reopened by a fresh search, it is found where it was written.
  FileObj* again = Make(longest);
  FILE_SetFailIfNotFound(again, 1);
  ASSERT_EQ(FILE_TryOpen(again, FILE_MODE_READ, 0), 1);
  EXPECT_STREQ(FILE_ReadStr(again, 3), "255");

  // One more character: cut to 255 it would name the file above.
  FileObj* longer = Make(longest + "x");
  FILE_SetFailIfNotFound(longer, 1);
  EXPECT_EQ(FILE_TryOpen(longer, FILE_MODE_READ, 0), 0);
  EXPECT_EQ(FILE_GetRealName(longer), nullptr);
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->errnum, ENAMETOOLONG);
  // With the flag off the name is handed on to fopen, which has to refuse it as well.
  FILE_SetFailIfNotFound(longer, 0);
  EXPECT_EQ(FILE_TryOpen(longer, FILE_MODE_WRITE, 0), 0);
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->errnum, ENAMETOOLONG);
  EXPECT_STREQ(ERR_GetErrFuncCallPtr()->callName, "fopen");
  // Opening a shortened name for writing would have emptied this file.
  EXPECT_EQ(Get(longest), "255");
}

TEST_F(LongNameTest, BackupOfALongestNameIsRefusedRatherThanMisplaced) {
  const std::string longest(255, 'b');
  Put(longest, "keep");
  FileObj* file = Make(longest);
  EXPECT_EQ(FILE_TryBackup(file), 0);
  // The file itself exists under its 255-character name, so it is the backup's name that is too
  // long.
  EXPECT_EQ(ERR_GetErrFuncCallPtr()->errnum, ENAMETOOLONG);
  FILE_SetAutoBackup(file, 1);
  // The refused backup must stop the open before the write mode empties the file.
  EXPECT_TRUE(Raises([&] { FILE_Open(file, FILE_MODE_WRITE, 0); }));
  EXPECT_EQ(FILE_IsOpen(file), 0);
  EXPECT_EQ(Get(longest), "keep");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string(), longest);
}

}  // namespace
