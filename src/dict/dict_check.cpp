// The dictionary file verifier: every invariant of the format, checked on a file image.
#include <zrcore/dict.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dict/dict_internal.h"

using namespace zrdict;

namespace {

// Owners of blocks, for the check that every block is owned exactly once.
enum Owner : unsigned char { kFree = 0, kHeader, kMap, kExtent, kSecondary, kMedium, kLarge };
constexpr const char* kOwnerName[] = {"nothing",       "the header",       "the map head",
                                      "a free extent", "a secondary page", "a medium page",
                                      "a large page"};

// Plain C++ leaf: nothing here raises, so owning containers would be fine, but fixed tables
// keep it allocation-free apart from the block owners.
struct Checker {
  const unsigned char* img;
  long size;
  Geometry g;
  int blocks;
  unsigned char* owner;  // per block
  const unsigned char* header;
  unsigned char* hbuf;  // the header gathered from its blocks
  unsigned char* mbuf;  // the map head gathered from its blocks
  char* msg;
  int cap;
  bool failed;
  long keyTotal, dataTotal;
  int largePages;
  // One row of 256 bytes per descriptor, since a slot number is a single byte; 1 marks a slot
  // already referred to.
  unsigned char* slotRefs;  // medium pages: references seen per slot, by descriptor
};

// Returns false so that a check can fail and leave in one statement. The first message is kept and
// later ones are dropped.
bool Fail(Checker* c, const char* fmt, ...) {
  if (c->failed) return false;
  c->failed = true;
  va_list ap;
  va_start(ap, fmt);
  if (c->cap > 0) std::vsnprintf(c->msg, size_t(c->cap), fmt, ap);
  va_end(ap);
  return false;
}

// Claims n blocks for one owner. Callers claim a page before reading it, so this is also their
// range check on block numbers taken from the file. A 16-block page at block 20 marks blocks 20 to
// 35.
bool Own(Checker* c, int first, int n, Owner who) {
  if (first < 0 || first + n > c->blocks || n <= 0)
    return Fail(c, "%s at block %d (%d blocks) lies outside the %d blocks of the file",
                kOwnerName[who], first, n, c->blocks);
  for (int i = first; i < first + n; ++i) {
    if (c->owner[i] != kFree)
      return Fail(c, "block %d belongs to %s and to %s", i, kOwnerName[c->owner[i]],
                  kOwnerName[who]);
    c->owner[i] = who;
  }
  return true;
}

// Gathers a structure of `size` bytes from its first block and the blocks listed at `list`.
bool Gather(Checker* c, unsigned char* out, int size, int first, int list, Owner who) {
  int B = c->g.B;
  for (int i = 0; i < size / B; ++i) {
    // The list of further blocks lies in the structure itself, so the copying must go in order.
    // With 38-byte blocks the header's list starts at byte 26: the first block holds six numbers,
    // and the seventh is read from the second block, copied by then.
    int b = i == 0 ? first : Get16(out + list + 2 * (i - 1));
    if (!Own(c, b, 1, who)) return false;
    std::memcpy(out + i * B, c->img + long(b) * B, size_t(B));
  }
  return true;
}

bool Zeros(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

const unsigned char* Block(Checker* c, int b) {
  return c->img + long(b) * c->g.B;
}

// A descriptor is four bytes, the free count and then the first block, hence the + 2. The index
// also picks the row in slotRefs.
int DescIndex(Checker* c, int block) {
  int n = Get16(c->mbuf + kMMedium), off = Get16(c->mbuf + kMDescOff);
  for (int i = 0; i < n; ++i)
    if (Get16(c->mbuf + off + 4 * i + 2) == block) return i;
  return -1;
}

// One reference to a medium slot; its length is checked against `expect` (-1: any).
bool RefMedium(Checker* c, int block, int slot, int expect, int* len) {
  // CheckMap must have run before: it claimed the pages behind the descriptors, so a page found
  // here needs no further range check.
  int j = DescIndex(c, block);
  if (j < 0) return Fail(c, "far reference to block %d, which is no medium page", block);
  const unsigned char* p = Block(c, block);
  if (slot >= p[0] || Get16(p + 4 + 4 * slot) == 0)
    return Fail(c, "far reference to free slot %d of the medium page at block %d", slot, block);
  *len = Get16(p + 4 + 4 * slot);
  if (expect >= 0 && *len != expect)
    return Fail(c, "a large chain ends in a medium datum of %d bytes instead of %d", *len, expect);
  unsigned char& refs = c->slotRefs[j * 256 + slot];
  if (refs)
    return Fail(c, "slot %d of the medium page at block %d is referred to twice", slot, block);
  refs = 1;
  return true;
}

// Follows one far reference and hands back the length of its datum. A slot other than kChain names
// a single medium datum; kChain starts a chain of full large pages whose rest sits in a medium
// slot. With D at 608, room is 600, and a datum of 1500 bytes takes two large pages, counting 1500
// and 900, and a slot of 300.
bool CheckFar(Checker* c, int block, int slot, int* len) {
  int D = c->g.D, B = c->g.B, room = D - 8;
  if (slot != kChain) return RefMedium(c, block, slot, -1, len);
  if (!Own(c, block, D / B, kLarge)) return false;
  const unsigned char* p = Block(c, block);
  int total = Get16(p + 4), remaining = total;
  // A chain must hold more than one page's worth, which also keeps remaining above zero after the
  // first subtraction.
  if (total <= room) return Fail(c, "large chain at block %d holds %d bytes", block, total);
  for (;;) {
    ++c->largePages;
    if (Get16(p + 4) != remaining)
      return Fail(c, "large page at block %d counts %d bytes to come instead of %d", block,
                  Get16(p + 4), remaining);
    if (p[0] || p[6] || p[7]) return Fail(c, "unused bytes of the large page at block %d", block);
    remaining -= room;
    int next = Get16(p + 2), nslot = p[1];
    // More than one page's worth still to come needs another large page. Own refuses a block
    // claimed before, so a chain that loops back ends here.
    if (remaining > room) {
      if (nslot != kChain) return Fail(c, "large chain at block %d ends early", block);
      if (!Own(c, next, D / B, kLarge)) return false;
      block = next;
      p = Block(c, block);
      continue;
    }
    if (nslot == kChain) return Fail(c, "large chain at block %d is too long", block);
    int l;
    if (!RefMedium(c, next, nslot, remaining, &l)) return false;
    *len = total;
    return true;
  }
}

// Must run before CheckPages, because far references are resolved through the descriptors and slot
// tables tested here. It also claims the free extents and the medium pages.
bool CheckMap(Checker* c) {
  const unsigned char* m = c->mbuf;
  int M = Get16(c->hbuf + kHMapSize), B = c->g.B, D = c->g.D;
  int extOff = Get16(m + kMExtOff), descOff = Get16(m + kMDescOff);
  int ext = Get16(m + kMExtents), nMed = Get16(m + kMMedium);
  // The extent table follows the list of further blocks, two bytes for each block after the first:
  // a map head of three blocks puts it at 20 + 4 = 24.
  if (extOff != kMFixed + 2 * (M / B - 1))
    return Fail(c, "extent table at %d, but the map head has %d blocks", extOff, M / B);
  if (nMed < 0 || descOff != M - 4 * nMed)
    return Fail(c, "descriptor table at %d for %d medium pages in %d bytes", descOff, nMed, M);
  if (ext < 0 || extOff + 4 * ext + 4 > descOff)
    return Fail(c, "%d free extents do not fit before the descriptors", ext);
  if (!Zeros(m + extOff + 4 * ext, descOff - extOff - 4 * ext))
    return Fail(c, "free space of the map head is not zero");
  int end = -1;
  for (int i = 0; i < ext; ++i) {
    int len = Get16(m + extOff + 4 * i), first = Get16(m + extOff + 4 * i + 2);
    if (len < 1) return Fail(c, "free extent %d is empty", i);
    // end is the block after the previous extent. An extent of 3 blocks at 10 sets it to 13, so
    // the next can start at 14 at the earliest; neighbours that touch must be one extent.
    if (first <= end) return Fail(c, "free extent %d is out of order or touches the one before", i);
    // The last block of the file may not be free, hence >= and not >.
    if (first + len >= c->blocks) return Fail(c, "free extent %d reaches the end of the file", i);
    if (!Own(c, first, len, kExtent)) return false;
    end = first + len;
  }
  for (int i = 0; i < nMed; ++i) {
    const unsigned char* dsc = m + descOff + 4 * i;
    int free = Get16(dsc), first = Get16(dsc + 2);
    // The order starts at descriptor 1; descriptor 0 stands outside it and may have any free
    // count.
    if (i >= 2 && free > Get16(dsc - 4))
      return Fail(c, "medium descriptors %d and %d are not in descending order of free bytes",
                  i - 1, i);
    if (!Own(c, first, D / B, kMedium)) return false;
    const unsigned char* p = Block(c, first);
    int slots = p[0], head = p[1];
    if (2 + 4 * slots > D) return Fail(c, "medium page at block %d has %d slots", first, slots);
    int sum = 0, maxDist = 0, freeSlots = 0;
    for (int s = 0; s < slots; ++s) {
      int dist = Get16(p + 2 + 4 * s), len = Get16(p + 4 + 4 * s);
      if (len == 0) {
        ++freeSlots;
        continue;
      }
      // dist counts back from the page end to the start of the datum: with D at 608, a distance of
      // 100 and a length of 40 mean bytes 508 to 547.
      if (len < 0 || dist < len || D - dist < 2 + 4 * slots)
        return Fail(c, "slot %d of the medium page at block %d is out of bounds", s, first);
      sum += len;
      if (dist > maxDist) maxDist = dist;
    }
    if (sum != maxDist) return Fail(c, "data of the medium page at block %d are not packed", first);
    int listed = 0;
    // A free slot keeps the number of the next free one in its distance field. Stopping at
    // freeSlots ends a list that loops.
    for (int s = head; s != kNoSlot; s = Get16(p + 2 + 4 * s), ++listed)
      if (s >= slots || listed >= freeSlots || Get16(p + 4 + 4 * s) != 0)
        return Fail(c, "free-slot list of the medium page at block %d", first);
    if (listed != freeSlots) return Fail(c, "free-slot list of the medium page at block %d", first);
    if (free != D - 8 - 4 * slots - sum)
      return Fail(c, "medium page at block %d: descriptor counts %d free bytes, the page %d", first,
                  free, D - 8 - 4 * slots - sum);
    // The gap is six bytes larger than the count in the descriptor: with D at 608, two slots and
    // 100 data bytes, 498 bytes must be zero and 492 count as free.
    if (!Zeros(p + 2 + 4 * slots, D - 2 - 4 * slots - sum))
      return Fail(c, "free space of the medium page at block %d is not zero", first);
  }
  return true;
}

bool CheckPages(Checker* c) {
  const unsigned char* h = c->hbuf;
  int H = c->g.H, S = c->g.S, B = c->g.B;
  int idx = Get16(h + kHIndex), N = Get16(h + kHEntries), keyArea = Get16(h + kHKeyArea);
  if (idx != kHFixed + 2 * (H / B - 1))
    return Fail(c, "primary index at %d, but the header has %d blocks", idx, H / B);
  if (N < 0 || keyArea < 0 || idx + 6 * N > H - keyArea)
    return Fail(c, "%d primary entries and %d key bytes do not fit the header", N, keyArea);
  if (!Zeros(h + idx + 6 * N, H - keyArea - idx - 6 * N))
    return Fail(c, "free space of the header is not zero");
  char prevLast[kMaxKey + 1] = "";
  long keyBytes = 0;
  for (int i = 0; i < N; ++i) {
    const unsigned char* e = h + idx + 6 * i;
    int dist = Get16(e), page = Get16(e + 2), free = Get16(e + 4);
    if (dist < 2 || dist > keyArea) return Fail(c, "primary entry %d has no key", i);
    const char* pkey = reinterpret_cast<const char*>(h + H - dist);
    // Bounded by dist, so a key without its closing zero is caught before the search leaves the
    // header.
    size_t plen = strnlen(pkey, size_t(dist));
    if (plen == size_t(dist) || plen < 1 || plen > size_t(kMaxKey))
      return Fail(c, "primary key %d is not a key of 1 to 127 bytes", i);
    keyBytes += long(plen) + 1;
    if (!Own(c, page, S / B, kSecondary)) return false;
    const unsigned char* p = Block(c, page);
    char key[kMaxKey + 1], prev[kMaxKey + 1];
    int off = 0, prevLen = 0;
    if (p[0] == 0) return Fail(c, "secondary page %d is empty", i);
    while (p[off] != 0) {
      Entry en;
      if (const char* why = ParseEntry(p, S, off, prevLen, c->g.inlineMax, &en))
        return Fail(c, "secondary page %d, offset %d: %s", i, off, why);
      if (off == 0 && en.hasCut) return Fail(c, "secondary page %d starts with a cut", i);
      // The cut is zero or negative and drops the end of the previous key: after "cargo", a cut of
      // -2 and the suffix "pet" keep "car" and give "carpet".
      int kept = prevLen + en.cut;
      std::memcpy(key, prev, size_t(kept));
      std::memcpy(key + kept, p + en.suffix, size_t(en.sufLen));
      key[en.keyLen] = 0;
      if (off == 0) {
        if (std::strcmp(key, pkey) != 0)
          return Fail(c, "primary key %d \"%.40s\" is not the first key \"%.40s\" of its page", i,
                      pkey, key);
        if (i > 0 && std::strcmp(prevLast, key) >= 0)
          return Fail(c, "keys of secondary pages %d and %d are out of order", i - 1, i);
      } else if (kept < prevLen && uint8_t(key[kept]) <= uint8_t(prev[kept])) {
        // Comparing the first byte after the kept prefix is enough. An equal byte fails too, as it
        // belonged in the prefix; with nothing cut, the new key extends the old one and so sorts
        // after it.
        return Fail(c, "secondary page %d, offset %d: keys out of order", i, off);
      }
      c->keyTotal += en.keyLen;
      if (en.far) {
        int len;
        if (!CheckFar(c, en.farBlock, en.farSlot, &len)) return false;
        if (len <= c->g.inlineMax)
          return Fail(c, "secondary page %d, offset %d: %d far bytes fit inline", i, off, len);
        c->dataTotal += len;
      } else {
        c->dataTotal += en.dataLen;
      }
      std::memcpy(prev, key, size_t(en.keyLen) + 1);
      prevLen = en.keyLen;
      off = en.end;
      // The loop reads p[off] next, so at least one byte must remain for the closing zero.
      if (off >= S) return Fail(c, "secondary page %d is not terminated", i);
    }
    // The closing zero is not counted as free: with S at 304 and the last entry ending at 290, 13
    // bytes are.
    if (S - off - 1 != free)
      return Fail(c, "primary entry %d counts %d free bytes, its page %d", i, free, S - off - 1);
    if (!Zeros(p + off, S - off)) return Fail(c, "unused bytes of secondary page %d", i);
    std::memcpy(prevLast, prev, size_t(prevLen) + 1);
  }
  if (keyBytes != keyArea)
    return Fail(c, "the key area holds %d bytes, its keys %ld", keyArea, keyBytes);
  return true;
}

// The order matters: later stages rely on sizes and tables tested by earlier ones, so a new check
// belongs after those whose results it uses.
bool CheckAll(Checker* c) {
  if (c->size < kProbe) return Fail(c, "the file holds %ld bytes, less than a header", c->size);
  if (uint32_t(Get32(c->img)) != kMagic) return Fail(c, "invalid magic number");
  if (Get16(c->img + kHVersion) != kVersion) return Fail(c, "invalid version number");
  if (const char* why = GeometryError(c->img, &c->g)) return Fail(c, "header: %s", why);
  int B = c->g.B;
  if (c->size < 2L * B) return Fail(c, "the file is shorter than two blocks");
  // The block count lives in the map head, whose first block is block 1.
  c->blocks = Get16(c->img + B + kMBlocks);
  if (c->blocks < 2 || c->blocks > kMaxBlocks)
    return Fail(c, "block count %d out of bounds", c->blocks);
  if (c->size < long(c->blocks) * B)
    return Fail(c, "the file holds %ld bytes, less than its %d blocks", c->size, c->blocks);
  c->owner = new (std::nothrow) unsigned char[size_t(c->blocks)]();
  c->hbuf = new (std::nothrow) unsigned char[size_t(c->g.H)];
  c->mbuf = new (std::nothrow) unsigned char[size_t(c->g.M)];
  if (!c->owner || !c->hbuf || !c->mbuf) return Fail(c, "out of memory");
  if (!Gather(c, c->hbuf, c->g.H, 0, kHFixed, kHeader)) return false;
  if (!Gather(c, c->mbuf, c->g.M, 1, kMFixed, kMap)) return false;
  int nMed = Get16(c->mbuf + kMMedium);
  if (nMed < 0 || nMed > kMaxBlocks) return Fail(c, "medium page count %d", nMed);
  // The + 1 keeps the size above zero when there are no medium pages.
  c->slotRefs = new (std::nothrow) unsigned char[size_t(nMed) * 256 + 1]();
  if (!c->slotRefs) return Fail(c, "out of memory");
  if (!CheckMap(c) || !CheckPages(c)) return false;
  const unsigned char* m = c->mbuf;
  int descOff = Get16(m + kMDescOff);
  // The reverse of RefMedium: a used slot that no key led to is an error.
  for (int j = 0; j < nMed; ++j) {
    int first = Get16(m + descOff + 4 * j + 2);
    const unsigned char* p = Block(c, first);
    for (int s = 0; s < p[0]; ++s)
      if (Get16(p + 4 + 4 * s) != 0 && !c->slotRefs[j * 256 + s])
        return Fail(c, "slot %d of the medium page at block %d is used but not referred to", s,
                    first);
  }
  for (int b = 0; b < c->blocks; ++b)
    if (c->owner[b] == kFree) return Fail(c, "block %d is neither used nor free", b);
  // The stored total may be higher than the sum found; a lower one fails.
  if (Get32(m + kMKeyTotal) < c->keyTotal)
    return Fail(c, "key total %ld below the %ld key bytes present", Get32(m + kMKeyTotal),
                c->keyTotal);
  // Data replaced in place are not counted in the data total, so it bounds nothing.
  if (Get16(m + kMLarge) < c->largePages)
    return Fail(c, "large-page count %d below the %d large pages in use", Get16(m + kMLarge),
                c->largePages);
  return true;
}

}  // namespace

// The message stays empty on success. The Checker starts zeroed, so after an early failure the
// buffers not yet allocated are null and delete[] ignores them.
int DICT_CheckImage(const unsigned char* image, long size, char* message, int capacity) {
  Checker c{};
  c.img = image;
  c.size = size;
  c.msg = message;
  c.cap = capacity;
  if (capacity > 0) message[0] = 0;
  bool ok = CheckAll(&c);
  delete[] c.owner;
  delete[] c.hbuf;
  delete[] c.mbuf;
  delete[] c.slotRefs;
  return ok ? 1 : 0;
}

int DICT_CheckFile(const char* fileName, char* message, int capacity) {
  auto fail = [&](const char* what) {
    if (capacity > 0)
      std::snprintf(message, size_t(capacity), "%s: %s", what, std::strerror(errno));
    return 0;
  };
  int fd = open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open");
  // LOCK_NB makes the call fail at once, rather than wait, while an exclusive lock is held
  // elsewhere.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return fail("cannot lock");
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return fail("cannot read");
  }
  long size = long(st.st_size);
  // The + 1 gives an empty file a buffer too; CheckAll then rejects it by its size.
  unsigned char* img = new (std::nothrow) unsigned char[size_t(size) + 1];
  long got = 0;
  while (img && got < size) {
    ssize_t r = pread(fd, img + got, size_t(size - got), got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  close(fd);
  if (!img) {
    errno = ENOMEM;
    return fail("cannot read");
  }
  if (got < size) {
    delete[] img;
    return fail("cannot read");
  }
  int ok = DICT_CheckImage(img, size, message, capacity);
  delete[] img;
  return ok;
}
