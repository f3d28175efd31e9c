// Host-specific file object operations: truncation.
#include <zrcore/fileunx.h>

#include <zrcore/fileansi.h>

#include <cerrno>

#include <unistd.h>

#include "files/file_internal.h"

void FileMchTruncate(FileObj* file) {
  // Buffered data written later would lengthen the file again.
  FileAnsiFlush(file);
  int64_t at = FileAnsiTell(file);
  if (ftruncate(file->descriptor, off_t(at)) != 0) zr::file::FailCall("ftruncate", errno);
  file->size = at;
}
