// The last-call record and the descriptor-based tree engines shared by the file manager
// modules. Nothing here raises.
#pragma once

#include <cerrno>
#include <cstring>

#include <zrcore/err.h>
#include <zrcore/fmgr.h>

namespace zr::fmgr {

inline int CategoryOf(int errnum) {
  switch (errnum) {
    case ENOENT:
      return FMGR_CAT_NOT_FOUND;
    case EACCES:
    case EISDIR:
    case EROFS:
      return FMGR_CAT_DENIED;
    case ENOTDIR:
      return FMGR_CAT_NOT_DIR;
    case ENOSPC:
      return FMGR_CAT_NO_SPACE;
    default:
      return FMGR_CAT_OTHER;
  }
}

// Fills the last-call record; callName must be a static string. Returns false.
inline bool Record(const char* callName, int errnum, const char* name) {
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  rec->category = CategoryOf(errnum);
  rec->errnum = errnum;
  rec->callName = callName;
  size_t n = strnlen(name, sizeof rec->text - 1);
  std::memcpy(rec->text, name, n);
  rec->text[n] = '\0';
  return false;
}

// The first 255 characters of the path of the node in hand, for the record.
struct PathHead {
  char text[256];
  int length = 0;

  explicit PathHead(const char* start) { Set(start); }
  void Set(const char* start) {
    length = int(strnlen(start, sizeof text - 1));
    std::memcpy(text, start, size_t(length));
    text[length] = '\0';
  }
  // Appends "/name" as far as it fits; gives the length to go back to.
  int Push(const char* name) {
    int mark = length;
    for (const char* at = "/"; *at && length < int(sizeof text) - 1;) text[length++] = *at++;
    for (const char* at = name; *at && length < int(sizeof text) - 1;) text[length++] = *at++;
    text[length] = '\0';
    return mark;
  }
  void Pop(int mark) {
    length = mark;
    text[length] = '\0';
  }
};

// Deletes every entry of the open directory whose name matches pattern (all when null),
// trees included, never following a link. Goes on after failures; false when one failed.
bool DeleteEntries(int dirFd, PathHead& path, const char* pattern);
// Deletes the tree named by name relative to dirFd (a directory, not followed if a link).
bool DeleteTreeAt(int dirFd, const char* name, PathHead& path);
// Copies a file (following a link to it) to destination, replacing what is there.
bool CopyFile(const char* source, const char* destination);
// Copies the directory's tree into destination, created when missing.
bool CopyTree(const char* source, const char* destination);
// Makes destination a symbolic link with the same target as the link source.
bool CopyLink(const char* source, const char* destination);

}  // namespace zr::fmgr
