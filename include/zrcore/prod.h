/* Product identification: the current product record and a registry of product elements. */
#ifndef ZRCORE_PROD_H
#define ZRCORE_PROD_H

#include <zrcore/array.h>

ZR_BEGIN_DECLS

/* The product an application states it is. The strings are the caller's; nothing is copied. */
typedef struct ProdRec {
  const char* name;
  const char* legalTag;
  const char* version;
  intptr_t user1; /* free for the host */
  intptr_t user2; /* free for the host */
} ProdRec;

typedef void (*ProdDialogProc)(void);

/* A product element, owned by the host. The library reads only the name and the dialog
 * procedure; the three words between them are the host's. */
typedef struct ProdElt {
  const char* name;
  intptr_t data1;
  intptr_t data2;
  intptr_t data3;
  ProdDialogProc dialog; /* null: the element has no dialog */
} ProdElt;

ZR_API void PROD_Init(void);
ZR_API void PROD_Set(ProdRec* product);
ZR_API ProdRec* PROD_Get(void);
ZR_API const char* PROD_GetName(void);
ZR_API void PROD_SetName(const char* name);
ZR_API const char* PROD_GetVersion(void);
ZR_API void PROD_SetVersion(const char* version);
ZR_API const char* PROD_GetLegalTag(void);
ZR_API void PROD_SetLegalTag(const char* legalTag);
ZR_API void PROD_EltRegister(ProdElt* element);
ZR_API void PROD_EltUnregister(ProdElt* element);
ZR_API int PROD_EltIsRegistered(const ProdElt* element);
ZR_API ProdElt* PROD_NameGetElt(const char* name);
ZR_API void PROD_EltDialog(const ProdElt* element);
/* The registry of element pointers, in registration order as changed by removals. */
ZR_API Array* PROD_EltGetArray(void);

ZR_END_DECLS

#endif
