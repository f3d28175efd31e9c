/* Notifiers: client procedures broadcast in registration order.
 *
 * NFIER_New and NFIER_RegisterClientDS raise the checked allocator's failure ("Ptr" 0 by
 * default) or, under a failure procedure that returns null, give null with nothing
 * registered. */
#ifndef ZRCORE_NFIER_H
#define ZRCORE_NFIER_H

#include <zrcore/array.h>

ZR_BEGIN_DECLS

typedef Array Nfier;
typedef struct NfierClient NfierClient;
typedef void (*NfierProc)(NfierClient* client, intptr_t argument);

struct NfierClient {
  intptr_t clientData;
  NfierProc proc;
};

ZR_API Nfier* NFIER_New(void);
ZR_API void NFIER_Dispose(Nfier* notifier);
ZR_API NfierClient* NFIER_RegisterClientDS(Nfier* notifier, NfierProc proc, intptr_t unused);
ZR_API void NFIER_UnregisterClient(Nfier* notifier, NfierClient* client);
ZR_API Nfier* NFIER_Broadcast(Nfier* notifier, intptr_t argument);
ZR_API NfierClient* NFIER_SetClientData(NfierClient* client, intptr_t data);
ZR_API intptr_t NFIER_GetClientData(const NfierClient* client);

ZR_END_DECLS

#endif
