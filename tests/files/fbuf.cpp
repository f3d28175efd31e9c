// Fill buffers: the refill rule, the named-file default, and readers of any kind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <zrcore/zrcore.h>

namespace {

// A reader over a string that gives at most `chunk` bytes per call, like a pipe.
struct Source {
  std::string data;
  size_t at = 0;
  int chunk = 1 << 30;
  int seeks = 0;
};

void SourceSeek(intptr_t client, int64_t offset) {
  auto* s = reinterpret_cast<Source*>(client);
  s->at = size_t(offset);
  ++s->seeks;
}

int SourceRead(intptr_t client, void* buffer, int count) {
  auto* s = reinterpret_cast<Source*>(client);
  size_t n = std::min({size_t(count), size_t(s->chunk), s->data.size() - s->at});
  std::memcpy(buffer, s->data.data() + s->at, n);
  s->at += n;
  return int(n);
}

FBuf* NewOver(Source* s, int size) {
  FBuf* fb = FBUF_New(reinterpret_cast<intptr_t>(s), size);
  FBUF_SetReadProc(FBUF_SetSeekToProc(fb, SourceSeek), SourceRead);
  return fb;
}

// Every byte through the buffer, the way a byte reader takes them.
std::string Drain(FBuf* fb) {
  std::string out;
  char* at = FBUF_NFill(fb, nullptr);
  for (;;) {
    char* end = fb->buffer + fb->length;
    while (at < end) out += *at++;
    at = FBUF_NFill(fb, at);
    if (at == fb->buffer + fb->length) break;
  }
  return out;
}

TEST(FBufTest, HeadIs32BytesAndProceduresAreSettable) {
  Source s;
  FBuf* fb = FBUF_New(reinterpret_cast<intptr_t>(&s), 10);
  EXPECT_EQ(offsetof(FBuf, buffer), 32u);
  EXPECT_EQ(fb->size, 10);
  EXPECT_NE(FBUF_GetReadProc(fb), nullptr);
  EXPECT_NE(FBUF_GetSeekToProc(fb), nullptr);
  FBUF_SetReadProc(FBUF_SetSeekToProc(fb, SourceSeek), SourceRead);
  EXPECT_EQ(FBUF_GetSeekToProc(fb), &SourceSeek);
  EXPECT_EQ(FBUF_GetReadProc(fb), &SourceRead);
  FBUF_Dispose(fb);
  FBUF_Dispose(nullptr);
}

TEST(FBufTest, RefillMovesTheTailOnlyFromTheSecondHalf) {
  Source s{"abcdefghijklmnopqrstuvwxyz"};
  FBuf* fb = NewOver(&s, 10);
  s.at = 20;
  char* at = FBUF_NFill(fb, nullptr);
  EXPECT_EQ(s.seeks, 1);
  EXPECT_EQ(at, fb->buffer);
  EXPECT_EQ(std::string(fb->buffer, 10), "abcdefghij");
  // Five or more bytes left: unchanged.
  EXPECT_EQ(FBUF_NFill(fb, fb->buffer + 3), fb->buffer + 3);
  EXPECT_EQ(FBUF_NFill(fb, fb->buffer + 5), fb->buffer + 5);
  // Four left: they move to the front and the rest follows.
  EXPECT_EQ(FBUF_NFill(fb, fb->buffer + 6), fb->buffer);
  EXPECT_EQ(std::string(fb->buffer, 10), "ghijklmnop");
  EXPECT_EQ(s.seeks, 1);
  FBUF_Dispose(fb);
}

TEST(FBufTest, EndOfDataIsMarkedAndZeroFilled) {
  Source s{"abcdefghijklm"};
  FBuf* fb = NewOver(&s, 10);
  FBUF_NFill(fb, nullptr);
  char* at = FBUF_NFill(fb, fb->buffer + 8);
  EXPECT_EQ(fb->length, 5);
  EXPECT_EQ(std::string(at, 5), "ijklm");
  EXPECT_EQ(std::string(fb->buffer + 5, 5), std::string(5, '\0'));
  // At the end nothing more comes, and the zeros are not taken for data.
  at = FBUF_NFill(fb, fb->buffer + 5);
  EXPECT_EQ(fb->length, 0);
  EXPECT_EQ(at, fb->buffer);
  FBUF_Dispose(fb);
}

TEST(FBufTest, ReadersGivingShortCountsStillFillTheBuffer) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += char('a' + i % 26);
  data[100] = '\0';  // binary data passes too
  for (int chunk : {1, 3, 7, 4096}) {
    for (int size : {2, 9, 64, 1000}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << " size " << size);
      Source s{data};
      s.chunk = chunk;
      FBuf* fb = NewOver(&s, size);
      FBUF_NFill(fb, nullptr);
      EXPECT_EQ(fb->length, size);
      EXPECT_EQ(std::string(fb->buffer, size_t(size)), data.substr(0, size_t(size)));
      FBUF_Dispose(fb);
      s.at = 0;
      fb = NewOver(&s, size);
      EXPECT_EQ(Drain(fb), data);
      FBUF_Dispose(fb);
    }
  }
}

TEST(FBufTest, DefaultReadsANamedFile) {
  char dir[] = "/tmp/zrfbuf.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/data";
  std::string data(3000, 'q');
  data[2999] = 'z';
  std::ofstream(path, std::ios::binary) << data;
  NFile* nf = NFILE_New(path.c_str());
  nf->binary = 1;
  NFILE_Open(nf);
  NFILE_SeekTo(nf, 100);
  FBuf* fb = FBUF_New(reinterpret_cast<intptr_t>(nf), 256);
  EXPECT_EQ(Drain(fb), data);
  FBUF_Dispose(fb);
  NFILE_Dispose(nf);
  std::filesystem::remove_all(dir);
}

}  // namespace
