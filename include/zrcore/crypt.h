/* Encryption: DES and additive Vigenere behind a registry of cipher methods, block padding and
 * a printable hexadecimal form.
 *
 * Method 0 is DES (electronic codebook) on the whole 8-byte blocks of the buffer, under a key
 * folded from the password; method 1 is an additive Vigenere cipher on the whole 4-byte groups,
 * keyed by the first four password bytes (a shorter password is padded with zero bytes). Both
 * leave a trailing incomplete block or group as it is and report it in `shortfall`.
 *
 * Failures ("Crypt" errors): an unknown method number, a padded size that cannot be held, and
 * printable text that is not pairs of "0123456789ABCDEF". Password texts never appear in any
 * report. The registry and the DES round keys are process-global: one caller at a time. */
#ifndef ZRCORE_CRYPT_H
#define ZRCORE_CRYPT_H

#include <zrcore/defs.h>
#include <zrcore/vstr.h>

ZR_BEGIN_DECLS

typedef struct CryptRequest CryptRequest;
typedef int (*CryptProc)(CryptRequest* request);

/* A request to encipher or decipher `buffer` in place. */
struct CryptRequest {
  VStr* password;        /* null: the built-in methods do nothing and return 0 */
  int16_t method;        /* registered method, used when the procedure below is null */
  unsigned char* buffer; /* data transformed in place */
  int length;            /* bytes in the buffer; method 1 counts it down to the rest */
  int processed;         /* set by the method: bytes transformed */
  int shortfall;         /* set by the method: bytes missing to complete the last block */
  CryptProc encrypt;     /* used by CRYPT_Encrypt instead of the registry when set */
  CryptProc decrypt;     /* used by CRYPT_Decrypt instead of the registry when set */
};

/* A registry row. */
typedef struct CryptMethod {
  int16_t id;
  CryptProc encrypt;
  CryptProc decrypt;
  VStr* name; /* copied at registration; may be null */
} CryptMethod;

#define CRYPT_METHOD_DES 0
#define CRYPT_METHOD_VIGENERE 1
#define CRYPT_DES_BLOCK 8
#define CRYPT_VIGENERE_GROUP 4

/* Registers the built-in methods once per process; returns its argument. */
ZR_API intptr_t CRYPT_RegisterInit(intptr_t word);
/* Adds a copy of the entry: 1, or a warning and 0 when the number is taken. */
ZR_API int CRYPT_RegisterCrypts(const CryptMethod* entry);
/* The registered entry with this number, or null; valid until the next registration. */
ZR_API const CryptMethod* CRYPT_FindMethod(int id);
/* Stores the text in *password, creating the value string when *password is null. */
ZR_API int CRYPT_SetPassword(VStr** password, const char* text);

ZR_API int CRYPT_Encrypt(CryptRequest* request);
ZR_API int CRYPT_Decrypt(CryptRequest* request);
ZR_API int CRYPT_EncryptDES(CryptRequest* request);
ZR_API int CRYPT_DecryptDES(CryptRequest* request);
ZR_API int CRYPT_EncryptVigenere(CryptRequest* request);
ZR_API int CRYPT_DecryptVigenere(CryptRequest* request);

/* Folds the password into a DES key and computes the round keys (reversed to decipher). */
ZR_API const char* CRYPT_KeyGen(const char* password, int decipher);
/* One DES block with the current round keys; input and output may be the same block. */
ZR_API void CRYPT_DES(const unsigned char* input, unsigned char* output);
/* Direction 0 adds the key bytes, 1 subtracts them (mod 256), anything else does nothing.
 * A key length of 0 or less does nothing. */
ZR_API unsigned char* CRYPT_Vigenere(unsigned char* buffer, int length, const unsigned char* key,
                                     int keyLength, int direction);

/* A zero-filled copy padded to the next multiple of block above *length (an aligned length
 * still gains a whole block); *length becomes the new size. Free with PTR_Dispose. Raises when
 * the length is negative, the block is not positive or the size cannot be held. */
ZR_API void* CRYPT_AllocAligned(const void* data, int* length, int block);
/* Upper-case hexadecimal text of count bytes, NUL-terminated; free with PTR_HugeDispose. */
ZR_API char* CRYPT_AllocPrintable(const void* data, int count);
/* The bytes of upper-case hexadecimal text, followed by zeros up to strlen(text) + 1 bytes;
 * free with PTR_HugeDispose. Raises on odd length or a character outside "0123456789ABCDEF". */
ZR_API unsigned char* CRYPT_AllocUnPrintable(const char* text);

ZR_END_DECLS

#endif
