// Host services: name translation, user and directories, searches, files, timer, system errors.
#include <zrcore/sys.h>

#include <zrcore/array.h>
#include <zrcore/err.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <glob.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr int kNameSize = SYS_NAME_SIZE;
// Patterns are cut to this many characters before expansion.
constexpr int kPatternMax = 220;
// System error numbers that have their own text; the others get the generic one.
constexpr int kLastErrText = 79;

// Copies the first n bytes of text (fewer when it ends sooner) into a buffer of kNameSize
// bytes, cut to fit.
void PutPrefix(char* buffer, const char* text, size_t n) {
  STR_NCpyGetStatus(buffer, text, int(std::min(n + 1, size_t(kNameSize))));
}

// ---- translation ----

Array* translators = nullptr;

SysTranslateProc TranslatorAt(int index) {
  return reinterpret_cast<SysTranslateProc>(ARRAY_GetElt(translators, index));
}

// ---- file searches ----

struct FileSearch {
  glob_t expansion;
  size_t next;  // the next name of the expansion to hand out
};

// Copies a found name into a name buffer. A longer one would come out cut to the name of some
// other file, so it is passed over (0).
int PutName(char* name, const char* found) {
  if (std::strlen(found) >= size_t(kNameSize)) return 0;
  std::strcpy(name, found);
  return 1;
}

// ---- timer ----

volatile SysTimerProc timerProc = nullptr;
volatile int timerArgument = 0;

void OnAlarm(int) {
  SysTimerProc proc = timerProc;
  if (proc) proc(timerArgument);
}

// Leaving a handler by a jump must leave the mask as it was, as with the library's handlers.
void SetAlarmAction(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  sigaction(SIGALRM, &action, nullptr);
}

}  // namespace

// ---- translation ----

void SYS_Init(void) {}

const char* SYS_DefTranslate(const char* name) {
  return std::getenv(name);
}

const char* SYS_Translate(const char* name) {
  if (!translators || translators->len == 1) return SYS_DefTranslate(name);
  for (int i = 0; i < translators->len; ++i)
    if (const char* value = TranslatorAt(i)(name)) return value;
  return nullptr;
}

void SYS_RegisterTranslateCBack(SysTranslateProc proc, int atFront) {
  if (!translators) translators = ARRAY_New();
  intptr_t element = reinterpret_cast<intptr_t>(proc);
  if (atFront == 1)
    ARRAY_SortedAddIndex(translators, 0, element);
  else
    ARRAY_AddElt(translators, element);
}

void SYS_TranslateInit(void) {
  SYS_RegisterTranslateCBack(SYS_DefTranslate, 1);
}

void SYS_TranslateExit(void) {
  if (!translators) return;
  ARRAY_Dispose(translators);
  translators = nullptr;
}

// ---- user and directories ----

void SYS_QueryUserName(char* buffer, int capacity) {
  const char* user = std::getenv("LOGNAME");
  if (!user) user = std::getenv("USER");
  if (!user) ERR_Fail("Sys", 1);
  STR_NCpyGetStatus(buffer, user, capacity);
}

void SYS_QueryHomeDir(char* buffer, int capacity) {
  const char* home = std::getenv("HOME");
  if (!home) {
    const char* user = std::getenv("USER");
    const passwd* entry = user ? getpwnam(user) : getpwuid(getuid());
    home = entry && entry->pw_dir ? entry->pw_dir : "";
  }
  STR_NCpyGetStatus(buffer, home, capacity);
}

void SYS_QueryDirName(char* buffer) {
  // One byte less than the buffer so that the "/" still fits; a longer working directory
  // counts as one that cannot be determined, and the relative name of it is given instead.
  if (!getcwd(buffer, size_t(kNameSize - 1))) {
    std::strcpy(buffer, "./");
    return;
  }
  size_t n = std::strlen(buffer);
  if (n == 0 || buffer[n - 1] != '/') std::strcpy(buffer + n, "/");
}

namespace {

// Splits at the last "/" among the first searchLimit characters. The parts go through local
// buffers so that an output may be the path's own buffer.
void SplitPath(const char* path, size_t searchLimit, char* directory, char* file) {
  std::string_view text(path);
  size_t cut = text.substr(0, searchLimit).rfind('/');
  size_t dirLength = cut == std::string_view::npos ? 0 : cut + 1;
  char dirPart[kNameSize];
  char filePart[kNameSize];
  PutPrefix(dirPart, path, dirLength);
  STR_NCpyGetStatus(filePart, path + dirLength, kNameSize);
  std::strcpy(directory, dirPart);
  std::strcpy(file, filePart);
}

}  // namespace

void SYS_FileName2DevDirFile(const char* path, char* device, char* directory, char* file) {
  SplitPath(path, SIZE_MAX, directory, file);
  device[0] = '\0';
}

void SYS_FileName2FullDirFile(const char* path, char* directory, char* file) {
  SplitPath(path, size_t(kNameSize - 1), directory, file);
}

void SYS_Dir2ParentDir(const char* directory, char* parent) {
  std::string_view text(directory);
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  size_t cut = text.rfind('/');
  char result[kNameSize];
  if (cut == std::string_view::npos)
    STR_NCpyGetStatus(result, "../", kNameSize);
  else
    PutPrefix(result, directory, cut + 1);
  std::strcpy(parent, result);
}

void SYS_Dir2SubDir(const char* directory, const char* name, char* result) {
  char joined[kNameSize];
  STR_NCpyGetStatus(joined, directory, kNameSize);
  STR_NCatGetStatus(joined, name, kNameSize);
  STR_NCatGetStatus(joined, "/", kNameSize);
  std::strcpy(result, joined);
}

// ---- searches ----

int SYS_FindFile(const char* pattern, char* name, void** handle) {
  auto* search = static_cast<FileSearch*>(*handle);
  if (!search) {
    char cut[kPatternMax + 1];
    STR_NCpyGetStatus(cut, pattern, sizeof cut);
    search = static_cast<FileSearch*>(PTR_New(sizeof(FileSearch)));
    // The shell's file-name generation without a shell: no match leaves the pattern itself.
    errno = 0;
    if (glob(cut, GLOB_NOCHECK, nullptr, &search->expansion) != 0) {
      int error = errno ? errno : ENOMEM;
      globfree(&search->expansion);
      PTR_Dispose(search);
      errno = error;
      SYS_FailSysCall("glob");
    }
    *handle = search;
    const glob_t& found = search->expansion;
    struct stat status;
    if (found.gl_pathc == 1 && std::strcmp(found.gl_pathv[0], cut) == 0 && lstat(cut, &status) != 0)
      search->next = 1;
  }
  while (search->next < search->expansion.gl_pathc)
    if (PutName(name, search->expansion.gl_pathv[search->next++])) return 1;
  return 0;
}

void SYS_FindFileEnd(void** handle) {
  auto* search = static_cast<FileSearch*>(*handle);
  if (!search) return;
  globfree(&search->expansion);
  PTR_Dispose(search);
}

int SYS_FindSubDir(const char* directory, char* name, void** handle) {
  DIR* stream = static_cast<DIR*>(*handle);
  if (!stream) {
    stream = opendir(directory);
    if (!stream) SYS_FailSysCall("opendir");
    *handle = stream;
  }
  while (const dirent* entry = readdir(stream)) {
    const char* entryName = entry->d_name;
    if (std::strcmp(entryName, ".") == 0 || std::strncmp(entryName, "..", 2) == 0) continue;
    // The whole path is examined, however long: a cut one would name some other file.
    char path[PATH_MAX];
    int length = std::snprintf(path, sizeof path, "%s%s", directory, entryName);
    if (length < 0 || size_t(length) >= sizeof path) {
      errno = ENAMETOOLONG;
      SYS_FailSysCall("stat");
    }
    struct stat status;
    if (stat(path, &status) != 0) SYS_FailSysCall("stat");
    if (!S_ISDIR(status.st_mode)) continue;
    if (PutName(name, entryName)) return 1;
  }
  return 0;
}

void SYS_FindSubDirEnd(void** handle) {
  if (*handle) closedir(static_cast<DIR*>(*handle));
  *handle = nullptr;
}

// ---- files ----

void SYS_TmpFileName(const char* extension, char* buffer, int capacity) {
  char* made = tempnam(nullptr, "zr");
  if (!made) SYS_FailSysCall("tempnam");
  STR_NCpyGetStatus(buffer, made, capacity);
  std::free(made);
  if (extension) {
    STR_NCatGetStatus(buffer, ".", capacity);
    STR_NCatGetStatus(buffer, extension, capacity);
  }
}

int SYS_IsDir(const char* path) {
  return access(path, F_OK) == 0;
}
int SYS_IsFileWritable(const char* path) {
  return access(path, W_OK) == 0;
}
int SYS_IsDirWritable(const char* path) {
  return access(path, W_OK | X_OK) == 0;
}
int SYS_IsReadable(const char* path) {
  return access(path, R_OK) == 0;
}
int SYS_IsRunnable(const char* path) {
  return access(path, X_OK) == 0;
}

void SYS_CreateDir(const char* path) {
  char dir[PATH_MAX];
  size_t n = std::strlen(path);
  if (n >= sizeof dir) return;
  std::memcpy(dir, path, n + 1);
  if (n > 0 && dir[n - 1] == '/') dir[--n] = '\0';
  if (n == 0) return;
  // Like mkdir -p, parents stay usable by the owner whatever the umask.
  mode_t mask = umask(0);
  umask(mask);
  bool fixParents = ((0777 & ~mask) & 0300) != 0300;
  for (size_t i = 1; i < n; ++i) {
    if (dir[i] != '/' || dir[i - 1] == '/') continue;
    dir[i] = '\0';
    if (mkdir(dir, 0777) == 0 && fixParents) chmod(dir, (0777 & ~mask) | 0300);
    dir[i] = '/';
  }
  mkdir(dir, 0777);
}

// ---- processes, timer and host ----

void SYS_Spawn(const char* command, intptr_t, intptr_t) {
  // A command that ran and failed leaves no system error of its own.
  errno = 0;
  if (std::system(command) != 0) SYS_FailSysCall("system");
}

void SYS_SetTimer(int milliseconds, SysTimerProc proc, int argument) {
  timerProc = proc;
  timerArgument = argument;
  SetAlarmAction(OnAlarm);
  alarm(unsigned(std::max(milliseconds / 1000, 1)));
}

void SYS_CancelTimer(intptr_t) {
  SetAlarmAction(SIG_IGN);
  timerProc = nullptr;
  timerArgument = 0;
  alarm(0);
}

void SYS_QueryHostName(char* buffer, int capacity) {
  struct utsname names;
  if (uname(&names) != 0) SYS_FailSysCall("uname");
  STR_NCpyGetStatus(buffer, names.nodename, capacity);
}

void SYS_Pause(intptr_t) {}

// ---- system errors ----

void SYS_QueryErrMsg(int errnum, char* buffer, int capacity) {
  char text[kNameSize] = "";
  if (errnum >= 1 && errnum <= kLastErrText) {
    if (const char* known = STR_LoadNthStr("Sys", "UnixErrors", errnum))
      STR_NCpyGetStatus(text, known, kNameSize);
  } else if (const char* format = STR_LoadNthStr("Sys", "UnixErrors", 0)) {
    // The generic text takes the number; one that wants anything else is shown as it stands.
    char args[4];
    if (STR_FormatArgs(format, args, sizeof args) && (!args[0] || std::strcmp(args, "i") == 0))
      std::snprintf(text, sizeof text, format, errnum);
    else
      STR_NCpyGetStatus(text, format, kNameSize);
  }
  STR_NCpyGetStatus(buffer, text, capacity);
}

void SYS_FailSysCall(const char* callName) {
  int errnum = errno;
  char text[kNameSize];
  SYS_QueryErrMsg(errnum, text, kNameSize);
  ERR_Fail("Sys", 0, callName, text);
}
