// PackBits: a signed header h, then 1 - h copies of one byte (h from -1 to -127) or h + 1
// literal bytes (h from 0 to 127); -128 is skipped.
#include <zrcore/pack.h>

#include "pack_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace zrpack;

constexpr size_t kMaxPacket = 128;

size_t EncodePackets(const unsigned char* in, size_t length, unsigned char* out) {
  size_t i = 0, o = 0;
  while (i < length) {
    const size_t limit = length - i < kMaxPacket ? length - i : kMaxPacket;
    if (limit >= 2 && in[i + 1] == in[i]) {
      const size_t run = RunLength(in + i, limit);
      out[o++] = static_cast<unsigned char>(1 - int(run));
      out[o++] = in[i];
      i += run;
      continue;
    }
    // A literal ends before three equal bytes in a row; a pair stays inside it.
    size_t n = 1;
    while (n < limit) {
      const size_t j = i + n;
      if (length - j >= 10 && limit - n >= 8) {
        const uint64_t v0 = Load64(in + j), v1 = Load64(in + j + 1), v2 = Load64(in + j + 2);
        const size_t m = FirstZeroByte((v0 ^ v1) | (v1 ^ v2));
        n += m;
        if (m < 8) break;
        continue;
      }
      if (length - j >= 3 && in[j] == in[j + 1] && in[j] == in[j + 2]) break;
      ++n;
    }
    out[o++] = static_cast<unsigned char>(n - 1);
    std::memcpy(out + o, in + i, n);
    o += n;
    i += n;
  }
  return o;
}

// Produces exactly want bytes unless the input ends first; a packet that would pass want is
// cut at it. Bounded: the input holds inSize bytes, read ahead freely within them; otherwise
// the input size is unknown and only the bytes the packets occupy are read.
DecodeResult DecodePackets(const unsigned char* in, size_t inSize, unsigned char* out, size_t want,
                           bool bounded) {
  size_t i = 0, o = 0;
  while (o < want) {
    if (i == inSize) return {PACK_TRUNCATED, i, o};
    const int h = static_cast<signed char>(in[i]);
    if (h == -128) {
      ++i;
    } else if (h < 0) {
      if (inSize - i < 2) return {PACK_TRUNCATED, i, o};
      const size_t count = size_t(1 - h);
      const size_t n = count < want - o ? count : want - o;
      FillBytes(out + o, in[i + 1], n, want - o);
      o += n;
      i += 2;
    } else {
      const size_t count = size_t(h) + 1;
      const size_t avail = inSize - i - 1;
      const size_t n = count < want - o ? count : want - o;
      if (n > avail) {
        std::memcpy(out + o, in + i + 1, avail);
        return {PACK_TRUNCATED, inSize, o + avail};
      }
      CopyBytes(out + o, in + i + 1, n, bounded ? std::min(avail, want - o) : 0);
      o += n;
      i += 1 + count;
    }
  }
  // A literal cut at the plain length may claim more bytes than a bounded input holds.
  return {PACK_DONE, i < inSize ? i : inSize, o};
}

}  // namespace

PackRec* PACK_PkbEncode(PackRec* pack) {
  pack->packedLen = int(EncodePackets(pack->plain, Length(pack->plainLen), pack->packed));
  return pack;
}

PackRec* PACK_PkbDecode(PackRec* pack) {
  const DecodeResult r =
      DecodePackets(pack->packed, SIZE_MAX, pack->plain, Length(pack->plainLen), false);
  pack->packedLen = int(r.consumed);
  return pack;
}

int PACK_PkbDecodeBounded(PackRec* pack) {
  return Report(pack, DecodePackets(pack->packed, Length(pack->packedLen), pack->plain,
                                    Length(pack->plainLen), true));
}
