/* The file manager: files and directories as nodes of the host file system. Tests, node
 * information and changes, creating, copying, moving and deleting files and whole trees,
 * purging scratch files, directory walks, and the table of file types by extension.
 *
 * Names are host names. File sizes are 64 bits wide (int64_t), so files over 2 GB are
 * reported correctly; the other fields of the node information are ints.
 *
 * Every FMGR_Try... operation returns 1 on success and 0 on failure, never raises, and fills
 * the last failed system call record (ERR_GetErrFuncCallPtr) with a category (FMGR_CAT_*),
 * the system error number, the failing call's name and the node's name (cut to 255
 * characters). Its partner without Try raises ERR_FailFuncCall with that call, error number
 * and " for file " and the name; FMGR_CreateFile raises "creat" through SYS_FailSysCall.
 *
 * Copies are made in the process, never through a command interpreter: any name is a plain
 * name. A copy takes contents, the access bits (the low nine mode bits) and the access and
 * modification times. Trees are copied, deleted and purged without following symbolic links:
 * a link inside a tree is copied or removed as a link, whatever it points to. The destination
 * of a copy names the copy itself: an existing file is replaced, an existing directory gets
 * the source's entries added (same names replaced). Trees of any depth and path length are
 * handled. A deletion goes on after a failing entry and deletes all the others; the record
 * then holds the last failure. */
#ifndef ZRCORE_FMGR_H
#define ZRCORE_FMGR_H

#include <zrcore/array.h>
#include <zrcore/defs.h>

ZR_BEGIN_DECLS

/* Node types. A symbolic link, a socket or anything else is FMGR_NODE_NONE. */
#define FMGR_NODE_NONE 0
#define FMGR_NODE_FILE 1
#define FMGR_NODE_DIR 2
#define FMGR_NODE_CHAR_DEV 4
#define FMGR_NODE_BLOCK_DEV 5
#define FMGR_NODE_PIPE 6

/* Categories of the last-call record. */
#define FMGR_CAT_NOT_FOUND 1 /* ENOENT */
#define FMGR_CAT_DENIED 2    /* EACCES, EISDIR, EROFS */
#define FMGR_CAT_NOT_DIR 3   /* ENOTDIR */
#define FMGR_CAT_NO_SPACE 4  /* ENOSPC */
#define FMGR_CAT_OTHER 6

/* '????', the Macintosh identifier this host reports. */
#define FMGR_MAC_UNKNOWN 0x3F3F3F3F

/* Times are host time values, seconds since the epoch. */
typedef struct FMgrNodeTimes {
  int creationTime; /* always 0 here; ignored when set */
  int accessTime;
  int modTime;
  int changeTime; /* read only */
} FMgrNodeTimes;

typedef struct FMgrNodeInfo {
  int type;  /* FMGR_NODE_* */
  int links; /* hard links */
  int uid;
  int gid;
  FMgrNodeTimes times;
  int access; /* the low nine mode bits */
  int macId1; /* always FMGR_MAC_UNKNOWN */
  int macId2; /* always 0 */
  int64_t size;
  int64_t size2; /* the size again */
} FMgrNodeInfo;

/* Creation attributes; a null pointer means mode 0664 (before the umask). */
typedef struct FMgrCreateAttr {
  int mode;
  int macId1; /* not used on this host */
  int macId2;
} FMgrCreateAttr;

typedef struct FMgrOwner {
  int uid;
  int gid;
} FMgrOwner;

/* A file-type record: an id, a Macintosh type, and five (extension pattern or null, syntax
 * word) pairs. The high 16 bits of a syntax word are the set of file-name syntaxes (bit n for
 * FNAME_STX n) in which the pattern applies. */
#define FMGR_SYNTAX_WORD(set) ((intptr_t)(set) << 16)
typedef struct FMgrFileType {
  int id;
  int macType;
  struct {
    const char* pattern;
    intptr_t syntaxes;
  } ext[5];
} FMgrFileType;

/* A directory walk procedure: called with the directory, the entry's name and the client
 * data; 1 goes on, any other value ends the walk with that value. */
typedef int (*FMgrDirProc)(const char* directory, const char* entry, intptr_t clientData);

/* ---- Tests and node information (none raises) ---- */

/* access() for existence; on failure the record gets errno, "access" and the name (its
 * category stays as it was). */
ZR_API int FMGR_Exists(const char* name);
ZR_API int FMGR_IsReadable(const char* name);
ZR_API int FMGR_IsWritable(const char* name);
ZR_API int FMGR_IsExecutable(const char* name);
/* Follows symbolic links (stat). 0 when the node cannot be examined. */
ZR_API int FMGR_QueryNodeInfo(const char* name, FMgrNodeInfo* info);
ZR_API int FMGR_GetNodeType(const char* name);
/* The setters ignore failures and return the name. */
ZR_API const char* FMGR_SetNodeOwner(const char* name, const FMgrOwner* owner);
ZR_API const char* FMGR_SetNodeAccess(const char* name, int access);
ZR_API const char* FMGR_SetNodeSize(const char* name, int64_t size); /* does nothing */
ZR_API const char* FMGR_SetNodeTimes(const char* name, const FMgrNodeTimes* times);
ZR_API const char* FMGR_TouchNode(const char* name);
ZR_API const char* FMGR_SetNodeMacIds(const char* name, int id1, int id2); /* does nothing */
ZR_API int FMGR_GetMacType(const char* name);                              /* 0 */
ZR_API int FMGR_GetMacCreator(const char* name);                           /* '????' */
ZR_API int FMGR_IsDevConcealed(const char* name);                          /* 0 */

/* ---- Creating, copying, moving, deleting ---- */

ZR_API int FMGR_TryCreateFile(const char* name, const FMgrCreateAttr* attr);
ZR_API void FMGR_CreateFile(const char* name, const FMgrCreateAttr* attr);
ZR_API int FMGR_TryCreateDir(const char* name, const FMgrCreateAttr* attr);
ZR_API void FMGR_CreateDir(const char* name, const FMgrCreateAttr* attr);
/* The source file's contents (a link to a file is followed), access bits and times. */
ZR_API int FMGR_TryCopyFile(const char* source, const char* destination);
ZR_API void FMGR_CopyFile(const char* source, const char* destination);
/* The source directory's tree; links inside it are copied as links. */
ZR_API int FMGR_TryCopyDir(const char* source, const char* destination);
ZR_API void FMGR_CopyDir(const char* source, const char* destination);
/* A directory copies as a tree, a symbolic link as a link, anything else as a file. */
ZR_API int FMGR_TryCopyNode(const char* source, const char* destination);
ZR_API void FMGR_CopyNode(const char* source, const char* destination);
/* Renames without replacing: an existing destination fails (EEXIST), so does another file
 * system (EXDEV); the source then stays where it was. Directories move too. */
ZR_API int FMGR_TryMoveNode(const char* source, const char* destination);
ZR_API void FMGR_MoveNode(const char* source, const char* destination);
ZR_API int FMGR_TryMoveFile(const char* source, const char* destination);
ZR_API void FMGR_MoveFile(const char* source, const char* destination);
ZR_API int FMGR_TryMoveDir(const char* source, const char* destination);
ZR_API void FMGR_MoveDir(const char* source, const char* destination);
/* unlink: a symbolic link is removed, not what it points to. */
ZR_API int FMGR_TryDeleteFile(const char* name);
ZR_API void FMGR_DeleteFile(const char* name);
/* Every entry of the directory, trees included. A directory that cannot be opened counts as
 * a failed entry. The directory itself must not be a symbolic link (ENOTDIR). */
ZR_API int FMGR_TryDeleteDirContent(const char* directory);
ZR_API void FMGR_DeleteDirContent(const char* directory);
/* The content, then the directory. */
ZR_API int FMGR_TryDeleteDir(const char* directory);
ZR_API void FMGR_DeleteDir(const char* directory);
/* A directory (never a link to one) as a tree, anything else as a file. */
ZR_API int FMGR_TryDeleteNode(const char* name);
ZR_API void FMGR_DeleteNode(const char* name);

/* ---- Other operations ---- */

/* Failures ignored; return the new name. */
ZR_API const char* FMGR_CreateHardLink(const char* existing, const char* name);
ZR_API const char* FMGR_CreateSymbLink(const char* existing, const char* name);
/* Null pattern: removes a regular file "core" (raising when that fails), the entries matching
 * "*~" and those matching "#*"; otherwise the entries matching the pattern. Matching
 * directories go as trees; links are removed as links. Other failures are not reported. */
ZR_API const char* FMGR_PurgeDir(const char* directory, const char* pattern);
/* Calls proc for every entry except "." and ".." whose name matches the wildcard (all when
 * null, STR_PatMatch, case-sensitive), in the host's order. Gives 1, or the first result other
 * than 1. Raises "opendir" when the directory cannot be opened; a failure raised by proc
 * passes on after the directory is closed. The wildcard is process-wide: no walk may start
 * from inside another walk's procedure. */
ZR_API int FMGR_PerfDirFiles(const char* directory, const char* wildcard, FMgrDirProc proc,
                             intptr_t clientData);
ZR_API const char* FMGR_AllFilesWildCard(void);                       /* "*" */
ZR_API const char* FMGR_DirWildCard(void);                            /* "*" */
ZR_API intptr_t FMGR_PerfVolumes(intptr_t proc, intptr_t clientData); /* does nothing */
/* The collecting procedure: appends a copy (STR_Clone, owned by the list's holder) of the
 * directory merged with the entry (FNAME_MergeFile, at most 255 characters) to the list of
 * strings given as client data; 1. */
ZR_API int S_ArrayAddNode(const char* directory, const char* entry, intptr_t list);

/* The file-type table, built from 48 records on first use. Added records stay the caller's
 * and must outlive their place in the table. */
ZR_API FMgrFileType* FMGR_AddFileType(FMgrFileType* type);
/* Raises "Array" failure 1 when the record is not in the table. */
ZR_API FMgrFileType* FMGR_RemoveFileType(FMgrFileType* type);
ZR_API int FMGR_GetNumFileTypes(void);
/* Null outside the table. */
ZR_API FMgrFileType* FMGR_GetNthFileType(int index);
/* The record whose first pattern for the current file-name syntax equals the extension of an
 * existing regular file (FNAME_Cmp); null otherwise. */
ZR_API FMgrFileType* FMGR_FindFileTypeInfo(const char* name);
ZR_API int FMGR_FindFileTypeId(const char* name);

ZR_END_DECLS

#endif
