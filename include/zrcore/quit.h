/* Quit requests: a notifier whose listeners may set a status. */
#ifndef ZRCORE_QUIT_H
#define ZRCORE_QUIT_H

#include <zrcore/defs.h>

ZR_BEGIN_DECLS

struct Array;
ZR_API struct Array* QUIT_GetNotifier(void);
ZR_API int QUIT_Notify(int code);
ZR_API void QUIT_SetStatus(int status);
ZR_API int QUIT_GetStatus(void);

ZR_END_DECLS

#endif
