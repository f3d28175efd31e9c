// Placeholders of a fax code: the record comes back unchanged.
#include <zrcore/pack.h>

PackRec* PACK_CcittEncode(PackRec* pack) {
  return pack;
}

PackRec* PACK_CcittDecode(PackRec* pack) {
  return pack;
}
