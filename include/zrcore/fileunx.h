/* Host-specific file object operations of this Unix host. */
#ifndef ZRCORE_FILEUNX_H
#define ZRCORE_FILEUNX_H

#include <zrcore/file.h>

ZR_BEGIN_DECLS

/* Flushes the stream, then cuts the file at the stream's offset (ftruncate) and makes that
 * the size. Raises "fflush", "ftell" or "ftruncate". */
ZR_API void FileMchTruncate(FileObj* file);

ZR_END_DECLS

#endif
