// Encryption: DES against published vectors and libcrypto, Vigenere, the registry, padding and
// the printable form.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "run.h"
#include "texts.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing::HasSubstr;
using zrtest::Failure;
using zrtest::Raises;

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
    unsigned char a = 1;
    while (a == k) ++a;
    first += static_cast<char>(a);
    second += static_cast<char>(a ^ k);
  }
  return first + second;
}

// A request over `data` under `password`, owning its value string.
struct Request {
  Request(const std::string& password, Bytes data, int method = 0) : bytes(std::move(data)) {
    std::memset(&rec, 0, sizeof rec);
    CRYPT_SetPassword(&rec.password, password.c_str());
    rec.method = static_cast<int16_t>(method);
    Reset();
  }
  ~Request() {
    if (rec.password) VSTR_Dispose(rec.password);
  }
  void Reset() {
    rec.buffer = bytes.data();
    rec.length = static_cast<int>(bytes.size());
    rec.processed = rec.shortfall = -1;
  }
  Bytes bytes;
  CryptRequest rec;
};

Bytes OpenSslEcb(const Bytes& key, const Bytes& data, int encrypt) {
  DES_cblock k;
  std::memcpy(k, key.data(), 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  Bytes out(data.size());
  for (size_t i = 0; i + 8 <= data.size(); i += 8)
    DES_ecb_encrypt(const_cast<DES_cblock*>(reinterpret_cast<const DES_cblock*>(&data[i])),
                    reinterpret_cast<DES_cblock*>(&out[i]), &ks,
                    encrypt ? DES_ENCRYPT : DES_DECRYPT);
  return out;
}

class CryptTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { CRYPT_RegisterInit(0); }
  void SetUp() override {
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
    PTR_QueryStats(&before_);
  }
  void TearDown() override {
    PtrStats after;
    PTR_QueryStats(&after);
    EXPECT_EQ(after.number, before_.number) << "blocks leaked";
    EXPECT_EQ(after.size, before_.size);
  }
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

TEST_F(CryptTest, DesMatchesPublishedVectorsBothWays) {
  for (const DesVector& v : kDesVectors) {
    SCOPED_TRACE(v.key);
    Request r(PasswordForKey(Hex(v.key)), Hex(v.plain));
    EXPECT_EQ(CRYPT_EncryptDES(&r.rec), 1);
    EXPECT_EQ(r.bytes, Hex(v.cipher));
    EXPECT_EQ(r.rec.processed, 8);
    EXPECT_EQ(r.rec.shortfall, 0);
    r.Reset();
    EXPECT_EQ(CRYPT_DecryptDES(&r.rec), 1);
    EXPECT_EQ(r.bytes, Hex(v.plain));

    // The block operation alone, in place and out of place.
    std::string password = PasswordForKey(Hex(v.key));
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
  std::mt19937 rng(20240611);
  for (int round = 0; round < 40; ++round) {
    Bytes key(8), data(8 * (1 + rng() % 300));
    for (auto& b : key) b = static_cast<unsigned char>(rng());
    for (auto& b : data) b = static_cast<unsigned char>(rng());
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
  Bytes plain = Hex("0011223344556677");
  struct Case {
    std::string password;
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
    EXPECT_EQ(r.bytes, OpenSslEcb(c.key, plain, 1));
  }
}

TEST_F(CryptTest, DesLeavesAnIncompleteTailAndReportsTheShortfall) {
  Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Request r("secret", plain);
  EXPECT_EQ(CRYPT_EncryptDES(&r.rec), 1);
  EXPECT_EQ(r.rec.processed, 8);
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
  EXPECT_EQ(shortOnly.rec.shortfall, 5);
  EXPECT_EQ(shortOnly.bytes, Bytes({1, 2, 3}));
}

TEST_F(CryptTest, NoPasswordTransformsNothing) {
  for (CryptProc proc :
       {CRYPT_EncryptDES, CRYPT_DecryptDES, CRYPT_EncryptVigenere, CRYPT_DecryptVigenere}) {
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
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
  EXPECT_EQ(r.rec.length, 2);
  EXPECT_EQ(r.rec.shortfall, 2);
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
    CRYPT_SetPassword(&r.rec.password, c.password);
    ASSERT_EQ(CRYPT_EncryptVigenere(&r.rec), 1);
    Bytes expected;
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<unsigned char>(0x10 + c.key[i % 4]));
    EXPECT_EQ(r.bytes, expected);
    EXPECT_EQ(r.rec.processed, 8);
  }
}

TEST_F(CryptTest, VigenereGeneralFormCyclesTheKey) {
  const unsigned char key[] = {1, 2, 0xFF};
  Bytes data = {10, 10, 10, 10, 10, 10, 10};
  EXPECT_EQ(CRYPT_Vigenere(data.data(), 7, key, 3, 0), data.data());
  EXPECT_EQ(data, Bytes({11, 12, 9, 11, 12, 9, 11}));
  CRYPT_Vigenere(data.data(), 7, key, 3, 1);
  EXPECT_EQ(data, Bytes(7, 10));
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
  own.rec.encrypt = [](CryptRequest* q) { return q->buffer[0] = 0xAA, 7; };
  own.rec.decrypt = [](CryptRequest* q) { return q->buffer[0] = 0xBB, 8; };
  EXPECT_EQ(CRYPT_Encrypt(&own.rec), 7);
  EXPECT_EQ(own.bytes[0], 0xAA);
  EXPECT_EQ(CRYPT_Decrypt(&own.rec), 8);
  EXPECT_EQ(own.bytes[0], 0xBB);

  Failure f;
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
  VSTR_SetStr(entry.name, "changed");
  const CryptMethod* found = CRYPT_FindMethod(77);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(VSTR_GetStr(found->name), "Mine");
  VSTR_Dispose(entry.name);
  PTR_QueryStats(&before_);  // the registry keeps its copy for good
  {
    Request r("x", Bytes(8), 77);
    EXPECT_EQ(CRYPT_Encrypt(&r.rec), 5);
    EXPECT_TRUE(Raises([&] { CRYPT_Decrypt(&r.rec); }));  // no decipher procedure
  }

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
  VStr* same = password;
  CRYPT_SetPassword(&password, "a much longer second password than the first");
  EXPECT_EQ(password, same);
  EXPECT_STREQ(VSTR_GetStr(password), "a much longer second password than the first");
  VSTR_Dispose(password);
}

TEST_F(CryptTest, AllocAlignedPadsToTheNextBlockAboveTheLength) {
  struct Case {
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
  EXPECT_EQ(PTR_GetSize(text), 7);
  unsigned char* back = CRYPT_AllocUnPrintable(text);
  EXPECT_EQ(PTR_GetSize(back), 7);
  EXPECT_EQ(Bytes(back, back + 7), Bytes({0x00, 0x7F, 0xFF, 0, 0, 0, 0}));
  PTR_HugeDispose(back);
  PTR_HugeDispose(text);

  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  text = CRYPT_AllocPrintable(all.data(), 256);
  EXPECT_EQ(std::string(text).substr(0, 8), "00010203");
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
  EXPECT_TRUE(Raises([&] { CRYPT_AllocPrintable("", -1); }, &f));
  EXPECT_EQ(f.message, 4);
}

// The zr encrypt and decrypt commands ------------------------------------------------------

std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}
Bytes Of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

const std::string kPwEnv = "ZR_TEST_PW=correct horse";

class ZrCryptTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zr-crypt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // The names in the directory, sorted, each followed by a blank.
  std::string Listing() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
  }
  std::string dir_;
};

TEST_F(ZrCryptTest, PipesRoundTripForEveryMethodAndSize) {
  // Sizes around the block sizes and the 64 KB reading chunk.
  for (size_t n : {0, 1, 3, 4, 7, 8, 9, 65535, 65536, 65537, 131072 + 5}) {
    std::string plain = Str(Random(n, unsigned(n)));
    for (int method = 0; method < 2; ++method) {
      const std::string name = method ? "vigenere" : "des";
      const size_t block = method ? 4 : 8;
      SCOPED_TRACE(name + " " + std::to_string(n));
      size_t padded = n + block - n % block;
      auto enc =
          zrtest::RunZr({"encrypt", "-m", name, "--password-env", "ZR_TEST_PW"}, plain, {kPwEnv});
      ASSERT_EQ(enc.status, 0) << enc.err;
      EXPECT_EQ(enc.out.size(), padded);
      EXPECT_EQ(enc.err, "");
      auto dec =
          zrtest::RunZr({"decrypt", "-m", name, "--password-env", "ZR_TEST_PW"}, enc.out, {kPwEnv});
      ASSERT_EQ(dec.status, 0) << dec.err;
      EXPECT_TRUE(dec.out == plain);

      auto hex = zrtest::RunZr({"encrypt", "-x", "-m", name, "--password-env", "ZR_TEST_PW"}, plain,
                               {kPwEnv});
      ASSERT_EQ(hex.status, 0) << hex.err;
      ASSERT_EQ(hex.out.size(), 2 * padded + 1);
      EXPECT_EQ(hex.out.back(), '\n');
      EXPECT_EQ(hex.out.find_first_not_of("0123456789ABCDEF"), 2 * padded);
      unsigned char* bytes = CRYPT_AllocUnPrintable(hex.out.substr(0, 2 * padded).c_str());
      EXPECT_TRUE(Bytes(bytes, bytes + padded) == Of(enc.out));
      PTR_HugeDispose(bytes);
      auto back =
          zrtest::RunZr({"decrypt", "--hex", "--method=" + name, "--password-env", "ZR_TEST_PW"},
                        hex.out, {kPwEnv});
      ASSERT_EQ(back.status, 0) << back.err;
      EXPECT_TRUE(back.out == plain);
    }
  }
}

TEST_F(ZrCryptTest, OutputIsDesEcbOfTheDataPaddedWithItsPadCount) {
  // An independent DES reads the file format: whole blocks under the folded password, the
  // last block ending in as many bytes of the padding count.
  for (size_t n : {0, 5, 16}) {
    SCOPED_TRACE(n);
    std::string plain = Str(Random(n, 99));
    auto enc = zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_PW"}, plain, {kPwEnv});
    ASSERT_EQ(enc.status, 0);
    Bytes key(8, 0);
    std::string pw = "correct horse";
    for (size_t i = 0; i < pw.size(); ++i) key[i % 8] ^= static_cast<unsigned char>(pw[i]);
    Bytes dec = OpenSslEcb(key, Of(enc.out), 0);
    size_t pad = 8 - n % 8;
    ASSERT_EQ(dec.size(), n + pad);
    EXPECT_EQ(Str(Bytes(dec.begin(), dec.begin() + n)), plain);
    for (size_t i = n; i < dec.size(); ++i) EXPECT_EQ(dec[i], pad);
  }
  // Lower-case and wrapped hexadecimal input is accepted.
  auto enc = zrtest::RunZr({"encrypt", "-x", "--password-env", "ZR_TEST_PW"}, "abc", {kPwEnv});
  std::string wrapped;
  for (char c : enc.out.substr(0, 16)) wrapped += static_cast<char>(std::tolower(c));
  wrapped.insert(6, "\n  \t");
  auto dec = zrtest::RunZr({"decrypt", "-x", "--password-env", "ZR_TEST_PW"}, wrapped, {kPwEnv});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, "abc");
}

TEST_F(ZrCryptTest, FilesAreWrittenWholeOrNotAtAll) {
  std::string plain = Str(Random(70000, 5));
  Write("plain", plain);
  Write("pw", "correct horse\nsecond line is not part of it\n");
  auto enc = zrtest::RunZr(
      {"encrypt", "--password-file", Path("pw"), "-o", Path("cipher"), Path("plain")});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, "");
  // The file's first line is the same password as the variable's.
  auto dec =
      zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", Path("cipher")}, "", {kPwEnv});
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_TRUE(dec.out == plain);

  // A wrong password leaves an existing output untouched and creates no new one.
  Write("keep", "old contents");
  auto wrong =
      zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", "-o", Path("keep"), Path("cipher")},
                    "", {"ZR_TEST_PW=battery staple"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "zr decrypt: wrong password or damaged input\n");
  EXPECT_EQ(Read("keep"), "old contents");
  auto wrongNew =
      zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", "-o", Path("new"), Path("cipher")},
                    "", {"ZR_TEST_PW=battery staple"});
  EXPECT_EQ(wrongNew.status, 1);
  EXPECT_FALSE(Exists("new"));
  EXPECT_EQ(Listing(), "cipher keep plain pw ") << "temporary files left behind";

  // Deciphering a file onto itself works, since the result replaces it at the end.
  auto self = zrtest::RunZr(
      {"decrypt", "--password-env", "ZR_TEST_PW", "-o", Path("cipher"), Path("cipher")}, "",
      {kPwEnv});
  EXPECT_EQ(self.status, 0) << self.err;
  EXPECT_TRUE(Read("cipher") == plain);
}

TEST_F(ZrCryptTest, MalformedInputAndUsageGiveAMessageAndAStatus) {
  auto enc =
      zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_PW"}, "sixteen bytes...", {kPwEnv});
  ASSERT_EQ(enc.status, 0);
  Write("pw", "");
  struct Case {
    zrtest::RunResult r;
    int status;
    std::string err;
  } cases[] = {
      {zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW"}, enc.out.substr(0, 13), {kPwEnv}),
       1,
       "zr decrypt: the input is not a whole number of 8-byte blocks (13 bytes): it was not "
       "written by zr encrypt, or is damaged\n"},
      {zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW"}, "", {kPwEnv}), 1,
       "zr decrypt: the input is empty: there is nothing to decrypt\n"},
      {zrtest::RunZr({"decrypt", "-x", "--password-env", "ZR_TEST_PW"}, "0011G2", {kPwEnv}), 1,
       "zr decrypt: invalid character in hexadecimal input at offset 4\n"},
      {zrtest::RunZr({"decrypt", "-x", "--password-env", "ZR_TEST_PW"}, "001\n", {kPwEnv}), 1,
       "zr decrypt: odd number of hexadecimal digits in the input\n"},
      {zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW"}, enc.out,
                     {"ZR_TEST_PW=correct horsf"}),
       1, "zr decrypt: wrong password or damaged input\n"},
      {zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_UNSET_PW"}, "x"), 1,
       "zr encrypt: the environment variable ZR_TEST_UNSET_PW is not set\n"},
      {zrtest::RunZr({"encrypt", "--password-file", Path("pw")}, "x"), 1,
       "zr encrypt: the password is empty\n"},
      {zrtest::RunZr({"encrypt", "--password-file", Path("none")}, "x"), 1,
       "zr encrypt: cannot open " + Path("none") + ": No such file or directory\n"},
      {zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_PW", Path("none")}, "", {kPwEnv}), 1,
       "zr encrypt: cannot open " + Path("none") + ": No such file or directory\n"},
      {zrtest::RunZr({"encrypt", "--password", "hunter2"}, "x"), 2,
       "zr encrypt: the password is not taken from the command line, where other users can "
       "read it; use --password-file FILE, --password-env NAME or the prompt\n"},
      {zrtest::RunZr({"encrypt", "-m", "rot13", "--password-env", "ZR_TEST_PW"}, "x", {kPwEnv}), 2,
       "zr encrypt: unknown method rot13 (use des or vigenere)\n"},
      {zrtest::RunZr({"decrypt", "a", "b"}), 2, "zr decrypt: more than one input file given (b)\n"},
      {zrtest::RunZr({"decrypt", "-o"}), 2, "zr decrypt: option -o needs a value\n"},
      {zrtest::RunZr({"decrypt", "--frob"}), 2,
       "zr decrypt: unknown option --frob (see zr --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(c.r.status, c.status);
    EXPECT_EQ(c.r.err, c.err);
    EXPECT_EQ(c.r.out, "");  // nothing half-deciphered reaches the output
  }
}

TEST_F(ZrCryptTest, HelpDescribesTheOptionsAndAsksForNoPassword) {
  auto r = zrtest::RunZr({"encrypt", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("usage: zr encrypt [-m des|vigenere]"));
  EXPECT_THAT(r.out, HasSubstr("--password-env NAME"));
  EXPECT_EQ(r.err, "");
}

// Runs zr with a pseudo-terminal as its controlling terminal and answers each prompt with the
// next reply; returns the exit status and everything the terminal showed.
struct TtyRun {
  int status = -1;
  std::string screen;
};
TtyRun RunOnTerminal(const std::vector<std::string>& args,
                     const std::vector<std::string>& replies) {
  TtyRun result;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) return result;
  std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(slave, 2);
    close(master);
    std::vector<std::string> argCopy{zrtest::ZrPath()};
    argCopy.insert(argCopy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  size_t next = 0, seenPrompts = 0;
  char buf[4096];
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;  // a safety net against a hung prompt, not a timing
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    result.screen.append(buf, size_t(n));
    size_t prompts = 0;
    for (size_t at = 0; (at = result.screen.find("assword: ", at)) != std::string::npos; ++at)
      ++prompts;
    while (seenPrompts < prompts && next < replies.size()) {
      ++seenPrompts;
      std::string line = replies[next++] + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST_F(ZrCryptTest, PromptReadsThePasswordFromTheTerminalWithoutEcho) {
  int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals on this machine";
  close(probe);
  Write("plain", "prompted data");
  TtyRun enc = RunOnTerminal({"encrypt", "-o", Path("cipher"), Path("plain")},
                             {"s3cret-word", "s3cret-word"});
  EXPECT_EQ(enc.status, 0) << enc.screen;
  EXPECT_NE(enc.screen.find("Password: "), std::string::npos);
  EXPECT_NE(enc.screen.find("Repeat password: "), std::string::npos);
  EXPECT_EQ(enc.screen.find("s3cret"), std::string::npos) << "the password was echoed";
  auto dec = zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", Path("cipher")}, "",
                           {"ZR_TEST_PW=s3cret-word"});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, "prompted data");

  TtyRun decTty = RunOnTerminal({"decrypt", "-o", Path("back"), Path("cipher")}, {"s3cret-word"});
  EXPECT_EQ(decTty.status, 0) << decTty.screen;
  EXPECT_EQ(decTty.screen.find("Repeat"), std::string::npos);  // deciphering asks once
  EXPECT_EQ(Read("back"), "prompted data");

  TtyRun mismatch = RunOnTerminal({"encrypt", "-o", Path("other"), Path("plain")},
                                  {"s3cret-word", "s3cret-wort"});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_NE(mismatch.screen.find("zr encrypt: the passwords do not match"), std::string::npos);
  EXPECT_EQ(mismatch.screen.find("s3cret"), std::string::npos);
  EXPECT_FALSE(Exists("other"));
}

}  // namespace
