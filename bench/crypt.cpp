// DES in electronic codebook mode over a 16 MB buffer: the library against libcrypto. Both
// build the key schedule once per call, as CRYPT_EncryptDES does for each request.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <benchmark/benchmark.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

constexpr size_t kSize = 16 << 20;
const char kPassword[] = "bench pw";  // eight characters: the key is these bytes

std::vector<unsigned char> Data() {
  std::vector<unsigned char> d(kSize);
  std::mt19937 rng(7);
  for (auto& b : d) b = static_cast<unsigned char>(rng());
  return d;
}

void DesEcb_zr(benchmark::State& state) {
  std::vector<unsigned char> data = Data();
  CryptRequest req = {};
  CRYPT_SetPassword(&req.password, kPassword);
  for (auto _ : state) {
    req.buffer = data.data();
    req.length = int(kSize);
    CRYPT_EncryptDES(&req);
    benchmark::DoNotOptimize(data.data());
  }
  VSTR_Dispose(req.password);
  state.SetBytesProcessed(state.iterations() * int64_t(kSize));
}

void DesEcb_openssl(benchmark::State& state) {
  std::vector<unsigned char> data = Data();
  for (auto _ : state) {
    DES_cblock key;
    std::memcpy(key, kPassword, 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    for (size_t i = 0; i < kSize; i += 8) {
      auto* block = reinterpret_cast<DES_cblock*>(&data[i]);
      DES_ecb_encrypt(block, block, &ks, DES_ENCRYPT);
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSize));
}

BENCHMARK(DesEcb_zr)->Name("DesEcb/zr/16MB")->Unit(benchmark::kMillisecond);
BENCHMARK(DesEcb_openssl)->Name("DesEcb/openssl/16MB")->Unit(benchmark::kMillisecond);

}  // namespace
