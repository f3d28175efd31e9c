// The lexical filter: decoding arbitrary text stays inside it and never grows it, and any
// source run through the filter, with characters pushed back along the way, decodes back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

const uint8_t* src;
size_t srcLen, srcPos;
std::vector<int> pushed;

int Get() {
  if (!pushed.empty()) {
    int c = pushed.back();
    pushed.pop_back();
    return c;
  }
  return srcPos < srcLen ? src[srcPos++] : 0;
}
void PushBack(int c) {
  pushed.push_back(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Decoding in place.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  size_t before = std::strlen(text.data());
  if (STR_LexDecode(text.data()) != text.data()) std::abort();
  if (std::strlen(text.data()) > before) std::abort();

  // Filtering then decoding; the first byte steers how many characters are pushed back.
  if (size < 1) return 0;
  unsigned steer = data[0];
  src = data + 1;
  // The source ends at its first zero byte.
  const void* zero = std::memchr(src, 0, size - 1);
  srcLen = zero ? size_t(static_cast<const uint8_t*>(zero) - src) : size - 1;
  srcPos = 0;
  pushed.clear();
  STR_LexInit(Get, PushBack);
  std::vector<int> out;
  for (size_t step = 0;; ++step) {
    int c = STR_LexGet();
    if (c == 0) break;
    if (c >= 0x80) std::abort();
    out.push_back(c);
    // Every eighth character, go back up to five: enough to reach into any sequence.
    unsigned back = step % 8 == 7 ? (step / 8 + steer) % 6 : 0;
    for (unsigned i = 0; i < back && !out.empty(); ++i) {
      STR_LexUnGet(out.back());
      out.pop_back();
    }
    if (step > 64 * (size + 1)) std::abort();  // the push-back must not loop forever
  }
  std::vector<char> filtered(out.begin(), out.end());
  filtered.push_back('\0');
  STR_LexDecode(filtered.data());
  if (std::strlen(filtered.data()) != srcLen || std::memcmp(filtered.data(), src, srcLen) != 0)
    std::abort();
  return 0;
}
