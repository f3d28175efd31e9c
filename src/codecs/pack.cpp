// Dispatch of the compression methods by number.
#include <zrcore/pack.h>

// Routes a method number to its codec; an unknown one returns the record untouched, or
// PACK_NO_METHOD from the bounded decoder.
PackRec* PACK_Encode(PackRec* pack, int method) {
  switch (method) {
    case PACK_METHOD_RLE:
      return PACK_RleEncode(pack);
    case PACK_METHOD_PACKBITS:
      return PACK_PkbEncode(pack);
    case PACK_METHOD_LZW:
      // Whole-byte symbols, high bit first, no early width change; both LZW decode calls must pass
      // the same values.
      return PACK_LzwEncode(pack, 8, 0);
    default:
      return pack;
  }
}

PackRec* PACK_Decode(PackRec* pack, int method) {
  switch (method) {
    case PACK_METHOD_RLE:
      return PACK_RleDecode(pack);
    case PACK_METHOD_PACKBITS:
      return PACK_PkbDecode(pack);
    case PACK_METHOD_LZW:
      return PACK_LzwDecode(pack, 8, 0);
    default:
      return pack;
  }
}

int PACK_DecodeBounded(PackRec* pack, int method) {
  switch (method) {
    case PACK_METHOD_RLE:
      return PACK_RleDecodeBounded(pack);
    case PACK_METHOD_PACKBITS:
      return PACK_PkbDecodeBounded(pack);
    case PACK_METHOD_LZW:
      // Reads packedLen and plainLen as limits, then overwrites them with the bytes consumed and
      // produced.
      return PACK_LzwDecodeBounded(pack, 8, 0);
    default:
      return PACK_NO_METHOD;
  }
}
