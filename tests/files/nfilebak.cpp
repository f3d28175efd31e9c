// Named-file backups: the copy to name~, the silent first search, and what a failed backup
// leaves behind.
#include "nfile_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::NFileTest;
using zrtest::RaisesCounted;

// The iterator holds a descriptor of its own on /proc/self/fd while it runs, so a result includes
// it; compare two results with each other and not with a fixed number.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Has to run before NFILE_Open, which acts on these options when it makes the backup. It leaves
// binary alone and hands nf back, so it can wrap Make in one expression.
NFile* WithBackup(NFile* nf, int access, int create, int writeKind) {
  nf->access = access;
  nf->create = create;
  nf->writeKind = writeKind;
  nf->backup = 1;
  return nf;
}

TEST_F(NFileTest, BackupReplacesALongerOldBackup) {
  Put("data", "new content");
  // The old backup has 33 characters and the new one 11, so a copy that failed to truncate would
  // leave 22 old characters at the end.
  Put("data~", "an old backup that is much longer");
  NFile* nf = WithBackup(Make(Path("data")), NFILE_READ_WRITE, 0, 0);
  NFILE_Open(nf);
  NFILE_Write(nf, "NEW", 3);
  NFILE_Close(nf);
  // The backup holds the text from before NFILE_Write, because the copy is made inside NFILE_Open.
  EXPECT_EQ(Get("data~"), "new content");
  EXPECT_EQ(Get("data"), "NEW content");
  // The options are the caller's again after the read copy.
  EXPECT_EQ(nf->access, NFILE_READ_WRITE);
  EXPECT_EQ(nf->backup, 1);
}

TEST_F(NFileTest, BackupOfAnOpenFileCopiesFromItsOffset) {
  Put("data", "0123456789");
  NFile* nf = Make(Path("data"));
  NFILE_Open(nf);
  // Offset 4 leaves "456789" to copy: the backup starts at the current position and does not
  // rewind first.
  NFILE_SeekTo(nf, 4);
  NFILE_Backup(nf);
  EXPECT_EQ(Get("data~"), "456789");
  EXPECT_EQ(NFILE_IsOpened(nf), 1);
}

TEST_F(NFileTest, MissingFileThatMayBeCreatedHasNoBackupAndNoReport) {
  NFile* nf = WithBackup(Make(Path("fresh")), NFILE_READ_WRITE, 1, 1);
  Failure failure;
  int reports = -1;
  EXPECT_FALSE(RaisesCounted([&] { NFILE_Open(nf); }, &failure, &reports));
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(NFILE_IsOpened(nf), 1);
  EXPECT_TRUE(fs::exists(Path("fresh")));
  EXPECT_FALSE(fs::exists(Path("fresh~")));
}

TEST_F(NFileTest, MissingFileFailsTheBackupOnceAndKeepsTheOptions) {
  NFile* nf = WithBackup(Make(Path("gone")), NFILE_READ_WRITE, 0, 1);
  nf->binary = 1;
  Failure failure;
  int reports = -1;
  EXPECT_TRUE(RaisesCounted([&] { NFILE_Open(nf); }, &failure, &reports));
  // The silent first attempt printed nothing: one report, the second attempt's.
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(failure.module, "NFile");
  EXPECT_EQ(failure.message, 1);
  EXPECT_EQ(nf->access, NFILE_READ_WRITE);
  EXPECT_EQ(nf->writeKind, 1);
  EXPECT_EQ(nf->create, 0);
  EXPECT_EQ(nf->binary, 1);
  EXPECT_EQ(nf->descriptor, -1);
  EXPECT_EQ(nf->stream, nullptr);
}

TEST_F(NFileTest, BackupThatCannotBeWrittenReleasesTheReadCopy) {
  Put("data", "content");
  fs::create_directories(Path("data~"));  // the backup name is taken by a directory
  NFile* nf = WithBackup(Make(Path("data")), NFILE_WRITE, 0, 0);
  int before = OpenDescriptors();
  Failure failure;
  int reports = -1;
  // PrintedReport recovers from the raise, so the test can go on to look at what the failed open
  // left in nf and in the descriptor table.
  std::string printed = zrtest::PrintedReport([&] { NFILE_Open(nf); });
  EXPECT_NE(printed.find("call open: Is a directory"), std::string::npos) << printed;
  EXPECT_NE(printed.find("backup file " + Path("data~")), std::string::npos) << printed;
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(nf->access, NFILE_WRITE);
  EXPECT_EQ(nf->descriptor, -1);
  // Nothing was opened for writing: the file is as it was.
  EXPECT_EQ(Get("data"), "content");
  // The same open fails again, this time through RaisesCounted, which gives the module of the
  // failure itself, Sys, and not that of the NFile context line.
  EXPECT_TRUE(RaisesCounted([&] { NFILE_Open(nf); }, &failure, &reports));
  EXPECT_EQ(failure.module, "Sys");
}

TEST_F(NFileTest, BackupToAFullDeviceFails) {
  Put("data", "content");
  // /dev/full can be opened but answers writes with ENOSPC, so this failure comes at the write,
  // later than in the directory case above.
  fs::create_symlink("/dev/full", Path("data~"));
  NFile* nf = WithBackup(Make(Path("data")), NFILE_READ_WRITE, 0, 0);
  Failure failure;
  int reports = -1;
  int before = OpenDescriptors();
  EXPECT_TRUE(RaisesCounted([&] { NFILE_Open(nf); }, &failure, &reports));
  EXPECT_EQ(failure.text, "call write: No space left on device");
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(NFILE_IsOpened(nf), 0);
}

TEST_F(NFileTest, NameTooLongForItsBackupNameIsNotBackedUpElsewhere) {
  // Cut to 254 characters and "~", the backup name would be that of the file "<prefix>~".
  std::string name(255 - Path("").size(), 'n');
  // The directory and slash take 20 characters, so name gets 235 and the path is 255 long. The
  // backup path would need 256; cut to 255 it would equal victim, 234 times 'n' and a tilde.
  std::string victim = Path(name.substr(0, name.size() - 1)) + "~";
  Put(name, "content");
  Put(fs::path(victim).filename(), "unrelated");
  NFile* nf = WithBackup(Make(Path(name)), NFILE_READ_WRITE, 0, 0);
  Failure failure;
  int reports = -1;
  EXPECT_TRUE(RaisesCounted([&] { NFILE_Open(nf); }, &failure, &reports));
  EXPECT_EQ(failure.text, "call open: File name too long");
  EXPECT_EQ(Get(fs::path(victim).filename()), "unrelated");
  EXPECT_EQ(NFILE_IsOpened(nf), 0);
}

TEST_F(NFileTest, FileRemovedWhileOpenStaysReadable) {
  Put("gone", "still here");
  NFile* nf = Make(Path("gone"));
  NFILE_Open(nf);
  // Removing a file takes away only its name; the data stays while a descriptor is open, but the
  // later NFILE_Open goes by name and raises message 1.
  fs::remove(Path("gone"));
  char buffer[16];
  EXPECT_EQ(NFILE_GetLen(nf), 10);
  EXPECT_EQ(NFILE_Read(nf, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "still here");
  NFILE_Close(nf);
  Failure failure;
  int reports = -1;
  EXPECT_TRUE(RaisesCounted([&] { NFILE_Open(nf); }, &failure, &reports));
  EXPECT_EQ(failure.message, 1);
}

}  // namespace
