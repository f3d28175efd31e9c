// Cipher registry and requests, block padding and the printable hexadecimal form.
#include <zrcore/crypt.h>

#include <zrcore/err.h>
#include <zrcore/ptr.h>

#include <cstring>

namespace {

constexpr const char* kModule = "Crypt";
enum Message { kNoMethod = 0, kBadPadding = 1, kOddText = 2, kBadDigit = 3, kTooLarge = 4 };

Array* registry;  // CryptMethod elements, created by the first registration
bool builtinsRegistered;

CryptMethod* Entries() {
  return registry ? static_cast<CryptMethod*>(registry->buf) : nullptr;
}

CryptMethod* FindEntry(int id) {
  CryptMethod* e = Entries();
  for (int i = 0; e && i < registry->len; ++i)
    if (e[i].id == id) return &e[i];
  return nullptr;
}

void RegisterNamed(int id, CryptProc encrypt, CryptProc decrypt, const char* name) {
  CryptMethod entry = {static_cast<int16_t>(id), encrypt, decrypt, VSTR_NewSetStr(name)};
  CRYPT_RegisterCrypts(&entry);
  VSTR_Dispose(entry.name);
}

CryptProc MethodProc(const CryptRequest* request, bool encrypt) {
  CryptProc own = encrypt ? request->encrypt : request->decrypt;
  if (own) return own;
  const CryptMethod* e = FindEntry(request->method);
  CryptProc proc = e ? (encrypt ? e->encrypt : e->decrypt) : nullptr;
  if (!proc) ERR_Fail(kModule, kNoMethod, int{request->method});
  return proc;
}

// Blocks above this are refused before the allocator is asked.
void CheckSize(long long size) {
  if (size < 0 || size > PTR_MAX_SIZE) ERR_Fail(kModule, kTooLarge, static_cast<long>(size));
}

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

intptr_t CRYPT_RegisterInit(intptr_t word) {
  if (builtinsRegistered) return word;
  builtinsRegistered = true;
  RegisterNamed(CRYPT_METHOD_DES, CRYPT_EncryptDES, CRYPT_DecryptDES, "ZRKV Level 1 En/DeCryption");
  RegisterNamed(CRYPT_METHOD_VIGENERE, CRYPT_EncryptVigenere, CRYPT_DecryptVigenere,
                "ZRKV Level 2 En/DeCryption");
  return word;
}

int CRYPT_RegisterCrypts(const CryptMethod* entry) {
  if (FindEntry(entry->id)) {
    ERR_WarnStr("Installing Crypt functions with the same ID");
    return 0;
  }
  if (!registry) registry = ArrayNewSetAlloc(2, sizeof(CryptMethod));
  CryptMethod copy = *entry;
  copy.name = entry->name ? VSTR_Clone(entry->name) : nullptr;
  ArrayGrow(registry, registry->len + 1, sizeof(CryptMethod));
  Entries()[registry->len++] = copy;
  return 1;
}

const CryptMethod* CRYPT_FindMethod(int id) {
  return FindEntry(id);
}

int CRYPT_SetPassword(VStr** password, const char* text) {
  if (*password)
    VSTR_SetStr(*password, text);
  else
    *password = VSTR_NewSetStr(text);
  return 1;
}

int CRYPT_Encrypt(CryptRequest* request) {
  return MethodProc(request, true)(request);
}

int CRYPT_Decrypt(CryptRequest* request) {
  return MethodProc(request, false)(request);
}

void* CRYPT_AllocAligned(const void* data, int* length, int block) {
  int len = *length;
  if (len < 0 || block <= 0) ERR_Fail(kModule, kBadPadding, len, block);
  // Full width: a 16-bit sum would wrap near 65535 and the copy below would overrun.
  long long n = static_cast<long long>(block) + len - len % block;
  CheckSize(n);
  auto* out = static_cast<unsigned char*>(PTR_New(static_cast<unsigned int>(n)));
  if (!out) return nullptr;  // a host failure procedure chose to return nothing
  if (len) std::memcpy(out, data, static_cast<size_t>(len));
  *length = static_cast<int>(n);
  return out;
}

char* CRYPT_AllocPrintable(const void* data, int count) {
  long long n = 2LL * count + 1;
  CheckSize(n);
  auto* text = static_cast<char*>(PTR_HugeNew(static_cast<int>(n)));
  if (!text) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < count; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  text[2 * static_cast<long long>(count)] = '\0';
  return text;
}

unsigned char* CRYPT_AllocUnPrintable(const char* text) {
  size_t len = std::strlen(text);
  CheckSize(static_cast<long long>(len) + 1);
  if (len % 2) ERR_Fail(kModule, kOddText, static_cast<long>(len));
  for (size_t i = 0; i < len; ++i)
    if (DigitValue(text[i]) < 0) ERR_Fail(kModule, kBadDigit, static_cast<long>(i));
  auto* out = static_cast<unsigned char*>(PTR_HugeNew(static_cast<int>(len + 1)));
  if (!out) return nullptr;
  for (size_t i = 0; i < len / 2; ++i)
    out[i] = static_cast<unsigned char>(16 * DigitValue(text[2 * i]) + DigitValue(text[2 * i + 1]));
  return out;
}
