// Named-file records: the layout measured from the first line, record reads, writes, seeks.
#include "nfile_fixture.h"

namespace {

namespace fs = std::filesystem;
using zrtest::Failure;
using zrtest::NFileTest;
using zrtest::Raises;

class NFileRecTest : public NFileTest {
 protected:
  // recFormat must be set before NFILE_Open, since the open itself measures the first line. The
  // fixture disposes of the result.
  NFile* OpenRecords(const std::string& name, int access = NFILE_READ) {
    NFile* nf = Make(Path(name));
    nf->recFormat = NFILE_REC_FIXED;
    nf->access = access;
    nf->binary = 1;
    NFILE_Open(nf);
    return nf;
  }
};

// CR and LF in either order count as one separator, but in "aaa\n\nbbb" the second line feed is
// not taken in, so recSep is a single "\n". A length of 32767 still opens; 32768 raises message 8
// in a later test.
TEST_F(NFileRecTest, FirstLineGivesLengthAndSeparator) {
  struct Case {
    int length;
    const char* sep;
    const char* expected;  // the separator as analysed
  } cases[] = {
      {3, "\r\n", "\r\n"},   {3, "\n\r", "\n\r"}, {3, "\n\n", "\n"},
      {3, "\r", "\r"},       {0, "\n", "\n"},     {199, "\r\n", "\r\n"},
      {200, "\r\n", "\r\n"}, {450, "\n", "\n"},   {32767, "\n", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << int(c.sep[0]));
    Put("recs", std::string(c.length, 'a') + c.sep + std::string(c.length, 'b') + c.sep);
    NFile* nf = OpenRecords("recs");
    EXPECT_EQ(nf->recLen, c.length);
    EXPECT_STREQ(nf->recSep, c.expected);
    EXPECT_EQ(NFILE_Tell(nf), 0);
    EXPECT_EQ(nf->recNum, 0);
    NFILE_Close(nf);
  }
}

TEST_F(NFileRecTest, ReadsAndSeeksByRecord) {
  Put("recs", "abc\r\nabd\r\nxyz");
  NFile* nf = OpenRecords("recs");
  char record[3];
  // A record takes 3 characters plus 2 for the separator, so record 2, counted from 0, starts at 2
  // * 5 = 10.
  NFILE_RecSeekTo(nf, 2);
  EXPECT_EQ(NFILE_Tell(nf), 10);
  // The last record may lack its separator.
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 1);
  EXPECT_EQ(std::string(record, 3), "xyz");
  EXPECT_EQ(nf->recNum, 3);
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 0);
  NFILE_RecSeekTo(nf, 2);
  NFILE_RecSeekBy(nf, -1);
  EXPECT_EQ(nf->recNum, 1);
  EXPECT_EQ(NFILE_Tell(nf), 5);
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 1);
  EXPECT_EQ(std::string(record, 3), "abd");
  char text[8];
  EXPECT_EQ(NFILE_RecVarReadStr(nf, text), 0);
}

TEST_F(NFileRecTest, EmptyRecordsEndWithTheFile) {
  Put("recs", "\n\n");
  NFile* nf = OpenRecords("recs");
  EXPECT_EQ(nf->recLen, 0);
  char record[1];
  // With recLen 0 a read has only the separator to consume: two line feeds give two records, and
  // the third read finds the end.
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 1);
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 1);
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 0);
}

TEST_F(NFileRecTest, WrongSeparatorNamesTheRecord) {
  Put("recs", "abc\nabcXdef\n");
  NFile* nf = OpenRecords("recs");
  char record[3];
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 1);
  Failure failure;
  // The second record's data "abc" is complete, but X stands where the line feed belongs. The
  // message counts records from 1, unlike recNum.
  EXPECT_TRUE(Raises([&] { NFILE_RecFixRead(nf, record); }, &failure));
  EXPECT_EQ(failure.message, 7);
  EXPECT_EQ(failure.text, "bad separator 2");
}

TEST_F(NFileRecTest, FileWithoutSeparatorFailsTheOpenAndIsClosed) {
  struct Case {
    std::string content;
    int message;
  } cases[] = {
      {std::string(150, 'x'), 6},
      {std::string(200, 'x'), 6},
      {"", 6},
      {std::string(32768, 'x') + "\n", 8},
  };
  for (const Case& c : cases) {
    Put("plain", c.content);
    NFile* nf = Make(Path("plain"));
    nf->recFormat = NFILE_REC_FIXED;
    Failure failure;
    // The separator is looked for after the file was opened, so a failing open has to close it
    // again; the checks below show that both handles are reset.
    EXPECT_TRUE(Raises([&] { NFILE_Open(nf); }, &failure));
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(nf->descriptor, -1);
    EXPECT_EQ(nf->stream, nullptr);
  }
}

TEST_F(NFileRecTest, NewRecordFileWritesLineFeeds) {
  NFile* nf = Make(Path("new"));
  nf->recFormat = NFILE_REC_FIXED;
  nf->access = NFILE_READ_WRITE;
  nf->create = 1;
  nf->writeKind = 1;
  NFILE_Open(nf);
  EXPECT_STREQ(nf->recSep, "\n");
  // A new file has no first line to measure, so the caller sets the length; with a one-character
  // separator record 1 then starts at offset 3.
  nf->recLen = 2;
  NFILE_RecWrite(nf, "ab", 2);
  NFILE_RecWrite(nf, "cd", 2);
  NFILE_RecSeekTo(nf, 1);
  char record[2];
  EXPECT_EQ(NFILE_RecFixRead(nf, record), 1);
  EXPECT_EQ(std::string(record, 2), "cd");
  NFILE_Close(nf);
  EXPECT_EQ(Get("new"), "ab\ncd\n");
}

TEST_F(NFileRecTest, OtherFormatsAreNotAnalysed) {
  Put("any", std::string(150, 'x'));
  NFile* nf = Make(Path("any"));
  // The same 150 characters fail the open with message 6 under NFILE_REC_FIXED, so success here
  // shows that no separator was looked for.
  nf->recFormat = 2;
  NFILE_Open(nf);
  EXPECT_EQ(nf->recLen, 0);
  EXPECT_EQ(nf->recSep[0], '\0');
}

}  // namespace
