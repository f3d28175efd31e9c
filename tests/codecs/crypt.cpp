// Encryption: DES against published vectors and libcrypto, Vigenere, the registry, padding and
// the printable form.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#ifndef ZR_HAVE_LIBCRYPTO
// Gives the macro a value when the build sets none, because it is used both in #if and as an
// ordinary C++ condition, where an undefined name would not compile.
#define ZR_HAVE_LIBCRYPTO 0
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if ZR_HAVE_LIBCRYPTO
#include <openssl/des.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing::HasSubstr;
using zrtest::Failure;
using zrtest::Raises;

// Takes two digits per byte, so "0123" becomes {0x01, 0x23}. The bound i + 1 < size drops a lone
// last digit, and std::stoi throws on a pair that does not begin with a number, so the vectors
// must be written as full pairs.
Bytes Hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A password that folds to exactly this key: two 8-character halves whose XOR is the key and
// that hold no NUL, so keys with zero bytes can be reached too.
std::string PasswordForKey(const Bytes& key) {
  std::string first, second;
  for (unsigned char k : key) {
    // The search starts at 1 and steps past k, so neither a nor a ^ k can be 0. For k = 0 both
    // halves get 1; for k = 1 they get 2 and 3. A NUL in either half would end the password early,
    // since it is handed on through c_str().
    unsigned char a = 1;
    while (a == k) ++a;
    first += static_cast<char>(a);
    second += static_cast<char>(a ^ k);
  }
  // Byte i of the key comes from characters i and i + 8, so the two halves must follow each other
  // whole and not be interleaved.
  return first + second;
}

// A request over `data` under `password`, owning its value string.
struct Request {
  Request(const std::string& password, Bytes data, int method = 0) : bytes(std::move(data)) {
    // Zeroing comes first: CRYPT_SetPassword looks at the pointer it is given and creates the
    // string when that is null, and null procedure pointers let CRYPT_Encrypt and CRYPT_Decrypt
    // choose by method number.
    std::memset(&rec, 0, sizeof rec);
    CRYPT_SetPassword(&rec.password, password.c_str());
    rec.method = static_cast<int16_t>(method);
    Reset();
  }
  ~Request() {
    if (rec.password) VSTR_Dispose(rec.password);
  }
  // Must run before a request is used again. The Vigenere procedures lower rec.length to the bytes
  // left over, so a second call without this would see only the tail. The -1 values keep results
  // of an earlier call from passing as new ones.
  void Reset() {
    rec.buffer = bytes.data();
    rec.length = static_cast<int>(bytes.size());
    rec.processed = rec.shortfall = -1;
  }
  // rec.buffer points into this vector and the procedures change it in place, so resizing it makes
  // the pointer stale until Reset runs.
  Bytes bytes;
  CryptRequest rec;
};

#if ZR_HAVE_LIBCRYPTO
// Ciphers each block of 8 on its own, as ECB does. The result has the size of the input, and a
// tail shorter than 8 bytes stays zero, so callers pass whole blocks when they compare all of it.
// The key must hold at least 8 bytes.
Bytes OpenSslEcb(const Bytes& key, const Bytes& data, int encrypt) {
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  DES_key_schedule ks;
  // The unchecked form accepts wrong parity and weak keys. The tests need that, since their keys
  // are random or all zero.
  DES_set_key_unchecked(&k, &ks);
  Bytes out(data.size());
  for (size_t i = 0; i + 8 <= data.size(); i += 8)
    DES_ecb_encrypt(const_cast<DES_cblock*>(reinterpret_cast<const DES_cblock*>(&data[i])),
                    reinterpret_cast<DES_cblock*>(&out[i]), &ks,
                    encrypt ? DES_ENCRYPT : DES_DECRYPT);
  return out;
}
#else
// Keeps the callers compiling without the library. They begin with ZR_NEEDS_LIBCRYPTO and so skip
// before the empty result could be compared.
Bytes OpenSslEcb(const Bytes&, const Bytes&, int) {
  return {};
}
#endif

// The comparisons with libcrypto run only where it was found.
#define ZR_NEEDS_LIBCRYPTO() \
  if (!ZR_HAVE_LIBCRYPTO) GTEST_SKIP() << "libcrypto (libssl-dev) not found"

// Wraps each test in a count of allocated blocks. The methods are registered once for the suite,
// before the first count, so what the registry holds is not charged to a test.
class CryptTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { CRYPT_RegisterInit(0); }
  void SetUp() override {
    // The texts go in before ERR_ResIsReady, and the tests that check a raised message compare
    // against these short forms, filled with the arguments of the failure.
    zrtest::UseTexts({
        {"Err", "Severities", 2, "Warning"},
        {"Err", "Severities", 4, "Error"},
        {"Crypt", "Errors", 0, "no method %d"},
        {"Crypt", "Errors", 1, "cannot pad %d to %d"},
        {"Crypt", "Errors", 2, "odd length %ld"},
        {"Crypt", "Errors", 3, "bad digit at %ld"},
        {"Crypt", "Errors", 4, "cannot hold %ld"},
    });
    ERR_ResIsReady();
    // Taken as the last step of the set-up, so memory used for installing the texts is already
    // part of the baseline.
    PTR_QueryStats(&before_);
  }
  // Runs after the locals of the test body are destroyed, so a Request has released its password
  // by then. Both the number of blocks and their total size must be back at the baseline.
  void TearDown() override {
    PtrStats after;
    PTR_QueryStats(&after);
    EXPECT_EQ(after.number, before_.number) << "blocks leaked";
    EXPECT_EQ(after.size, before_.size);
  }
  // A test that leaves memory behind on purpose takes this baseline again, as the one that
  // registers a new method does.
  PtrStats before_;
};

struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published known answers (textbook example, FIPS 81 sample, and the classic validation set).
const DesVector kDesVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
};

// Each vector goes through two routes: the request procedures, which derive the key from the
// password in the record, and the bare block operation, which relies on a key prepared beforehand.
TEST_F(CryptTest, DesMatchesPublishedVectorsBothWays) {
  for (const DesVector& v : kDesVectors) {
    SCOPED_TRACE(v.key);
    Request r(PasswordForKey(Hex(v.key)), Hex(v.plain));
    EXPECT_EQ(CRYPT_EncryptDES(&r.rec), 1);
    EXPECT_EQ(r.bytes, Hex(v.cipher));
    EXPECT_EQ(r.rec.processed, 8);
    EXPECT_EQ(r.rec.shortfall, 0);
    // The buffer now holds the cipher text, so the second call deciphers what the first one wrote.
    r.Reset();
    EXPECT_EQ(CRYPT_DecryptDES(&r.rec), 1);
    EXPECT_EQ(r.bytes, Hex(v.plain));

    // The block operation alone, in place and out of place.
    std::string password = PasswordForKey(Hex(v.key));
    // CRYPT_DES takes neither key nor direction; it works with what the last CRYPT_KeyGen call
    // prepared. The second argument picks the direction, 0 to encipher and 1 to decipher, so a new
    // call is needed before turning round.
    EXPECT_EQ(CRYPT_KeyGen(password.c_str(), 0), password.c_str());
    Bytes block = Hex(v.plain), out(8);
    CRYPT_DES(block.data(), out.data());
    EXPECT_EQ(out, Hex(v.cipher));
    CRYPT_KeyGen(password.c_str(), 1);
    CRYPT_DES(out.data(), out.data());
    EXPECT_EQ(out, Hex(v.plain));
  }
}

TEST_F(CryptTest, DesEqualsLibcryptoEcbForRandomKeysAndData) {
  ZR_NEEDS_LIBCRYPTO();
  std::mt19937 rng(20240611);
  for (int round = 0; round < 40; ++round) {
    // Gives 8 to 2400 bytes, a multiple of 8 and never empty, so no tail is left out of the
    // comparison with libcrypto.
    Bytes key(8), data(8 * (1 + rng() % 300));
    for (auto& b : key) b = static_cast<unsigned char>(rng());
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    // The Request works on its own copy, which leaves data as the plain text to compare with
    // later.
    Request r(PasswordForKey(key), data);
    ASSERT_EQ(CRYPT_EncryptDES(&r.rec), 1);
    Bytes expected = OpenSslEcb(key, data, 1);
    ASSERT_EQ(r.bytes, expected) << "round " << round;
    r.Reset();
    ASSERT_EQ(CRYPT_DecryptDES(&r.rec), 1);
    ASSERT_EQ(r.bytes, data);
    // libcrypto deciphers what we enciphered.
    ASSERT_EQ(OpenSslEcb(key, expected, 0), data);
  }
}

TEST_F(CryptTest, PasswordFoldsIntoTheKey) {
  ZR_NEEDS_LIBCRYPTO();
  Bytes plain = Hex("0011223344556677");
  struct Case {
    std::string password;
    // The eight bytes the password should fold to. Characters from the ninth on are XORed in from
    // the start again: in "abcdefghij" the 'i' meets 'a', 0x61 ^ 0x69 = 0x08, and the 'j' meets
    // 'b'.
    Bytes key;
  } cases[] = {
      {"abc", {'a', 'b', 'c', 0, 0, 0, 0, 0}},  // short: zeros after it
      {"abcdefgh", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
      {"abcdefghabcdefgh", Bytes(8, 0)},  // the same 8 twice cancel out
      {"", Bytes(8, 0)},
      {"abcdefghij", {'a' ^ 'i', 'b' ^ 'j', 'c', 'd', 'e', 'f', 'g', 'h'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Request r(c.password, plain);
    CRYPT_EncryptDES(&r.rec);
    // The folded key cannot be read back here, so it is checked through its effect: the same
    // cipher text as libcrypto gives for the expected key.
    EXPECT_EQ(r.bytes, OpenSslEcb(c.key, plain, 1));
  }
}

TEST_F(CryptTest, DesLeavesAnIncompleteTailAndReportsTheShortfall) {
  Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Request r("secret", plain);
  EXPECT_EQ(CRYPT_EncryptDES(&r.rec), 1);
  EXPECT_EQ(r.rec.processed, 8);
  // Ten bytes are one block and two over, and 8 - 2 = 6 more would fill the next block. DES leaves
  // rec.length at 10, unlike Vigenere, which reduces it.
  EXPECT_EQ(r.rec.shortfall, 6);
  EXPECT_EQ(r.rec.length, 10);
  EXPECT_NE(Bytes(r.bytes.begin(), r.bytes.begin() + 8), Bytes(plain.begin(), plain.begin() + 8));
  EXPECT_EQ(r.bytes[8], 9);
  EXPECT_EQ(r.bytes[9], 10);
  r.Reset();
  CRYPT_DecryptDES(&r.rec);
  EXPECT_EQ(r.bytes, plain);

  Request shortOnly("secret", {1, 2, 3});
  CRYPT_EncryptDES(&shortOnly.rec);
  EXPECT_EQ(shortOnly.rec.processed, 0);
  // With no whole block nothing is transformed, and the shortfall is 8 - 3 = 5.
  EXPECT_EQ(shortOnly.rec.shortfall, 5);
  EXPECT_EQ(shortOnly.bytes, Bytes({1, 2, 3}));
}

TEST_F(CryptTest, NoPasswordTransformsNothing) {
  for (CryptProc proc :
       {CRYPT_EncryptDES, CRYPT_DecryptDES, CRYPT_EncryptVigenere, CRYPT_DecryptVigenere}) {
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    // The empty record has a null password, which the procedures answer with 0 instead of 1. This
    // differs from an empty password string, which is a key of zeros.
    CryptRequest rec = {};
    rec.buffer = data.data();
    rec.length = 8;
    EXPECT_EQ(proc(&rec), 0);
    EXPECT_EQ(data, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(rec.length, 8);
  }
}

TEST_F(CryptTest, VigenereAddsTheFirstFourPasswordBytesPerGroup) {
  Bytes plain = {0, 1, 2, 0xFF, 10, 20, 30, 40, 7, 8};
  Request r("ABCDEF", plain, 1);
  EXPECT_EQ(CRYPT_EncryptVigenere(&r.rec), 1);
  EXPECT_EQ(r.rec.processed, 8);
  // Vigenere works in groups of four: 8 of the 10 bytes are done, length keeps the 2 left over,
  // and 2 more would complete a group.
  EXPECT_EQ(r.rec.length, 2);
  EXPECT_EQ(r.rec.shortfall, 2);
  // Only A to D of the password take part. Sums wrap at 256: 'D' + 0xFF is 0x143 and is stored as
  // 0x43. The last two bytes stay as they were.
  EXPECT_EQ(r.bytes, Bytes({'A', 'B' + 1, 'C' + 2, ('D' + 0xFF) & 0xFF, 'A' + 10, 'B' + 20,
                            'C' + 30, 'D' + 40, 7, 8}));
  r.Reset();
  CRYPT_DecryptVigenere(&r.rec);
  EXPECT_EQ(r.bytes, plain);

  Request whole("ABCD", Bytes(8, 1), 1);
  CRYPT_EncryptVigenere(&whole.rec);
  EXPECT_EQ(whole.rec.length, 0);
  EXPECT_EQ(whole.rec.shortfall, 0);
}

TEST_F(CryptTest, VigenereShortPasswordIsPaddedWithZerosNotWhatFollowsIt) {
  // Leave stale characters behind the NUL of the value string, where a key read of four bytes
  // would find them.
  struct Case {
    const char* password;
    Bytes key;
  } cases[] = {{"abc", {'a', 'b', 'c', 0}}, {"ab", {'a', 'b', 0, 0}}, {"", {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Request r("WXYZWXYZ", Bytes(8, 0x10), 1);
    // Replaces the eight-character password in the same value string with a shorter one.
    CRYPT_SetPassword(&r.rec.password, c.password);
    ASSERT_EQ(CRYPT_EncryptVigenere(&r.rec), 1);
    Bytes expected;
    // For "ab" the bytes become 0x71, 0x72, 0x10, 0x10 and then repeat, because a missing key
    // character adds zero.
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<unsigned char>(0x10 + c.key[i % 4]));
    EXPECT_EQ(r.bytes, expected);
    EXPECT_EQ(r.rec.processed, 8);
  }
}

TEST_F(CryptTest, VigenereGeneralFormCyclesTheKey) {
  const unsigned char key[] = {1, 2, 0xFF};
  Bytes data = {10, 10, 10, 10, 10, 10, 10};
  EXPECT_EQ(CRYPT_Vigenere(data.data(), 7, key, 3, 0), data.data());
  // The key index restarts after three bytes and each sum wraps: 10 + 0xFF = 265, stored as 9.
  EXPECT_EQ(data, Bytes({11, 12, 9, 11, 12, 9, 11}));
  CRYPT_Vigenere(data.data(), 7, key, 3, 1);
  EXPECT_EQ(data, Bytes(7, 10));
  // Direction 0 adds and 1 subtracts; other values leave the data alone.
  for (int direction : {2, -1}) {
    CRYPT_Vigenere(data.data(), 7, key, 3, direction);
    EXPECT_EQ(data, Bytes(7, 10));
  }
  CRYPT_Vigenere(data.data(), 7, key, 0, 0);  // no key: nothing to add
  EXPECT_EQ(data, Bytes(7, 10));
}

TEST_F(CryptTest, RegistryDispatchesToMethodsAndRequestProcedures) {
  EXPECT_EQ(CRYPT_RegisterInit(1234), 1234);  // later calls do nothing
  const CryptMethod* des = CRYPT_FindMethod(0);
  const CryptMethod* vig = CRYPT_FindMethod(1);
  ASSERT_TRUE(des && vig);
  EXPECT_STREQ(VSTR_GetStr(des->name), "ZRKV Level 1 En/DeCryption");
  EXPECT_STREQ(VSTR_GetStr(vig->name), "ZRKV Level 2 En/DeCryption");

  Bytes plain = Hex("0123456789ABCDEF0123");
  for (int method : {0, 1}) {
    // The same ten bytes go through the registry and straight to the procedure. Both methods
    // transform 8 of them, so equal buffers show that the number chose the right procedure.
    Request viaRegistry("pass", plain, method), direct("pass", plain, method);
    EXPECT_EQ(CRYPT_Encrypt(&viaRegistry.rec), 1);
    (method == 0 ? CRYPT_EncryptDES : CRYPT_EncryptVigenere)(&direct.rec);
    EXPECT_EQ(viaRegistry.bytes, direct.bytes);
    EXPECT_NE(viaRegistry.bytes, plain);
    viaRegistry.Reset();
    EXPECT_EQ(CRYPT_Decrypt(&viaRegistry.rec), 1);
    EXPECT_EQ(viaRegistry.bytes, plain);
  }

  // A request's own procedures win over the registry.
  Request own("pass", plain, 0);
  // The comma expression writes a marker byte and returns a number the built-in procedures do not
  // return here, so both the buffer and the result tell who ran.
  own.rec.encrypt = [](CryptRequest* q) { return q->buffer[0] = 0xAA, 7; };
  own.rec.decrypt = [](CryptRequest* q) { return q->buffer[0] = 0xBB, 8; };
  EXPECT_EQ(CRYPT_Encrypt(&own.rec), 7);
  EXPECT_EQ(own.bytes[0], 0xAA);
  EXPECT_EQ(CRYPT_Decrypt(&own.rec), 8);
  EXPECT_EQ(own.bytes[0], 0xBB);

  Failure f;
  // A number that is not registered raises in both directions, with the number in the text, and
  // leaves the buffer as it was.
  Request unknown("pass", plain, 321);
  EXPECT_TRUE(Raises([&] { CRYPT_Encrypt(&unknown.rec); }, &f));
  EXPECT_EQ(f.module, "Crypt");
  EXPECT_EQ(f.message, 0);
  EXPECT_EQ(f.text, "no method 321");
  EXPECT_TRUE(Raises([&] { CRYPT_Decrypt(&unknown.rec); }));
  EXPECT_EQ(unknown.bytes, plain);
}

TEST_F(CryptTest, RegisteringANewMethodCopiesItsNameAndATakenNumberWarns) {
  CryptMethod entry = {77, [](CryptRequest*) { return 5; }, nullptr, VSTR_NewSetStr("Mine")};
  EXPECT_EQ(CRYPT_RegisterCrypts(&entry), 1);
  // The name is changed after registering; the registry must still answer with the old text, so it
  // cannot be sharing this string.
  VSTR_SetStr(entry.name, "changed");
  const CryptMethod* found = CRYPT_FindMethod(77);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(VSTR_GetStr(found->name), "Mine");
  VSTR_Dispose(entry.name);
  // Placed after the caller's own string is released and before the next Request is made, so that
  // only the registry's copy enters the new baseline.
  PTR_QueryStats(&before_);  // the registry keeps its copy for good
  {
    Request r("x", Bytes(8), 77);
    EXPECT_EQ(CRYPT_Encrypt(&r.rec), 5);
    EXPECT_TRUE(Raises([&] { CRYPT_Decrypt(&r.rec); }));  // no decipher procedure
  }

  // Number 0 is taken by DES. Registering it again returns 0 and prints a warning instead of
  // raising, and the first entry stays in force.
  CryptMethod clash = {0, [](CryptRequest*) { return 9; }, nullptr, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(CRYPT_RegisterCrypts(&clash), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Installing Crypt functions with the same ID"));
  EXPECT_EQ(CRYPT_FindMethod(0)->encrypt, CRYPT_EncryptDES);
}

TEST_F(CryptTest, SetPasswordCreatesOrReplacesTheValueString) {
  VStr* password = nullptr;
  EXPECT_EQ(CRYPT_SetPassword(&password, "first"), 1);
  ASSERT_NE(password, nullptr);
  // Replacing the text must keep the same value string object, even when the new text is much
  // longer, so a record that holds the pointer stays valid.
  VStr* same = password;
  CRYPT_SetPassword(&password, "a much longer second password than the first");
  EXPECT_EQ(password, same);
  EXPECT_STREQ(VSTR_GetStr(password), "a much longer second password than the first");
  VSTR_Dispose(password);
}

TEST_F(CryptTest, AllocAlignedPadsToTheNextBlockAboveTheLength) {
  struct Case {
    // The new length is (length / block + 1) * block, so at least one byte of padding is added
    // even to an exact multiple: 8 becomes 16, and 100000 with blocks of 7 becomes 14286 * 7 =
    // 100002. Several cases lie around 32768 and 65536, the limits of 16-bit sizes.
    int length, block, padded;
  } cases[] = {{5, 8, 8},         {8, 8, 16},        {16, 8, 24},        {0, 8, 8},
               {3, 4, 4},         {1, 1, 2},         {32760, 8, 32768},  {32767, 1, 32768},
               {65530, 8, 65536}, {65535, 8, 65536}, {65536, 16, 65552}, {100000, 7, 100002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes data(c.length);
    for (int i = 0; i < c.length; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
    int length = c.length;
    auto* out = static_cast<unsigned char*>(CRYPT_AllocAligned(data.data(), &length, c.block));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(length, c.padded);
    EXPECT_EQ(PTR_GetSize(out), c.padded);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out));
    for (int i = c.length; i < c.padded; ++i) ASSERT_EQ(out[i], 0) << i;
    PTR_Dispose(out);
  }
}

TEST_F(CryptTest, AllocAlignedRefusesWhatCannotBeHeld) {
  unsigned char byte = 0;
  struct Case {
    // INT_MAX - 3 would round up to 2147483648, one more than an int holds, which gives message 4.
    // A negative length or a block that is not positive gives message 1. The caller's length is
    // unchanged after either.
    int length, block, message;
  } cases[] = {{INT_MAX - 3, 8, 4}, {INT_MAX, 1, 4}, {-1, 8, 1}, {8, 0, 1}, {8, -8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    int length = c.length;
    Failure f;
    // The data is never read: the size is refused first.
    EXPECT_TRUE(Raises([&] { CRYPT_AllocAligned(&byte, &length, c.block); }, &f));
    EXPECT_EQ(f.module, "Crypt");
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(CryptTest, PrintableFormIsUpperCaseHexAndComesBack) {
  const unsigned char some[] = {0x00, 0x7F, 0xFF};
  char* text = CRYPT_AllocPrintable(some, 3);
  EXPECT_STREQ(text, "007FFF");
  // Two digits per byte and the closing NUL: 2 * 3 + 1.
  EXPECT_EQ(PTR_GetSize(text), 7);
  unsigned char* back = CRYPT_AllocUnPrintable(text);
  // The block is as large as the text with its NUL, not as the data: three bytes come back in a
  // block of seven whose rest is zero. A caller must work out the byte count from the text length.
  EXPECT_EQ(PTR_GetSize(back), 7);
  EXPECT_EQ(Bytes(back, back + 7), Bytes({0x00, 0x7F, 0xFF, 0, 0, 0, 0}));
  PTR_HugeDispose(back);
  PTR_HugeDispose(text);

  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  text = CRYPT_AllocPrintable(all.data(), 256);
  EXPECT_EQ(std::string(text).substr(0, 8), "00010203");
  // Each byte takes two digits, so the last four of 256 bytes start at 2 * 252 = 504.
  EXPECT_EQ(std::string(text).substr(504), "FCFDFEFF");
  back = CRYPT_AllocUnPrintable(text);
  EXPECT_EQ(Bytes(back, back + 256), all);
  PTR_HugeDispose(back);
  PTR_HugeDispose(text);

  text = CRYPT_AllocPrintable(some, 0);
  EXPECT_STREQ(text, "");
  back = CRYPT_AllocUnPrintable(text);
  EXPECT_EQ(PTR_GetSize(back), 1);
  PTR_HugeDispose(back);
  PTR_HugeDispose(text);
}

TEST_F(CryptTest, UnPrintableRefusesTextThatIsNotHexPairs) {
  struct Case {
    const char* text;
    // The length is tested before the digits, so "AB\n" is reported as odd and not as a bad digit.
    // Positions count from 0, and lower-case digits are refused: "00ff" fails at 2.
    int message;
    const char* report;
  } cases[] = {{"ABC", 2, "odd length 3"},    {"0g", 3, "bad digit at 1"},
               {"00ff", 3, "bad digit at 2"}, {"12 4", 3, "bad digit at 2"},
               {"AB\n", 2, "odd length 3"},   {"G0", 3, "bad digit at 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Failure f;
    EXPECT_TRUE(Raises([&] { CRYPT_AllocUnPrintable(c.text); }, &f));
    EXPECT_EQ(f.module, "Crypt");
    EXPECT_EQ(f.message, c.message);
    EXPECT_EQ(f.text, c.report);
  }
  Failure f;
  // A negative count gets message 4, the one used for sizes that cannot be held, while a count of
  // 0 is valid and yields an empty text.
  EXPECT_TRUE(Raises([&] { CRYPT_AllocPrintable("", -1); }, &f));
  EXPECT_EQ(f.message, 4);
}

}  // namespace
