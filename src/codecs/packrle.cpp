// The library's own run-length code: 0x80 n b is n copies of b, 0x80 0 is the byte 0x80, any
// other byte stands for itself.
#include <zrcore/pack.h>

#include "pack_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace zrpack;

constexpr unsigned char kEscape = 0x80;
constexpr size_t kMinRun = 4;
constexpr size_t kMaxRun = 255;

size_t EncodeRuns(const unsigned char* in, size_t length, unsigned char* out) {
  const uint64_t escapes = Broadcast(kEscape);
  size_t i = 0, o = 0;
  while (i < length) {
    // Plain bytes eight at a time: those that are no escape and start no run of 4. The
    // output has room for 2 bytes per input byte, so storing the whole word is safe.
    while (length - i >= 11) {
      const uint64_t v0 = Load64(in + i), v1 = Load64(in + i + 1);
      const uint64_t v2 = Load64(in + i + 2), v3 = Load64(in + i + 3);
      const size_t run = FirstZeroByte((v0 ^ v1) | (v1 ^ v2) | (v2 ^ v3));
      const size_t escape = FirstZeroByte(v0 ^ escapes);
      const size_t n = run < escape ? run : escape;
      std::memcpy(out + o, in + i, 8);
      i += n;
      o += n;
      if (n < 8) break;
    }
    if (i == length) break;
    const unsigned char b = in[i];
    if (b == kEscape) {
      out[o++] = kEscape;
      out[o++] = 0;
      ++i;
    } else if (length - i >= kMinRun && in[i + 1] == b && in[i + 2] == b && in[i + 3] == b) {
      const size_t run = RunLength(in + i, length - i < kMaxRun ? length - i : kMaxRun);
      out[o++] = kEscape;
      out[o++] = static_cast<unsigned char>(run);
      out[o++] = b;
      i += run;
    } else {
      out[o++] = b;
      ++i;
    }
  }
  return o;
}

// Produces exactly want bytes unless the input ends first; a run that would pass want is cut
// at it. Bounded: the input holds inSize bytes, read ahead freely within them; otherwise the
// input size is unknown and only the bytes the packets occupy are read.
DecodeResult DecodeRuns(const unsigned char* in, size_t inSize, unsigned char* out, size_t want,
                        bool bounded) {
  const uint64_t escapes = Broadcast(kEscape);
  size_t i = 0, o = 0;
  while (o < want) {
    if (i == inSize) return {PACK_TRUNCATED, i, o};
    if (in[i] != kEscape) {
      // A stretch of plain bytes up to the next escape: a short one in a word where both
      // buffers have room, a longer one through memchr.
      if (bounded && inSize - i >= 8 && want - o >= 8) {
        const size_t n = FirstZeroByte(Load64(in + i) ^ escapes);
        std::memcpy(out + o, in + i, 8);
        i += n;
        o += n;
        if (n < 8) continue;
      }
      const size_t span = inSize - i < want - o ? inSize - i : want - o;
      const void* esc = std::memchr(in + i, kEscape, span);
      const size_t n = esc ? size_t(static_cast<const unsigned char*>(esc) - (in + i)) : span;
      std::memcpy(out + o, in + i, n);
      i += n;
      o += n;
      continue;
    }
    if (inSize - i < 2) return {PACK_TRUNCATED, i, o};
    const size_t count = in[i + 1];
    if (count == 0) {
      out[o++] = kEscape;
      i += 2;
      continue;
    }
    if (inSize - i < 3) return {PACK_TRUNCATED, i, o};
    const size_t n = count < want - o ? count : want - o;
    FillBytes(out + o, in[i + 2], n, want - o);
    o += n;
    i += 3;
  }
  return {PACK_DONE, i, o};
}

}  // namespace

PackRec* PACK_RleEncode(PackRec* pack) {
  pack->packedLen = int(EncodeRuns(pack->plain, Length(pack->plainLen), pack->packed));
  return pack;
}

PackRec* PACK_RleDecode(PackRec* pack) {
  const DecodeResult r =
      DecodeRuns(pack->packed, SIZE_MAX, pack->plain, Length(pack->plainLen), false);
  pack->packedLen = int(r.consumed);
  return pack;
}

int PACK_RleDecodeBounded(PackRec* pack) {
  return Report(pack, DecodeRuns(pack->packed, Length(pack->packedLen), pack->plain,
                                 Length(pack->plainLen), true));
}
