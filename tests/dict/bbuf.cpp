// Buffered page streams: memory streams, and file streams with their page cache.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "raises.h"
#include "texts.h"

namespace {

// Runs buffered streams over a real file in a temporary directory, and over plain memory, and
// compares the bytes with what was written. Open must come before Seek, Write or Read, since it
// sets up s_ with its page cache; these helpers then go through the stream's procedure pointers or
// BBUF_WriteNBytes. Content() reads the file by a separate path, so it shows what has reached the
// file and not what is still cached. Tests end the stream themselves, while TearDown disposes the
// file object.
class BBufTest : public testing::Test {
 protected:
  void SetUp() override {
    zrtest::UseTexts({{"BBuf", "Errors", 0, "past the end %d"}});
    char tmpl[] = "/tmp/zrbbufXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/f.bin";
  }
  void TearDown() override {
    if (file_) FILE_Dispose(file_);
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }
  void Make(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  std::string Content() {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Small page counts and sizes let a few bytes force page crossings and evictions.
  BBuf* Open(int pages, int pageSize) {
    file_ = FILE_New(path_.c_str());
    return BBUF_InitSetFile(&s_, file_, pages, pageSize);
  }
  void Seek(int x) { s_.seekProc(&s_, x); }
  void Write(const std::string& bytes) { BBUF_WriteNBytes(&s_, bytes.data(), int(bytes.size())); }
  std::string Read(int n) {
    std::string out(size_t(n), 0);
    s_.readProc(&s_, out.data(), n);
    return out;
  }
  std::string dir_, path_;
  FileObj* file_ = nullptr;
  BBuf s_;
};

TEST_F(BBufTest, TenBytesIntoAnEmptyFile) {
  Make("");
  Open(2, 512);
  EXPECT_EQ(s_.size, 0);
  Write("0123456789");
  // The size follows the bytes written, not the 512-byte page, so the file ends up 10 bytes long.
  EXPECT_EQ(s_.size, 10);
  s_.endProc(&s_);
  FILE_Close(file_);
  EXPECT_EQ(Content(), "0123456789");
}

TEST_F(BBufTest, FlushWritesEveryModifiedPage) {
  Make(std::string(16, '.'));
  Open(2, 8);
  Write("ab");  // page 0
  Seek(8);
  Write("cd");                                 // page 1
  EXPECT_EQ(Content(), std::string(16, '.'));  // nothing written yet
  s_.flushProc(&s_);
  EXPECT_EQ(Content(), "ab......cd......");
  s_.endProc(&s_);
}

TEST_F(BBufTest, WritesCrossPageBoundaries) {
  Make("");
  Open(3, 4);
  Seek(2);
  // From offset 2 with 4-byte pages, the ten bytes split as 2, 4 and 4.
  Write("0123456789");  // pages 0, 1 and 2
  EXPECT_EQ(BBUF_Tell(&s_), 12);
  // Position 12 is the end of page 2. The window stays at 8 and does not move on until a further
  // page is needed.
  EXPECT_EQ(s_.windowOffset, 8);
  Seek(0);
  // The length is given because the text starts with zero bytes: the two skipped by the seek.
  EXPECT_EQ(Read(12), std::string("\0\0"
                                  "0123456789",
                                  12));
  s_.endProc(&s_);
  FILE_Close(file_);
  EXPECT_EQ(Content(), std::string("\0\0"
                                   "0123456789",
                                   12));
}

TEST_F(BBufTest, TheLeastRecentlyUsedPageIsEvictedAndWrittenOnlyIfModified) {
  Make("aaaabbbbccccdddd");
  Open(2, 4);
  Seek(0);
  Write("A");  // page 0 modified
  Seek(4);     // page 1 read only
  Seek(0);     // page 0 used again: page 1 is now the least recent
  Seek(8);     // evicts page 1, unmodified: nothing written
  // Page 0's change is still in the cache, so the file looks untouched.
  EXPECT_EQ(Content(), "aaaabbbbccccdddd");
  Seek(12);  // evicts page 0, modified: written back
  EXPECT_EQ(Content(), "Aaaabbbbccccdddd");
  // Page 1 comes back from the file.
  Seek(4);
  EXPECT_EQ(Read(4), "bbbb");
  s_.endProc(&s_);
}

TEST_F(BBufTest, OnePageCacheKeepsWhatWasWritten) {
  Make("aaaabbbb");
  Open(1, 4);
  Write("X");
  // The change to page 0 has to be written before its buffer is refilled with page 1, or the X
  // would be lost.
  Seek(4);  // the only page is evicted while it is current
  Write("Y");
  s_.endProc(&s_);
  FILE_Close(file_);
  EXPECT_EQ(Content(), "XaaaYbbb");
}

TEST_F(BBufTest, AReusedPagePastTheEndHoldsZeros) {
  Make("");
  Open(1, 4);
  Write("XXXX");
  // The buffer still holds XXXX from page 0. Unless it is cleared, byte 8 would come out as X
  // instead of zero.
  Seek(9);  // the page comes back for offset 8, past the end of the file
  Write("Y");
  s_.endProc(&s_);
  FILE_Close(file_);
  EXPECT_EQ(Content(), std::string("XXXX\0\0\0\0\0Y", 10));
}

TEST_F(BBufTest, NullSourceMovesAndRaisesTheSize) {
  Make("abcd");
  Open(2, 8);
  Seek(2);
  // Without a source the position advances by 4 and nothing is copied: c and d survive, and the
  // size goes from 4 to 6 with zeros in the new bytes.
  BBUF_WriteNBytes(&s_, nullptr, 4);
  EXPECT_EQ(BBUF_Tell(&s_), 6);
  EXPECT_EQ(s_.size, 6);
  s_.endProc(&s_);
  FILE_Close(file_);
  EXPECT_EQ(Content(), std::string("abcd\0\0", 6));
}

TEST_F(BBufTest, ReadsSkipAndRefill) {
  std::string all;
  for (int i = 0; i < 100; ++i) all += char('A' + i % 26);
  Make(all);
  Open(2, 16);
  s_.readProc(&s_, nullptr, 10);  // skip
  // Bytes 10 to 39 lie on three 16-byte pages, one more than the cache holds.
  EXPECT_EQ(Read(30), all.substr(10, 30));
  Seek(90);
  EXPECT_EQ(Read(10), all.substr(90, 10));
  s_.endProc(&s_);
  EXPECT_EQ(Content(), all);  // read only: nothing written
}

TEST_F(BBufTest, MemoryStreams) {
  char buf[8] = "abcdefg";
  BBUF_InitSetBuf(&s_, buf, 8);
  EXPECT_EQ(s_.cache, nullptr);
  EXPECT_EQ(s_.size, 8);
  BBUF_WriteNBytes(&s_, "XY", 2);
  EXPECT_EQ(std::string(buf), "XYcdefg");
  EXPECT_EQ(BBUF_Tell(&s_), 2);
  zrtest::Failure f;
  // Position 2 plus 10 bytes passes the fixed size of 8. The write is refused as a whole, so the
  // buffer keeps its earlier text.
  EXPECT_TRUE(zrtest::Raises([&] { BBUF_WriteNBytes(&s_, "0123456789", 10); }, &f));
  EXPECT_EQ(f.text, "past the end 10");
  EXPECT_EQ(std::string(buf), "XYcdefg");
}

}  // namespace
