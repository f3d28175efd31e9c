// The file manager on this host: the directory walk, and tree deletion and copying through
// directory descriptors, so that links are never followed and paths have no length limit.
#include <zrcore/fmgr.h>

#include <zrcore/str.h>
#include <zrcore/sys.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "files/fmgr_internal.h"

namespace {

using zr::fmgr::PathHead;
using zr::fmgr::Record;

// Deletes and copies directory trees through open directory descriptors, and walks a single
// directory for a callback. DeleteEntries and DeleteTreeAt call each other down a tree; CopyTree
// opens both roots, after which CopyDirFds and CopySubDir do the same and hand other entries to
// the copier for their type. A failed entry fills the last-call record and makes the result false,
// but its siblings are still handled. Inside a tree, system calls take a name relative to a
// descriptor; the PathHead beside them serves the record, and each Push needs its Pop.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The most one copy_file_range call is asked for, 1 GiB. A file of 2.5 GiB takes at least three
// calls.
constexpr size_t kCopyChunk = size_t(1) << 30;
constexpr size_t kFallbackBuffer = 256 * 1024;

const char* walkWildcard = nullptr;

// The names of a directory, read before any of them is removed.
struct EntryList {
  char* data = nullptr;  // per entry: the type byte, then the name and a NUL
  // Bytes in use, which is also where a reader of the list stops; room is the bytes allocated.
  size_t size = 0;
  size_t room = 0;

  // Adds one entry of strlen + 2 bytes: "ab" takes 4, the type, two letters and the NUL. Growing
  // may move the block, so pointers into data hold only once the list is complete. When memory
  // runs out it returns false and the entries so far stay usable.
  bool Add(unsigned char type, const char* name) {
    size_t need = std::strlen(name) + 2;
    if (size + need > room) {
      size_t grown = room ? room * 2 : 4096;
      while (grown < size + need) grown *= 2;
      char* moved = static_cast<char*>(std::realloc(data, grown));
      if (!moved) return false;
      data = moved;
      room = grown;
    }
    data[size] = char(type);
    std::memcpy(data + size + 1, name, need - 1);
    size += need;
    return true;
  }
  ~EntryList() { std::free(data); }
};

// Gives the same DT_ values readdir does, so callers can treat a type from either source alike
// when the file system reports DT_UNKNOWN.
unsigned char TypeOfMode(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return DT_DIR;
    case S_IFLNK:
      return DT_LNK;
    case S_IFREG:
      return DT_REG;
    default:
      return DT_UNKNOWN;  // devices, pipes, sockets: made again from their status
  }
}

// Without this test a recursion would enter the directory itself or its parent. Names such as ".a"
// and "..x" are ordinary entries.
bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// ---- deleting ----

bool ReadEntries(int dirFd, const char* pattern, EntryList& list, PathHead& path) {
  // closedir closes the descriptor its stream was made from. The stream gets a duplicate, because
  // the caller still needs dirFd to remove the entries.
  int fd = dup(dirFd);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    int e = errno;
    if (fd >= 0) close(fd);
    return Record("opendir", e, path.text);
  }
  // The descriptor's offset is shared with the caller's: read from the start.
  rewinddir(dir);
  bool ok = true;
  // readdir returns null both at the end and on an error; errno, zeroed first, tells them apart.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (IsDotOrDotDot(entry->d_name)) continue;
    if (pattern && !STR_PatMatch(entry->d_name, pattern)) continue;
    if (!list.Add(entry->d_type, entry->d_name)) {
      // The names gathered so far stay in the list, and DeleteEntries still deletes them before it
      // returns false.
      ok = Record("malloc", ENOMEM, path.text);
      break;
    }
  }
  if (ok && errno != 0) ok = Record("readdir", errno, path.text);
  closedir(dir);
  return ok;
}

// ---- copying ----

bool CopyContents(int in, int out, int64_t size, const char** call, bool* readSide) {
  // Lets the kernel copy first and falls back to read and write only while nothing has been
  // copied. Each false return leaves errno set and a call name in *call, which CopyFileAt takes as
  // the sign of failure. *readSide becomes true only when read failed, so that the source is
  // named.
  bool copied = false;
  int64_t total = 0;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) {
      copied = true;
      total += n;
      // The size the copy began with is the copy: no call to learn of the end.
      if (size > 0 && total >= size) return true;
      continue;
    }
    // An end at once is accepted for a size of 0. With a size of 10 and nothing copied, it leads
    // to the read loop instead.
    if (n == 0 && (copied || size == 0)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && copied) {
      *call = "copy_file_range";
      return false;
    }
    break;  // not offered here, or a file that only reads by read(): copy by hand
  }
  char* buffer = static_cast<char*>(std::malloc(kFallbackBuffer));
  if (!buffer) {
    errno = ENOMEM;
    *call = "malloc";
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, kFallbackBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false, *call = "read", *readSide = true;
      break;
    }
    // write may take less than offered: of 256 KiB it may accept 100, and the next turn offers the
    // remaining 156 from there.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write of 0 bytes sets no errno, so one is supplied for the record.
        if (w == 0) errno = ENOSPC;
        ok = false;
        *call = "write";
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The caller reads errno after the return, so it is kept across free.
  int e = errno;
  std::free(buffer);
  errno = e;
  return ok;
}

bool CopyFileAt(int srcDir, const char* srcName, int dstDir, const char* dstName, bool follow,
                const PathHead& srcPath, const PathHead& dstPath) {
  // follow is true for a single file named by the caller. Inside a tree it is false, so an entry
  // that has become a link since it was listed is refused.
  int in = openat(srcDir, srcName, O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (in < 0) return Record("open", errno, srcPath.text);
  struct stat status;
  // Opening a directory for reading succeeds, so it has to be turned away here.
  if (fstat(in, &status) != 0 || S_ISDIR(status.st_mode)) {
    int e = S_ISDIR(status.st_mode) ? EISDIR : errno;
    close(in);
    return Record("open", e, srcPath.text);
  }
  // Remembers whether this call made the destination, which decides if a failed copy is removed.
  bool created = true;
  // O_EXCL shows whether the file is new. It stays at 0600 until the content is in, and fchmod
  // then sets the source's bits.
  int out = openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0 && errno == EEXIST) {
    created = false;
    // Inside a tree a link in the destination is replaced, never written through.
    out = openat(dstDir, dstName, O_WRONLY | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (out < 0 && errno == ELOOP && unlinkat(dstDir, dstName, 0) == 0) {
      created = true;
      out = openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
  }
  if (out < 0) {
    int e = errno;
    close(in);
    return Record("open", e, dstPath.text);
  }
  const char* call = nullptr;
  bool readSide = false;
  int e = 0;
  // Applied after the content, because writing changes the modification time. The source's times
  // were read before its content was.
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (!CopyContents(in, out, status.st_size, &call, &readSide))
    e = errno;
  else if (fchmod(out, status.st_mode & 0777) != 0)
    e = errno, call = "fchmod";
  else if (futimens(out, times) != 0)
    e = errno, call = "futimens";
  // A close that fails may have lost data: the copy is not made.
  if (close(out) != 0 && !call) e = errno, call = "close";
  close(in);
  if (!call) return true;
  // Only a file made by this call is removed. One that existed before stays, with whatever was
  // written to it.
  if (created) unlinkat(dstDir, dstName, 0);
  return Record(call, e, readSide ? srcPath.text : dstPath.text);
}

bool CopyLinkAt(int srcDir, const char* srcName, int dstDir, const char* dstName,
                const PathHead& srcPath, const PathHead& dstPath) {
  char target[PATH_MAX + 1];
  ssize_t n = readlinkat(srcDir, srcName, target, sizeof target);
  if (n < 0) return Record("readlink", errno, srcPath.text);
  // readlinkat cuts silently, so a full buffer may hold only part of the target. Any shorter
  // result leaves room for the NUL.
  if (size_t(n) >= sizeof target) return Record("readlink", ENAMETOOLONG, srcPath.text);
  target[n] = '\0';
  struct stat status;
  if (fstatat(srcDir, srcName, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return Record("lstat", errno, srcPath.text);
  // symlinkat does not replace an existing name, so the old one is unlinked only after EEXIST.
  if (symlinkat(target, dstDir, dstName) != 0) {
    // Replaces a file or link of that name; a directory stays and fails.
    if (errno != EEXIST || unlinkat(dstDir, dstName, 0) != 0 ||
        symlinkat(target, dstDir, dstName) != 0)
      return Record("symlink", errno == EISDIR ? EEXIST : errno, dstPath.text);
  }
  const timespec times[2] = {status.st_atim, status.st_mtim};
  // Sets the times of the link, not of its target. The result is ignored: the link counts as
  // copied without them.
  utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
  return true;
}

// Devices, pipes and sockets are made again, as far as the process may.
bool CopySpecialAt(int srcDir, const char* srcName, int dstDir, const char* dstName,
                   const PathHead& srcPath, const PathHead& dstPath) {
  // Also receives entries whose type could not be found out; for those this status call fails
  // again and fills the record.
  struct stat status;
  if (fstatat(srcDir, srcName, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return Record("lstat", errno, srcPath.text);
  // The type bits choose the kind of node, and st_rdev matters only for devices. An existing
  // destination is not replaced: the call fails with EEXIST.
  if (mknodat(dstDir, dstName, (status.st_mode & S_IFMT) | (status.st_mode & 0777),
              status.st_rdev) != 0)
    return Record("mknod", errno, dstPath.text);
  const timespec times[2] = {status.st_atim, status.st_mtim};
  utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
  return true;
}

// State shared by the whole recursion. CopyDirFds pushes and pops both paths together, so they
// name the same entry on either side; CopyTree fills the root's identity once the destination is
// open.
struct TreeCopy {
  PathHead src;
  PathHead dst;
  dev_t rootDev;  // the copy's own root, never copied into itself
  ino_t rootIno;
};

// Closes srcFd in every case, while dstFd stays with the caller.
bool CopyDirFds(int srcFd, int dstFd, TreeCopy& copy);

bool CopySubDir(int srcDir, const char* name, int dstDir, TreeCopy& copy) {
  int sub = openat(srcDir, name, kDirFlags);
  if (sub < 0) return Record("opendir", errno, copy.src.text);
  struct stat status;
  if (fstat(sub, &status) != 0) {
    int e = errno;
    close(sub);
    return Record("fstat", e, copy.src.text);
  }
  // Copying /a to /a/b creates b inside the source, where the walk then meets it; entering it
  // would copy without end. Device and inode are compared together because inode numbers repeat
  // across file systems.
  if (status.st_dev == copy.rootDev && status.st_ino == copy.rootIno) {
    close(sub);
    return true;
  }
  // Starts at 0700 so it can be filled even when the source directory is read-only. An existing
  // directory is merged into.
  if (mkdirat(dstDir, name, 0700) != 0 && errno != EEXIST) {
    int e = errno;
    close(sub);
    return Record("mkdir", e, copy.dst.text);
  }
  int dsub = openat(dstDir, name, kDirFlags);
  if (dsub < 0) {
    int e = errno;
    close(sub);
    return Record("open", e, copy.dst.text);
  }
  // sub is not closed after this call, because CopyDirFds has taken it over.
  bool ok = CopyDirFds(sub, dsub, copy);
  // Access bits and times last: filling the directory changed them.
  const timespec times[2] = {status.st_atim, status.st_mtim};
  // fchmod runs even after a failure below, but its own failure is recorded only when ok still
  // holds, so the earlier record survives.
  if (fchmod(dsub, status.st_mode & 0777) != 0 && ok) ok = Record("fchmod", errno, copy.dst.text);
  if (futimens(dsub, times) != 0 && ok) ok = Record("futimens", errno, copy.dst.text);
  close(dsub);
  return ok;
}

// Copies the entries of the directory srcFd (taken over and closed) into dstFd.
bool CopyDirFds(int srcFd, int dstFd, TreeCopy& copy) {
  // From here the stream owns srcFd, which stays usable for the relative calls until closedir.
  DIR* dir = fdopendir(srcFd);
  if (!dir) {
    int e = errno;
    close(srcFd);
    return Record("opendir", e, copy.src.text);
  }
  bool ok = true;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    unsigned char type = entry->d_type;
    // With "/a" as the path and "b" as the entry, Push gives "/a/b" and returns 2, the length Pop
    // goes back to.
    int srcMark = copy.src.Push(name);
    int dstMark = copy.dst.Push(name);
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(srcFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        type = TypeOfMode(status.st_mode);
    }
    bool done;
    if (type == DT_DIR)
      done = CopySubDir(srcFd, name, dstFd, copy);
    else if (type == DT_LNK)
      done = CopyLinkAt(srcFd, name, dstFd, name, copy.src, copy.dst);
    else if (type == DT_REG)
      done = CopyFileAt(srcFd, name, dstFd, name, false, copy.src, copy.dst);
    else
      done = CopySpecialAt(srcFd, name, dstFd, name, copy.src, copy.dst);
    // Keeps an earlier failure; the loop goes on to the next entry either way.
    ok = done && ok;
    copy.src.Pop(srcMark);
    copy.dst.Pop(dstMark);
    // The copies above may leave errno set even when they succeed, and the test after the loop
    // would take that for a readdir error.
    errno = 0;
  }
  if (errno != 0) ok = Record("readdir", errno, copy.src.text);
  closedir(dir);
  return ok;
}

}  // namespace

namespace zr::fmgr {

bool DeleteEntries(int dirFd, PathHead& path, const char* pattern) {
  // Reading everything first keeps removals from disturbing readdir, which may otherwise miss
  // entries.
  EntryList list;
  bool ok = ReadEntries(dirFd, pattern, list, path);
  for (size_t at = 0; at < list.size;) {
    unsigned char type = static_cast<unsigned char>(list.data[at]);
    const char* name = list.data + at + 1;
    // Steps over the type byte, the name and its NUL, the same strlen + 2 that Add used.
    at += std::strlen(name) + 2;
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry already gone by now counts as deleted.
        if (errno != ENOENT) ok = Record("lstat", errno, path.text);
        continue;
      }
      type = TypeOfMode(status.st_mode);
    }
    bool done;
    if (type == DT_DIR) {
      done = DeleteTreeAt(dirFd, name, path);
    } else {
      done = unlinkat(dirFd, name, 0) == 0;
      if (!done) {
        // Only this branch adds the name, since DeleteTreeAt does so itself. Push makes no system
        // call, so errno still belongs to unlinkat.
        int mark = path.Push(name);
        Record("unlink", errno, path.text);
        path.Pop(mark);
      }
    }
    ok = done && ok;
  }
  return ok;
}

bool DeleteTreeAt(int dirFd, const char* name, PathHead& path) {
  int mark = path.Push(name);
  bool ok;
  int sub = openat(dirFd, name, kDirFlags);
  if (sub < 0) {
    // A directory that cannot be opened may still be empty and removable, so rmdir is tried. If
    // that fails too, the record gets the reason of the failed open, kept here.
    int e = errno;
    if (e == ENOTDIR || e == ELOOP)
      // No longer a directory: whatever is there now goes as a file.
      ok = unlinkat(dirFd, name, 0) == 0 || Record("unlink", errno, path.text);
    else
      ok = unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || Record("opendir", e, path.text);
  } else {
    ok = DeleteEntries(sub, path, nullptr);
    close(sub);
    // Skipped when something inside remained: it would fail as well and overwrite the record of
    // the real cause.
    if (ok && unlinkat(dirFd, name, AT_REMOVEDIR) != 0) ok = Record("rmdir", errno, path.text);
  }
  path.Pop(mark);
  return ok;
}

bool CopyFile(const char* source, const char* destination) {
  PathHead src(source), dst(destination);
  return CopyFileAt(AT_FDCWD, source, AT_FDCWD, destination, true, src, dst);
}

bool CopyLink(const char* source, const char* destination) {
  PathHead src(source), dst(destination);
  return CopyLinkAt(AT_FDCWD, source, AT_FDCWD, destination, src, dst);
}

bool CopyTree(const char* source, const char* destination) {
  TreeCopy copy{PathHead(source), PathHead(destination), 0, 0};
  // The source may be a link to a directory, since O_NOFOLLOW is left out; the destination is
  // opened with kDirFlags and may not be one.
  int srcFd = open(source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (srcFd < 0) return Record("opendir", errno, source);
  struct stat status;
  if (fstat(srcFd, &status) != 0) {
    int e = errno;
    close(srcFd);
    return Record("fstat", e, source);
  }
  if (mkdir(destination, 0700) != 0 && errno != EEXIST) {
    int e = errno;
    close(srcFd);
    return Record("mkdir", e, destination);
  }
  int dstFd = open(destination, kDirFlags);
  struct stat dstStatus;
  if (dstFd < 0 || fstat(dstFd, &dstStatus) != 0) {
    int e = errno == ELOOP ? ENOTDIR : errno;
    if (dstFd >= 0) close(dstFd);
    close(srcFd);
    return Record("open", e, destination);
  }
  // Must be set before the walk starts, or CopySubDir could not recognize a destination inside the
  // source.
  copy.rootDev = dstStatus.st_dev;
  copy.rootIno = dstStatus.st_ino;
  bool ok = CopyDirFds(srcFd, dstFd, copy);
  // The root's bits and times are set last, as for each directory below it.
  const timespec times[2] = {status.st_atim, status.st_mtim};
  if (fchmod(dstFd, status.st_mode & 0777) != 0 && ok) ok = Record("fchmod", errno, destination);
  if (futimens(dstFd, times) != 0 && ok) ok = Record("futimens", errno, destination);
  close(dstFd);
  return ok;
}

}  // namespace zr::fmgr

// ---- the directory walk ----

int FMGR_PerfDirFiles(const char* directory, const char* wildcard, FMgrDirProc proc,
                      intptr_t clientData) {
  walkWildcard = wildcard;
  DIR* dir = opendir(directory);
  if (!dir) SYS_FailSysCall("opendir");
  volatile int result = 1;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "FMgr");
  ERR_TRY(fr) {
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (IsDotOrDotDot(name)) continue;
      if (walkWildcard && !STR_PatMatch(name, walkWildcard)) continue;
      // The callback steers the walk: 1 goes on, and any other value ends it and becomes the
      // result. An empty directory gives 1.
      int r = proc(directory, name, clientData);
      if (r != 1) {
        result = r;
        break;
      }
    }
  }
  ERR_CATCH(fr) {}
  // Placed after the handler so that the directory is closed when the callback raises, too.
  closedir(dir);
  ERR_TRACEOUT(fr);
  return result;
}
