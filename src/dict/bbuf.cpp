// Buffered page streams over memory buffers and over file objects with an LRU page cache.
#include <zrcore/bbuf.h>

#include <cstring>

#include <zrcore/err.h>
#include <zrcore/file.h>
#include <zrcore/ptr.h>

namespace {

constexpr const char* kModule = "BBuf";
enum Message { kPastEnd = 0, kBadSize = 1, kNegativeSeek = 2 };

// The header of one cached page. The page's bytes follow it in the same allocation, so Bytes()
// starts just past the struct.
struct Page {
  Page* next;
  int modified;
  unsigned stamp;  // the use counter when it last became current
  int offset;      // a multiple of the page size
  unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

}  // namespace

// Belongs to one stream and is freed by FileEnd, which leaves the file object alone. Writes to the
// current page are first noted in the stream's own modified flag; FileSeek and FileFlush merge
// them into the page's flag.
struct BBufCache {
  FileObj* file;
  int pageSize;
  int maxPages;
  int pages;
  Page* list;  // most recently loaded first
  Page* current;
  unsigned uses;
};

namespace {

int Min(int a, int b) {
  return a < b ? a : b;
}

// Writes no further than the stream's size: with pages of 512 and a size of 1300, the page at 1024
// writes 276 bytes. A page that starts at or past the size writes nothing and just loses its mark.
void WriteBack(BBuf* s, Page* p) {
  BBufCache* c = s->cache;
  int n = Min(c->pageSize, s->size - p->offset);
  if (n > 0) {
    FILE_SeekBinaryTo(c->file, p->offset);
    FILE_WriteNBytes(c->file, p->Bytes(), n);
  }
  p->modified = 0;
}

// Adds a page while the limit allows, else reuses the one with the lowest stamp, which keeps its
// place in the list. FileSeek stamps the result.
Page* Load(BBuf* s, int y) {
  BBufCache* c = s->cache;
  Page* p;
  if (c->pages < c->maxPages) {
    p = static_cast<Page*>(PTR_HugeNew(int(sizeof(Page)) + c->pageSize));
    p->next = c->list;
    c->list = p;
    ++c->pages;
  } else {
    p = c->list;
    for (Page* q = c->list; q; q = q->next)
      if (q->stamp < p->stamp) p = q;
    if (p->modified) WriteBack(s, p);
  }
  p->offset = y;
  int n = y < s->size ? Min(c->pageSize, s->size - y) : 0;
  if (n > 0) {
    FILE_SeekBinaryTo(c->file, y);
    // A short read lowers n, so that the clearing below starts where the file's bytes end.
    n = FILE_ReadNBytes(c->file, p->Bytes(), n);
  }
  // Bytes past the file read as zeros, whatever the page held before.
  std::memset(p->Bytes() + n, 0, size_t(c->pageSize - n));
  return p;
}

void FileSeek(BBuf* s, int x) {
  if (x < 0) ERR_Fail(kModule, kNegativeSeek, x);
  BBufCache* c = s->cache;
  // Rounds down to a page start: with pages of 512, x = 1300 gives y = 1024, and the position is
  // 276 bytes into the window.
  int y = x / c->pageSize * c->pageSize;
  // The page the window leaves keeps what was written to it, before any eviction.
  if (c->current) c->current->modified |= s->modified;
  s->modified = 0;
  Page* p = c->list;
  while (p && p->offset != y) p = p->next;
  if (!p) p = Load(s, y);
  p->stamp = ++c->uses;
  c->current = p;
  s->windowOffset = y;
  s->start = p->Bytes();
  // The window spans the whole page even where the file ends inside it, which lets a write there
  // extend the stream.
  s->end = s->start + c->pageSize;
  s->current = s->start + (x - y);
}

void FileRead(BBuf* s, void* dst, int count) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  // Before the first seek all three window pointers are null and thus equal, so this also loads
  // the first page.
  if (s->current == s->end) FileSeek(s, BBUF_Tell(s));
  while (count > 0) {
    int n = Min(int(s->end - s->current), count);
    if (out) {
      std::memcpy(out, s->current, size_t(n));
      out += n;
    }
    s->current += n;
    count -= n;
    if (count > 0) FileSeek(s, BBUF_Tell(s));
  }
}

void FileWrite(BBuf* s, const void* src, int count) {
  const unsigned char* in = static_cast<const unsigned char*>(src);
  if (s->current == s->end) FileSeek(s, BBUF_Tell(s));
  while (count > 0) {
    int n = Min(int(s->end - s->current), count);
    if (in) {
      std::memcpy(s->current, in, size_t(n));
      in += n;
    }
    s->current += n;
    count -= n;
    // The mark and the new size must be set before the seek below: the seek hands the mark to the
    // page, and WriteBack cuts an evicted page at the size.
    s->modified = 1;
    if (BBUF_Tell(s) > s->size) s->size = BBUF_Tell(s);
    if (count > 0) FileSeek(s, BBUF_Tell(s));
  }
}

void FileFlush(BBuf* s) {
  BBufCache* c = s->cache;
  if (!c->current) return;
  c->current->modified |= s->modified;
  s->modified = 0;
  for (Page* p = c->list; p; p = p->next)
    if (p->modified) WriteBack(s, p);
  FILE_Flush(c->file);
}

// Pages reach the file only when it is open for writing. The null cache makes a second call do
// nothing.
void FileEnd(BBuf* s) {
  BBufCache* c = s->cache;
  if (!c) return;
  if (FILE_IsOpenWrite(c->file)) FileFlush(s);
  for (Page* p = c->list; p;) {
    Page* next = p->next;
    PTR_HugeDispose(p);
    p = next;
  }
  PTR_Dispose(c);
  s->cache = nullptr;
  s->start = s->end = s->current = nullptr;
}

}  // namespace

BBuf* BBUF_InitSetFile(BBuf* s, FileObj* file, int maxPages, int pageSize) {
  if (pageSize < 1) ERR_Fail(kModule, kBadSize, pageSize);
  if (maxPages < 1) ERR_Fail(kModule, kBadSize, maxPages);
  if (FILE_IsOpen(file))
    FILE_GotoBeg(file);
  else
    FILE_Open(file, FILE_MODE_READ_WRITE, FILE_FORMAT_BINARY);
  // The page count, list, current page and use counter are not set here, so this counts on PTR_New
  // giving zeroed memory.
  BBufCache* c = static_cast<BBufCache*>(PTR_New(sizeof(BBufCache)));
  c->file = file;
  c->pageSize = pageSize;
  c->maxPages = maxPages;
  std::memset(s, 0, sizeof *s);
  s->cache = c;
  s->seekProc = FileSeek;
  s->readProc = FileRead;
  s->writeProc = FileWrite;
  s->flushProc = FileFlush;
  s->endProc = FileEnd;
  s->size = int(FILE_CurSize(file));
  return s;
}

// Works in place on the caller's buffer. With no procedures set, the window cannot move, and a
// write past its end fails in BBUF_WriteNBytes.
BBuf* BBUF_InitSetBuf(BBuf* s, void* buffer, int length) {
  std::memset(s, 0, sizeof *s);
  s->start = s->current = static_cast<unsigned char*>(buffer);
  s->end = s->start + length;
  s->size = length;
  return s;
}

BBuf* BBUF_WriteNBytes(BBuf* s, const void* src, int count) {
  if (count <= 0) return s;
  // The short way, for bytes that fit in the window. A null src moves the position and marks the
  // bytes as written without storing any.
  if (count <= s->end - s->current) {
    if (src) std::memcpy(s->current, src, size_t(count));
    s->current += count;
    s->modified = 1;
    if (BBUF_Tell(s) > s->size) s->size = BBUF_Tell(s);
    return s;
  }
  if (!s->writeProc) ERR_Fail(kModule, kPastEnd, count);
  s->writeProc(s, src, count);
  return s;
}
