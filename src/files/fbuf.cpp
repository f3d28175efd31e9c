// Fill buffers: read-ahead through a client's seek and read procedures.
#include <zrcore/fbuf.h>

#include <zrcore/nfile.h>
#include <zrcore/ptr.h>

#include <cstring>

namespace {

void SeekNamedFile(intptr_t client, int64_t offset) {
  NFILE_SeekTo(reinterpret_cast<NFile*>(client), offset);
}

int ReadNamedFile(intptr_t client, void* buffer, int count) {
  return NFILE_Read(reinterpret_cast<NFile*>(client), buffer, count);
}

// Reads into buffer[from, size) until it is full or the reader has no more; zeroes the rest.
void FillFrom(FBuf* fb, int from) {
  int length = from;
  while (length < fb->size) {
    int n = fb->read(fb->client, fb->buffer + length, fb->size - length);
    if (n <= 0) break;
    length += n < fb->size - length ? n : fb->size - length;
  }
  fb->length = length;
  std::memset(fb->buffer + length, 0, size_t(fb->size - length));
}

}  // namespace

static_assert(sizeof(FBuf) == 32, "the head of a fill buffer is 32 bytes");

FBuf* FBUF_New(intptr_t client, int size) {
  if (size < 0) size = 0;
  auto* fb = static_cast<FBuf*>(PTR_New(unsigned(size) + unsigned(sizeof(FBuf))));
  fb->size = size;
  fb->client = client;
  fb->seekTo = SeekNamedFile;
  fb->read = ReadNamedFile;
  return fb;
}

void FBUF_Dispose(FBuf* fbuf) {
  if (fbuf) PTR_Dispose(fbuf);
}

FBuf* FBUF_SetSeekToProc(FBuf* fbuf, FBufSeekToProc proc) {
  fbuf->seekTo = proc;
  return fbuf;
}

FBufSeekToProc FBUF_GetSeekToProc(const FBuf* fbuf) {
  return fbuf->seekTo;
}

FBuf* FBUF_SetReadProc(FBuf* fbuf, FBufReadProc proc) {
  fbuf->read = proc;
  return fbuf;
}

FBufReadProc FBUF_GetReadProc(const FBuf* fbuf) {
  return fbuf->read;
}

char* FBUF_NFill(FBuf* fbuf, char* at) {
  if (!at) {
    fbuf->seekTo(fbuf->client, 0);
    FillFrom(fbuf, 0);
    return fbuf->buffer;
  }
  // What is left counts to the end of the data, not of the buffer: the zeros after a short
  // read are no part of the file.
  char* end = fbuf->buffer + fbuf->length;
  int left = at < end ? int(end - at) : 0;
  if (left >= fbuf->size / 2) return at;
  std::memmove(fbuf->buffer, at, size_t(left));
  FillFrom(fbuf, left);
  return fbuf->buffer;
}
