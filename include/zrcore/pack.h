/* Compression of caller-supplied byte buffers: a run-length code of the library's own,
 * PackBits, and LZW with variable code width.
 *
 * The codecs allocate nothing for their output; the caller sizes the buffers:
 *   run-length encoding   up to 2 * plain length bytes
 *   PackBits encoding     up to plain length + one byte per 128 (rounded up)
 *   LZW encoding          up to (plain length * 3) / 2 + 4 bytes (the buffer is cleared over
 *                         that size first)
 *
 * The plain decoders (PACK_Decode, PACK_RleDecode, PACK_PkbDecode, PACK_LzwDecode) trust the
 * size of the packed input: they are for data this library wrote. Run-length and PackBits
 * decoding write exactly the plain length, cutting a packet that would run past it. LZW
 * decoding writes the whole stream and stops at the end code or at the first code that names
 * no string. Data from elsewhere goes through the bounded decoders, which never read or write
 * outside the sizes they are given.
 *
 * LZW decoding never trusts its codes: a code above the next free one, or a first code after
 * a clear code that is no literal, names no string and ends the decoding. Repeated clear
 * codes count as one. A table that fills without a clear code stays as it is and decoding
 * goes on with it. A stream that does not begin with a clear code decodes as if the previous
 * string were the byte 0.
 *
 * LZW state lives in module-level variables: one LZW call at a time per process. */
#ifndef ZRCORE_PACK_H
#define ZRCORE_PACK_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

typedef struct PackRec {
  unsigned char* plain;  /* encoding reads it; decoding writes it */
  unsigned char* packed; /* encoding writes it; decoding reads it */
  int plainLen;          /* encoding: bytes to encode; run-length and PackBits decoding: bytes to
                            produce (LZW decoding ignores it) */
  int packedLen; /* set by the codec: bytes produced when encoding, consumed when decoding */
} PackRec;

/* Methods of PACK_Encode, PACK_Decode and PACK_DecodeBounded. Other numbers do nothing. */
#define PACK_METHOD_RLE 0
#define PACK_METHOD_PACKBITS 1
#define PACK_METHOD_LZW 2 /* 8 symbol bits, flags 0 */

/* LZW flags: codes least significant bit first (otherwise most significant bit first), and
 * the code width growing one code earlier. 8 symbol bits with PACK_LZW_EARLY_CHANGE is the
 * LZW of TIFF; 8 symbol bits with PACK_LZW_LSB_FIRST that of GIF with a minimum code size of
 * 8. */
#define PACK_LZW_LSB_FIRST 2
#define PACK_LZW_EARLY_CHANGE 4

/* LZW symbol sizes for which encoding then decoding gives back the plain bytes (other sizes
 * raise "Pack" failure 0). Below 8 bits, every plain byte must be below 2^bits (encoding
 * raises "Pack" failure 1 otherwise). */
#define PACK_LZW_MIN_BITS 2
#define PACK_LZW_MAX_BITS 10

/* Results of the bounded decoders. */
#define PACK_DONE 0      /* the plain data are complete */
#define PACK_TRUNCATED 1 /* the packed input ended first */
#define PACK_MALFORMED 2 /* LZW: a code that names no string */
#define PACK_FULL 3      /* LZW: the stream holds more than the plain capacity */
#define PACK_NO_METHOD 4 /* PACK_DecodeBounded: unknown method, record unchanged */

ZR_API PackRec* PACK_Encode(PackRec* pack, int method);
ZR_API PackRec* PACK_Decode(PackRec* pack, int method);

ZR_API PackRec* PACK_RleEncode(PackRec* pack);
ZR_API PackRec* PACK_RleDecode(PackRec* pack);
ZR_API PackRec* PACK_PkbEncode(PackRec* pack);
ZR_API PackRec* PACK_PkbDecode(PackRec* pack);

/* Empty input encodes as the clear code and the end code (then the filler). The packed length
 * is the bit count divided by 8, rounded down, except that it always covers the whole end
 * code (which matters below 6 symbol bits). Plain lengths whose packed size cannot be held in
 * an int raise "Pack" failure 2. */
ZR_API PackRec* PACK_LzwEncode(PackRec* pack, int symbolBits, int flags);
ZR_API PackRec* PACK_LzwDecode(PackRec* pack, int symbolBits, int flags);

/* Bounded decoding, for untrusted input. On entry pack->packedLen is the number of packed
 * bytes available and pack->plainLen the capacity of the plain buffer (negative counts as 0);
 * on return packedLen is the number of bytes consumed and plainLen the number produced, and
 * the result is one of the PACK_ results above. Run-length and PackBits produce exactly the
 * capacity (the plain length) or report PACK_TRUNCATED. LZW stops at the end code (PACK_DONE),
 * at the end of the input (PACK_TRUNCATED), at a code that names no string (PACK_MALFORMED) or
 * when the plain buffer is full before the end code (PACK_FULL, with as many bytes written as
 * fit). Streams with an end code decode exactly as with the plain decoders. */
ZR_API int PACK_DecodeBounded(PackRec* pack, int method);
ZR_API int PACK_RleDecodeBounded(PackRec* pack);
ZR_API int PACK_PkbDecodeBounded(PackRec* pack);
ZR_API int PACK_LzwDecodeBounded(PackRec* pack, int symbolBits, int flags);

/* Placeholders of a fax code: they return the record unchanged and do nothing. */
ZR_API PackRec* PACK_CcittEncode(PackRec* pack);
ZR_API PackRec* PACK_CcittDecode(PackRec* pack);

ZR_END_DECLS

#endif
