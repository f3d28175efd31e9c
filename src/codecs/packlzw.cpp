// LZW with variable code width: one encoder and one decoder, parameterised by the symbol size,
// the bit order and the width rule.
#include <zrcore/err.h>
#include <zrcore/pack.h>

#include "pack_internal.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using zrpack::CopyBytes;
using zrpack::DecodeResult;
using zrpack::kMove;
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

inline uint64_t LoadWord(const unsigned char* p, bool bigEndian) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return (std::endian::native == std::endian::big) == bigEndian ? v : __builtin_bswap64(v);
}

inline void StoreWord32(unsigned char* p, uint32_t v, bool bigEndian) {
  if ((std::endian::native == std::endian::big) != bigEndian) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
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
      if (count_ >= 32) {
        StoreWord32(out_ + bytes_, uint32_t(acc_), false);
        bytes_ += 4;
        acc_ >>= 32;
        count_ -= 32;
      }
    } else {
      acc_ = (acc_ << width) | code;
      count_ += width;
      if (count_ >= 32) {
        count_ -= 32;
        StoreWord32(out_ + bytes_, uint32_t(acc_ >> count_), true);
        bytes_ += 4;
      }
    }
  }
  // Stores the bits still held, the last byte padded with zeros; returns the number of bytes
  // that hold code bits.
  size_t Flush() {
    size_t n = bytes_;
    for (int left = count_; left > 0; left -= 8) {
      if constexpr (LsbFirst)
        out_[n++] = static_cast<unsigned char>(acc_ >> (count_ - left));
      else
        out_[n++] = static_cast<unsigned char>(left >= 8 ? acc_ >> (left - 8) : acc_ << (8 - left));
    }
    return n;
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
constexpr int kHashBits = 14;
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

// Reads codes of the current width. Below `ahead` it loads eight bytes at a time; past it
// (or everywhere when the input size is unknown) only the bytes the codes occupy.
template <bool LsbFirst>
class BitReader {
 public:
  BitReader(const unsigned char* in, size_t size, size_t ahead)
      : in_(in), size_(size), ahead_(ahead >= 8 ? ahead - 7 : 0) {}
  bool Get(int width, unsigned* code) {
    if (count_ < width) {
      if (pos_ < ahead_) {
        const uint64_t v = LoadWord(in_ + pos_, !LsbFirst);
        const int bytes = (63 - count_) >> 3;
        if constexpr (LsbFirst)
          acc_ |= (v & ((uint64_t(1) << (8 * bytes)) - 1)) << count_;
        else
          acc_ = acc_ << (8 * bytes) | v >> (64 - 8 * bytes);
        pos_ += size_t(bytes);
        count_ += 8 * bytes;
      } else {
        do {
          if (pos_ == size_) return false;
          if constexpr (LsbFirst)
            acc_ |= uint64_t(in_[pos_++]) << count_;
          else
            acc_ = acc_ << 8 | in_[pos_++];
          count_ += 8;
        } while (count_ < width);
      }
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
  size_t ahead_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// The decoder's table: every string lies in the output (as the previous string followed by
// the first byte of the next one) or, for the literals, in kByteValues; an entry is where and
// how long.
struct Entry {
  const unsigned char* text;
  size_t length;
};
Entry entries[kTableSize];
// Padded so that every literal can be copied in a whole move.
constexpr auto kByteValues = [] {
  std::array<unsigned char, 256 + kMove> values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i);
  return values;
}();
// A stream that does not start with a clear code has the byte 0 as its previous string, which
// is nowhere in the output; its first entry lives here.
unsigned char startEntry[kMove];
const unsigned char kZeros[kMove] = {};

// cap bounds what is written. When the sizes are known (bounded), the reader may load ahead
// within the input and strings are copied in whole moves within cap.
template <bool LsbFirst>
DecodeResult DecodeStream(const unsigned char* in, size_t inSize, unsigned char* out, size_t cap,
                          bool bounded, LzwParams p) {
  const unsigned clear = 1u << p.bits;
  const unsigned end = clear + 1;
  const unsigned firstFree = clear + 2;
  for (unsigned k = 0; k < clear; ++k) entries[k] = {&kByteValues[k & 0xFF], 1};
  BitReader<LsbFirst> reader(in, inSize, bounded ? inSize : 0);
  int width = p.bits + 1;
  unsigned widenAt = (1u << width) - 1 - p.early;
  // 0 until the first code, which thus takes the slow path below.
  unsigned next = 0;
  const unsigned char* prevText = kZeros;
  size_t prevLength = 1;
  size_t o = 0;
  int status = PACK_DONE;
  for (;;) {
    unsigned k;
    if (!reader.Get(width, &k)) {
      status = PACK_TRUNCATED;
      break;
    }
    const unsigned char* text;
    size_t length;
    const unsigned char* entryText = prevText;
    bool repeat = false;  // k is the code being defined: the previous string and its first byte
    if (k < next && k - clear >= 2) {
      text = entries[k].text;
      length = entries[k].length;
    } else if (k == end) {
      break;
    } else if (k == clear) {
      width = p.bits + 1;
      widenAt = (1u << width) - 1 - p.early;
      next = firstFree;
      do {
        if (!reader.Get(width, &k)) {
          status = PACK_TRUNCATED;
          break;
        }
      } while (k == clear);
      if (status != PACK_DONE || k == end) break;
      // The first code after a clear adds no entry and must be a literal.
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
      continue;
    } else if (next == 0 && (k < clear || k == firstFree)) {
      // No leading clear: the first entry is the byte 0 and the first byte of this string.
      next = firstFree;
      repeat = k == firstFree;
      text = repeat ? kZeros : &kByteValues[k & 0xFF];
      length = repeat ? 2 : 1;
      startEntry[0] = 0;
      startEntry[1] = text[0];
      entryText = startEntry;
    } else if (k == next && next != 0) {
      text = prevText;
      length = prevLength + 1;
      repeat = true;
    } else {
      status = PACK_MALFORMED;
      break;
    }
    if (length > cap - o) {
      // Write what fits and stop.
      for (size_t i = 0; o < cap; ++i, ++o) out[o] = repeat && i == length - 1 ? text[0] : text[i];
      status = PACK_FULL;
      break;
    }
    unsigned char* dst = out + o;
    // A repeat copies the previous string, which ends at dst, then its first byte.
    const size_t copied = repeat ? length - 1 : length;
    // The text lies wholly before dst (or in a padded table): what whole moves read past its
    // end is there and lands past the string, to be overwritten later.
    CopyBytes(dst, text, copied, bounded ? cap - o : 0);
    if (repeat) dst[copied] = text[0];
    if (next < kTableSize) {
      entries[next] = {entryText, prevLength + 1};
      if (++next > widenAt && width < kMaxWidth) widenAt = (1u << ++width) - 1 - p.early;
    }
    prevText = dst;
    prevLength = length;
    o += length;
  }
  return {status, reader.BytesConsumed(), o};
}

DecodeResult DecodeLzw(const unsigned char* in, size_t inSize, unsigned char* out, size_t cap,
                       bool bounded, LzwParams p) {
  return p.lsbFirst ? DecodeStream<true>(in, inSize, out, cap, bounded, p)
                    : DecodeStream<false>(in, inSize, out, cap, bounded, p);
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
  const DecodeResult r = DecodeLzw(pack->packed, SIZE_MAX, pack->plain, SIZE_MAX, false, p);
  pack->packedLen = int(r.consumed);
  return pack;
}

int PACK_LzwDecodeBounded(PackRec* pack, int symbolBits, int flags) {
  const LzwParams p = CheckParams(symbolBits, flags);
  const size_t cap = Length(pack->plainLen);
  return zrpack::Report(
      pack, DecodeLzw(pack->packed, Length(pack->packedLen), pack->plain, cap, true, p));
}
