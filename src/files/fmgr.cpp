// The file manager: tests, node information and changes, creating, copying, moving and
// deleting nodes, purging, and the file-type table.
#include <zrcore/fmgr.h>

#include <zrcore/fname.h>
#include <zrcore/str.h>
#include <zrcore/sys.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/fmgr_internal.h"

using zr::fmgr::PathHead;
using zr::fmgr::Record;

namespace {

// Answers questions about nodes named by path and creates, copies, moves and deletes them. Changes
// come mostly in pairs: the Try form returns 1 or 0 and leaves its failure in the last-call
// record, and its partner raises from that record, so no other recording call may come between the
// two. Tree copies and deletions go to the zr::fmgr engines, which fill the same record. Apart
// from this, a table of file types is built on first use and searched by a file's extension under
// the current file name syntax.
constexpr int kDefaultMode = 0664;

// Sockets, and links when the status came from lstat, have no case here and give FMGR_NODE_NONE,
// the same answer callers get for a missing node.
int TypeOfMode(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return FMGR_NODE_FILE;
    case S_IFDIR:
      return FMGR_NODE_DIR;
    case S_IFCHR:
      return FMGR_NODE_CHAR_DEV;
    case S_IFBLK:
      return FMGR_NODE_BLOCK_DEV;
    case S_IFIFO:
      return FMGR_NODE_PIPE;
    default:
      return FMGR_NODE_NONE;
  }
}

// The type of the node itself: a symbolic link is a link, never what it points to.
int LinkType(const char* name, bool* isLink = nullptr) {
  // A link comes back as FMGR_NODE_NONE, so isLink is what tells it from a missing node. When
  // lstat fails isLink is not written: the caller must have set it beforehand.
  struct stat status;
  if (lstat(name, &status) != 0) return FMGR_NODE_NONE;
  if (isLink) *isLink = S_ISLNK(status.st_mode);
  return TypeOfMode(status.st_mode);
}

// The default applies only to a null attr; a given mode is taken as it is, 0 included. The process
// umask still clears bits when the node is made: 0664 under umask 022 gives 0644.
int ModeOf(const FMgrCreateAttr* attr) {
  return attr ? attr->mode : kDefaultMode;
}

// The raising partner's failure, from the last-call record.
[[noreturn]] void FailFromRecord() {
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  // The fixed words take 10 characters, so the 16 spare bytes hold them beside the longest name
  // the record can keep.
  char extra[sizeof rec->text + 16];
  std::snprintf(extra, sizeof extra, " for file %s", rec->text);
  ERR_FailFuncCall(rec->callName, rec->errnum, extra);
}

int DeleteContent(const char* directory, const char* pattern) {
  PathHead path(directory);
  // A directory given as a link is refused, not followed, so the content of its target is not
  // deleted. ELOOP is recorded as ENOTDIR, which CategoryOf maps to FMGR_CAT_NOT_DIR.
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Record("opendir", errno == ELOOP ? ENOTDIR : errno, directory);
  bool ok = zr::fmgr::DeleteEntries(fd, path, pattern);
  close(fd);
  return ok ? 1 : 0;
}

// ---- the file-type table ----

constexpr intptr_t D = FMGR_SYNTAX_WORD(1 << FNAME_STX_DOS);
constexpr intptr_t M = FMGR_SYNTAX_WORD(1 << FNAME_STX_MAC);
constexpr intptr_t U = FMGR_SYNTAX_WORD(1 << FNAME_STX_UNIX);
constexpr intptr_t V = FMGR_SYNTAX_WORD(1 << FNAME_STX_VMS);
constexpr intptr_t All = D | M | U | V;

// Packs four characters into an int, the first one highest: "APPL" is 0x41, 0x50, 0x50, 0x4C and
// gives 0x4150504C. The parameter type rejects literals of another length when compiling.
constexpr int MacType(const char (&text)[5]) {
  return int(unsigned(text[0]) << 24 | unsigned(text[1]) << 16 | unsigned(text[2]) << 8 |
             unsigned(text[3]));
}

// The ids rise from 1 without gaps, which leaves 0 free to mean no type in FMGR_FindFileTypeId.
// The table holds the addresses of these rows, so a change through a returned pointer changes the
// row itself. Rows 36 and 37 have no pattern and cannot be found by file name.
FMgrFileType builtInTypes[] = {
    {1, 0, {{"a", U}, {"lib", D}, {"olb", V}}},
    {2, 0, {{"sl", U}, {"so", U}, {"dll", D}}},
    {3, MacType("APPL"), {{"exe", D | V}}},
    {4, 0, {{"o", U}, {"c.o", M}, {"obj", D | V}}},
    {5, 0, {{"s", U}, {"mar", V}, {"asm", D}}},
    {6, 0, {{"lnk", D}, {"opt", V}}},
    {7, 0, {{"sh", U}, {"csh", U}, {"bat", D}, {"com", V}}},
    {8, 0, {{"cpp", D}, {"cc", U}, {"C", U}, {"cp", M}, {"cxx", All}}},
    {9, 0, {{"c", All}}},
    {10, 0, {{"h", All}}},
    {11, 0, {{"ln", All}}},
    {12, 0, {{"y", All}}},
    {13, 0, {{"l", All}}},
    {14, 0, {{"sed", All}}},
    {15, 0, {{"awk", All}}},
    {16, 0, {{"el", All}}},
    {17, 0, {{"elc", All}}},
    {18, 0, {{"tar", U}}},
    {19, 0, {{"Z", U}, {"zip", D}}},
    {20, 0, {{"hlp", D}, {"man", U}, {"doc", All}}},
    {21, 0, {{"rc", All}}},
    {22, 0, {{"rco", All}}},
    {23, MacType(".DAT"), {{"dat", All}}},
    {24, MacType("TEXT"), {{"txt", All}}},
    {25, 0, {{"tkb", All}}},
    {26, MacType("KBZR"), {{"ckb", All}}},
    {27, MacType("WBQE"), {{"ekb", All}}},
    {28, 0, {{"wbq", All}}},
    {29, MacType("SYLK"), {{"slk", All}}},
    {30, 0, {{"dbf", All}}},
    {31, 0, {{"wks", All}}},
    {32, 0, {{"ora", All}}},
    {33, 0, {{"syb", All}}},
    {34, 0, {{"inf", All}}},
    {35, 0, {{"ing", All}}},
    {36, MacType("PICT"), {}},
    {37, MacType("MooV"), {}},
    {38, MacType("PNTG"), {{"mcp", All}}},
    {39, 0, {{"msp", All}}},
    {40, 0, {{"gif", All}}},
    {41, MacType("TIFF"), {{"tif", All}, {"TIF", All}, {"tiff", U}, {"TIFF", U}}},
    {42, 0, {{"xwd", All}}},
    {43, 0, {{"bmp", All}}},
    {44, 0, {{"bm", All}}},
    {45, 0, {{"pm", All}}},
    {46, 0, {{"zri", All}}},
    {47, 0, {{"im8", All}, {"ras", All}, {"rs", All}}},
    {48, 0, {{"nbm", All}}},
};
// Stops the build when a row is added or dropped without changing this count.
static_assert(sizeof builtInTypes / sizeof builtInTypes[0] == 48);

Array* fileTypes = nullptr;

// The type functions must come through here and not use fileTypes directly, which is null until
// the first call has filled it.
Array* FileTypes() {
  if (!fileTypes) {
    fileTypes = ARRAY_New();
    for (FMgrFileType& type : builtInTypes)
      ARRAY_AddElt(fileTypes, reinterpret_cast<intptr_t>(&type));
  }
  return fileTypes;
}

}  // namespace

// ---- tests and node information ----

int FMGR_Exists(const char* name) {
  // access follows links, so a link whose target is gone counts as missing.
  if (access(name, F_OK) == 0) return 1;
  ErrFuncCallRec* rec = ERR_GetErrFuncCallPtr();
  // Record sets the category from errno. The old one is saved and put back, so a failed test
  // replaces the call, errno and name in the record but leaves the category as it was.
  int category = rec->category;
  Record("access", errno, name);
  rec->category = category;
  return 0;
}

int FMGR_IsReadable(const char* name) {
  // access judges by the real user and group ids, not the effective ones. A missing node gives 0
  // like a refused one, and the record is not touched.
  return access(name, R_OK) == 0 ? 1 : 0;
}
int FMGR_IsWritable(const char* name) {
  return access(name, W_OK) == 0 ? 1 : 0;
}
int FMGR_IsExecutable(const char* name) {
  return access(name, X_OK) == 0 ? 1 : 0;
}

int FMGR_QueryNodeInfo(const char* name, FMgrNodeInfo* info) {
  struct stat status;
  // Describes the target of a link, not the link. On failure info stays as it was and nothing is
  // recorded.
  if (stat(name, &status) != 0) return 0;
  info->type = TypeOfMode(status.st_mode);
  info->links = int(status.st_nlink);
  info->uid = int(status.st_uid);
  info->gid = int(status.st_gid);
  info->times.creationTime = 0;
  info->times.accessTime = int(status.st_atime);
  info->times.modTime = int(status.st_mtime);
  info->times.changeTime = int(status.st_ctime);
  // Keeps the nine permission bits: 0104755, a regular file with the set-user-id bit, gives 0755.
  info->access = int(status.st_mode & 0777);
  info->macId1 = FMGR_MAC_UNKNOWN;
  info->macId2 = 0;
  info->size = status.st_size;
  info->size2 = status.st_size;
  return 1;
}

int FMGR_GetNodeType(const char* name) {
  struct stat status;
  // Follows links, so a link to a directory is FMGR_NODE_DIR here but FMGR_NODE_NONE in LinkType.
  // Code that deletes or copies must ask LinkType, or it would act on the target.
  return stat(name, &status) == 0 ? TypeOfMode(status.st_mode) : FMGR_NODE_NONE;
}

const char* FMGR_SetNodeOwner(const char* name, const FMgrOwner* owner) {
  chown(name, uid_t(owner->uid), gid_t(owner->gid));
  return name;
}

const char* FMGR_SetNodeAccess(const char* name, int access) {
  chmod(name, mode_t(access));
  return name;
}

const char* FMGR_SetNodeSize(const char* name, int64_t) {
  return name;
}

const char* FMGR_SetNodeTimes(const char* name, const FMgrNodeTimes* times) {
  // utimensat expects the access time first and the modification time second. The creation and
  // change times in the argument are not used.
  const timespec both[2] = {{times->accessTime, 0}, {times->modTime, 0}};
  utimensat(AT_FDCWD, name, both, 0);
  return name;
}

const char* FMGR_TouchNode(const char* name) {
  // A null pair of times sets both to the present. A missing file is not created.
  utimensat(AT_FDCWD, name, nullptr, 0);
  return name;
}

const char* FMGR_SetNodeMacIds(const char* name, int, int) {
  return name;
}
int FMGR_GetMacType(const char*) {
  return 0;
}
int FMGR_GetMacCreator(const char*) {
  return FMGR_MAC_UNKNOWN;
}
int FMGR_IsDevConcealed(const char*) {
  return 0;
}

// ---- creating, copying, moving, deleting ----

int FMGR_TryCreateFile(const char* name, const FMgrCreateAttr* attr) {
  // creat empties an existing file and keeps its access bits; attr counts only for a new one.
  int fd = creat(name, mode_t(ModeOf(attr)));
  if (fd < 0) return Record("creat", errno, name);
  if (close(fd) != 0) return Record("close", errno, name);
  return 1;
}

void FMGR_CreateFile(const char* name, const FMgrCreateAttr* attr) {
  if (FMGR_TryCreateFile(name, attr)) return;
  // SYS_FailSysCall is given no error number, so errno, which later calls may have changed, is
  // first restored from the record.
  errno = ERR_GetErrFuncCallPtr()->errnum;
  SYS_FailSysCall(ERR_GetErrFuncCallPtr()->callName);
}

int FMGR_TryCreateDir(const char* name, const FMgrCreateAttr* attr) {
  if (mkdir(name, mode_t(ModeOf(attr))) != 0) return Record("mkdir", errno, name);
  return 1;
}

void FMGR_CreateDir(const char* name, const FMgrCreateAttr* attr) {
  if (!FMGR_TryCreateDir(name, attr)) FailFromRecord();
}

int FMGR_TryCopyFile(const char* source, const char* destination) {
  return zr::fmgr::CopyFile(source, destination) ? 1 : 0;
}

void FMGR_CopyFile(const char* source, const char* destination) {
  if (!FMGR_TryCopyFile(source, destination)) FailFromRecord();
}

int FMGR_TryCopyDir(const char* source, const char* destination) {
  return zr::fmgr::CopyTree(source, destination) ? 1 : 0;
}

void FMGR_CopyDir(const char* source, const char* destination) {
  if (!FMGR_TryCopyDir(source, destination)) FailFromRecord();
}

int FMGR_TryCopyNode(const char* source, const char* destination) {
  // A link is copied as a link, even when it leads to a directory. A missing source is neither
  // directory nor link and falls through to FMGR_TryCopyFile, whose failed open fills the record.
  bool isLink = false;
  int type = LinkType(source, &isLink);
  if (type == FMGR_NODE_DIR) return FMGR_TryCopyDir(source, destination);
  if (isLink) return zr::fmgr::CopyLink(source, destination) ? 1 : 0;
  return FMGR_TryCopyFile(source, destination);
}

void FMGR_CopyNode(const char* source, const char* destination) {
  if (!FMGR_TryCopyNode(source, destination)) FailFromRecord();
}

int FMGR_TryMoveNode(const char* source, const char* destination) {
  // An existing destination fails with EEXIST in the same step as the rename, with no gap between
  // a test and the move.
  if (renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0) return 1;
  // EINVAL can mean a file system without this flag or a directory moved into its own subtree.
  // Directories cannot be hard linked, so for them both cases end here.
  if (errno != EINVAL || LinkType(source) == FMGR_NODE_DIR)
    return Record("renameat2", errno, source);
  // A file system that cannot rename without replacing still links without replacing.
  if (link(source, destination) != 0) return Record("link", errno, source);
  // Until this succeeds the node has both names; on failure it keeps both and the move is reported
  // as failed.
  if (unlink(source) != 0) return Record("unlink", errno, source);
  return 1;
}

void FMGR_MoveNode(const char* source, const char* destination) {
  if (!FMGR_TryMoveNode(source, destination)) FailFromRecord();
}
// The type of source is not checked: a directory is moved as well, just as FMGR_TryMoveDir takes a
// file.
int FMGR_TryMoveFile(const char* source, const char* destination) {
  return FMGR_TryMoveNode(source, destination);
}
void FMGR_MoveFile(const char* source, const char* destination) {
  FMGR_MoveNode(source, destination);
}
int FMGR_TryMoveDir(const char* source, const char* destination) {
  return FMGR_TryMoveNode(source, destination);
}
void FMGR_MoveDir(const char* source, const char* destination) {
  FMGR_MoveNode(source, destination);
}

int FMGR_TryDeleteFile(const char* name) {
  if (unlink(name) != 0) return Record("unlink", errno, name);
  return 1;
}

void FMGR_DeleteFile(const char* name) {
  if (!FMGR_TryDeleteFile(name)) FailFromRecord();
}

int FMGR_TryDeleteDirContent(const char* directory) {
  return DeleteContent(directory, nullptr);
}

void FMGR_DeleteDirContent(const char* directory) {
  if (!FMGR_TryDeleteDirContent(directory)) FailFromRecord();
}

int FMGR_TryDeleteDir(const char* directory) {
  // rmdir takes only an empty directory. Stopping here keeps the failure from inside the tree in
  // the record instead of a later ENOTEMPTY.
  if (!FMGR_TryDeleteDirContent(directory)) return 0;
  if (rmdir(directory) != 0) return Record("rmdir", errno, directory);
  return 1;
}

void FMGR_DeleteDir(const char* directory) {
  if (!FMGR_TryDeleteDir(directory)) FailFromRecord();
}

int FMGR_TryDeleteNode(const char* name) {
  // A link to a directory is unlinked itself and its target stays. A missing name also goes to
  // unlink, which records ENOENT.
  if (LinkType(name) == FMGR_NODE_DIR) return FMGR_TryDeleteDir(name);
  return FMGR_TryDeleteFile(name);
}

void FMGR_DeleteNode(const char* name) {
  if (!FMGR_TryDeleteNode(name)) FailFromRecord();
}

// ---- other operations ----

const char* FMGR_CreateHardLink(const char* existing, const char* name) {
  link(existing, name);
  return name;
}

const char* FMGR_CreateSymbLink(const char* existing, const char* name) {
  // The text of existing is stored unchecked; when relative, it is resolved from the directory
  // that holds the link, not from the current one.
  symlink(existing, name);
  return name;
}

const char* FMGR_PurgeDir(const char* directory, const char* pattern) {
  // Without a pattern three kinds go in turn: a regular file named core, names ending in ~, and
  // names starting with #, the last through the shared call at the end. Directories that match the
  // patterns go with their trees.
  if (!pattern) {
    // Through the directory itself, so that a long name is never cut to another file's.
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    // A missing directory or core file just skips this step, and a link or directory named core
    // stays. Only a failed unlinkat raises.
    if (fd >= 0 && fstatat(fd, "core", &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && unlinkat(fd, "core", 0) != 0) {
      PathHead path(directory);
      path.Push("core");
      Record("unlink", errno, path.text);
      // Closed before raising, because FailFromRecord does not return.
      close(fd);
      FailFromRecord();
    }
    if (fd >= 0) close(fd);
    DeleteContent(directory, "*~");
    pattern = "#*";
  }
  DeleteContent(directory, pattern);
  return directory;
}

const char* FMGR_AllFilesWildCard(void) {
  return "*";
}
const char* FMGR_DirWildCard(void) {
  return "*";
}

intptr_t FMGR_PerfVolumes(intptr_t proc, intptr_t) {
  return proc;
}

int S_ArrayAddNode(const char* directory, const char* entry, intptr_t list) {
  // Has the shape FMGR_PerfDirFiles calls, with the Array as client data; returning 1 keeps the
  // walk going. The merged name lives on the stack, so the list gets a clone.
  char merged[FNAME_SIZE];
  FNAME_MergeFile(directory, entry, merged);
  ARRAY_AddElt(reinterpret_cast<Array*>(list), reinterpret_cast<intptr_t>(STR_Clone(merged)));
  return 1;
}

// ---- file types ----

FMgrFileType* FMGR_AddFileType(FMgrFileType* type) {
  // The pointer itself is stored, so the type must stay alive as long as it is in the table.
  ARRAY_AddElt(FileTypes(), reinterpret_cast<intptr_t>(type));
  return type;
}

FMgrFileType* FMGR_RemoveFileType(FMgrFileType* type) {
  ARRAY_RemoveElt(FileTypes(), reinterpret_cast<intptr_t>(type));
  return type;
}

int FMGR_GetNumFileTypes(void) {
  return ARRAY_GetLen(FileTypes());
}

FMgrFileType* FMGR_GetNthFileType(int index) {
  if (index < 0 || index >= FMGR_GetNumFileTypes()) return nullptr;
  return reinterpret_cast<FMgrFileType*>(ARRAY_GetElt(FileTypes(), index));
}

FMgrFileType* FMGR_FindFileTypeInfo(const char* name) {
  Array* types = FileTypes();
  // The name alone is not enough: it must lead to an existing regular file.
  if (FMGR_GetNodeType(name) != FMGR_NODE_FILE) return nullptr;
  char ext[FNAME_SIZE];
  FNAME_QueryComps(name, FNAME_CLASS_EXT, ext);
  // The patterns carry no dot, so ".cc" is compared as "cc". A name without an extension has no
  // type.
  const char* bare = ext[0] == '.' ? ext + 1 : ext;
  if (!*bare) return nullptr;
  intptr_t syntax = FMGR_SYNTAX_WORD(1 << FNAME_GetCurSyntax());
  // The first match in table order wins. Under Unix syntax "cc" passes over rows 1 to 7 and gives
  // the row with id 8; under DOS syntax that pattern lacks the bit and no built-in row matches.
  for (int i = 0; i < ARRAY_GetLen(types); ++i) {
    auto* type = reinterpret_cast<FMgrFileType*>(ARRAY_GetElt(types, i));
    for (const auto& pair : type->ext)
      if (pair.pattern && (pair.syntaxes & syntax) && FNAME_Cmp(pair.pattern, bare) == 0)
        return type;
  }
  return nullptr;
}

int FMGR_FindFileTypeId(const char* name) {
  FMgrFileType* type = FMGR_FindFileTypeInfo(name);
  return type ? type->id : 0;
}
