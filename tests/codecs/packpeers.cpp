// The packed forms against libraries that read and write them: TIFF's LZW and PackBits
// (libtiff) and GIF's LZW (giflib).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <zrcore/zrcore.h>

#include "pack_peers.h"

namespace {

using packpeers::Bytes;

constexpr int kTiffFlags = PACK_LZW_EARLY_CHANGE;
constexpr int kGifFlags = PACK_LZW_LSB_FIRST;

Bytes Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// Inputs that fill the LZW table several times over, plus runs and short buffers.
std::vector<Bytes> Inputs() {
  std::string text;
  while (text.size() < 150000)
    text +=
        "Pack " + std::to_string(text.size() * 7919 % 1000) + " the strip; then pack it again.\n";
  Bytes runs;
  std::mt19937 rng(3);
  while (runs.size() < 50000)
    runs.insert(runs.end(), rng() % 400 + 1, static_cast<unsigned char>(rng()));
  return {Bytes(text.begin(), text.end()),
          Noise(120000, 1),
          runs,
          Bytes(70000, 0x80),
          Noise(1, 2),
          Noise(2, 3),
          Noise(700, 4)};
}

Bytes ZrEncode(int method, int flags, Bytes plain) {
  Bytes out(plain.size() * 2 + 8);
  PackRec r{plain.data(), out.data(), int(plain.size()), 0};
  if (method == PACK_METHOD_LZW)
    PACK_LzwEncode(&r, 8, flags);
  else
    PACK_Encode(&r, method);
  out.resize(size_t(r.packedLen));
  return out;
}

// The bounded decoder; empty unless the data decode completely.
Bytes ZrDecode(int method, int flags, Bytes packed, size_t size) {
  Bytes out(size);
  PackRec r{out.data(), packed.data(), int(size), int(packed.size())};
  const int status = method == PACK_METHOD_LZW ? PACK_LzwDecodeBounded(&r, 8, flags)
                                               : PACK_DecodeBounded(&r, method);
  if (status != PACK_DONE || r.plainLen != int(size)) return {};
  return out;
}

void CheckTiff(const Bytes& plain, uint16_t compression, int method, int flags) {
  // libtiff decodes ours.
  const Bytes ours = ZrEncode(method, flags, plain);
  const Bytes file = packpeers::TiffWrite(plain.data(), plain.size(), compression, &ours);
  ASSERT_EQ(packpeers::TiffReadDecoded(file, plain.size()), plain);
  // We decode libtiff's.
  const Bytes theirs =
      packpeers::TiffReadRaw(packpeers::TiffWrite(plain.data(), plain.size(), compression));
  ASSERT_FALSE(theirs.empty());
  ASSERT_EQ(ZrDecode(method, flags, theirs, plain.size()), plain);
}

TEST(PackPeersTest, LzwWithEarlyChangeIsTiffLzw) {
  for (const Bytes& plain : Inputs()) {
    SCOPED_TRACE(plain.size());
    CheckTiff(plain, COMPRESSION_LZW, PACK_METHOD_LZW, kTiffFlags);
  }
}

// Every length through the width changes and the first table reset, so that the last code
// falls on each boundary once.
TEST(PackPeersTest, TiffLzwAtEveryTableBoundary) {
  const Bytes noise = Noise(4200, 9);
  for (size_t n = 1; n <= noise.size(); n += (n > 1100 && n < 3700) ? 97 : 1) {
    SCOPED_TRACE(n);
    CheckTiff(Bytes(noise.begin(), noise.begin() + long(n)), COMPRESSION_LZW, PACK_METHOD_LZW,
              kTiffFlags);
  }
}

TEST(PackPeersTest, PackBitsIsTiffPackBits) {
  for (const Bytes& plain : Inputs()) {
    SCOPED_TRACE(plain.size());
    CheckTiff(plain, COMPRESSION_PACKBITS, PACK_METHOD_PACKBITS, 0);
  }
  for (size_t n = 1; n < 600; ++n) {
    Bytes plain = Noise(n, unsigned(n));
    for (size_t i = 0; i < n; ++i)
      if (plain[i] & 1) plain[i] = 7;  // runs and pairs among the noise
    SCOPED_TRACE(n);
    CheckTiff(plain, COMPRESSION_PACKBITS, PACK_METHOD_PACKBITS, 0);
  }
}

void CheckGif(const Bytes& plain, int width) {
  const int height = int(plain.size() / size_t(width));
  // giflib decodes ours, wrapped in a GIF.
  const Bytes ours = ZrEncode(PACK_METHOD_LZW, kGifFlags, plain);
  ASSERT_EQ(packpeers::GifDecode(packpeers::GifWrap(ours, width, height), plain.size()), plain);
  // We decode giflib's.
  int codeSize = 0;
  const Bytes theirs =
      packpeers::GifLzwStream(packpeers::GifEncode(plain.data(), width, height), &codeSize);
  ASSERT_EQ(codeSize, 8);
  ASSERT_EQ(ZrDecode(PACK_METHOD_LZW, kGifFlags, theirs, plain.size()), plain);
}

TEST(PackPeersTest, LzwLeastSignificantBitFirstIsGifLzw) {
  for (const Bytes& plain : Inputs()) {
    SCOPED_TRACE(plain.size());
    const size_t width = plain.size() % 100 == 0 ? 100 : plain.size() <= 65535 ? plain.size() : 0;
    if (width == 0) {
      Bytes cut(plain.begin(), plain.begin() + long(plain.size() / 1000 * 1000));
      CheckGif(cut, 1000);
    } else {
      CheckGif(plain, int(width));
    }
  }
  const Bytes noise = Noise(4200, 10);
  for (size_t n = 1; n <= noise.size(); n += (n > 1100 && n < 3700) ? 97 : 1) {
    SCOPED_TRACE(n);
    CheckGif(Bytes(noise.begin(), noise.begin() + long(n)), int(n));
  }
}

}  // namespace
