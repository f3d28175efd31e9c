// zr pack / zr unpack: the compression codecs over files and standard streams, in chunks.
//
// A packed file is an 8-byte header and a sequence of independently packed chunks:
//   0  "ZRPK"
//   4  format version (2)
//   5  method: 0 run-length, 1 PackBits, 2 LZW
//   6  LZW symbol bits (0 for the other methods)
//   7  LZW flags (2 least significant bit first, 4 early width change)
// then per chunk, 32-bit little-endian fields:
//   0  plain length (1 to kChunk)
//   4  packed length (at most what the method can produce from the plain length)
//   8  CRC-32C of the plain bytes
//  12  the packed bytes
// and an end record: plain and packed length 0, then the CRC-32C of the chunks' CRC fields (4
// bytes each, in order).
// Nothing may follow it. Every chunk is decoded with the bounded decoders, must consume exactly
// its packed bytes and produce exactly its plain length, and its checksum is checked before it
// is written; memory stays the same whatever the size of the data.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zrcore/zrcore.h>

#include "crc32c.h"
#include "zr.h"

namespace {

constexpr const char* kModule = "ZrPack";

// "ZrPack" errors; those below 10 are usage errors (status 2).
enum Message {
  kUnknownMethod = 2,
  kBadBits = 3,
  kLzwOptionsOnly = 4,
  kNotPacked = 10,
  kBadVersion = 11,
  kBadMethod = 12,
  kTruncated = 13,
  kBadChunkHeader = 14,
  kMalformed = 15,
  kChecksum = 16,
  kTrailing = 17,
  kSymbolTooWide = 18,
  kWholeChecksum = 19,
};

constexpr unsigned char kMagic[4] = {'Z', 'R', 'P', 'K'};
constexpr unsigned char kVersion = 2;
constexpr size_t kHeaderSize = 8;
constexpr size_t kChunkHeaderSize = 12;
constexpr size_t kChunk = 256 * 1024;

enum Key { kBits = 256, kLsb, kEarly };

struct Format {
  int method;
  int bits;
  int flags;
};

// The largest packed size of n plain bytes (see pack.h).
size_t Bound(int method, size_t n) {
  return method == PACK_METHOD_RLE        ? 2 * n
         : method == PACK_METHOD_PACKBITS ? n + (n + 127) / 128
                                          : n * 3 / 2 + 4;
}

unsigned char plain[2][kChunk];  // unpacking holds back the last chunk checked
unsigned char packed[2 * kChunk + 16];
ZrOutput output;

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The end record's checksum runs over the chunks' checksums, so it finds chunks missing,
// repeated or out of order.
uint32_t AddToWhole(uint32_t whole, uint32_t chunkCrc) {
  unsigned char le[4];
  Put32(le, chunkCrc);
  return ZrCrc32c(whole, le, sizeof le);
}

int ParseMethod(const char* name) {
  if (std::strcmp(name, "rle") == 0) return PACK_METHOD_RLE;
  if (std::strcmp(name, "packbits") == 0) return PACK_METHOD_PACKBITS;
  if (std::strcmp(name, "lzw") == 0) return PACK_METHOD_LZW;
  ERR_Fail(kModule, kUnknownMethod, name);
}

int Pack(const ZrArgs* a) {
  Format f = {PACK_METHOD_LZW, 8, 0};
  const char* out = nullptr;
  bool lzwOptions = false;
  for (int i = 0; i < a->optionCount; ++i) {
    const ZrArg& arg = a->options[i];
    switch (arg.key) {
      case 'm':
        f.method = ParseMethod(arg.value);
        break;
      case 'o':
        out = arg.value;
        break;
      case kBits: {
        char* end = nullptr;
        long n = std::strtol(arg.value, &end, 10);
        if (!*arg.value || *end || n < PACK_LZW_MIN_BITS || n > PACK_LZW_MAX_BITS)
          ERR_Fail(kModule, kBadBits, PACK_LZW_MIN_BITS, PACK_LZW_MAX_BITS);
        f.bits = int(n);
        lzwOptions = true;
        break;
      }
      default:
        f.flags |= arg.key == kLsb ? PACK_LZW_LSB_FIRST : PACK_LZW_EARLY_CHANGE;
        lzwOptions = true;
    }
  }
  if (lzwOptions && f.method != PACK_METHOD_LZW) ERR_Fail(kModule, kLzwOptionsOnly);
  const bool lzw = f.method == PACK_METHOD_LZW;
  const char* in = a->operandCount ? a->operands[0] : nullptr;
  const char* inName = ZrInputName(in);
  int fd = ZrOpenInput(in);
  ZrOutputOpen(&output, out);
  unsigned char head[kHeaderSize] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], kVersion};
  head[5] = static_cast<unsigned char>(f.method);
  head[6] = static_cast<unsigned char>(lzw ? f.bits : 0);
  head[7] = static_cast<unsigned char>(lzw ? f.flags : 0);
  uint32_t whole = 0;
  bool started = false;  // the header waits for the first chunk's check
  for (;;) {
    size_t n = ZrRead(fd, plain[0], kChunk, inName);
    if (n == 0) break;
    if (lzw && f.bits < 8)
      for (size_t i = 0; i < n; ++i)
        if (plain[0][i] >> f.bits) ERR_Fail(kModule, kSymbolTooWide, inName, plain[0][i], f.bits);
    if (!started) ZrOutputWrite(&output, head, sizeof head);
    started = true;
    PackRec r = {plain[0], packed + kChunkHeaderSize, int(n), 0};
    // The parameters are checked above, so the codecs cannot raise here.
    if (lzw)
      PACK_LzwEncode(&r, f.bits, f.flags);
    else
      PACK_Encode(&r, f.method);
    uint32_t crc = ZrCrc32c(0, plain[0], n);
    whole = AddToWhole(whole, crc);
    Put32(packed, uint32_t(n));
    Put32(packed + 4, uint32_t(r.packedLen));
    Put32(packed + 8, crc);
    ZrOutputWrite(&output, packed, kChunkHeaderSize + size_t(r.packedLen));
  }
  if (!started) ZrOutputWrite(&output, head, sizeof head);
  unsigned char end[kChunkHeaderSize] = {};
  Put32(end + 8, whole);
  ZrOutputWrite(&output, end, sizeof end);
  ZrOutputCommit(&output);
  if (fd != STDIN_FILENO) close(fd);
  return 0;
}

// Whether the decoder used all the packed bytes of a chunk. The LZW encoder pads its last code
// to a whole byte and may add a byte of zero filler, while the decoder counts only the whole
// bytes it read: up to two bytes may follow, the second only as filler.
bool ConsumedAll(const PackRec& r, size_t packedLen, bool lzw) {
  size_t used = size_t(r.packedLen);
  if (!lzw) return used == packedLen;
  if (used > packedLen || packedLen - used > 2) return false;
  return packedLen - used < 2 || packed[packedLen - 1] == 0;
}

// Reads exactly n bytes of the packed input or fails as truncated at `offset`.
void ReadExactly(int fd, unsigned char* p, size_t n, const char* name, long long offset) {
  if (ZrRead(fd, p, n, name) != n) ERR_Fail(kModule, kTruncated, name, offset);
}

int Unpack(const ZrArgs* a) {
  const char* out = nullptr;
  for (int i = 0; i < a->optionCount; ++i) out = a->options[i].value;  // only -o
  const char* in = a->operandCount ? a->operands[0] : nullptr;
  const char* inName = ZrInputName(in);
  int fd = ZrOpenInput(in);
  unsigned char head[kHeaderSize];
  size_t got = ZrRead(fd, head, sizeof head, inName);
  if (got < sizeof kMagic || std::memcmp(head, kMagic, sizeof kMagic) != 0)
    ERR_Fail(kModule, kNotPacked, inName);
  if (got < 5 || head[4] != kVersion) {
    if (got < 5) ERR_Fail(kModule, kTruncated, inName, (long long)got);
    ERR_Fail(kModule, kBadVersion, inName, int(head[4]));
  }
  if (got < sizeof head) ERR_Fail(kModule, kTruncated, inName, (long long)got);
  const Format f = {head[5], head[6], head[7]};
  const bool lzw = f.method == PACK_METHOD_LZW;
  const bool known = f.method == PACK_METHOD_RLE || f.method == PACK_METHOD_PACKBITS || lzw;
  if (!known || (lzw && (f.bits < PACK_LZW_MIN_BITS || f.bits > PACK_LZW_MAX_BITS)) ||
      (lzw && (f.flags & ~(PACK_LZW_LSB_FIRST | PACK_LZW_EARLY_CHANGE))) ||
      (!lzw && (f.bits || f.flags)))
    ERR_Fail(kModule, kBadMethod, inName);
  ZrOutputOpen(&output, out);
  long long offset = sizeof head;
  uint32_t whole = 0;
  // Each chunk is written once the next one checked too, the last once the end record did: a
  // small file reaches the output only whole, a larger one only in checked chunks.
  int held = 0;
  uint32_t heldLen = 0;
  for (;;) {
    unsigned char* h = packed;
    ReadExactly(fd, h, kChunkHeaderSize, inName, offset);
    const uint32_t plainLen = Get32(h), packedLen = Get32(h + 4), crc = Get32(h + 8);
    if (plainLen == 0) {
      if (packedLen != 0) ERR_Fail(kModule, kBadChunkHeader, inName, offset);
      if (crc != whole) ERR_Fail(kModule, kWholeChecksum, inName);
      unsigned char extra;
      if (ZrRead(fd, &extra, 1, inName) != 0) ERR_Fail(kModule, kTrailing, inName);
      break;
    }
    if (plainLen > kChunk || packedLen > Bound(f.method, plainLen))
      ERR_Fail(kModule, kBadChunkHeader, inName, offset);
    ReadExactly(fd, packed, packedLen, inName, offset);
    unsigned char* dst = plain[1 - held];
    PackRec r = {dst, packed, int(plainLen), int(packedLen)};
    const int status =
        lzw ? PACK_LzwDecodeBounded(&r, f.bits, f.flags) : PACK_DecodeBounded(&r, f.method);
    if (status != PACK_DONE || r.plainLen != int(plainLen) || !ConsumedAll(r, packedLen, lzw))
      ERR_Fail(kModule, kMalformed, inName, offset);
    if (ZrCrc32c(0, dst, plainLen) != crc) ERR_Fail(kModule, kChecksum, inName, offset);
    whole = AddToWhole(whole, crc);
    ZrOutputWrite(&output, plain[held], heldLen);
    held = 1 - held;
    heldLen = plainLen;
    offset += kChunkHeaderSize + packedLen;
  }
  ZrOutputWrite(&output, plain[held], heldLen);
  ZrOutputCommit(&output);
  if (fd != STDIN_FILENO) close(fd);
  return 0;
}

const ZrOption kPackOptions[] = {
    {"method", 'm', "M", "rle, packbits or lzw (the default)"},
    {"bits", kBits, "N", "LZW symbol bits, 2 to 10 (default 8)"},
    {"lsb", kLsb, nullptr, "LZW codes least significant bit first"},
    {"early", kEarly, nullptr, "LZW code width grows one code early"},
    {"output", 'o', "FILE", "write FILE instead of standard output"},
    {},
};
const ZrOption kUnpackOptions[] = {
    {"output", 'o', "FILE", "write FILE instead of standard output"},
    {},
};

constexpr const char* kNotes =
    "INPUT defaults to standard input. The data are packed in chunks of 256 KiB, each with\n"
    "its lengths and a CRC-32C; zr unpack checks every chunk before writing it and fails with\n"
    "status 1 on damaged input. -o FILE is replaced only once everything was written; devices\n"
    "and FIFOs are written as they stand.\n";

const ZrCommand kPack = {"pack",
                         "[-m rle|packbits|lzw] [--bits N] [--lsb] [--early] [-o OUTPUT] [INPUT]",
                         "compress a file (default method lzw)",
                         kPackOptions,
                         0,
                         1,
                         kNotes,
                         Pack};
const ZrCommand kUnpack = {
    "unpack", "[-o OUTPUT] [INPUT]", "expand a file made by zr pack", kUnpackOptions, 0, 1, kNotes,
    Unpack};
ZR_REGISTER_COMMAND(kPack);
ZR_REGISTER_COMMAND(kUnpack);

}  // namespace
