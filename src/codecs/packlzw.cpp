// LZW with variable code width: one encoder and one decoder, parameterised by the symbol size,
// the bit order and the width rule.
#include <zrcore/err.h>
#include <zrcore/pack.h>

#include "pack_internal.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using zrpack::DecodeResult;
using zrpack::Length;

constexpr int kMaxWidth = 12;
constexpr unsigned kTableSize = 1u << kMaxWidth;
// The encoder starts a new table once the next free code would pass this.
constexpr unsigned kLastFreeCode = 4094;

struct LzwParams {
  int bits;
  bool lsbFirst;
  unsigned early;  // 1: the width grows one code earlier
};

LzwParams CheckParams(int bits, int flags) {
  if (bits < PACK_LZW_MIN_BITS || bits > PACK_LZW_MAX_BITS) ERR_Fail("Pack", 0, bits);
  return {bits, (flags & PACK_LZW_LSB_FIRST) != 0, (flags & PACK_LZW_EARLY_CHANGE) ? 1u : 0u};
}

// Packs codes into bytes in either bit order. Only whole bytes are stored as they fill; the
// output buffer is already cleared, so the zero filler needs no store at all.
template <bool LsbFirst>
class BitWriter {
 public:
  explicit BitWriter(unsigned char* out) : out_(out) {}
  void Put(unsigned code, int width) {
    if constexpr (LsbFirst) {
      acc_ |= uint64_t(code) << count_;
      count_ += width;
      while (count_ >= 8) {
        out_[bytes_++] = static_cast<unsigned char>(acc_);
        acc_ >>= 8;
        count_ -= 8;
      }
    } else {
      acc_ = (acc_ << width) | code;
      count_ += width;
      while (count_ >= 8) {
        count_ -= 8;
        out_[bytes_++] = static_cast<unsigned char>(acc_ >> count_);
      }
    }
  }
  // Stores the last partial byte; returns the number of bytes that hold code bits.
  size_t Flush() {
    if (count_ > 0) {
      out_[bytes_] = static_cast<unsigned char>(LsbFirst ? acc_ : acc_ << (8 - count_));
      return bytes_ + 1;
    }
    return bytes_;
  }
  uint64_t BitOffset() const { return uint64_t(bytes_) * 8 + unsigned(count_); }

 private:
  unsigned char* out_;
  size_t bytes_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// The encoder's string table: open addressing on (prefix, suffix), each slot holding
// prefix << 20 | suffix << 12 | code. A full slot never equals kEmptySlot because code 4095
// is never assigned.
constexpr int kHashBits = 13;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
uint32_t encodeSlots[1u << kHashBits];

inline uint32_t HashSlot(uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - kHashBits);
}

template <bool LsbFirst>
size_t EncodeStream(const unsigned char* in, size_t length, unsigned char* out, LzwParams p) {
  const unsigned clear = 1u << p.bits;
  const unsigned end = clear + 1;
  const unsigned firstFree = clear + 2;
  BitWriter<LsbFirst> writer(out);
  int width = p.bits + 1;
  unsigned next = firstFree;
  writer.Put(clear, width);
  if (length > 0) {
    std::memset(encodeSlots, 0xFF, sizeof encodeSlots);
    uint32_t s = in[0];
    for (size_t i = 1; i < length; ++i) {
      const uint32_t b = in[i];
      const uint32_t key = s << 8 | b;
      uint32_t h = HashSlot(key);
      uint32_t slot;
      while ((slot = encodeSlots[h]) != kEmptySlot && (slot >> 12) != key)
        h = (h + 1) & ((1u << kHashBits) - 1);
      if (slot != kEmptySlot) {
        s = slot & 0xFFF;
        continue;
      }
      writer.Put(s, width);
      encodeSlots[h] = key << 12 | next;
      ++next;
      if (next > (1u << width) - p.early) {
        ++width;
      } else if (next > kLastFreeCode) {
        writer.Put(clear, width);
        width = p.bits + 1;
        next = firstFree;
        std::memset(encodeSlots, 0xFF, sizeof encodeSlots);
      }
      s = b;
    }
    writer.Put(s, width);
    // The decoder adds an entry for the last code unless it follows a clear, and may widen
    // before the end code; write the end code at the width it will be read with.
    if (next != firstFree && next > (1u << width) - 1 - p.early && width < kMaxWidth) ++width;
  }
  writer.Put(end, width);
  const size_t coded = writer.Flush();
  const size_t withFiller = size_t((writer.BitOffset() + unsigned(width)) / 8);
  return withFiller > coded ? withFiller : coded;
}

// Reads codes of the current width, loading bytes only as the codes need them.
template <bool LsbFirst>
class BitReader {
 public:
  BitReader(const unsigned char* in, size_t size) : in_(in), size_(size) {}
  bool Get(int width, unsigned* code) {
    while (count_ < width) {
      if (pos_ == size_) return false;
      if constexpr (LsbFirst)
        acc_ |= uint64_t(in_[pos_++]) << count_;
      else
        acc_ = acc_ << 8 | in_[pos_++];
      count_ += 8;
    }
    const uint64_t mask = (uint64_t(1) << width) - 1;
    count_ -= width;
    if constexpr (LsbFirst) {
      *code = unsigned(acc_ & mask);
      acc_ >>= width;
    } else {
      *code = unsigned((acc_ >> count_) & mask);
    }
    return true;
  }
  size_t BytesConsumed() const { return (pos_ * 8 - unsigned(count_)) / 8; }

 private:
  const unsigned char* in_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// The decoder's table: every string but the literals already lies in the output, as the
// previous string followed by the first byte of the next one; an entry is where and how long.
const unsigned char* entryText[kTableSize];
uint32_t entryLength[kTableSize];
// A stream that does not start with a clear code has the byte 0 as its previous string, which
// is nowhere in the output; the first entry then lives here. Padded for the 16-byte copies.
unsigned char startEntry[16];
const unsigned char kZeros[16] = {};

// cap bounds what is written; writes up to 16 bytes past a string are allowed below slack
// (cap when the buffer size is known, 0 when it is not).
template <bool LsbFirst>
DecodeResult DecodeStream(const unsigned char* in, size_t inSize, unsigned char* out, size_t cap,
                          size_t slack, LzwParams p) {
  const unsigned clear = 1u << p.bits;
  const unsigned end = clear + 1;
  const unsigned firstFree = clear + 2;
  BitReader<LsbFirst> reader(in, inSize);
  int width = p.bits + 1;
  unsigned next = firstFree;
  bool afterClear = false;
  bool atStart = true;
  const unsigned char* prevText = kZeros;
  uint32_t prevLength = 1;
  size_t o = 0;
  int status = PACK_DONE;
  for (;;) {
    unsigned k;
    if (!reader.Get(width, &k)) {
      status = PACK_TRUNCATED;
      break;
    }
    if (k == end) break;
    if (k == clear) {
      width = p.bits + 1;
      next = firstFree;
      afterClear = true;
      continue;
    }
    if (afterClear) {
      if (k > clear) {
        status = PACK_MALFORMED;
        break;
      }
      if (o == cap) {
        status = PACK_FULL;
        break;
      }
      out[o] = static_cast<unsigned char>(k);
      prevText = out + o;
      prevLength = 1;
      ++o;
      afterClear = false;
      atStart = false;
      continue;
    }
    const unsigned char* text;
    uint32_t length;
    bool repeat = false;  // the code being defined: the previous string and its first byte
    if (k < clear) {
      text = nullptr;
      length = 1;
    } else if (k < next && k >= firstFree) {
      text = entryText[k];
      length = entryLength[k];
    } else if (k == next) {
      text = prevText;
      length = prevLength + 1;
      repeat = true;
    } else {
      status = PACK_MALFORMED;
      break;
    }
    if (length > cap - o) {
      // Write what fits and stop (a literal always fits here, so text is set).
      for (size_t i = 0; o < cap; ++i, ++o) out[o] = i < prevLength || !repeat ? text[i] : text[0];
      status = PACK_FULL;
      break;
    }
    unsigned char* dst = out + o;
    if (!text) {
      *dst = static_cast<unsigned char>(k);
    } else if (repeat) {
      std::memcpy(dst, text, prevLength);
      dst[prevLength] = text[0];
    } else if (length <= 16 && o + 16 <= slack) {
      unsigned char buf[16];
      std::memcpy(buf, text, 16);
      std::memcpy(dst, buf, 16);
    } else {
      std::memcpy(dst, text, length);
    }
    if (next < kTableSize) {
      if (atStart) {
        startEntry[0] = 0;
        startEntry[1] = *dst;
        entryText[next] = startEntry;
      } else {
        entryText[next] = prevText;
      }
      entryLength[next] = prevLength + 1;
      ++next;
      if (next > (1u << width) - 1 - p.early && width < kMaxWidth) ++width;
    }
    atStart = false;
    prevText = dst;
    prevLength = length;
    o += length;
  }
  return {status, reader.BytesConsumed(), o};
}

DecodeResult DecodeLzw(const unsigned char* in, size_t inSize, unsigned char* out, size_t cap,
                       size_t slack, LzwParams p) {
  return p.lsbFirst ? DecodeStream<true>(in, inSize, out, cap, slack, p)
                    : DecodeStream<false>(in, inSize, out, cap, slack, p);
}

}  // namespace

PackRec* PACK_LzwEncode(PackRec* pack, int symbolBits, int flags) {
  const LzwParams p = CheckParams(symbolBits, flags);
  const size_t length = Length(pack->plainLen);
  const size_t bound = length * 3 / 2 + 4;
  if (bound > size_t(INT_MAX)) ERR_Fail("Pack", 2, pack->plainLen);
  const unsigned char* in = pack->plain;
  if (p.bits < 8) {
    for (size_t i = 0; i < length; ++i)
      if (in[i] >> p.bits) ERR_Fail("Pack", 1, int(in[i]), p.bits);
  }
  std::memset(pack->packed, 0, bound);
  const size_t produced = p.lsbFirst ? EncodeStream<true>(in, length, pack->packed, p)
                                     : EncodeStream<false>(in, length, pack->packed, p);
  pack->packedLen = int(produced);
  return pack;
}

PackRec* PACK_LzwDecode(PackRec* pack, int symbolBits, int flags) {
  const LzwParams p = CheckParams(symbolBits, flags);
  const DecodeResult r = DecodeLzw(pack->packed, SIZE_MAX, pack->plain, SIZE_MAX, 0, p);
  pack->packedLen = int(r.consumed);
  return pack;
}

int PACK_LzwDecodeBounded(PackRec* pack, int symbolBits, int flags) {
  const LzwParams p = CheckParams(symbolBits, flags);
  const size_t cap = Length(pack->plainLen);
  return zrpack::Report(pack,
                        DecodeLzw(pack->packed, Length(pack->packedLen), pack->plain, cap, cap, p));
}
