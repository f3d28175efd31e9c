// Compression: the documented packed forms, round trips for every method and parameter, the
// bounds of the decoders and LZW streams that name no string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zrtest::Failure;
using zrtest::Raises;

constexpr unsigned char kGuard = 0xEE;
constexpr size_t kGuardSize = 32;

// A buffer of `size` usable bytes followed by guard bytes that no codec may touch.
struct Guarded {
  // The fill value marks bytes a codec has not written, which lets a test check that output
  // stopped where it should. It differs from the guard value, so the two areas can be told apart.
  explicit Guarded(size_t size, unsigned char fill = 0x5A)
      : size(size), bytes(size + kGuardSize, fill) {
    std::fill(bytes.begin() + long(size), bytes.end(), kGuard);
  }
  unsigned char* data() { return bytes.data(); }
  // Detects a write past the usable size after the fact; call it once the codec has returned.
  bool GuardIntact() const {
    return std::all_of(bytes.begin() + long(size), bytes.end(),
                       [](unsigned char c) { return c == kGuard; });
  }
  Bytes Head(size_t n) const { return Bytes(bytes.begin(), bytes.begin() + long(n)); }
  // The usable size alone; bytes.size() is larger by the guard.
  size_t size;
  Bytes bytes;
};

// The text arrives as a std::string built from a literal, so it ends at the first NUL; use Rep or
// a byte list for data with zeros.
Bytes Str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
Bytes Rep(size_t n, unsigned char b) {
  return Bytes(n, b);
}

// Sample inputs: text, runs, noise, and the sizes around packet and table limits.
std::vector<Bytes> SampleInputs(int bits = 8) {
  std::mt19937 rng(7);
  auto noise = [&](size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
  };
  std::string text;
  while (text.size() < 60000)
    text += "the quick brown fox jumps over the lazy dog; " + std::to_string(text.size()) + "\n";
  Bytes runs;
  // Run lengths of 1 to 300 cross the limits of 128 and 255 for one packet, and about one run in
  // five consists of 0x80, the escape byte of the run-length form.
  for (int i = 0; runs.size() < 20000; ++i) {
    Bytes r =
        Rep(size_t(rng() % 300 + 1), static_cast<unsigned char>(rng() % 5 == 0 ? 0x80 : rng()));
    runs.insert(runs.end(), r.begin(), r.end());
  }
  // Other tests pick entries by position: 14 is the long text and 19 the 1000 bytes of noise. Add
  // new inputs at the end, or those tests will work on different data.
  std::vector<Bytes> inputs = {{},
                               {0x41},
                               {0x80},
                               Rep(2, 0x41),
                               Rep(3, 0x41),
                               Rep(4, 0x41),
                               Rep(127, 7),
                               Rep(128, 7),
                               Rep(129, 7),
                               Rep(255, 9),
                               Rep(256, 9),
                               Rep(300, 0x41),
                               Rep(100000, 0),
                               Str("AABBBCCCCDDDDD\x80\x80\x80\x80\x80"),
                               Str(text),
                               runs,
                               noise(1),
                               noise(2),
                               noise(3),
                               noise(1000),
                               noise(200000)};
  for (size_t n : {5, 17, 130, 511, 512, 513, 1023, 1024, 4000}) inputs.push_back(noise(n));
  // For narrow symbols the bytes are cut to the allowed range, as the LZW encoder raises on a
  // larger one. With 4 bits the mask is 15 and 0x41 becomes 1. From 8 bits on a byte fits as it
  // is.
  if (bits < 8)
    for (Bytes& in : inputs)
      for (auto& c : in) c &= static_cast<unsigned char>((1u << bits) - 1);
  return inputs;
}

// packedLen is a result for the encoders and the plain decoders, so -1 serves as a placeholder
// there. The bounded decoders read it as the number of packed bytes available, so it must be given
// for them.
PackRec Rec(unsigned char* plain, unsigned char* packed, int plainLen, int packedLen = -1) {
  return PackRec{plain, packed, plainLen, packedLen};
}

// --- run-length and PackBits -------------------------------------------------------------

struct FormCase {
  const char* name;
  Bytes plain;
  Bytes packed;
};

// Takes the input by value because the record holds pointers to mutable bytes. The room of 2n + 8
// covers the worst case of both methods: twice the input for run-length, and one header per 128
// bytes for PackBits.
Bytes EncodeWith(int method, Bytes plain) {
  Guarded out(2 * plain.size() + 8);
  PackRec r = Rec(plain.data(), out.data(), int(plain.size()));
  EXPECT_EQ(PACK_Encode(&r, method), &r);
  EXPECT_TRUE(out.GuardIntact());
  return out.Head(size_t(r.packedLen));
}

// The plain decoder is told how many bytes to produce but not how many it may read, so packed must
// hold enough for plainLen. How far it read comes back in packedLen.
Bytes DecodeWith(int method, Bytes packed, size_t plainLen, int* consumed) {
  Guarded plain(plainLen);
  PackRec r = Rec(plain.data(), packed.data(), int(plainLen));
  EXPECT_EQ(PACK_Decode(&r, method), &r);
  EXPECT_TRUE(plain.GuardIntact());
  *consumed = r.packedLen;
  return plain.Head(plainLen);
}

TEST(PackRleTest, DocumentedForms) {
  // A run of four or more becomes 0x80, count, byte, while shorter ones are copied. 0x80 followed
  // by 0 stands for the byte 0x80 itself. The count ends at 255, so 300 splits into 255 and 45
  // (0x2D), and 258 leaves three that are written plainly.
  const FormCase cases[] = {
      {"run of five", Rep(5, 0x41), {0x80, 0x05, 0x41}},
      {"run of three stays plain", Rep(3, 0x41), {0x41, 0x41, 0x41}},
      {"escape byte", {0x80}, {0x80, 0x00}},
      {"escape bytes never run", Rep(5, 0x80), {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}},
      {"run split at 255", Rep(300, 0x41), {0x80, 0xFF, 0x41, 0x80, 0x2D, 0x41}},
      {"tail of three after 255", Rep(258, 0x41), {0x80, 0xFF, 0x41, 0x41, 0x41, 0x41}},
      {"mixed", {1, 2, 2, 2, 2, 3, 0x80}, {1, 0x80, 4, 2, 3, 0x80, 0}},
      {"empty", {}, {}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeWith(PACK_METHOD_RLE, c.plain), c.packed);
    int consumed = 0;
    EXPECT_EQ(DecodeWith(PACK_METHOD_RLE, c.packed, c.plain.size(), &consumed), c.plain);
    EXPECT_EQ(consumed, int(c.packed.size()));
  }
}

TEST(PackPkbTest, DocumentedForms) {
  // A header h up to 0x7F is followed by h + 1 literal bytes; one from 0x81 up repeats the next
  // byte 257 - h times, so 0x81 means 128, 0xFE three and 0xFF two. A pair next to other bytes
  // stays inside the literal, whereas three equal bytes end it.
  const FormCase cases[] = {
      {"run of 128", Rep(128, 0x41), {0x81, 0x41}},
      {"run of 129", Rep(129, 0x41), {0x81, 0x41, 0x00, 0x41}},
      {"pair stays in the literal", {0xAA, 0xBB, 0xBB, 0xCC}, {0x03, 0xAA, 0xBB, 0xBB, 0xCC}},
      {"literal stops before three", {0xAA, 0xBB, 0xBB, 0xBB}, {0x00, 0xAA, 0xFE, 0xBB}},
      {"pair at the end", {0xAA, 0xBB, 0xBB}, {0x02, 0xAA, 0xBB, 0xBB}},
      {"run of two", {5, 5}, {0xFF, 5}},
      {"single byte", {9}, {0x00, 9}},
      {"empty", {}, {}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeWith(PACK_METHOD_PACKBITS, c.plain), c.packed);
    int consumed = 0;
    EXPECT_EQ(DecodeWith(PACK_METHOD_PACKBITS, c.packed, c.plain.size(), &consumed), c.plain);
    EXPECT_EQ(consumed, int(c.packed.size()));
  }
  // 129 distinct bytes: a full literal of 128 and one of 1.
  Bytes distinct(129);
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<unsigned char>(i);
  Bytes packed = EncodeWith(PACK_METHOD_PACKBITS, distinct);
  // 1 + 128 bytes for the full literal and 1 + 1 for the last byte, which puts the second header
  // at index 129.
  ASSERT_EQ(packed.size(), 131u);
  EXPECT_EQ(packed[0], 0x7F);
  EXPECT_EQ(packed[129], 0x00);
}

TEST(PackPkbTest, HeaderMinus128IsSkipped) {
  int consumed = 0;
  // Each 0x80 header is consumed without output or a following byte, so the run of three starts at
  // the third packed byte.
  EXPECT_EQ(DecodeWith(PACK_METHOD_PACKBITS, {0x80, 0x80, 0xFE, 0x41}, 3, &consumed), Rep(3, 0x41));
  EXPECT_EQ(consumed, 4);
}

// Packets that run past the plain length are cut at it, in both decoding forms.
TEST(PackRleTest, DecodingNeverPassesThePlainLength) {
  struct Case {
    int method;
    Bytes packed;
    size_t plainLen;
    Bytes plain;
    // A packet that is cut still counts as read in full: the literal of four costs 5 packed bytes
    // though only two are wanted. With a plain length of 0 nothing is read.
    int consumed;
  } cases[] = {
      {PACK_METHOD_RLE, {0x80, 0x05, 0x41}, 3, Rep(3, 0x41), 3},
      {PACK_METHOD_RLE, {0x42, 0x80, 0xFF, 0x41}, 2, {0x42, 0x41}, 4},
      {PACK_METHOD_PACKBITS, {0xFE, 0x41}, 1, {0x41}, 2},
      {PACK_METHOD_PACKBITS, {0x03, 1, 2, 3, 4}, 2, {1, 2}, 5},
      {PACK_METHOD_PACKBITS, {0x00, 7, 0x81, 0x41}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " plain length " << c.plainLen);
    int consumed = 0;
    EXPECT_EQ(DecodeWith(c.method, c.packed, c.plainLen, &consumed), c.plain);
    EXPECT_EQ(consumed, c.consumed);
    Guarded plain(c.plainLen);
    Bytes packed = c.packed;
    PackRec r = Rec(plain.data(), packed.data(), int(c.plainLen), int(packed.size()));
    EXPECT_EQ(PACK_DecodeBounded(&r, c.method), PACK_DONE);
    EXPECT_TRUE(plain.GuardIntact());
    EXPECT_EQ(plain.Head(c.plainLen), c.plain);
    EXPECT_EQ(r.plainLen, int(c.plainLen));
    // For the bounded form only the upper limit of the count is checked here, not the exact figure
    // of the plain form.
    EXPECT_LE(r.packedLen, int(packed.size()));
  }
}

TEST(PackRleTest, BoundedDecodingReportsShortInput) {
  struct Case {
    int method;
    Bytes packed;
    size_t plainLen;
    int produced;
    // A packet without its value byte is not counted: {0x41, 0x80, 0x05} stops at 1. A literal
    // that breaks off gives what it has, so {0x05, 1, 2} produces two bytes and consumes three,
    // header included.
    int consumed;
  } cases[] = {
      {PACK_METHOD_RLE, {}, 1, 0, 0},
      {PACK_METHOD_RLE, {0x41, 0x80}, 3, 1, 1},
      {PACK_METHOD_RLE, {0x41, 0x80, 0x05}, 3, 1, 1},
      {PACK_METHOD_RLE, {0x41, 0x42}, 3, 2, 2},
      {PACK_METHOD_PACKBITS, {0x05, 1, 2}, 6, 2, 3},
      {PACK_METHOD_PACKBITS, {0xFE}, 3, 0, 0},
      {PACK_METHOD_PACKBITS, {0xFE, 0x41, 0x80}, 4, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " plain length " << c.plainLen);
    Guarded plain(c.plainLen);
    // The input is guarded too, so what follows its end is 0xEE and not a continuation that might
    // complete the packet.
    Guarded packed(c.packed.size());
    std::copy(c.packed.begin(), c.packed.end(), packed.data());
    PackRec r = Rec(plain.data(), packed.data(), int(c.plainLen), int(c.packed.size()));
    EXPECT_EQ(PACK_DecodeBounded(&r, c.method), PACK_TRUNCATED);
    // With short input plainLen is rewritten to the number of bytes really produced, so the caller
    // must read it after the call.
    EXPECT_EQ(r.plainLen, c.produced);
    EXPECT_EQ(r.packedLen, c.consumed);
    EXPECT_TRUE(plain.GuardIntact());
  }
}

TEST(PackRleTest, RoundTripsWithinTheDocumentedSizes) {
  for (const Bytes& in : SampleInputs()) {
    SCOPED_TRACE(testing::Message() << "input of " << in.size() << " bytes");
    Bytes plain = in;
    // Indexed by the method number, so the order must match: run-length first, then PackBits. For
    // 1000 bytes the limits are 2000 and 1000 + 8.
    const size_t bounds[] = {2 * in.size(), in.size() + (in.size() + 127) / 128};
    for (int method : {PACK_METHOD_RLE, PACK_METHOD_PACKBITS}) {
      Guarded packed(bounds[method]);
      PackRec r = Rec(plain.data(), packed.data(), int(in.size()));
      PACK_Encode(&r, method);
      ASSERT_TRUE(packed.GuardIntact());
      ASSERT_LE(size_t(r.packedLen), bounds[method]);
      // Saved because the record is filled anew for each decoding, and both forms must report this
      // same length as consumed.
      const int packedLen = r.packedLen;
      Guarded out(in.size());
      r = Rec(out.data(), packed.data(), int(in.size()));
      PACK_Decode(&r, method);
      EXPECT_EQ(r.packedLen, packedLen);
      EXPECT_EQ(out.Head(in.size()), in);
      Guarded out2(in.size());
      r = Rec(out2.data(), packed.data(), int(in.size()), packedLen);
      EXPECT_EQ(PACK_DecodeBounded(&r, method), PACK_DONE);
      EXPECT_EQ(r.packedLen, packedLen);
      EXPECT_EQ(out2.Head(in.size()), in);
      EXPECT_TRUE(out.GuardIntact() && out2.GuardIntact());
    }
  }
  // The documented worst cases are reached.
  EXPECT_EQ(EncodeWith(PACK_METHOD_RLE, Rep(1000, 0x80)).size(), 2000u);
  Bytes alternating(1000);
  // Neighbours always differ, so no run forms and the 1000 bytes need eight literals, hence eight
  // headers.
  for (size_t i = 0; i < alternating.size(); ++i)
    alternating[i] = static_cast<unsigned char>(i & 1);
  EXPECT_EQ(EncodeWith(PACK_METHOD_PACKBITS, alternating).size(), 1000u + 8);
}

// --- LZW ------------------------------------------------------------------------------------

// Reference bit packing, one bit at a time, to build and read streams independently of the
// codec.
class Codes {
 public:
  explicit Codes(bool lsbFirst) : lsb_(lsbFirst) {}
  // Appends one code. Most significant first, 256 in 9 bits fills the first byte as 0x80; least
  // significant first, it leaves 0x00 and sets the lowest bit of the second byte.
  Codes& Put(unsigned code, int width) {
    for (int i = 0; i < width; ++i) {
      const unsigned bit = lsb_ ? (code >> i) & 1 : (code >> (width - 1 - i)) & 1;
      // A new byte starts as zero, so only one bits need storing and the unused end of the last
      // byte stays zero.
      if (bits_ / 8 >= bytes_.size()) bytes_.push_back(0);
      if (bit)
        bytes_[bits_ / 8] |=
            static_cast<unsigned char>(lsb_ ? 1u << (bits_ % 8) : 0x80u >> (bits_ % 8));
      ++bits_;
    }
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  bool lsb_;
  Bytes bytes_;
  size_t bits_ = 0;
};

// Undoes Codes::Put for the same bit order. It does not know when widths change; the caller passes
// the width of each code, and one wrong width shifts all the codes after it.
class CodeReader {
 public:
  CodeReader(const Bytes& bytes, bool lsbFirst) : bytes_(bytes), lsb_(lsbFirst) {}
  unsigned Get(int width) {
    unsigned code = 0;
    for (int i = 0; i < width; ++i, ++bits_) {
      // Past the end zero bits are returned, so a stream that is too short shows up as a wrong
      // code and not as a read outside the vector.
      const unsigned byte = bits_ / 8 < bytes_.size() ? bytes_[bits_ / 8] : 0;
      const unsigned bit = lsb_ ? (byte >> (bits_ % 8)) & 1 : (byte >> (7 - bits_ % 8)) & 1;
      code |= lsb_ ? bit << i : bit << (width - 1 - i);
    }
    return code;
  }

 private:
  // A reference, so the vector must outlive the reader; do not pass a temporary.
  const Bytes& bytes_;
  bool lsb_;
  size_t bits_ = 0;
};

size_t LzwBound(size_t n) {
  // Allows 12 bits, one and a half bytes, for each plain byte, with 4 bytes over for codes that
  // stand for no data. An empty input thus still has room for its three bytes.
  return n * 3 / 2 + 4;
}

// Also checks the size limit: the guard shows a write beyond LzwBound, and the reported length
// must stay within it.
Bytes LzwEncode(Bytes plain, int bits, int flags) {
  Guarded packed(LzwBound(plain.size()));
  PackRec r = Rec(plain.data(), packed.data(), int(plain.size()));
  EXPECT_EQ(PACK_LzwEncode(&r, bits, flags), &r);
  EXPECT_TRUE(packed.GuardIntact());
  EXPECT_LE(size_t(r.packedLen), packed.size);
  return packed.Head(size_t(r.packedLen));
}

// What one bounded decoding left behind. With a status other than PACK_DONE, plain still holds the
// bytes produced before the stop.
struct Bounded {
  int status;
  Bytes plain;
  int consumed;
};

// Copies the stream into a buffer of exactly its size, so that cut streams really end where they
// are cut, and checks the limits that hold for every status.
Bounded LzwDecodeBounded(const Bytes& stream, size_t capacity, int bits, int flags) {
  Guarded packed(stream.size());
  std::copy(stream.begin(), stream.end(), packed.data());
  Guarded plain(capacity);
  PackRec r = Rec(plain.data(), packed.data(), int(capacity), int(stream.size()));
  const int status = PACK_LzwDecodeBounded(&r, bits, flags);
  EXPECT_TRUE(plain.GuardIntact());
  EXPECT_LE(r.plainLen, int(capacity));
  EXPECT_LE(r.packedLen, int(stream.size()));
  // The max keeps a negative length from turning into a huge size_t in Head.
  return {status, plain.Head(size_t(std::max(r.plainLen, 0))), r.packedLen};
}

const int kFlagSets[] = {0, PACK_LZW_LSB_FIRST, PACK_LZW_EARLY_CHANGE,
                         PACK_LZW_LSB_FIRST | PACK_LZW_EARLY_CHANGE};

TEST(PackLzwTest, EmptyInputIsClearThenEnd) {
  // The codes are 256 and 257 in 9 bits. Most significant bit first they read 10000000 01000000
  // 01, and with zeros behind them this is 80 40 40. The other order puts ones at bits 8, 9 and
  // 17, which gives 00 03 02.
  EXPECT_EQ(LzwEncode({}, 8, 0), (Bytes{0x80, 0x40, 0x40}));
  EXPECT_EQ(LzwEncode({}, 8, PACK_LZW_LSB_FIRST), (Bytes{0x00, 0x03, 0x02}));
  for (int flags : kFlagSets) {
    Bounded d = LzwDecodeBounded(LzwEncode({}, 8, flags), 0, 8, flags);
    EXPECT_EQ(d.status, PACK_DONE);
    EXPECT_TRUE(d.plain.empty());
  }
}

TEST(PackLzwTest, CodesOfAShortInput) {
  for (bool lsb : {false, true}) {
    Bytes packed = LzwEncode(Str("ABABABA"), 8, lsb ? PACK_LZW_LSB_FIRST : 0);
    Codes expected(lsb);
    // 256 clears the table; A and B follow, which makes 258 stand for "AB". 260 is "ABA" and is
    // used at the moment it is defined, so the decoder must build it from the previous string and
    // its first byte. 257 ends the data and the 0 is filler.
    for (unsigned code : {256, 65, 66, 258, 260, 257, 0}) expected.Put(code, 9);
    // 7 codes of 9 bits: 63 bits, so 7 whole bytes.
    EXPECT_EQ(packed, Bytes(expected.bytes().begin(), expected.bytes().begin() + 7));
    // Decoding consumes up to the end code: 54 bits.
    Bounded d = LzwDecodeBounded(packed, 7, 8, lsb ? PACK_LZW_LSB_FIRST : 0);
    EXPECT_EQ(d.status, PACK_DONE);
    EXPECT_EQ(d.plain, Str("ABABABA"));
    // Whole bytes only: 54 / 8 rounds down to 6, even though the end code reaches into the seventh
    // byte.
    EXPECT_EQ(d.consumed, 6);
  }
  EXPECT_EQ(LzwEncode(Str("A"), 8, 0)[0], 0x80);
}

// The width grows once the next free code passes 2^w (one code earlier with flag 4), and the
// end code is written at the width the decoder reads it with.
TEST(PackLzwTest, WidthChanges) {
  struct Case {
    size_t length;  // plain bytes 0, 1, 2, ... each pair new
    int flags;
    // With 256 bytes and no flags these are the clear code and the literals 0 to 254. After the
    // literal 254 the next free code is 512, which is past 511, so 255 is written in 10 bits. With
    // the early change the step comes at 511, one literal sooner.
    int nineBitCodes;  // the clear code and the data codes written at 9 bits
  } cases[] = {{256, 0, 256}, {256, PACK_LZW_EARLY_CHANGE, 255},
               {255, 0, 256}, {255, PACK_LZW_EARLY_CHANGE, 255},
               {254, 0, 255}, {254, PACK_LZW_EARLY_CHANGE, 255}};
  for (const Case& c : cases) {
    for (int order : {0, PACK_LZW_LSB_FIRST}) {
      const int flags = c.flags | order;
      SCOPED_TRACE(testing::Message() << c.length << " bytes, flags " << flags);
      Bytes plain(c.length);
      // No byte value repeats, so no stored string ever matches and each byte is written as its
      // own literal code.
      for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i);
      Bytes packed = LzwEncode(plain, 8, flags);
      CodeReader reader(packed, order != 0);
      EXPECT_EQ(reader.Get(9), 256u);
      for (int i = 1; i < c.nineBitCodes; ++i) ASSERT_EQ(reader.Get(9), unsigned(i - 1));
      // Reads the literals after the change. For 255 bytes without flags and for 254 bytes the
      // loop is empty, and the change shows only in the width of the end code.
      for (size_t i = size_t(c.nineBitCodes) - 1; i < c.length; ++i)
        ASSERT_EQ(reader.Get(10), unsigned(i));
      // 254 bytes leave the decoder at 9 bits (511 is not past 511) without flag 4.
      const int endWidth = (c.length == 254 && !(c.flags & PACK_LZW_EARLY_CHANGE)) ? 9 : 10;
      EXPECT_EQ(reader.Get(endWidth), 257u);
      Bounded d = LzwDecodeBounded(packed, c.length, 8, flags);
      EXPECT_EQ(d.status, PACK_DONE);
      EXPECT_EQ(d.plain, plain);
    }
  }
}

TEST(PackLzwTest, RoundTripsForEverySymbolSizeAndFlag) {
  for (int bits = PACK_LZW_MIN_BITS; bits <= PACK_LZW_MAX_BITS; ++bits) {
    for (const Bytes& in : SampleInputs(bits)) {
      for (int flags : kFlagSets) {
        SCOPED_TRACE(testing::Message()
                     << bits << " bits, flags " << flags << ", " << in.size() << " bytes");
        const Bytes packed = LzwEncode(in, bits, flags);
        // The plain form decodes exactly the stream the encoder produced.
        Guarded stream(packed.size() + 2, 0);
        // Two zero bytes remain behind the copied stream, because the plain decoder is given no
        // input length.
        std::copy(packed.begin(), packed.end(), stream.data());
        Guarded out(in.size());
        // No plain length is passed on either; this form stops at the end code, so the output
        // buffer must already be large enough for the whole result.
        PackRec r = Rec(out.data(), stream.data(), 0);
        PACK_LzwDecode(&r, bits, flags);
        ASSERT_EQ(out.Head(in.size()), in);
        ASSERT_TRUE(out.GuardIntact());
        // Consumed: up to the end code, which the filler follows.
        EXPECT_LE(r.packedLen, int(packed.size()));
        // The margin of three bytes allows for the filler after the end code and for rounding to
        // whole bytes.
        EXPECT_GE(r.packedLen, int(packed.size()) - 3);
        Bounded d = LzwDecodeBounded(packed, in.size(), bits, flags);
        ASSERT_EQ(d.status, PACK_DONE);
        ASSERT_EQ(d.plain, in);
        EXPECT_EQ(d.consumed, r.packedLen);
      }
    }
  }
}

TEST(PackLzwTest, MethodTwoIsEightBitsWithoutFlags) {
  // Entry 14 is the long text.
  Bytes plain = SampleInputs()[14];
  Guarded packed(LzwBound(plain.size()));
  PackRec r = Rec(plain.data(), packed.data(), int(plain.size()));
  PACK_Encode(&r, PACK_METHOD_LZW);
  EXPECT_EQ(packed.Head(size_t(r.packedLen)), LzwEncode(plain, 8, 0));
  Guarded out(plain.size());
  PackRec d = Rec(out.data(), packed.data(), int(plain.size()), r.packedLen);
  EXPECT_EQ(PACK_DecodeBounded(&d, PACK_METHOD_LZW), PACK_DONE);
  EXPECT_EQ(out.Head(plain.size()), plain);
}

TEST(PackLzwTest, UnsupportedSymbolSizesAndBytesAreRefused) {
  zrtest::UseTexts(
      {{"Pack", "Errors", 0, "bits %d"}, {"Pack", "Errors", 1, "byte %d over %d bits"}});
  ERR_ResIsReady();
  Bytes plain = {1, 2, 3}, packed(LzwBound(3));
  // These widths are refused by the encoder and by both decoders alike, with message 0.
  for (int bits : {-1, 0, 1, 11, 12, 16}) {
    SCOPED_TRACE(bits);
    Failure f;
    PackRec r = Rec(plain.data(), packed.data(), 3, int(packed.size()));
    EXPECT_TRUE(Raises([&] { PACK_LzwEncode(&r, bits, 0); }, &f));
    EXPECT_EQ(f.module, "Pack");
    EXPECT_EQ(f.message, 0);
    EXPECT_EQ(f.text, "bits " + std::to_string(bits));
    EXPECT_TRUE(Raises([&] { PACK_LzwDecode(&r, bits, 0); }));
    EXPECT_TRUE(Raises([&] { PACK_LzwDecodeBounded(&r, bits, 0); }));
  }
  // 0x10 needs five bits: the encoder refuses it at 4 bits, naming value and width, and accepts
  // the same input at 5.
  Bytes wide = {1, 2, 0x10};
  PackRec r = Rec(wide.data(), packed.data(), 3);
  Failure f;
  EXPECT_TRUE(Raises([&] { PACK_LzwEncode(&r, 4, 0); }, &f));
  EXPECT_EQ(f.text, "byte 16 over 4 bits");
  EXPECT_FALSE(Raises([&] { PACK_LzwEncode(&r, 5, 0); }));
}

// Streams the encoder never writes: every decoding form stops inside its buffers.
TEST(PackLzwTest, StreamsThatNameNoString) {
  struct Case {
    const char* name;
    // After A the next free code is 258, so 300 names nothing and decoding stops. A code equal to
    // the next free one is valid if there is a previous string: after 65, 258 is "AA", which makes
    // "AAA" in the case with repeated clears. Just after a clear there is none, so 258 is refused.
    std::vector<unsigned> codes;  // all 9 bits wide
    int status;
    Bytes plain;
  } cases[] = {
      {"code not yet in the table", {256, 65, 300, 66, 257}, PACK_MALFORMED, Str("A")},
      {"first code after a clear", {256, 258, 257}, PACK_MALFORMED, {}},
      {"first code after a later clear", {256, 65, 66, 256, 259, 257}, PACK_MALFORMED, Str("AB")},
      {"end code after a clear", {256, 65, 256, 257}, PACK_DONE, Str("A")},
      {"repeated clears", {256, 256, 65, 258, 257}, PACK_DONE, Str("AAA")},
      {"no end code", {256, 65, 66, 258}, PACK_TRUNCATED, Str("ABAB")},
      // Without a leading clear, the previous string is the byte 0.
      {"no leading clear", {65, 66, 258, 257}, PACK_DONE, Bytes{'A', 'B', 0, 'A'}},
      {"no leading clear, repeat", {258, 257}, PACK_DONE, Bytes{0, 0}},
  };
  for (const Case& c : cases) {
    for (bool lsb : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (lsb ? ", lsb" : ", msb"));
      const int flags = lsb ? PACK_LZW_LSB_FIRST : 0;
      Codes codes(lsb);
      for (unsigned k : c.codes) codes.Put(k, 9);
      Bounded d = LzwDecodeBounded(codes.bytes(), 64, 8, flags);
      EXPECT_EQ(d.status, c.status);
      EXPECT_EQ(d.plain, c.plain);
      // The plain decoder has no input limit, so a stream without an end code must not be given to
      // it.
      if (c.status == PACK_TRUNCATED) continue;
      // The plain decoder stops at the same code.
      Guarded out(64);
      Bytes stream = codes.bytes();
      PackRec r = Rec(out.data(), stream.data(), 0);
      PACK_LzwDecode(&r, 8, flags);
      EXPECT_EQ(out.Head(c.plain.size()), c.plain);
      // The byte behind the expected output still holds the fill value, which shows that nothing
      // was written for the refused code.
      EXPECT_EQ(out.bytes[c.plain.size()], 0x5A);
    }
  }
}

// 4000 literal codes after one clear fill the table; decoding goes on with the table as it is.
TEST(PackLzwTest, TableThatFillsWithoutAClear) {
  for (int flags : kFlagSets) {
    SCOPED_TRACE(flags);
    const unsigned early = (flags & PACK_LZW_EARLY_CHANGE) ? 1 : 0;
    Codes codes(flags & PACK_LZW_LSB_FIRST);
    codes.Put(256, 9);
    Bytes plain;
    unsigned next = 258;
    int width = 9;
    for (int i = 0; i < 4000; ++i) {
      const unsigned char b = static_cast<unsigned char>(i * 7);
      codes.Put(b, width);
      plain.push_back(b);
      // Follows the decoder's table: the first code after a clear adds no entry, each later one
      // adds one until 4096. That takes 3838 additions, so the last 161 literals arrive with the
      // table full.
      if (i > 0 && next < 4096) {
        ++next;
        // Without the early change the width goes to 10 when next reaches 512, with it at 511. It
        // stays at 12 from then on, also for the end code, which must be written at the width the
        // decoder expects.
        if (next > (1u << width) - 1 - early && width < 12) ++width;
      }
    }
    codes.Put(257, width);
    Bounded d = LzwDecodeBounded(codes.bytes(), plain.size(), 8, flags);
    EXPECT_EQ(d.status, PACK_DONE);
    EXPECT_EQ(d.plain, plain);
  }
}

TEST(PackLzwTest, BoundedDecodingStopsAtTheCapacity) {
  const Bytes plain = SampleInputs()[14];
  for (int flags : kFlagSets) {
    const Bytes packed = LzwEncode(plain, 8, flags);
    // Each capacity is below the full length, so the status must be PACK_FULL, with the output
    // filled to the last byte even where a decoded string fits only in part.
    for (size_t cap : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(17), size_t(1000),
                       plain.size() / 2, plain.size() - 1}) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", capacity " << cap);
      Bounded d = LzwDecodeBounded(packed, cap, 8, flags);
      EXPECT_EQ(d.status, PACK_FULL);
      EXPECT_EQ(d.plain, Bytes(plain.begin(), plain.begin() + long(cap)));
    }
  }
}

TEST(PackLzwTest, BoundedDecodingOfCutStreams) {
  Bytes plain = SampleInputs()[19];  // 1000 bytes of noise
  // The long run after the noise makes the stream end in codes for long strings, so cuts fall
  // among both literals and strings.
  plain.insert(plain.end(), 3000, 'x');
  for (int flags : kFlagSets) {
    const Bytes packed = LzwEncode(plain, 8, flags);
    int truncated = 0;
    for (size_t cut = 0; cut < packed.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", cut at " << cut);
      Bounded d = LzwDecodeBounded(Bytes(packed.begin(), packed.begin() + long(cut)), plain.size(),
                                   8, flags);
      // The end code may lie wholly before the filler's last byte; otherwise the cut shows.
      if (d.status == PACK_DONE) {
        EXPECT_EQ(d.plain, plain);
      } else {
        ASSERT_EQ(d.status, PACK_TRUNCATED);
        ++truncated;
        // A cut stream must still give a correct beginning of the text, not merely a status.
        EXPECT_TRUE(std::equal(d.plain.begin(), d.plain.end(), plain.begin()));
      }
    }
    // At most two of the cut positions may go unnoticed, those that remove only filler behind the
    // end code.
    EXPECT_GE(truncated, int(packed.size()) - 2);
  }
}

// Noise through the bounded decoders: whatever the status, nothing outside the buffers.
TEST(PackLzwTest, NoiseThroughTheBoundedDecoders) {
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    Bytes stream(rng() % 200);
    for (auto& c : stream) c = static_cast<unsigned char>(rng());
    if (!stream.empty() && i % 2) stream[0] = 0x80;  // often a clear code first
    const size_t cap = rng() % 600;
    // Flags and symbol sizes are taken in turn from the loop counter, so each combination does not
    // depend on the random numbers.
    const int flags = kFlagSets[i % 4];
    const int bits = PACK_LZW_MIN_BITS + i % (PACK_LZW_MAX_BITS - PACK_LZW_MIN_BITS + 1);
    Bounded d = LzwDecodeBounded(stream, cap, bits, flags);
    // Relies on PACK_DONE and PACK_FULL being the lowest and highest of the status values expected
    // here; a status added outside that range needs this check changed.
    ASSERT_TRUE(d.status >= PACK_DONE && d.status <= PACK_FULL) << d.status;
    for (int method : {PACK_METHOD_RLE, PACK_METHOD_PACKBITS}) {
      Guarded packed(stream.size());
      std::copy(stream.begin(), stream.end(), packed.data());
      Guarded out(cap);
      PackRec r = Rec(out.data(), packed.data(), int(cap), int(stream.size()));
      const int status = PACK_DecodeBounded(&r, method);
      ASSERT_TRUE(status == PACK_DONE || status == PACK_TRUNCATED);
      ASSERT_TRUE(out.GuardIntact());
      // The two run forms report PACK_DONE exactly when the requested length was reached. That
      // includes a capacity of 0, which is done before a byte is read.
      ASSERT_EQ(status == PACK_DONE, r.plainLen == int(cap));
    }
  }
}

// --- dispatch ----------------------------------------------------------------------------

TEST(PackTest, UnknownMethodsAndTheFaxPlaceholdersChangeNothing) {
  Bytes plain = {1, 2, 3}, packed = {9, 9, 9};
  // The 77 is an arbitrary packed length that a call which wrote a result would change.
  const PackRec before = Rec(plain.data(), packed.data(), 3, 77);
  for (int method : {3, -1, 100}) {
    PackRec r = before;
    EXPECT_EQ(PACK_Encode(&r, method), &r);
    EXPECT_EQ(PACK_Decode(&r, method), &r);
    // The bounded form is the one that tells the caller about an unknown method; the other two
    // just return the record as it was.
    EXPECT_EQ(PACK_DecodeBounded(&r, method), PACK_NO_METHOD);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
  PackRec r = before;
  EXPECT_EQ(PACK_CcittEncode(&r), &r);
  EXPECT_EQ(PACK_CcittDecode(&r), &r);
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  EXPECT_EQ(plain, (Bytes{1, 2, 3}));
  EXPECT_EQ(packed, (Bytes{9, 9, 9}));
}

}  // namespace
