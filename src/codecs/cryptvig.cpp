// Additive Vigenere (method 1) on whole 4-byte groups.
#include <zrcore/crypt.h>

#include <cstring>

namespace {

int RunVigenere(CryptRequest* request, int direction) {
  if (!request->password) return 0;
  // The key is the first four password bytes; a shorter password is padded with zeros, as a
  // three-character one is by its terminating NUL, instead of reading past its text.
  unsigned char key[CRYPT_VIGENERE_GROUP] = {};
  const char* text = VSTR_GetStr(request->password);
  size_t n = strnlen(text, CRYPT_VIGENERE_GROUP);
  std::memcpy(key, text, n);
  int groups = request->length > 0 ? request->length / CRYPT_VIGENERE_GROUP : 0;
  // The key position restarts with every group, so one pass over all groups is the same.
  CRYPT_Vigenere(request->buffer, groups * CRYPT_VIGENERE_GROUP, key, CRYPT_VIGENERE_GROUP,
                 direction);
  request->processed = groups * CRYPT_VIGENERE_GROUP;
  request->length -= request->processed;
  request->shortfall = request->length > 0 ? CRYPT_VIGENERE_GROUP - request->length : 0;
  std::memset(key, 0, sizeof key);
  return 1;
}

}  // namespace

unsigned char* CRYPT_Vigenere(unsigned char* buffer, int length, const unsigned char* key,
                              int keyLength, int direction) {
  if (keyLength <= 0 || (direction != 0 && direction != 1)) return buffer;
  for (int i = 0, k = 0; i < length; ++i) {
    buffer[i] =
        static_cast<unsigned char>(direction == 0 ? buffer[i] + key[k] : buffer[i] - key[k]);
    if (++k == keyLength) k = 0;
  }
  return buffer;
}

int CRYPT_EncryptVigenere(CryptRequest* request) {
  return RunVigenere(request, 0);
}

int CRYPT_DecryptVigenere(CryptRequest* request) {
  return RunVigenere(request, 1);
}
