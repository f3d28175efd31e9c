// DES (method 0): the standard block cipher in electronic codebook mode, keyed by a password
// folded into eight bytes.
//
// The round function runs on halves kept rotated right by three bits: the expansion then
// becomes two words whose bytes each select one S-box input, and every S-box is merged with the
// P permutation into one table of 64 words. The initial and final permutations (with that
// rotation folded in) are byte-indexed tables. All tables are built at compile time from the
// standard's definitions below.
#include <zrcore/crypt.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

using Table8 = std::array<uint8_t, 64>;

// Bit numbers count from 1 at the most significant bit, as the standard writes them.
constexpr Table8 kInitialPerm = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                 62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                 57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                 61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<uint8_t, 32> kPermP = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                            26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                            3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<uint8_t, 56> kPermChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::array<uint8_t, 48> kPermChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::array<uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes: row (outer bits) by column (inner four bits).
constexpr uint8_t kSBoxes[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                       {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                       {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                       {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                       {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                       {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                       {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                       {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

constexpr uint32_t RotateRight(uint32_t x, int n) {
  n &= 31;
  return n == 0 ? x : (x >> n) | (x << (32 - n));
}

// Halves are held rotated right by this many bits between the permutations.
constexpr int kHalfRotation = 3;

// Position (0 = least significant) in the rotated 64-bit pair of the bit that the standard
// numbers `bit` (1..64) in L || R.
constexpr int RotatedPairPos(int bit) {
  int half = bit <= 32 ? 1 : 0;            // L is the high word
  int pos = 32 - (bit - (half ? 0 : 32));  // 0..31 within its word
  pos = (pos - kHalfRotation + 32) % 32;
  return pos + 32 * half;
}

using ByteTables = std::array<std::array<uint64_t, 256>, 8>;

// Input byte k (0 first) of a block to its contribution to the rotated L || R after IP.
constexpr ByteTables MakeInitialTables() {
  ByteTables t{};
  for (int out = 1; out <= 64; ++out) {
    int in = kInitialPerm[out - 1];
    int k = (in - 1) / 8, bit = 7 - (in - 1) % 8;
    for (int v = 0; v < 256; ++v)
      if (v >> bit & 1) t[k][v] |= uint64_t{1} << RotatedPairPos(out);
  }
  return t;
}

// Byte k (0 most significant) of the rotated R16 || L16 to its contribution to the output
// block, read big-endian. The final permutation is the inverse of the initial one.
constexpr ByteTables MakeFinalTables() {
  ByteTables t{};
  for (int out = 1; out <= 64; ++out) {
    // The final permutation takes output bit `out` from the pre-output bit n that the initial
    // permutation sends to `out`.
    int n = 0;
    for (int i = 1; i <= 64; ++i)
      if (kInitialPerm[i - 1] == out) n = i;
    // Pre-output bit n of R16 || L16 has the same place as bit n of L || R in the pair word.
    int pos = RotatedPairPos(n);
    int k = 7 - pos / 8, bit = pos % 8;
    for (int v = 0; v < 256; ++v)
      if (v >> bit & 1) t[k][v] |= uint64_t{1} << (64 - out);
  }
  return t;
}

using SpTables = std::array<std::array<uint32_t, 64>, 8>;

// S-box j merged with P and the half rotation, indexed by the box's 6 input bits.
constexpr SpTables MakeSpTables() {
  SpTables t{};
  for (int j = 0; j < 8; ++j)
    for (int v = 0; v < 64; ++v) {
      int row = (v >> 4 & 2) | (v & 1), col = v >> 1 & 15;
      uint32_t s = uint32_t{kSBoxes[j][row][col]} << (28 - 4 * j);
      uint32_t p = 0;
      for (int i = 0; i < 32; ++i)
        if (s >> (32 - kPermP[i]) & 1) p |= uint32_t{1} << (31 - i);
      t[j][v] = RotateRight(p, kHalfRotation);
    }
  return t;
}

constexpr ByteTables kInitialTables = MakeInitialTables();
constexpr ByteTables kFinalTables = MakeFinalTables();
constexpr SpTables kSp = MakeSpTables();

// Round key i: the S-box inputs 0, 2, 4, 6 and 7, 1, 3, 5 as the bytes (high first) of two words,
// lined up with the rotated half and the same half rotated by four more bits.
struct RoundKeys {
  uint32_t even[16];
  uint32_t odd[16];
};

RoundKeys roundKeys;

inline uint32_t Feistel(uint32_t r, uint32_t ke, uint32_t ko) {
  uint32_t a = r ^ ke;
  uint32_t b = RotateRight(r, 4) ^ ko;
  return kSp[0][a >> 24 & 63] ^ kSp[2][a >> 16 & 63] ^ kSp[4][a >> 8 & 63] ^ kSp[6][a & 63] ^
         kSp[7][b >> 24 & 63] ^ kSp[1][b >> 16 & 63] ^ kSp[3][b >> 8 & 63] ^ kSp[5][b & 63];
}

inline uint64_t InitialPerm(const unsigned char* in) {
  return kInitialTables[0][in[0]] | kInitialTables[1][in[1]] | kInitialTables[2][in[2]] |
         kInitialTables[3][in[3]] | kInitialTables[4][in[4]] | kInitialTables[5][in[5]] |
         kInitialTables[6][in[6]] | kInitialTables[7][in[7]];
}

inline void FinalPerm(uint32_t l, uint32_t r, unsigned char* out) {
  uint64_t y = uint64_t{r} << 32 | l;
  uint64_t z = kFinalTables[0][y >> 56] | kFinalTables[1][y >> 48 & 255] |
               kFinalTables[2][y >> 40 & 255] | kFinalTables[3][y >> 32 & 255] |
               kFinalTables[4][y >> 24 & 255] | kFinalTables[5][y >> 16 & 255] |
               kFinalTables[6][y >> 8 & 255] | kFinalTables[7][y & 255];
  for (int i = 7; i >= 0; --i, z >>= 8) out[i] = static_cast<unsigned char>(z);
}

inline void DesBlock(const RoundKeys& keys, const unsigned char* in, unsigned char* out) {
  uint64_t x = InitialPerm(in);
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  for (int i = 0; i < 16; i += 2) {
    l ^= Feistel(r, keys.even[i], keys.odd[i]);
    r ^= Feistel(l, keys.even[i + 1], keys.odd[i + 1]);
  }
  FinalPerm(l, r, out);
}

// Two independent blocks side by side: the rounds of one fill the other's latency.
inline void DesBlockPair(const RoundKeys& keys, unsigned char* p) {
  uint64_t x = InitialPerm(p), y = InitialPerm(p + 8);
  uint32_t l0 = uint32_t(x >> 32), r0 = uint32_t(x), l1 = uint32_t(y >> 32), r1 = uint32_t(y);
  for (int i = 0; i < 16; i += 2) {
    l0 ^= Feistel(r0, keys.even[i], keys.odd[i]);
    l1 ^= Feistel(r1, keys.even[i], keys.odd[i]);
    r0 ^= Feistel(l0, keys.even[i + 1], keys.odd[i + 1]);
    r1 ^= Feistel(l1, keys.even[i + 1], keys.odd[i + 1]);
  }
  FinalPerm(l0, r0, p);
  FinalPerm(l1, r1, p + 8);
}

// The standard key schedule over an 8-byte key; parity bits are never selected by PC1.
void BuildRoundKeys(const unsigned char key[8], int decipher, RoundKeys& keys) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = k << 8 | key[i];
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    c = c << 1 | uint32_t(k >> (64 - kPermChoice1[i]) & 1);
    d = d << 1 | uint32_t(k >> (64 - kPermChoice1[i + 28]) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    uint64_t cd = uint64_t{c} << 28 | d;  // bit 1 of C || D is bit 55 here
    uint64_t sub = 0;
    for (int i = 0; i < 48; ++i) sub = sub << 1 | (cd >> (56 - kPermChoice2[i]) & 1);
    uint32_t g[8];
    for (int j = 0; j < 8; ++j) g[j] = uint32_t(sub >> (42 - 6 * j) & 63);
    int slot = decipher ? 15 - round : round;
    keys.even[slot] = g[0] << 24 | g[2] << 16 | g[4] << 8 | g[6];
    keys.odd[slot] = g[7] << 24 | g[1] << 16 | g[3] << 8 | g[5];
  }
}

int RunDes(CryptRequest* request, int decipher) {
  if (!request->password) return 0;
  CRYPT_KeyGen(VSTR_GetStr(request->password), decipher);
  int blocks = request->length / CRYPT_DES_BLOCK;
  unsigned char* p = request->buffer;
  int i = 0;
  for (; i + 1 < blocks; i += 2, p += 2 * CRYPT_DES_BLOCK) DesBlockPair(roundKeys, p);
  if (i < blocks) DesBlock(roundKeys, p, p);
  request->processed = blocks * CRYPT_DES_BLOCK;
  request->shortfall = request->processed == request->length
                           ? 0
                           : CRYPT_DES_BLOCK - (request->length - request->processed);
  return 1;
}

}  // namespace

const char* CRYPT_KeyGen(const char* password, int decipher) {
  unsigned char key[8] = {};
  for (size_t i = 0; password && password[i]; ++i)
    key[i % 8] ^= static_cast<unsigned char>(password[i]);
  BuildRoundKeys(key, decipher, roundKeys);
  std::memset(key, 0, sizeof key);
  return password;
}

void CRYPT_DES(const unsigned char* input, unsigned char* output) {
  DesBlock(roundKeys, input, output);
}

int CRYPT_EncryptDES(CryptRequest* request) {
  return RunDes(request, 0);
}

int CRYPT_DecryptDES(CryptRequest* request) {
  return RunDes(request, 1);
}
