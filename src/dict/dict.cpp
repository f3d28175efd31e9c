// Persistent dictionaries: the paged file, its operations and cursors, and its text form.
#include <zrcore/dict.h>

#include <cstdio>
#include <cstring>

#include <errno.h>
#include <sys/file.h>
#include <unistd.h>

#include <zrcore/err.h>
#include <zrcore/nfile.h>
#include <zrcore/ptr.h>
#include <zrcore/sys.h>

#include "dict/dict_internal.h"

using namespace zrdict;

// Holds five buffers (header, map, sec, data, large), each with its own flag for changes not yet
// in the file; a buffer must be written back before other contents replace it. The cursor is
// curSec with offset, prevLen, matched and valid. These must move together, since an entry can be
// decoded only with the length of the key before it.
struct Dict {
  NFile* file;
  int isOpen;
  int writable;
  unsigned char* header;
  unsigned char* map;  // null until first needed
  unsigned char* sec;
  unsigned char* data;
  unsigned char* large;  // null until first needed
  int headerMod, mapMod, secMod, dataMod, largeMod;
  int16_t curSec;    // -1: none
  int16_t curData;   // 0: none
  int16_t curLarge;  // meaningful only while `large` exists
  unsigned char* spare;
  // prevLen is the length of the key before the cursor entry. After a lookup that found nothing,
  // matched is how many bytes the sought key shares with that key; CurAdd codes the new entry from
  // both.
  int16_t prevLen, offset, matched;
  int valid;
  int keyCount;
  int reads, writes;
  Geometry g;
  unsigned char* pending;  // far data being gathered; freed if the gathering fails
  // The key of the entry at keyOff of the current page (-1: none), so that a walk decodes
  // each key from the one before instead of from the start of the page.
  int16_t keyOff, keyPrevLen, keyLen;
  char key[zrdict::kMaxKey + 1];
};

namespace zrdict {

// Fills *g and returns the first objection, or null when the geometry is sound. *g is filled even
// on failure, so it must not be used unless the result is null.
const char* GeometryError(const unsigned char* h, Geometry* g) {
  g->B = Get16(h + kHBlock);
  g->H = Get16(h + kHSize);
  g->M = Get16(h + kHMapSize);
  g->S = Get16(h + kHPage);
  g->D = Get16(h + kHData);
  g->inlineMax = Get16(h + kHInline);
  // Block numbers of further blocks must lie in blocks already read: B >= 28.
  if (g->B < 28) return "block size below 28";
  if (g->H < g->B || g->H % g->B) return "header size not a multiple of the block size";
  if (g->M < g->B || g->M % g->B) return "map head size not a multiple of the block size";
  if (g->S < 304 || g->S % g->B) return "secondary page size";
  // Slot numbers stop below 255, the mark of a large chain.
  if (g->D < 64 || g->D > 1020 || g->D % g->B) return "data page size";
  if (g->inlineMax < 3 || g->inlineMax > 8) return "inline data limit";
  return nullptr;
}

// An entry is an optional cut byte, the suffix length, the suffix, the data marker and the data.
// The key keeps prevLen + cut bytes of the key before it and adds the suffix: after "abc", a cut
// of -1 with suffix "d" gives "abd". The caller has already tested for the zero byte that ends a
// page.
const char* ParseEntry(const unsigned char* page, int size, int off, int prevLen, int inlineMax,
                       Entry* e) {
  int p = off;
  e->off = off;
  e->cut = 0;
  e->hasCut = 0;
  // A suffix length is at most 127, so a set high bit can only be a cut, and a cut is always
  // negative. An entry that keeps the whole previous key has no cut byte.
  if (page[p] & 0x80) {
    e->cut = int8_t(page[p]);
    e->hasCut = 1;
    if (prevLen + e->cut < 0) return "cut longer than the previous key";
    ++p;
  }
  if (p >= size) return "entry runs past the page";
  e->sufLen = page[p++];
  if (e->sufLen < 1 || e->sufLen > kMaxKey) return "suffix length out of bounds";
  e->keyLen = prevLen + e->cut + e->sufLen;
  if (e->keyLen > kMaxKey) return "key longer than 127 bytes";
  e->suffix = p;
  // The extra byte is the data marker, which has to lie inside the page as well.
  if (p + e->sufLen + 1 > size) return "entry runs past the page";
  p += e->sufLen;
  e->marker = p;
  int m = page[p++];
  if (m == kFar) {
    e->far = 1;
    // A far reference takes three bytes after its marker: the block as 16 bits and the slot. It
    // therefore has the same size in the page as three inline bytes.
    e->dataLen = 3;
    if (p + 3 > size) return "entry runs past the page";
    e->farBlock = Get16(page + p);
    e->farSlot = page[p + 2];
    p += 3;
  } else {
    e->far = 0;
    e->dataLen = m;
    if (m > inlineMax) return "inline data longer than the limit";
    if (p + m > size) return "entry runs past the page";
    p += m;
  }
  e->end = p;
  return nullptr;
}

}  // namespace zrdict

namespace {

constexpr const char* kModule = "Dict";

void ForgetKey(Dict* d);

// Header and map-head fields ------------------------------------------------------------------

int HField(const Dict* d, int f) {
  return Get16(d->header + f);
}
void SetHField(Dict* d, int f, int v) {
  Set16(d->header + f, v);
  d->headerMod = 1;
}
int MField(const Dict* d, int f) {
  return Get16(d->map + f);
}
// Unlike SetHField this does not mark its buffer as changed; callers set mapMod themselves.
void SetMField(Dict* d, int f, int v) {
  Set16(d->map + f, v);
}
int Entries(const Dict* d) {
  return HField(d, kHEntries);
}
// An index entry has six bytes: the distance of its key from the end of the header, the first
// block of its page and that page's free bytes. The pointer is stale once the header has been
// resized.
unsigned char* PEntry(const Dict* d, int i) {
  return d->header + HField(d, kHIndex) + 6 * i;
}
int PDist(const Dict* d, int i) {
  return Get16(PEntry(d, i));
}
int PBlock(const Dict* d, int i) {
  return Get16(PEntry(d, i) + 2);
}
int PFree(const Dict* d, int i) {
  return Get16(PEntry(d, i) + 4);
}
void SetPFree(Dict* d, int i, int v) {
  Set16(PEntry(d, i) + 4, v);
  d->headerMod = 1;
}
// The primary key of entry i; the empty string for an entry without key.
const char* PKey(const Dict* d, int i) {
  int dist = PDist(d, i);
  return dist ? reinterpret_cast<const char*>(d->header + HField(d, kHSize) - dist) : "";
}
// A free extent is a length in blocks and a first block. Extents grow upward from the block list,
// while medium-page descriptors grow downward from the end of the map head, with the free room
// between them. Pointers into the map are stale after MapGrow.
unsigned char* Extent(const Dict* d, int i) {
  return d->map + MField(d, kMExtOff) + 4 * i;
}
// A descriptor holds a medium page's free bytes and then its first block.
unsigned char* Desc(const Dict* d, int i) {
  return d->map + MField(d, kMDescOff) + 4 * i;
}

const char* Name(const Dict* d) {
  return NFILE_GetName(d->file);
}

[[noreturn]] void Damaged(Dict* d, const char* why) {
  ERR_Fail(kModule, DICT_ERR_DAMAGED, Name(d), why);
}

void RequireOpen(Dict* d) {
  if (!d->isOpen) ERR_Fail(kModule, DICT_ERR_NOT_OPEN);
}
void RequireWritable(Dict* d) {
  RequireOpen(d);
  if (!d->writable) ERR_Fail(kModule, DICT_ERR_READ_ONLY, Name(d));
}

int CommonPrefix(const char* a, int alen, const char* b, int blen) {
  int n = alen < blen ? alen : blen, i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

unsigned char* NewBuffer(int size) {
  return static_cast<unsigned char*>(PTR_New(unsigned(size)));
}
void FreeBuffer(unsigned char** p) {
  if (*p) PTR_Dispose(*p);
  *p = nullptr;
}
// Bytes gained are zeroed. When shrinking, the caller must first have moved everything it wants to
// keep below newSize.
unsigned char* Resize(unsigned char* p, int oldSize, int newSize) {
  p = static_cast<unsigned char*>(PTR_SetSize(p, unsigned(newSize)));
  if (newSize > oldSize) std::memset(p + oldSize, 0, size_t(newSize - oldSize));
  return p;
}

// File access: every transfer of the dictionary goes through these ------------------------------

// Opens for reading, or for writing (with create, making the file when it is missing: it is
// emptied only once locked).
void FileOpen(Dict* d, bool write, bool create) {
  NFile* f = d->file;
  f->access = write ? NFILE_READ_WRITE : NFILE_READ;
  f->binary = 1;
  f->backup = 0;
  f->create = create;
  f->writeKind = 0;
  NFILE_Open(f);
}

void FileClose(Dict* d) {
  if (NFILE_IsOpened(d->file)) NFILE_Close(d->file);
}

// Reads n bytes at off; fewer only at the end of the file. A whole positioned transfer saves
// the seek call; anything else (end of file, interruption, failure) is redone through the named
// file so that its results and failures stay its own. The file offset is not used elsewhere.
int FileRead(Dict* d, long off, unsigned char* buf, int n) {
  if (n > 0 && pread(d->file->descriptor, buf, size_t(n), off_t(off)) == ssize_t(n)) return n;
  NFILE_SeekTo(d->file, off);
  return NFILE_Read(d->file, buf, n);
}

// As in FileRead, a transfer that is not complete is repeated whole at the same offset.
void FileWrite(Dict* d, long off, const unsigned char* buf, int n) {
  if (n > 0 && pwrite(d->file->descriptor, buf, size_t(n), off_t(off)) == ssize_t(n)) return;
  NFILE_SeekTo(d->file, off);
  NFILE_Write(d->file, buf, n);
}

// Writers lock exclusively and readers share. The call does not wait: a held lock is reported at
// once, while an interrupted call is tried again. No code unlocks, since a flock ends when its
// open file is closed.
void Lock(Dict* d, bool exclusive) {
  while (flock(d->file->descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) ERR_Fail(kModule, DICT_ERR_LOCKED, Name(d));
    SYS_FailSysCall("flock");
  }
}

// Block transfers, counted -------------------------------------------------------------------

void ReadAt(Dict* d, int block, unsigned char* buf, int n) {
  // Each transfer counts once, whatever its number of blocks.
  ++d->reads;
  if (FileRead(d, long(block) * d->g.B, buf, n) != n) Damaged(d, "the file is truncated");
}
void WriteAt(Dict* d, int block, const unsigned char* buf, int n) {
  ++d->writes;
  FileWrite(d, long(block) * d->g.B, buf, n);
}

// Blocks of a run must lie past the header and map-head heads and inside the file.
void CheckRun(Dict* d, int block, int size, const char* what) {
  // Until the map head is loaded the real block count is unknown, so the format's limit stands in
  // for it. Blocks 0 and 1 start the header and the map head and can hold nothing else.
  int blocks = d->map ? MField(d, kMBlocks) : kMaxBlocks;
  if (block < 2 || long(block) + size / d->g.B > blocks) Damaged(d, what);
}

// Reads a structure spread over single blocks: the first at `first`, the others listed at
// `list` inside the structure itself, each in a block already read.
void ReadListed(Dict* d, unsigned char* buf, int size, int first, int list) {
  int B = d->g.B;
  ReadAt(d, first, buf, B);
  for (int i = 1; i < size / B; ++i) {
    // List item i - 1 names the block of part i. With B = 512 and a size of 1536, part 0 comes
    // from `first` and parts 1 and 2 from the first two items.
    int b = Get16(buf + list + 2 * (i - 1));
    if (b < 2) Damaged(d, "a header or map-head block number is out of bounds");
    ReadAt(d, b, buf + i * B, B);
  }
}
void WriteListed(Dict* d, const unsigned char* buf, int size, int first, int list) {
  int B = d->g.B;
  WriteAt(d, first, buf, B);
  for (int i = 1; i < size / B; ++i) WriteAt(d, Get16(buf + list + 2 * (i - 1)), buf + i * B, B);
}

// Checks the layout of the map head: fixed fields, block list, extents from extOff, free room,
// then descriptors from descOff to the end. Returns null when it holds.
const char* MapError(const Dict* d) {
  int M = HField(d, kHMapSize), B = d->g.B, D = d->g.D;
  int blocks = MField(d, kMBlocks), nMed = MField(d, kMMedium), ext = MField(d, kMExtents);
  int extOff = MField(d, kMExtOff), descOff = MField(d, kMDescOff);
  if (blocks < 2 || blocks > kMaxBlocks) return "block count out of bounds";
  if (extOff != kMFixed + 2 * (M / B - 1)) return "extent table offset disagrees with the map size";
  if (nMed < 0 || descOff != M - 4 * nMed) return "descriptor table offset";
  if (ext < 0 || extOff + 4 * ext > descOff) return "extent table overlaps the descriptors";
  for (int i = 1; i < M / B; ++i) {
    int b = Get16(d->map + kMFixed + 2 * (i - 1));
    if (b < 2 || b >= blocks) return "map-head block out of bounds";
  }
  int end = 0;
  for (int i = 0; i < ext; ++i) {
    int len = Get16(Extent(d, i)), first = Get16(Extent(d, i) + 2);
    // Extents are in ascending order and do not touch each other, as Release would have merged
    // them. None reaches the end of the file either, because Release lowers the block count
    // instead.
    if (len < 1 || first <= end || first < 2 || first + len >= blocks) return "free extents";
    end = first + len;
  }
  for (int i = 0; i < nMed; ++i) {
    int first = Get16(Desc(d, i) + 2);
    if (first < 2 || first + D / B > blocks) return "medium page out of bounds";
  }
  return nullptr;
}

// Loads the map head on first need, so that plain lookups of inline data can do without it. A map
// that fails its check is dropped again before the failure is raised.
void ReadMap(Dict* d) {
  if (d->map) return;
  int M = HField(d, kHMapSize);
  d->map = NewBuffer(M);
  ReadListed(d, d->map, M, 1, kMFixed);
  if (const char* why = MapError(d)) {
    FreeBuffer(&d->map);
    Damaged(d, why);
  }
}

// Blocks (first fit, else the end of the file) -----------------------------------------------

void MapShrinkCheck(Dict* d);

// Returns the first block of a run of `size` bytes. The caller gets whatever the blocks held
// before and must fill all of them.
int Alloc(Dict* d, int size) {
  ReadMap(d);
  d->mapMod = 1;
  int n = size / d->g.B, c = MField(d, kMExtents);
  for (int i = 0; i < c; ++i) {
    unsigned char* e = Extent(d, i);
    int len = Get16(e), first = Get16(e + 2);
    if (len < n) continue;
    // A longer extent gives up its front: 5 blocks at 20, asked for 2, yield block 20 and leave 3
    // blocks at 22.
    if (len > n) {
      Set16(e, len - n);
      Set16(e + 2, first + n);
    } else {
      std::memmove(e, e + 4, size_t(4 * (c - i - 1)));
      std::memset(Extent(d, c - 1), 0, 4);
      SetMField(d, kMExtents, c - 1);
    }
    return first;
  }
  int first = MField(d, kMBlocks);
  if (first + n > kMaxBlocks) ERR_Fail(kModule, DICT_ERR_FULL, Name(d));
  SetMField(d, kMBlocks, first + n);
  return first;
}

// Adds one block to the map head. It takes the block from the end of the file rather than through
// Alloc, so the extent table keeps its entries while it is being moved.
void MapGrow(Dict* d) {
  int B = d->g.B, M = HField(d, kHMapSize);
  int blk = MField(d, kMBlocks);
  if (blk + 1 > kMaxBlocks) ERR_Fail(kModule, DICT_ERR_FULL, Name(d));
  SetMField(d, kMBlocks, blk + 1);
  d->map = Resize(d->map, M, M + B);
  int descOff = MField(d, kMDescOff), extOff = MField(d, kMExtOff), c = MField(d, kMExtents);
  // The descriptors must move first: the extents then shift up by one two-byte list item and may
  // run into the place the descriptors had.
  std::memmove(d->map + descOff + B, d->map + descOff, size_t(M - descOff));
  std::memmove(d->map + extOff + 2, d->map + extOff, size_t(4 * c));
  // The old start of the extents is now the last item of the block list, which names the new
  // block.
  Set16(d->map + extOff, blk);
  extOff += 2;
  descOff += B;
  std::memset(d->map + extOff + 4 * c, 0, size_t(descOff - extOff - 4 * c));
  SetMField(d, kMDescOff, descOff);
  SetMField(d, kMExtOff, extOff);
  SetHField(d, kHMapSize, M + B);
  d->mapMod = 1;
}

// Gives a run back and keeps the extents sorted, merged and clear of the end of the file. Callers
// must no longer refer to the run, and a buffered page from it must have been discarded.
void Release(Dict* d, int a, int size) {
  ReadMap(d);
  d->mapMod = 1;
  int n = size / d->g.B, c = MField(d, kMExtents), blocks = MField(d, kMBlocks);
  int i = 0;
  for (; i < c; ++i) {
    unsigned char* e = Extent(d, i);
    int len = Get16(e), first = Get16(e + 2);
    // The run lies just before this extent and extends it downward. An earlier extent that touches
    // the run would have been met first, so no merge on the other side is left to do.
    if (first == a + n) {
      Set16(e, len + n);
      Set16(e + 2, a);
      return;
    }
    if (first + len == a) {
      len += n;
      Set16(e, len);
      // The run may close the gap to the next extent. With 2 blocks at 10 and 3 at 15, releasing 3
      // at 12 makes 5 at 10, which meets 15 and becomes 8 at 10.
      if (i + 1 < c && Get16(Extent(d, i + 1) + 2) == first + len) {
        Set16(e, len + Get16(Extent(d, i + 1)));
        std::memmove(e + 4, e + 8, size_t(4 * (c - i - 2)));
        std::memset(Extent(d, c - 1), 0, 4);
        SetMField(d, kMExtents, c - 1);
      } else if (first + len == blocks) {
        std::memmove(e, e + 4, size_t(4 * (c - i - 1)));
        std::memset(Extent(d, c - 1), 0, 4);
        SetMField(d, kMExtents, c - 1);
        SetMField(d, kMBlocks, blocks - len);
      }
      MapShrinkCheck(d);
      return;
    }
    if (first > a) break;
  }
  if (i == c && a + n == blocks) {
    SetMField(d, kMBlocks, blocks - n);
    return;
  }
  // There is room for this entry because the test below keeps four bytes free past the last extent
  // after each insertion.
  unsigned char* e = Extent(d, i);
  std::memmove(e + 4, e, size_t(4 * (c - i)));
  Set16(e, n);
  Set16(e + 2, a);
  SetMField(d, kMExtents, ++c);
  if (MField(d, kMDescOff) < MField(d, kMExtOff) + 4 * c + 4) MapGrow(d);
}

// Gives up the last block of the map head when the tables fit without it. The slack the test
// demands is larger than what one more extent needs, so the release at the end cannot make the map
// grow straight back.
void MapShrinkCheck(Dict* d) {
  int B = d->g.B, M = HField(d, kHMapSize);
  int descOff = MField(d, kMDescOff), extOff = MField(d, kMExtOff), c = MField(d, kMExtents);
  if (M <= B || descOff - B - 4 < extOff + 4 * c + 8) return;
  // The block's number has to be read before the extents slide over it.
  int last = Get16(d->map + extOff - 2);
  std::memmove(d->map + extOff - 2, d->map + extOff, size_t(4 * c));
  extOff -= 2;
  std::memmove(d->map + descOff - B, d->map + descOff, size_t(M - descOff));
  descOff -= B;
  std::memset(d->map + extOff + 4 * c, 0, size_t(descOff - extOff - 4 * c));
  d->map = Resize(d->map, M, M - B);
  SetMField(d, kMDescOff, descOff);
  SetMField(d, kMExtOff, extOff);
  SetHField(d, kHMapSize, M - B);
  d->mapMod = 1;
  // Comes last, since Release works on the extent table and may call back here; sizes and offsets
  // must be consistent by then.
  Release(d, last, B);
}

// Header growth and primary keys -------------------------------------------------------------

void HeaderGrow(Dict* d) {
  int B = d->g.B, H = HField(d, kHSize), N = Entries(d);
  int keyArea = HField(d, kHKeyArea), idx = HField(d, kHIndex);
  int blk = Alloc(d, B);
  d->header = Resize(d->header, H, H + B);
  std::memmove(d->header + H + B - keyArea, d->header + H - keyArea, size_t(keyArea));
  std::memmove(d->header + idx + 2, d->header + idx, size_t(6 * N));
  Set16(d->header + idx, blk);
  idx += 2;
  H += B;
  std::memset(d->header + idx + 6 * N, 0, size_t(H - keyArea - idx - 6 * N));
  SetHField(d, kHSize, H);
  SetHField(d, kHIndex, idx);
}

// The reverse of HeaderGrow, done when the index and room for one more entry still clear the keys
// with a block less. Everything moves down before the buffer is cut, and the block is released
// once the fields agree again.
void HeaderShrinkCheck(Dict* d) {
  int B = d->g.B, H = HField(d, kHSize), N = Entries(d);
  int keyArea = HField(d, kHKeyArea), idx = HField(d, kHIndex);
  if (H <= B || idx + 6 * N + 6 >= H - keyArea - B) return;
  int last = Get16(d->header + idx - 2);
  std::memmove(d->header + idx - 2, d->header + idx, size_t(6 * N));
  idx -= 2;
  std::memmove(d->header + H - B - keyArea, d->header + H - keyArea, size_t(keyArea));
  H -= B;
  std::memset(d->header + idx + 6 * N, 0, size_t(H - keyArea - idx - 6 * N));
  d->header = Resize(d->header, H + B, H);
  SetHField(d, kHSize, H);
  SetHField(d, kHIndex, idx);
  Release(d, last, B);
}

// Grows the header until its index of `entries` entries, plus room for one more, stays clear
// of the key area once it has grown by `need` bytes. A new entry uses that room.
void HeaderMakeRoom(Dict* d, int entries, int need) {
  while (HField(d, kHIndex) + 6 * entries + 6 >= HField(d, kHSize) - HField(d, kHKeyArea) - need)
    HeaderGrow(d);
}

// Stores the key (or none, for null) of entry i; the key area is known to have room.
void StorePrimaryKey(Dict* d, int i, const char* key) {
  int H = HField(d, kHSize), keyArea = HField(d, kHKeyArea), dist = PDist(d, i);
  int len = key ? int(std::strlen(key)) + 1 : 0;
  if (dist == 0) {
    // Removing a key that is not there changes nothing.
    if (!key) return;
    // A new key goes in front of the others, so its distance is the new size of the key area and
    // no other distance changes.
    keyArea += len;
    dist = keyArea;
    SetHField(d, kHKeyArea, keyArea);
    Set16(PEntry(d, i), dist);
  } else {
    int old = int(std::strlen(reinterpret_cast<char*>(d->header + H - dist))) + 1;
    int delta = len - old;
    if (delta) {
      int start = H - keyArea;
      // The key's end stays in place and its start moves, together with all keys before it.
      // Replacing "ab" by "abcd" gives delta = 5 - 3 = 2: those keys move down two bytes and their
      // distances grow by 2, as does this key's own.
      std::memmove(d->header + start - delta, d->header + start, size_t(H - dist - start));
      if (delta < 0) std::memset(d->header + start, 0, size_t(-delta));
      SetHField(d, kHKeyArea, keyArea + delta);
      for (int j = 0, N = Entries(d); j < N; ++j)
        if (PDist(d, j) >= dist) Set16(PEntry(d, j), PDist(d, j) + delta);
      dist += delta;
    }
    // The loop above has shifted this entry's distance too, so it is set to 0 after the loop.
    if (!key) Set16(PEntry(d, i), 0);
  }
  if (key) std::memcpy(d->header + H - dist, key, size_t(len));
  d->headerMod = 1;
}

// Sets, replaces or removes the key of the current page's entry. The same key changes nothing.
void UpdatePrimaryKey(Dict* d, const char* key) {
  int i = d->curSec, dist = PDist(d, i);
  if (key && dist && std::strcmp(key, PKey(d, i)) == 0) return;
  int len = key ? int(std::strlen(key)) + 1 : 0;
  int need = dist ? len - (int(std::strlen(PKey(d, i))) + 1) : len;
  if (key) HeaderMakeRoom(d, Entries(d), need);
  StorePrimaryKey(d, i, key);
}

// Inserts entry i with a newly allocated page and makes it current. `used` counts the terminating
// byte. The sec buffer is left alone, so the caller must have written back the old page and
// supplies the new contents.
void CreatePrimaryEntry(Dict* d, int i, const char* key, int used) {
  int S = d->g.S, N = Entries(d);
  int page = Alloc(d, S);
  HeaderMakeRoom(d, N, int(std::strlen(key)) + 1);
  // Taken only now because making room may move the header.
  unsigned char* e = PEntry(d, i);
  std::memmove(e + 6, e, size_t(6 * (N - i)));
  // A distance of 0 makes StorePrimaryKey below treat the key as new.
  Set16(e, 0);
  Set16(e + 2, page);
  Set16(e + 4, S - used);
  SetHField(d, kHEntries, N + 1);
  d->curSec = int16_t(i);
  StorePrimaryKey(d, i, key);
}

// Pages --------------------------------------------------------------------------------------

void WriteBackHeader(Dict* d) {
  WriteListed(d, d->header, HField(d, kHSize), 0, kHFixed);
  d->headerMod = 0;
}
void WriteBackMap(Dict* d) {
  WriteListed(d, d->map, HField(d, kHMapSize), 1, kMFixed);
  d->mapMod = 0;
}
// The target block is found through curSec, so this must run before curSec changes or index
// entries shift.
void WriteBackSec(Dict* d) {
  WriteAt(d, PBlock(d, d->curSec), d->sec, d->g.S);
  d->secMod = 0;
}
void WriteBackData(Dict* d) {
  WriteAt(d, d->curData, d->data, d->g.D);
  d->dataMod = 0;
}
void WriteBackLarge(Dict* d) {
  WriteAt(d, d->curLarge, d->large, d->g.D);
  d->largeMod = 0;
}

// Checks a loaded secondary page against its primary entry; null when sound.
const char* PageError(Dict* d, int idx) {
  const unsigned char* p = d->sec;
  int S = d->g.S, off = 0, prevLen = 0;
  unsigned char key[kMaxKey + 1];  // the key of the entry before, then of this one
  if (p[0] == 0) return "empty secondary page";
  while (p[off] != 0) {
    Entry e;
    if (const char* why = ParseEntry(p, S, off, prevLen, d->g.inlineMax, &e)) return why;
    int kept = prevLen + e.cut;
    const unsigned char* suf = p + e.suffix;
    if (off == 0) {
      if (e.hasCut) return "first entry of a page has a cut";
      const char* pkey = PKey(d, idx);
      // The primary key ends at its NUL, maybe before the suffix does.
      if (strnlen(pkey, size_t(e.sufLen) + 1) != size_t(e.sufLen) ||
          std::memcmp(suf, pkey, size_t(e.sufLen)) != 0)
        return "primary key differs from the first key of its page";
    } else if (kept < prevLen && suf[0] <= key[kept]) {
      return "keys out of order";
    }
    for (int i = 0; i < e.sufLen; ++i) {
      if (!suf[i]) return "zero byte inside a key";
      key[kept + i] = suf[i];
    }
    prevLen = e.keyLen;
    off = e.end;
    if (off >= S) return "page not terminated";
  }
  // The used bytes are the entries up to off and the terminating byte.
  if (S - off - 1 != PFree(d, idx)) return "free bytes of a secondary page";
  return nullptr;
}

void LoadSec(Dict* d, int idx) {
  if (d->curSec == idx) return;
  if (d->secMod) WriteBackSec(d);
  // No page counts as current until the new one has passed its check, so a failure cannot leave
  // curSec naming a page that is not in the buffer.
  d->curSec = -1;
  int blk = PBlock(d, idx);
  CheckRun(d, blk, d->g.S, "secondary page out of bounds");
  // The remembered key belongs to the contents about to be overwritten.
  ForgetKey(d);
  ReadAt(d, blk, d->sec, d->g.S);
  if (const char* why = PageError(d, idx)) Damaged(d, why);
  d->curSec = int16_t(idx);
}

int FindDesc(Dict* d, int block) {
  for (int i = 0, n = MField(d, kMMedium); i < n; ++i)
    if (Get16(Desc(d, i) + 2) == block) return i;
  return -1;
}

// Checks a loaded medium page; with desc >= 0 also against its descriptor, before changes.
const char* MediumError(Dict* d, const unsigned char* p, int desc) {
  int D = d->g.D, slots = p[0], head = p[1];
  if (2 + 4 * slots > D) return "too many slots";
  int sum = 0, maxDist = 0, freeSlots = 0;
  for (int s = 0; s < slots; ++s) {
    int dist = Get16(p + 2 + 4 * s), len = Get16(p + 4 + 4 * s);
    if (len == 0) {
      ++freeSlots;
      continue;
    }
    if (len < 0 || dist < len || D - dist < 2 + 4 * slots) return "medium slot out of bounds";
    sum += len;
    if (dist > maxDist) maxDist = dist;
  }
  // Packed data without gaps reaches exactly as far from the end as the lengths add up to.
  if (sum != maxDist) return "medium data not packed";
  // The step count ends the walk on a list that runs in a circle; the second walk can therefore go
  // without it.
  for (int s = head, n = 0; s != kNoSlot; s = Get16(p + 2 + 4 * s), ++n)
    if (s >= slots || n >= freeSlots || Get16(p + 4 + 4 * s) != 0) return "free-slot list";
  int listed = 0;
  for (int s = head; s != kNoSlot; s = Get16(p + 2 + 4 * s)) ++listed;
  if (listed != freeSlots) return "free-slot list";
  // The free count takes off 8 rather than the 2 head bytes, which leaves room for the slot a new
  // datum may need. A datum as long as the free count therefore fits.
  if (desc >= 0 && Get16(Desc(d, desc)) != D - 8 - 4 * slots - sum)
    return "free bytes of a medium page";
  return nullptr;
}

void LoadData(Dict* d, int block) {
  // Block 0 means that no page is loaded, so it cannot count as a hit.
  if (d->curData == block && block != 0) return;
  if (d->dataMod) WriteBackData(d);
  d->curData = 0;
  ReadMap(d);
  CheckRun(d, block, d->g.D, "medium page out of bounds");
  ReadAt(d, block, d->data, d->g.D);
  if (const char* why = MediumError(d, d->data, -1)) Damaged(d, why);
  d->curData = int16_t(block);
}

// Pages of a chain have their own buffer, so that WriteFar and ReadFar can hold one while a medium
// page is loaded.
void LoadLarge(Dict* d, int block) {
  if (d->large && d->curLarge == block) return;
  if (!d->large) {
    d->large = NewBuffer(d->g.D);
    d->largeMod = 0;
  } else if (d->largeMod) {
    WriteBackLarge(d);
  }
  d->curLarge = 0;
  ReadMap(d);
  CheckRun(d, block, d->g.D, "large page out of bounds");
  ReadAt(d, block, d->large, d->g.D);
  d->curLarge = int16_t(block);
}

// Medium data --------------------------------------------------------------------------------

// Moves the descriptor at `from` toward the back, before the first one (after it) whose free
// bytes are not greater than its own.
void SinkDesc(Dict* d, int from) {
  int n = MField(d, kMMedium);
  if (n - from < 2) return;
  unsigned char cur[4];
  std::memcpy(cur, Desc(d, from), 4);
  int free = Get16(cur);
  if (free >= Get16(Desc(d, from + 1))) return;
  int to = from + 1;
  while (to < n && Get16(Desc(d, to)) > free) ++to;
  std::memmove(Desc(d, from), Desc(d, from + 1), size_t(4 * (to - from - 1)));
  std::memcpy(Desc(d, to - 1), cur, 4);
}

// Puts an empty page in front of the descriptors and makes it current. The old contents of the
// data buffer are overwritten, so changes in them must have been written back.
void NewMediumPage(Dict* d) {
  int D = d->g.D;
  if (MField(d, kMDescOff) - 4 < MField(d, kMExtOff) + 4 * MField(d, kMExtents) + 4) MapGrow(d);
  int first = Alloc(d, D);
  int descOff = MField(d, kMDescOff) - 4;
  SetMField(d, kMDescOff, descOff);
  SetMField(d, kMMedium, MField(d, kMMedium) + 1);
  // With D = 512 the count starts at 504. A datum of 504 bytes takes 4 for its slot and then 504,
  // which leaves -4; its data starts at byte 8, just clear of the slot that ends at 6.
  Set16(d->map + descOff, D - 8);
  Set16(d->map + descOff + 2, first);
  std::memset(d->data, 0, size_t(D));
  d->data[1] = kNoSlot;
  d->curData = int16_t(first);
  d->dataMod = 1;
}

// Room for a medium datum of len bytes; returns its page offset, with *block and *slot.
int AllocMedium(Dict* d, int len, int* block, int* slot) {
  int D = d->g.D;
  ReadMap(d);
  d->mapMod = 1;
  int n = MField(d, kMMedium);
  if (n == 0) {
    // No medium page exists, so the data buffer cannot hold changes that still need writing.
    NewMediumPage(d);
  } else if (Get16(Desc(d, 0)) < len) {
    // Descriptor 0 is the page used last and may be out of order; the others fall in free bytes.
    // If neither 0 nor 1 has room, no page has.
    if (n < 2 || Get16(Desc(d, 1)) < len) {
      if (d->dataMod) WriteBackData(d);
      SinkDesc(d, 0);
      NewMediumPage(d);
    } else {
      SinkDesc(d, 0);
    }
  }
  unsigned char* desc = Desc(d, 0);
  int first = Get16(desc + 2);
  LoadData(d, first);
  // Checked against its descriptor before anything is written, since the placement below is worked
  // out from the free count alone.
  if (const char* why = MediumError(d, d->data, 0)) Damaged(d, why);
  d->dataMod = 1;
  unsigned char* p = d->data;
  int free = Get16(desc), s;
  // A free slot is taken from the list; otherwise a new one is added, which costs four more bytes.
  if (p[1] == kNoSlot) {
    s = p[0]++;
    free -= 4;
  } else {
    s = p[1];
    p[1] = uint8_t(Get16(p + 2 + 4 * s));
  }
  // The bracket is the data already in the page. With D = 512, 2 slots, one of them free, and a
  // count of 400, it is 504 - 400 - 8 = 96, so a datum of 50 bytes gets distance 146.
  int dist = len + (D - 8 - free - 4 * p[0]);
  Set16(p + 2 + 4 * s, dist);
  Set16(p + 4 + 4 * s, len);
  Set16(desc, free - len);
  *block = first;
  *slot = s;
  return D - dist;
}

// Frees one datum and closes its gap. The page then moves to the front of the descriptors, where
// AllocMedium looks first; a page left without data is released altogether.
void ReleaseMedium(Dict* d, int block, int s) {
  int D = d->g.D;
  ReadMap(d);
  d->mapMod = 1;
  int j = FindDesc(d, block);
  if (j < 0) Damaged(d, "far reference to a page that is no medium page");
  LoadData(d, block);
  if (const char* why = MediumError(d, d->data, j)) Damaged(d, why);
  unsigned char* p = d->data;
  int slots = p[0];
  if (s >= slots || Get16(p + 4 + 4 * s) == 0) Damaged(d, "far reference to a free slot");
  int len = Get16(p + 4 + 4 * s), dist = Get16(p + 2 + 4 * s);
  int free = Get16(Desc(d, j));
  // True when the page's data bytes equal this datum's length.
  if (D - free - 4 * slots == len + 8) {
    // The page's only datum: the page goes.
    std::memmove(Desc(d, 1), Desc(d, 0), size_t(4 * j));
    std::memset(Desc(d, 0), 0, 4);
    SetMField(d, kMDescOff, MField(d, kMDescOff) + 4);
    SetMField(d, kMMedium, MField(d, kMMedium) - 1);
    // The page no longer exists, so its changes are dropped; writing them later could damage
    // whatever gets its blocks next.
    d->dataMod = 0;
    d->curData = 0;
    Release(d, block, D);
    MapShrinkCheck(d);
    return;
  }
  d->dataMod = 1;
  int used = D - 8 - 4 * slots - free;  // data bytes in the page
  for (int t = 0; t < slots; ++t) {
    int td = Get16(p + 2 + 4 * t);
    // Data farther from the end moves toward it by len bytes, so its distances shrink by as much.
    if (t != s && Get16(p + 4 + 4 * t) != 0 && td >= dist) Set16(p + 2 + 4 * t, td - len);
  }
  std::memmove(p + D - used + len, p + D - used, size_t(used - dist));
  std::memset(p + D - used, 0, size_t(len));
  Set16(p + 4 + 4 * s, 0);
  // The last slot is dropped and its four bytes return. A slot further down has to stay, as
  // entries refer to the later ones by number, so it joins the free list.
  if (s == slots - 1) {
    Set16(p + 2 + 4 * s, 0);
    p[0] = uint8_t(--slots);
    free += 4;
  } else {
    Set16(p + 2 + 4 * s, p[1]);
    p[1] = uint8_t(s);
  }
  free += len;
  std::memmove(Desc(d, 1), Desc(d, 0), size_t(4 * j));
  Set16(Desc(d, 0), free);
  Set16(Desc(d, 0) + 2, block);
  // The page that was first now stands second and is sorted in among the rest.
  if (MField(d, kMMedium) > 2) SinkDesc(d, 1);
}

// Far data -----------------------------------------------------------------------------------

void WriteFar(Dict* d, const unsigned char* src, int len, int* block, int* slot) {
  int D = d->g.D, room = D - 8;
  if (len <= room) {
    int at = AllocMedium(d, len, block, slot);
    std::memcpy(d->data + at, src, size_t(len));
    return;
  }
  int page = Alloc(d, D);
  *block = page;
  *slot = kChain;
  for (;;) {
    ReadMap(d);
    SetMField(d, kMLarge, MField(d, kMLarge) + 1);
    d->mapMod = 1;
    // The buffer may still hold the chain's previous page, whose link was set just before; it must
    // be written before being cleared.
    if (!d->large)
      d->large = NewBuffer(D);
    else if (d->largeMod)
      WriteBackLarge(d);
    std::memset(d->large, 0, size_t(D));
    d->curLarge = int16_t(page);
    d->largeMod = 1;
    // Each page records the bytes left from it onward, here 1300 and then 796 in the example.
    // ReadFar checks the chain against these.
    Set16(d->large + 4, len);
    std::memcpy(d->large + 8, src, size_t(room));
    src += room;
    len -= room;
    // A remainder of exactly D - 8 bytes still goes to a medium page, so a chain ends in a medium
    // slot with at least one byte.
    if (len > room) {
      page = Alloc(d, D);
      d->large[1] = kChain;
      Set16(d->large + 2, page);
      continue;
    }
    int mb, ms;
    int at = AllocMedium(d, len, &mb, &ms);
    std::memcpy(d->data + at, src, size_t(len));
    d->large[1] = uint8_t(ms);
    Set16(d->large + 2, mb);
    return;
  }
}

// The slot's bytes, checked against the length the reference expects (-1: any).
const unsigned char* MediumBytes(Dict* d, int block, int slot, int expect, int* len) {
  LoadData(d, block);
  const unsigned char* p = d->data;
  if (slot >= p[0] || Get16(p + 4 + 4 * slot) == 0) Damaged(d, "far reference to a free slot");
  *len = Get16(p + 4 + 4 * slot);
  if (expect >= 0 && *len != expect) Damaged(d, "large chain length disagrees with its pages");
  return p + d->g.D - Get16(p + 2 + 4 * slot);
}

// A new buffer with the far data (null for none); the caller owns it.
unsigned char* ReadFar(Dict* d, int block, int slot, int* length) {
  int D = d->g.D, room = D - 8;
  ReadMap(d);
  // Left over when an earlier read failed partway.
  FreeBuffer(&d->pending);
  if (slot != kChain) {
    int len;
    const unsigned char* src = MediumBytes(d, block, slot, -1, &len);
    unsigned char* out = NewBuffer(len);
    std::memcpy(out, src, size_t(len));
    *length = len;
    return out;
  }
  LoadLarge(d, block);
  int total = Get16(d->large + 4);
  // Data this short would have been stored in a medium page.
  if (total <= room) Damaged(d, "large chain length");
  d->pending = NewBuffer(total);
  int pos = 0, remaining = total;
  for (;;) {
    // The expected rest falls by D - 8 with each page, so a chain that runs in a circle fails here
    // or ends.
    if (Get16(d->large + 4) != remaining) Damaged(d, "large chain length disagrees with its pages");
    std::memcpy(d->pending + pos, d->large + 8, size_t(room));
    pos += room;
    remaining -= room;
    int next = Get16(d->large + 2), nslot = d->large[1];
    if (remaining > room) {
      if (nslot != kChain) Damaged(d, "large chain ends early");
      LoadLarge(d, next);
      continue;
    }
    if (nslot == kChain) Damaged(d, "large chain too long");
    int len;
    const unsigned char* src = MediumBytes(d, next, nslot, remaining, &len);
    std::memcpy(d->pending + pos, src, size_t(len));
    break;
  }
  // From here the buffer belongs to the caller, so the dictionary must not free it any more.
  unsigned char* out = d->pending;
  d->pending = nullptr;
  *length = total;
  return out;
}

// Frees the far data of the entry whose data marker is at `marker` in the current page; the
// marker becomes 3 so that the entry still reads as three inline bytes.
void ReleaseFar(Dict* d, int marker) {
  int D = d->g.D, B = d->g.B;
  unsigned char* m = d->sec + marker;
  // Read before the marker changes. The three reference bytes stay in the page as meaningless
  // inline data until the caller removes or overwrites the entry.
  int block = Get16(m + 1), slot = m[3];
  m[0] = 3;
  d->secMod = 1;
  ReadMap(d);
  for (int guard = 0; slot == kChain; ++guard) {
    // No sound chain has more pages than the largest possible file could hold.
    if (guard > kMaxBlocks / (D / B)) Damaged(d, "large chain loops");
    LoadLarge(d, block);
    // The link must be saved now: the page is dropped without being written, and the next one
    // reuses its buffer.
    int next = Get16(d->large + 2), nslot = d->large[1];
    d->largeMod = 0;
    d->curLarge = 0;
    Release(d, block, D);
    block = next;
    slot = nslot;
  }
  ReleaseMedium(d, block, slot);
}

// Entries of the current page ----------------------------------------------------------------

void Parse(Dict* d, int off, int prevLen, Entry* e) {
  if (const char* why = ParseEntry(d->sec, d->g.S, off, prevLen, d->g.inlineMax, e))
    Damaged(d, why);
}

// Decodes the page up to the entry at `upTo`: `key` gets the key before it (the previous key),
// or with `include` the key of the entry itself. Returns that key's length.
int DecodeUpTo(Dict* d, int upTo, bool include, char* key) {
  int off = 0, len = 0;
  // Starts from the remembered key when it lies at or before the target, so a forward walk decodes
  // each entry once. Without `include` the walk starts at the page's first entry, as the key
  // before the remembered one is not kept.
  if (include && d->keyOff >= 0 && d->keyOff <= upTo) {
    std::memcpy(key, d->key, size_t(d->keyLen));
    len = d->keyLen;
    off = d->keyOff;
    if (off == upTo) {
      key[len] = 0;
      return len;
    }
    Entry e;
    // Parsed just for its end; its key is already in `key`.
    Parse(d, off, d->keyPrevLen, &e);
    off = e.end;
  }
  int prevLen = 0;
  while (off < upTo || (include && off == upTo)) {
    // At the terminating byte the walk stops, and `key` holds the last key of the page.
    if (d->sec[off] == 0) break;
    Entry e;
    Parse(d, off, len, &e);
    std::memcpy(key + len + e.cut, d->sec + e.suffix, size_t(e.sufLen));
    prevLen = len;
    len = e.keyLen;
    off = e.end;
    if (include && e.off == upTo) {
      d->keyOff = int16_t(upTo);
      d->keyPrevLen = int16_t(prevLen);
      d->keyLen = int16_t(len);
      std::memcpy(d->key, key, size_t(len));
      break;
    }
  }
  key[len] = 0;
  return len;
}

// The page changed or another one came: the remembered key no longer holds.
void ForgetKey(Dict* d) {
  d->keyOff = -1;
}

// Writes an entry's head (cut, suffix length, suffix) at dst; returns its size.
int PutHead(unsigned char* dst, int cut, const char* suffix, int sufLen) {
  int w = 0;
  // A cut of 0 takes no byte; the reader then meets the suffix length directly.
  if (cut < 0) dst[w++] = uint8_t(int8_t(cut));
  dst[w++] = uint8_t(sufLen);
  std::memcpy(dst + w, suffix, size_t(sufLen));
  return w + sufLen;
}

// Writes the data at dst, inline or as a far reference; returns the bytes used in the page.
int PutData(Dict* d, unsigned char* dst, const void* data, int len) {
  const unsigned char* src = static_cast<const unsigned char*>(data);
  if (len > d->g.inlineMax) {
    int block, slot;
    WriteFar(d, src, len, &block, &slot);
    dst[0] = kFar;
    Set16(dst + 1, block);
    dst[3] = uint8_t(slot);
    return 4;
  }
  dst[0] = uint8_t(len);
  if (len) std::memcpy(dst + 1, src, size_t(len));
  return 1 + len;
}

int LastPage(const Dict* d) {
  return Entries(d) - 1;
}

// A cursor on a page's terminating byte stands for the first entry of the next page.
void Normalise(Dict* d) {
  if (d->curSec >= 0 && d->sec[d->offset] == 0 && d->curSec < LastPage(d)) {
    LoadSec(d, d->curSec + 1);
    d->offset = 0;
    d->prevLen = 0;
    d->matched = 0;
  }
}

// The terminating byte counts as an entry except on the last page, since elsewhere it stands for
// the next page's first entry.
int IsOn(Dict* d) {
  return d->isOpen && d->valid && d->curSec >= 0 &&
         (d->curSec != LastPage(d) || d->sec[d->offset] != 0);
}

// After this the cursor is on a real entry, which can be parsed at once.
void RequireOn(Dict* d) {
  RequireOpen(d);
  if (!IsOn(d)) ERR_Fail(kModule, DICT_ERR_NO_ENTRY);
  Normalise(d);
}

void CheckKey(const char* key) {
  size_t n = std::strlen(key);
  if (n < 1 || n > size_t(kMaxKey)) ERR_Fail(kModule, DICT_ERR_KEY_SIZE, int(n > 9999 ? 9999 : n));
}

void CheckData(const void* data, int length) {
  if (length < 0 || length > kMaxData || (length > 0 && !data))
    ERR_Fail(kModule, DICT_ERR_DATA_SIZE, length);
}

// Refuses, before anything changes, an insertion of len data bytes that could need blocks
// past the limit: a new page, header and map-head growth, and the far data.
void GuardBlocks(Dict* d, int len) {
  ReadMap(d);
  int B = d->g.B, D = d->g.D;
  long need = d->g.S / B + (kMaxKey + 1 + 6) / B + 2 + 2;
  if (len > d->g.inlineMax) need += long(len / (D - 8) + 2) * (D / B);
  if (MField(d, kMBlocks) + need > kMaxBlocks) ERR_Fail(kModule, DICT_ERR_FULL, Name(d));
}

// Binary search: the entry whose key equals `key`, else the last one whose key is smaller, -1
// when there is none.
int FindPrimary(Dict* d, const char* key) {
  int lo = 0, hi = Entries(d) - 1, res = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    // strcmp compares bytes as unsigned, the same order that Scan and PageError use inside pages.
    int c = std::strcmp(PKey(d, mid), key);
    if (c == 0) return mid;
    if (c < 0) {
      res = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return res;
}

// A cursor position within a page: the entry's offset, the length of the key before it and the
// bytes that key shares with the sought one.
struct Place {
  int off, prevLen, matched;
};

// Scans the current page for `key` (length klen). Returns 1 on an equal entry. *at gets the
// equal entry, or the first one sorting after the key (or the terminating byte). With a
// non-null best, *best gets the last entry whose key is a prefix of `key` (off -1: none).
int Scan(Dict* d, const char* key, int klen, Place* at, Place* best) {
  const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
  const unsigned char* p = d->sec;
  int off = 0, b = 0, m = 0;
  for (;;) {
    *at = {off, b, m};
    if (p[off] == 0) return 0;
    Entry e;
    Parse(d, off, b, &e);
    int f = b + e.cut;
    // The entry departs from the previous key inside the part that matched. As keys ascend it has
    // a greater byte there, so it sorts after the sought key.
    if (f < m) return 0;
    b = f;
    // If the entry keeps more than m bytes, it has the same first difference from the sought key
    // as the one before and is still smaller, so it is passed over.
    if (m == b) {
      const unsigned char* s = p + e.suffix;
      int j = 0;
      while (j < e.sufLen && m + j < klen && k[m + j] == s[j]) ++j;
      if (j < e.sufLen) {
        // Either the sought key ends here, which makes it a proper prefix of the entry, or its
        // next byte is smaller; in both cases it belongs before this entry.
        if (m + j >= klen || k[m + j] < s[j]) return 0;
        m += j;
      } else {
        m += e.sufLen;
        // Here matched is the whole length of the entry's key, which DICT_LookupPrefix returns.
        // Later hits are longer, so the last one is the longest.
        if (best) *best = {off, at->prevLen, m};
        if (m == klen) return 1;
      }
    }
    b += e.sufLen;
    off = e.end;
  }
}

void PlaceCursor(Dict* d, const Place& p) {
  d->offset = int16_t(p.off);
  d->prevLen = int16_t(p.prevLen);
  d->matched = int16_t(p.matched);
}

// Goes to the last entry that starts before offset t of the current page.
void GoBefore(Dict* d, int t) {
  int off = 0, b = 0, lastOff = 0, lastB = 0;
  while (off < t && d->sec[off] != 0) {
    Entry e;
    Parse(d, off, b, &e);
    lastOff = off;
    lastB = b;
    b = e.keyLen;
    off = e.end;
  }
  d->offset = int16_t(lastOff);
  d->prevLen = int16_t(lastB);
}

void GoLast(Dict* d) {
  d->valid = Entries(d) > 0;
  if (!d->valid) return;
  LoadSec(d, LastPage(d));
  // A 16-bit offset cannot lie past this value, so the walk runs to the page's last entry.
  GoBefore(d, 32767);
}

// Removing the current primary entry, whose page became empty.
void RemovePrimaryEntry(Dict* d) {
  int i = d->curSec, page = PBlock(d, i), N = Entries(d);
  // The key goes first, while entry i still exists to say where it is.
  StorePrimaryKey(d, i, nullptr);
  unsigned char* e = PEntry(d, i);
  std::memmove(e, e + 6, size_t(6 * (N - i - 1)));
  std::memset(PEntry(d, N - 1), 0, 6);
  SetHField(d, kHEntries, --N);
  // The empty page must not be written. Setting curSec to -1 is needed as well: the next page now
  // has index i, and LoadSec would take it for the page already loaded.
  d->secMod = 0;
  d->curSec = -1;
  HeaderShrinkCheck(d);
  // With no page after it, the cursor goes to the last entry that remains; otherwise it goes to
  // the first entry of the page that moved into place i.
  if (i == N) {
    GoLast(d);
  } else {
    LoadSec(d, i);
    d->offset = 0;
    d->prevLen = 0;
  }
  Release(d, page, d->g.S);
}

// Page splits ---------------------------------------------------------------------------------

unsigned char* Spare(Dict* d) {
  if (!d->spare) d->spare = NewBuffer(d->g.S);
  return d->spare;
}

// Exchanges the pointers instead of copying. Pointers taken into sec before the call refer to the
// spare buffer afterwards.
void SwapPages(Dict* d) {
  unsigned char* t = d->sec;
  d->sec = d->spare;
  d->spare = t;
  d->secMod = 1;
  ForgetKey(d);
}

// The remainder of R bytes sits in the spare buffer; it becomes a page of its own or joins
// the front of the next page.
void PlaceRemainder(Dict* d, int R) {
  int S = d->g.S, idx = d->curSec;
  unsigned char* r = d->spare;
  char first[kMaxKey + 1];
  // The remainder's first entry has no cut, so byte 0 is the length of its whole key.
  std::memcpy(first, r + 1, r[0]);
  first[r[0]] = 0;
  // R bytes are enough for joining. The remainder gives up its terminating byte, and recoding the
  // next page's first key adds at most a cut byte.
  if (idx == LastPage(d) || PFree(d, idx + 1) < R) {
    // Must come before CreatePrimaryEntry, which makes the new entry current and so changes where
    // sec would be written.
    if (d->secMod) WriteBackSec(d);
    CreatePrimaryEntry(d, idx + 1, first, R);
    SwapPages(d);
    return;
  }
  char last[kMaxKey + 1];
  int off = 0, len = 0;
  // Finds the remainder's last key, against which the next page's first key is coded below.
  while (r[off] != 0) {
    Entry e;
    if (const char* why = ParseEntry(r, S, off, len, d->g.inlineMax, &e)) Damaged(d, why);
    std::memcpy(last + len + e.cut, r + e.suffix, size_t(e.sufLen));
    len = e.keyLen;
    off = e.end;
  }
  LoadSec(d, idx + 1);
  d->secMod = 1;
  Entry f;
  Parse(d, 0, 0, &f);
  // Points into the next page's buffer, which stays untouched while the joined page is built in
  // the spare one.
  const char* fkey = reinterpret_cast<const char*>(d->sec + f.suffix);
  int p = CommonPrefix(last, len, fkey, f.keyLen);
  // Starts on the remainder's terminating byte, which the recoded entry replaces.
  int j = R - 1;
  j += PutHead(r + j, p < len ? p - len : 0, fkey + p, f.keyLen - p);
  int nextUsed = S - PFree(d, idx + 1);
  // The count of used bytes includes the terminating byte, so the copy brings it along.
  std::memcpy(r + j, d->sec + f.marker, size_t(nextUsed - f.marker));
  j += nextUsed - f.marker;
  std::memset(r + j, 0, size_t(S - j));
  SetPFree(d, idx + 1, S - j);
  // The page now starts with the remainder's first key; LoadSec above has made it the current one.
  UpdatePrimaryKey(d, first);
  SwapPages(d);
}

// The entry being inserted. It borrows the caller's key and data for the length of the call.
struct NewEntry {
  const char* key;
  int k;
  const void* data;
  int len;
};

// Divides the current page around a new entry that does not fit. n is the entry's size with its
// whole key, a the change from coding it against the key before, p the prefix it shares with the
// cursor entry's key ekey. The right part is built as a remainder, which PlaceRemainder stores.
void Split(Dict* d, const NewEntry& K, int n, int a, bool hasE, const Entry& E, const char* ekey,
           int p) {
  int S = d->g.S, o = d->offset, free = PFree(d, d->curSec), used = S - free;
  int b = d->prevLen, m = d->matched;
  unsigned char* sp = Spare(d);
  // The last 1 is the terminating byte. With S = 512, o = 450 and an entry of 70 bytes, 521 is too
  // much and the entry starts the remainder.
  if (o + n + a + 1 > S) {
    // No room for the new entry after those before it: it heads the remainder, with the
    // cursor entry and what follows.
    int r = PutHead(sp, 0, K.key, K.k);
    r += PutData(d, sp + r, K.data, K.len);
    if (hasE) {
      // The cursor entry loses its old neighbour and is coded anew against the inserted key; its
      // data and the rest of the page follow unchanged.
      r += PutHead(sp + r, p < K.k ? p - K.k : 0, ekey + p, E.keyLen - p);
      std::memcpy(sp + r, d->sec + E.marker, size_t(used - E.marker));
      r += used - E.marker;
      std::memset(d->sec + o, 0, size_t(S - o));
      d->secMod = 1;
      SetPFree(d, d->curSec, S - o - 1);
    } else {
      // With no cursor entry the left page already ends at o, so neither its bytes nor its free
      // count change.
      sp[r++] = 0;
    }
    std::memset(sp + r, 0, size_t(S - r));
    PlaceRemainder(d, r);
    return;
  }
  // Otherwise the left page is filled as far as it goes, in the spare buffer.
  if (o == 0) UpdatePrimaryKey(d, K.key);
  // A cursor entry exists from here on. Without one the page uses o + 1 bytes, so whatever made
  // CurAdd call for a split also passes the test above.
  std::memcpy(sp, d->sec, size_t(o));
  int l = o;
  l += PutHead(sp + l, m < b ? m - b : 0, K.key + m, K.k - m);
  l += PutData(d, sp + l, K.data, K.len);
  char fkey[kMaxKey + 1];
  int flen = 0, foff = E.off;
  Entry F = E;
  // E, coded against the new key.
  int eHead = (p < K.k ? 1 : 0) + 1 + (E.keyLen - p);
  int eSize = eHead + (E.end - E.marker);
  std::memcpy(fkey, ekey, size_t(E.keyLen) + 1);
  flen = E.keyLen;
  // Strictly less, which keeps a byte for the terminator.
  if (l + eSize < S) {
    l += PutHead(sp + l, p < K.k ? p - K.k : 0, ekey + p, E.keyLen - p);
    std::memcpy(sp + l, d->sec + E.marker, size_t(E.end - E.marker));
    l += E.end - E.marker;
    foff = E.end;
    // The following entries, as they stand, while they fit.
    for (;;) {
      // The page with the new entry does not fit as a whole, so an entry that is too long turns up
      // before the terminating byte is reached.
      Parse(d, foff, flen, &F);
      if (l + (F.end - F.off) >= S) break;
      std::memcpy(fkey + flen + F.cut, d->sec + F.suffix, size_t(F.sufLen));
      flen = F.keyLen;
      fkey[flen] = 0;
      std::memcpy(sp + l, d->sec + F.off, size_t(F.end - F.off));
      l += F.end - F.off;
      foff = F.end;
    }
    // F is the first entry left out; its whole key is needed because it will start a page.
    std::memcpy(fkey + flen + F.cut, d->sec + F.suffix, size_t(F.sufLen));
    flen = F.keyLen;
    fkey[flen] = 0;
  }
  // Clearing the tail also writes the left page's terminating byte.
  std::memset(sp + l, 0, size_t(S - l));
  // The remainder: F with its whole key, then the rest of the page.
  int rest = used - F.marker;
  // The tail is moved before the new head is written, since the whole key may reach over the old
  // place of the marker.
  std::memmove(d->sec + 1 + flen, d->sec + F.marker, size_t(rest));
  PutHead(d->sec, 0, fkey, flen);
  int R = 1 + flen + rest;
  std::memset(d->sec + R, 0, size_t(S - R));
  SetPFree(d, d->curSec, S - (l + 1));
  // Puts the left page into sec and the remainder into the spare buffer, where PlaceRemainder
  // expects it.
  SwapPages(d);
  PlaceRemainder(d, R);
}

// Inserts before the cursor, which must stand where a failed lookup of this same key left it:
// prevLen and matched are taken over unchecked. After a plain insertion the cursor is on the new
// entry; after a split it is not valid.
void CurAdd(Dict* d, const char* key, const void* data, int len) {
  RequireWritable(d);
  ForgetKey(d);
  CheckKey(key);
  CheckData(data, len);
  // All refusals come before the first change.
  GuardBlocks(d, len);
  int S = d->g.S, k = int(std::strlen(key));
  if (d->curSec < 0) {
    if (Entries(d) != 0) ERR_Fail(kModule, DICT_ERR_NO_ENTRY);
    // The dictionary is empty. It gets a page holding just the terminating byte, and the insertion
    // then runs as usual.
    std::memset(d->sec, 0, size_t(S));
    CreatePrimaryEntry(d, 0, key, 1);
    d->offset = d->prevLen = d->matched = 0;
    d->valid = 1;
  }
  ReadMap(d);
  ++d->keyCount;
  Set32(d->map + kMKeyTotal, Get32(d->map + kMKeyTotal) + k);
  Set32(d->map + kMDataTotal, Get32(d->map + kMDataTotal) + len);
  d->mapMod = 1;
  int v = len > d->g.inlineMax ? 3 : len;
  // The whole key, the data and two bytes for suffix length and marker.
  int n = k + v + 2;
  int o = d->offset, b = d->prevLen, m = d->matched;
  // Leaving out m shared bytes saves m and may cost a cut byte. After "abc", the key "abd" has m =
  // 2 and b = 3, so a = -1: cut, length, 'd' and marker make 4 bytes besides the data, against n =
  // 5.
  int a = (m < b ? 1 : 0) - m;
  int free = PFree(d, d->curSec);
  // The cursor entry E, coded against the new key instead of the previous one.
  Entry E{};
  bool hasE = d->sec[o] != 0;
  char ekey[kMaxKey + 1];
  int p = 0, dd = 0;
  if (hasE) {
    Parse(d, o, b, &E);
    // The bytes the cursor entry keeps can be taken from the new key, because Scan stops at an
    // entry that keeps no more than the matched bytes.
    std::memcpy(ekey, key, size_t(b + E.cut));
    std::memcpy(ekey + b + E.cut, d->sec + E.suffix, size_t(E.sufLen));
    ekey[E.keyLen] = 0;
    p = CommonPrefix(key, k, ekey, E.keyLen);
    // The change in size of the cursor entry's head. With "abc" before it, "abe" after "abd" still
    // needs a cut byte and one suffix byte, so dd = 0.
    dd = (p < k ? 1 : 0) + (E.keyLen - p) - (E.hasCut + E.sufLen);
  }
  NewEntry K{key, k, data, len};
  if (n + a + dd > free) {
    Split(d, K, n, a, hasE, E, ekey, p);
    d->valid = 0;
    return;
  }
  int shift = n + a + dd, used = S - free;
  unsigned char* sec = d->sec;
  // Moves the rest by the total change, which puts the cursor entry's marker and data in their
  // final place. Its old head is then overwritten by the new entry and the recoded head.
  std::memmove(sec + o + shift, sec + o, size_t(used - o));
  int w = o + PutHead(sec + o, m < b ? m - b : 0, key + m, k - m);
  w += PutData(d, sec + w, data, len);
  if (hasE) PutHead(sec + w, p < k ? p - k : 0, ekey + p, E.keyLen - p);
  d->secMod = 1;
  SetPFree(d, d->curSec, free - shift);
  // A new first key must reach the index as well, or PageError would reject the page when it is
  // loaded again.
  if (o == 0) UpdatePrimaryKey(d, key);
}

// Removes the cursor entry and recodes the one after it against the key before. The cursor then
// stands on the following entry, unless the page was the last and became empty.
void CurRemove(Dict* d) {
  RequireWritable(d);
  ForgetKey(d);
  if (!IsOn(d)) ERR_Fail(kModule, DICT_ERR_NO_ENTRY);
  --d->keyCount;
  Normalise(d);
  int S = d->g.S, o = d->offset, b = d->prevLen;
  unsigned char* sec = d->sec;
  d->secMod = 1;
  Entry X, Y;
  Parse(d, o, b, &X);
  // Also makes the marker read as three inline bytes, so X.end and the byte counts below stay
  // right.
  if (X.far) ReleaseFar(d, X.marker);
  int free = PFree(d, d->curSec), used = S - free;
  if (sec[X.end] != 0) {
    Parse(d, X.end, X.keyLen, &Y);
    // Room for a cut byte, a length byte and a suffix of the longest key.
    unsigned char head[kMaxKey + 2];
    int h;
    int l = X.sufLen, y = Y.cut;
    // The next key kept less than X kept, so the two cuts combine. After "abc", X = "abde" and Y =
    // "b": l = 2, y = -4 and the new cut is -1 + 2 - 4 = -3.
    if (l + y < 0) {
      h = PutHead(head, X.cut + l + y, reinterpret_cast<char*>(sec + Y.suffix), Y.sufLen);
    } else {
      char suf[kMaxKey + 1];
      // The next key used l + y bytes of X's suffix, and these move into its own. After "abc",
      // with X = "abde" and Y = "abdf", l + y = 1, so Y becomes cut -1 with suffix "df".
      std::memcpy(suf, sec + X.suffix, size_t(l + y));
      std::memcpy(suf + l + y, sec + Y.suffix, size_t(Y.sufLen));
      h = PutHead(head, X.cut, suf, l + y + Y.sufLen);
    }
    int saved = Y.marker - o - h;
    std::memmove(sec + o + h, sec + Y.marker, size_t(used - Y.marker));
    std::memcpy(sec + o, head, size_t(h));
    std::memset(sec + used - saved, 0, size_t(saved));
    SetPFree(d, d->curSec, free + saved);
    // The page has a new first key, and its copy in the index must follow.
    if (o == 0) {
      char key[kMaxKey + 1];
      DecodeUpTo(d, 0, true, key);
      UpdatePrimaryKey(d, key);
    }
    return;
  }
  // X was the page's last entry; the cleared byte at o ends the page.
  std::memset(sec + o, 0, size_t(S - o));
  if (o != 0) {
    SetPFree(d, d->curSec, free + (X.end - o));
    return;
  }
  RemovePrimaryEntry(d);
}

void CurSetData(Dict* d, const void* data, int len) {
  RequireWritable(d);
  CheckData(data, len);
  RequireOn(d);
  // Has to come before the old far data is released, so that a refusal leaves the entry whole.
  GuardBlocks(d, len);
  ForgetKey(d);
  Entry e;
  Parse(d, d->offset, d->prevLen, &e);
  if (e.far) ReleaseFar(d, e.marker);
  int v = len > d->g.inlineMax ? 3 : len;
  // After ReleaseFar the marker reads 3, so this compares sizes in the page for far data too.
  // Going from 2 inline bytes to a far reference gives 1.
  int delta = v - d->sec[e.marker];
  int free = PFree(d, d->curSec), used = d->g.S - free;
  if (delta > free) {
    char key[kMaxKey + 1], prev[kMaxKey + 1];
    // The key must be copied out now, since removing the entry destroys its coding.
    DecodeUpTo(d, d->offset, true, key);
    CurRemove(d);
    // The re-added key is coded against the key now before the cursor, whatever placed it.
    int plen = DecodeUpTo(d, d->offset, false, prev);
    d->prevLen = int16_t(plen);
    d->matched = int16_t(CommonPrefix(key, int(std::strlen(key)), prev, plen));
    CurAdd(d, key, data, len);
    // The insertion may have split the page, so the cursor cannot be relied on to be at the entry.
    d->valid = 0;
    return;
  }
  unsigned char* sec = d->sec;
  d->secMod = 1;
  int oldEnd = e.marker + 1 + sec[e.marker], newEnd = e.marker + 1 + v;
  if (delta) {
    // `used` includes the terminating byte, which moves along with the following entries.
    std::memmove(sec + newEnd, sec + oldEnd, size_t(used - oldEnd));
    if (delta < 0) std::memset(sec + used + delta, 0, size_t(-delta));
    SetPFree(d, d->curSec, free - delta);
  }
  PutData(d, sec + e.marker, data, len);
}

// Sets up an empty dictionary in memory; nothing reaches the file before a flush. Fields not set
// here have to be zero, so this counts on NewBuffer giving zeroed memory.
void BuildNew(Dict* d) {
  const int B = kBlock, S = kPageBlocks * B, D = kDataBlocks * B;
  d->header = NewBuffer(B);
  unsigned char* h = d->header;
  Set32(h + kHMagic, long(kMagic));
  Set16(h + kHVersion, kVersion);
  Set16(h + kHBlock, B);
  Set16(h + kHSize, B);
  Set16(h + kHMapSize, B);
  Set16(h + kHIndex, kHFixed);
  Set16(h + kHPage, S);
  Set16(h + kHInline, kInline);
  Set16(h + kHReserved, 8);
  Set16(h + kHData, D);
  // Called for its filling of d->g.
  GeometryError(h, &d->g);
  d->map = NewBuffer(B);
  // Blocks 0 and 1, for the header and the map head.
  Set16(d->map + kMBlocks, 2);
  Set16(d->map + kMDescOff, B);
  Set16(d->map + kMExtOff, kMFixed);
  d->headerMod = d->mapMod = 1;
}

void FreeBuffers(Dict* d) {
  FreeBuffer(&d->header);
  FreeBuffer(&d->sec);
  FreeBuffer(&d->spare);
  FreeBuffer(&d->map);
  FreeBuffer(&d->data);
  FreeBuffer(&d->large);
  FreeBuffer(&d->pending);
}

// A fresh start for an object being opened: nothing loaded, the cursor at offset 0.
void ResetState(Dict* d) {
  d->headerMod = d->mapMod = d->secMod = d->dataMod = d->largeMod = 0;
  d->curSec = -1;
  d->curData = 0;
  d->curLarge = 0;
  d->offset = d->prevLen = d->matched = 0;
  d->valid = 0;
  ForgetKey(d);
}

// Checks the index before anything is looked up in it; null when sound. FindPrimary needs the
// ascending order, and PKey needs distances inside the key area.
const char* HeaderError(Dict* d) {
  int H = d->g.H, B = d->g.B;
  int idx = HField(d, kHIndex), N = Entries(d), keyArea = HField(d, kHKeyArea);
  if (idx != kHFixed + 2 * (H / B - 1)) return "index offset disagrees with the header size";
  if (N < 0 || keyArea < 0 || idx + 6 * N > H - keyArea) return "index overlaps the keys";
  // A NUL in the last byte guarantees that each strlen in the key area ends inside the header.
  if (keyArea > 0 && d->header[H - 1] != 0) return "key area not terminated";
  const char* prev = nullptr;
  for (int i = 0; i < N; ++i) {
    int dist = PDist(d, i);
    // The shortest key is one byte and its NUL, hence the 2.
    if (dist < 2 || dist > keyArea) return "primary key out of the key area";
    const char* key = PKey(d, i);
    size_t len = std::strlen(key);
    if (len < 1 || len > size_t(kMaxKey)) return "primary key length";
    if (prev && std::strcmp(prev, key) >= 0) return "primary keys out of order";
    if (PBlock(d, i) < 2) return "secondary page out of bounds";
    if (PFree(d, i) < 0 || PFree(d, i) > d->g.S - 2) return "free bytes of a secondary page";
    prev = key;
  }
  return nullptr;
}

// Reads a short probe first, because the block and header sizes needed for the full read are
// stored in it.
void ReadHeader(Dict* d) {
  unsigned char probe[kProbe];
  ++d->reads;
  int got = FileRead(d, 0, probe, kProbe);
  if (got < 4 || uint32_t(Get32(probe)) != kMagic) ERR_Fail(kModule, DICT_ERR_MAGIC);
  if (got < kProbe) Damaged(d, "the file is truncated");
  if (Get16(probe + kHVersion) != kVersion) ERR_Fail(kModule, DICT_ERR_VERSION);
  if (const char* why = GeometryError(probe, &d->g)) Damaged(d, why);
  d->header = NewBuffer(d->g.H);
  ReadListed(d, d->header, d->g.H, 0, kHFixed);
  // Both reads must agree, since the buffer's size was taken from the first.
  if (std::memcmp(probe, d->header, kProbe) != 0) Damaged(d, "the header changed while read");
  if (const char* why = HeaderError(d)) Damaged(d, why);
}

// Opens, locks and reads the header; whatever fails, the file is closed again.
void OpenFile(Dict* d, bool writable, bool create) {
  FileOpen(d, writable, create);
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  // Reports of failures inside name the file on a context line.
  fr.messageId = 0;
  fr.formatProc = FileErrFormat;
  fr.argument = intptr_t(d->file);
  ERR_TRY(fr) {
    Lock(d, writable);
    if (create) {
      // Emptied only once locked, so that a second writer cannot empty a file in use.
      if (ftruncate(d->file->descriptor, 0) != 0) SYS_FailSysCall("ftruncate");
    } else {
      ReadHeader(d);
    }
  }
  ERR_CATCH(fr) {
    FreeBuffer(&d->header);
    NFILE_Close(d->file);
  }
  ERR_TRACEOUT(fr);
}

// Text form ----------------------------------------------------------------------------------

bool Plain(unsigned c) {
  return c >= 32 && c < 127;
}

// Text files go through named files of their own: written as created or emptied, read as
// found along the data path.
NFile* TextOpen(const char* name, bool write) {
  NFile* f = NFILE_New(name);
  f->access = write ? NFILE_WRITE : NFILE_READ;
  f->binary = 0;
  f->backup = 0;
  f->create = write;
  f->writeKind = write;
  return f;
}

constexpr int kWindow = 1024;

// The loader's state; the buffers are freed whatever fails.
struct Loader {
  NFile* file;
  char window[kWindow + 1];  // always NUL-terminated
  int pos;
  int line;
  unsigned char* str[2];
  int cap[2];
};

// The current character as an unsigned value; 0 means the end of the text.
int Cur(Loader* l) {
  return static_cast<unsigned char>(l->window[l->pos]);
}

// Moves on one character. When the position would reach 512, the second half moves to the front,
// the next 512 bytes are read behind it and the position restarts at 0. At least half the window
// thus lies ahead, which escapes and error messages can use.
void Advance(Loader* l) {
  if (++l->pos >= kWindow / 2) {
    std::memmove(l->window, l->window + kWindow / 2, kWindow / 2);
    NFILE_Read(l->file, l->window + kWindow / 2, kWindow / 2);
    l->pos -= kWindow / 2;
  }
}

// Reads one double-quoted string into l->str[which]; returns its length.
int ReadString(Loader* l, int which) {
  if (Cur(l) != '"') ERR_Fail(kModule, DICT_ERR_TEXT_QUOTE, l->line, l->window + l->pos);
  Advance(l);
  int n = 0;
  for (;;) {
    int c = Cur(l);
    if (c == 0) ERR_Fail(kModule, DICT_ERR_TEXT_EOF);
    if (c == '"') {
      Advance(l);
      break;
    }
    if (c == '\\') {
      // Keeps the backslash and up to three characters after it for the error message, as the
      // position moves on.
      char seq[5];
      std::snprintf(seq, sizeof seq, "%s", l->window + l->pos);
      Advance(l);
      c = Cur(l);
      if (c == 0) ERR_Fail(kModule, DICT_ERR_TEXT_EOF);
      if (c == '"' || c == '\\') {
        Advance(l);
      } else if (c == 'n' || c == 't') {
        c = c == 'n' ? '\n' : '\t';
        Advance(l);
      } else if (c >= '0' && c <= '9') {
        int v = 0, octal = 1;
        for (int i = 0; i < 3; ++i) {
          int dc = Cur(l);
          // An escape that starts with a digit must have three of them: \101 gives 1, 8 and then
          // 65, an 'A'. Values above 255 keep their low eight bits.
          if (dc < '0' || dc > '9') ERR_Fail(kModule, DICT_ERR_TEXT_ESCAPE, seq, l->line);
          if (dc > '7') octal = 0;
          if (octal) v = v * 8 + (dc - '0');
          Advance(l);
        }
        c = v & 0xFF;
      } else {
        ERR_Fail(kModule, DICT_ERR_TEXT_ESCAPE, seq, l->line);
      }
    } else {
      Advance(l);
    }
    // Keeps room for this byte and a NUL after it. The capacity doubles, starting from 16.
    if (n + 1 >= l->cap[which]) {
      int cap = l->cap[which] * 2;
      l->str[which] = Resize(l->str[which], l->cap[which], cap);
      l->cap[which] = cap;
    }
    l->str[which][n++] = uint8_t(c);
    l->str[which][n] = 0;
  }
  return n;
}

void SkipBlanks(Loader* l) {
  while (Cur(l) == ' ' || Cur(l) == '\t') Advance(l);
}

// Expects a quoted key and a quoted datum on each line. Blank lines and leading blanks are passed
// over.
void LoadText(Dict* d, Loader* l) {
  NFILE_Read(l->file, l->window, kWindow);
  l->line = 1;
  for (bool first = true;; first = false) {
    bool newline = false;
    for (int c = Cur(l); c == ' ' || c == '\t' || c == '\n'; c = Cur(l)) {
      if (c == '\n') {
        newline = true;
        ++l->line;
      }
      Advance(l);
    }
    // A newline must follow each entry, the last one included, as this test comes before the one
    // for the end.
    if (!first && !newline) ERR_Fail(kModule, DICT_ERR_TEXT_EOL, l->line, l->window + l->pos);
    if (Cur(l) == 0) return;
    int klen = ReadString(l, 0);
    SkipBlanks(l);
    int dlen = ReadString(l, 1);
    // Keys are handled as NUL-terminated strings, so a zero byte would silently shorten one.
    if (std::memchr(l->str[0], 0, size_t(klen))) ERR_Fail(kModule, DICT_ERR_TEXT_KEY_ZERO, l->line);
    // A key that is already present fails here; entries added from earlier lines stay in the
    // dictionary.
    DICT_AddNew(d, reinterpret_cast<char*>(l->str[0]), l->str[1], dlen);
  }
}

// Appends a quoted string to the line being built.
int PutQuoted(char* out, const void* bytes, int len) {
  out[0] = '"';
  int n = 1 + DICT_TextEscape(bytes, len, out + 1, 4 * len + 1);
  out[n++] = '"';
  return n;
}

constexpr int kSaveBuffer = 1 << 16;

// Held outside SaveText so that DICT_TextSave can free both buffers whatever happens.
struct Saver {
  NFile* file;
  unsigned char* data;
  char* out;
  int used;
};

void SaveText(Dict* d, Saver* s) {
  s->out = static_cast<char*>(PTR_New(kSaveBuffer));
  char key[kMaxKey + 1];
  for (DICT_GoFirst(d); DICT_IsOn(d); DICT_GoNext(d)) {
    int len;
    DICT_CurQueryKey(d, key);
    DICT_CurQueryData(d, &s->data, &len);
    // A line of the largest datum is 4 x 32767 + 4 x 127 + 6 bytes.
    if (s->used > kSaveBuffer - 4 * (kMaxData + kMaxKey) - 8) {
      NFILE_Write(s->file, s->out, s->used);
      s->used = 0;
    }
    s->used += PutQuoted(s->out + s->used, key, int(std::strlen(key)));
    s->out[s->used++] = '\t';
    s->used += PutQuoted(s->out + s->used, s->data, len);
    s->out[s->used++] = '\n';
    // Also sets the pointer to null, so the cleanup in DICT_TextSave cannot free this datum again.
    FreeBuffer(&s->data);
  }
  NFILE_Write(s->file, s->out, s->used);
}

}  // namespace

// Exported operations ------------------------------------------------------------------------

Dict* DICT_New(const char* fileName) {
  Dict* d = static_cast<Dict*>(PTR_New(sizeof(Dict)));
  d->file = NFILE_New(fileName);
  ForgetKey(d);
  d->curSec = -1;
  return d;
}

// Writes nothing back: changes that neither DICT_Flush nor DICT_Close has written are lost.
void DICT_Dispose(Dict* d) {
  if (!d) return;
  FreeBuffers(d);
  NFILE_Dispose(d->file);
  PTR_Dispose(d);
}

// Replaces whatever the file held with an empty dictionary. isOpen is set last, so a failure on
// the way leaves the object closed.
void DICT_Create(Dict* d) {
  if (d->isOpen) DICT_Close(d);
  FreeBuffers(d);
  ResetState(d);
  OpenFile(d, true, true);
  BuildNew(d);
  d->sec = NewBuffer(d->g.S);
  d->data = NewBuffer(d->g.D);
  d->writable = 1;
  d->isOpen = 1;
}

// The secondary page, the map head and far data are read only when an operation needs them;
// opening reads just the header.
void DICT_Open(Dict* d, int writable) {
  if (d->isOpen) DICT_Close(d);
  FreeBuffers(d);
  ResetState(d);
  OpenFile(d, writable != 0, false);
  d->sec = NewBuffer(d->g.S);
  d->data = NewBuffer(d->g.D);
  d->writable = writable != 0;
  d->isOpen = 1;
}

// Writes the changed buffers and keeps them loaded, so the cursor stays usable.
void DICT_Flush(Dict* d) {
  if (!d->isOpen) return;
  if (d->headerMod) WriteBackHeader(d);
  if (d->mapMod) WriteBackMap(d);
  if (d->secMod) WriteBackSec(d);
  if (d->dataMod) WriteBackData(d);
  if (d->largeMod) WriteBackLarge(d);
}

void DICT_Close(Dict* d) {
  if (!d->isOpen) return;
  // The flush needs the buffers and the open file, so both go afterwards. The lock lasts until the
  // file is closed, and other users cannot see a half-written state.
  DICT_Flush(d);
  d->isOpen = 0;
  FreeBuffers(d);
  ResetState(d);
  FileClose(d);
}

// Returns 1 with the cursor on the key, else 0 with the cursor where the key belongs, ready for
// CurAdd.
int DICT_Lookup(Dict* d, const char* key) {
  RequireOpen(d);
  d->valid = 0;
  d->prevLen = 0;
  d->matched = 0;
  d->offset = 0;
  int idx = FindPrimary(d, key);
  if (idx < 0) {
    // The key sorts before all others. The cursor is not valid for reading, yet offset 0 of the
    // first page is the right place to insert.
    if (Entries(d) > 0) LoadSec(d, 0);
    return 0;
  }
  LoadSec(d, idx);
  Place at;
  int found = Scan(d, key, int(std::strlen(key)), &at, nullptr);
  PlaceCursor(d, at);
  d->valid = 1;
  return found;
}

void DICT_Find(Dict* d, const char* key) {
  if (!DICT_Lookup(d, key)) ERR_Fail(kModule, DICT_ERR_NOT_FOUND, key);
}

int DICT_LookupPrefix(Dict* d, const char* text) {
  RequireOpen(d);
  d->valid = 0;
  d->prevLen = 0;
  d->matched = 0;
  d->offset = 0;
  char head[256];
  // Keys have at most 127 bytes, so a cut after 255 cannot change which page is found.
  std::snprintf(head, sizeof head, "%s", text);
  int klen = int(std::strlen(text));
  // Walks back page by page, since a prefix can sort far before the text. For "abcd" the page may
  // start with "abb" and hold no prefix, while "ab" ends the page before; the result is then 2.
  for (int idx = FindPrimary(d, head); idx >= 0; --idx) {
    LoadSec(d, idx);
    Place at, best{-1, 0, 0};
    Scan(d, text, klen, &at, &best);
    d->valid = 1;
    if (best.off >= 0) {
      PlaceCursor(d, best);
      return best.matched;
    }
    PlaceCursor(d, at);
    // This page already starts with a smaller first byte, so earlier pages cannot hold a prefix of
    // the text.
    if (PKey(d, idx)[0] != text[0]) return 0;
  }
  return 0;
}

void DICT_CurAdd(Dict* d, const char* key, const void* data, int length) {
  CurAdd(d, key, data, length);
}

// Adds the key or replaces its data. For a key already present, null data leaves the old data as
// it is.
void DICT_Add(Dict* d, const char* key, const void* data, int length) {
  RequireWritable(d);
  CheckKey(key);
  if (!DICT_Lookup(d, key))
    CurAdd(d, key, data, length);
  else if (data)
    CurSetData(d, data, length);
}

void DICT_AddNew(Dict* d, const char* key, const void* data, int length) {
  RequireWritable(d);
  CheckKey(key);
  CheckData(data, length);
  // The failed lookup also leaves the cursor where CurAdd needs it.
  if (DICT_Lookup(d, key)) ERR_Fail(kModule, DICT_ERR_PRESENT, key);
  CurAdd(d, key, data, length);
}

void DICT_CurSetData(Dict* d, const void* data, int length) {
  CurSetData(d, data, length);
}

// The caller owns the buffer it gets. An entry without data gives null and length 0.
void DICT_CurQueryData(Dict* d, unsigned char** data, int* length) {
  RequireOn(d);
  Entry e;
  Parse(d, d->offset, d->prevLen, &e);
  if (e.far) {
    *data = ReadFar(d, e.farBlock, e.farSlot, length);
    return;
  }
  *length = e.dataLen;
  *data = nullptr;
  if (e.dataLen) {
    *data = NewBuffer(e.dataLen);
    std::memcpy(*data, d->sec + e.marker + 1, size_t(e.dataLen));
  }
}

// The buffer must hold kMaxKey + 1 bytes.
void DICT_CurQueryKey(Dict* d, char* buffer) {
  RequireOn(d);
  DecodeUpTo(d, d->offset, true, buffer);
}

void DICT_CurRemove(Dict* d) {
  CurRemove(d);
}

void DICT_GoFirst(Dict* d) {
  RequireOpen(d);
  d->offset = 0;
  d->prevLen = 0;
  d->valid = Entries(d) > 0;
  if (d->valid) LoadSec(d, 0);
}

// Steps within the page only. Past its last entry the cursor rests on the terminating byte; the
// next call goes on to the following page through Normalise, and on the last page IsOn turns
// false.
void DICT_GoNext(Dict* d) {
  RequireOpen(d);
  if (!IsOn(d)) ERR_Fail(kModule, DICT_ERR_NO_ENTRY);
  Normalise(d);
  Entry e;
  Parse(d, d->offset, d->prevLen, &e);
  d->prevLen = int16_t(e.keyLen);
  d->offset = int16_t(e.end);
}

void DICT_GoLast(Dict* d) {
  RequireOpen(d);
  GoLast(d);
}

void DICT_GoPrev(Dict* d) {
  RequireOpen(d);
  if (!IsOn(d)) ERR_Fail(kModule, DICT_ERR_NO_ENTRY);
  if (d->offset == 0) {
    if (d->curSec == 0) {
      d->valid = 0;
      return;
    }
    // A page is never left empty, so the page before has a last entry to go to.
    LoadSec(d, d->curSec - 1);
    GoBefore(d, 32767);
    return;
  }
  GoBefore(d, d->offset);
}

int DICT_IsOn(Dict* d) {
  return IsOn(d);
}

int DICT_GetLen(Dict* d) {
  return d->keyCount;
}

void DICT_QueryIOCounts(Dict* d, int* reads, int* writes) {
  *reads = d->reads;
  *writes = d->writes;
}

void DICT_StatsPrint(Dict* d) {
  RequireOpen(d);
  ReadMap(d);
  int B = d->g.B, H = HField(d, kHSize), S = d->g.S, D = d->g.D, N = Entries(d);
  long blocks = MField(d, kMBlocks), nMed = MField(d, kMMedium), nLarge = MField(d, kMLarge);
  long keyTotal = Get32(d->map + kMKeyTotal), dataTotal = Get32(d->map + kMDataTotal);
  long keys = d->keyCount, keyArea = HField(d, kHKeyArea);
  std::printf("total size: %ld bytes (%d pages):\n", blocks * B, int(blocks));
  std::printf("\t%ld keys: %ld bytes (ave size = %.2f)\n", keys, keyTotal,
              double(keyTotal) / double(keys));
  std::printf("\t%ld data: %ld bytes (ave size = %.2f)\n", keys, dataTotal,
              double(dataTotal) / double(keys));
  std::printf("\tglobal efficiency: %.2f%%\n",
              double(keyTotal + dataTotal) * 100.0 / double(blocks * B));
  std::printf("header: %ld bytes\n", 26L);
  std::printf("primary index: %ld bytes (%d pages):\n", long(H - 30), H / B);
  std::printf("\t%d entries: %ld bytes\n", N, 6L * N);
  std::printf("\tkey data: %ld bytes\n", keyArea);
  long f = H - 6L * N - keyArea - 30;
  std::printf("\tfree: %ld bytes (%.2f%%)\n", f, double(f) * 100.0 / double(H - 30));
  long g = 0;
  // The index keeps each page's free bytes, so no secondary page has to be read.
  for (int i = 0; i < N; ++i) g += PFree(d, i);
  std::printf("secondary index: %ld bytes (%d pages):\n", long(N) * S, N);
  std::printf("\tfree: %ld bytes (%.2f%%)\n", g, double(g) * 100.0 / double(long(N) * S));
  long far = (nMed + nLarge) * D;
  std::printf("far data: %ld bytes (%d pages):\n", far, int(nMed + nLarge));
  std::printf("\tmedium: %ld bytes (%d pages):\n", nMed * D, int(nMed));
  std::printf("\tlarge: %ld bytes (%d pages):\n", nLarge * D, int(nLarge));
  if (far != 0) {
    long h = 0;
    // A page filled by a single datum of D - 8 bytes has -4 in its descriptor; the 4 makes it
    // count as 0.
    for (int i = 0; i < nMed; ++i) h += Get16(Desc(d, i)) + 4;
    std::printf("\tfree: %ld bytes (%.2f%%)\n", h, double(h) * 100.0 / double(far));
  }
  std::printf("I/O: read count = %ld, write count = %ld\n", long(d->reads), long(d->writes));
}

// Returns the full length of the escaped text even when the buffer is too small, so a call with
// capacity 0 measures it. The bytes 'a', newline and 1 give 1 + 2 + 4 = 7.
int DICT_TextEscape(const void* data, int length, char* buffer, int capacity) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  int n = 0;
  char tmp[5];
  for (int i = 0; i < length; ++i) {
    unsigned c = p[i];
    const char* s = tmp;
    int w;
    switch (c) {
      case '\t':
        s = "\\t", w = 2;
        break;
      case '\n':
        s = "\\n", w = 2;
        break;
      case '"':
        s = "\\\"", w = 2;
        break;
      case '\\':
        s = "\\\\", w = 2;
        break;
      default:
        if (Plain(c)) {
          tmp[0] = char(c);
          w = 1;
        } else {
          // Three digits in all cases, so that a digit following in the data is not read as part
          // of the escape.
          std::snprintf(tmp, sizeof tmp, "\\%03o", c);
          w = 4;
        }
    }
    // A piece is copied whole or not at all. As n still grows, nothing after the first piece left
    // out is copied either.
    if (n + w < capacity) std::memcpy(buffer + n, s, size_t(w));
    n += w;
  }
  // The NUL is written only when the whole text fits.
  if (n < capacity) buffer[n] = 0;
  return n;
}

void DICT_TextSave(Dict* d, const char* fileName) {
  RequireOpen(d);
  Saver s{};
  s.file = TextOpen(fileName, true);
  Saver* volatile sp = &s;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  ERR_TRY(fr) {
    NFILE_Open(sp->file);
    SaveText(d, sp);
    NFILE_Close(sp->file);
  }
  ERR_CATCH(fr) {}
  // Runs after success and failure alike. Either pointer may still be null if the failure came
  // early.
  if (sp->data) PTR_Dispose(sp->data);
  if (sp->out) PTR_Dispose(sp->out);
  NFILE_Dispose(sp->file);
  ERR_TRACEOUT(fr);
}

void DICT_TextLoad(Dict* d, const char* fileName) {
  RequireWritable(d);
  // The position and the window's last byte are not set here, so this counts on PTR_New giving
  // zeroed memory.
  Loader* volatile l = static_cast<Loader*>(PTR_New(sizeof(Loader)));
  l->file = TextOpen(fileName, false);
  for (int i = 0; i < 2; ++i) {
    l->cap[i] = 16;
    l->str[i] = NewBuffer(16);
  }
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  ERR_TRY(fr) {
    NFILE_Open(l->file);
    LoadText(d, l);
    NFILE_Close(l->file);
  }
  ERR_CATCH(fr) {}
  NFILE_Dispose(l->file);
  PTR_Dispose(l->str[0]);
  PTR_Dispose(l->str[1]);
  PTR_Dispose(l);
  ERR_TRACEOUT(fr);
}
