// Program arguments: the recorded count and vector, and the list with response files expanded.
#include <zrcore/args.h>

#include <zrcore/err.h>
#include <zrcore/nfile.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>

#include <climits>

namespace {

constexpr const char* kModule = "Args";
constexpr char kMarker = '@';

int recordedCount = 0;
char** recordedVector = nullptr;
Array* list = nullptr;
int cursor = 0;
// Every block the list's entries point into: entries may be held after they leave the list,
// so nothing is freed, but it all stays reachable.
Array* kept = nullptr;

template <class T>
T* Keep(T* block) {
  if (!kept) kept = ARRAY_New();
  ARRAY_AddElt(kept, reinterpret_cast<intptr_t>(block));
  return block;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits the text in place into words appended to the list.
void AddWords(char* text) {
  char* at = text;
  for (;;) {
    while (*at && IsBlank(*at)) ++at;
    if (!*at) return;
    char* word = at;
    while (*at && !IsBlank(*at)) ++at;
    bool last = !*at;
    *at = '\0';
    ARRAY_AddElt(list, reinterpret_cast<intptr_t>(word));
    if (last) return;
    ++at;
  }
}

void ReadResponseFile(const char* name) {
  NFile* volatile nf = nullptr;
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, kModule);
  fr.messageId = 0;
  ERR_SetOptStr(&fr, name);
  ERR_TRY(fr) {
    nf = NFILE_New(name);
    NFILE_Open(nf);
    int64_t length = NFILE_GetLen(nf);
    if (length > INT_MAX - 1) {
      // A directory opens for reading and may claim any length: its read gives the reason.
      char probe;
      NFILE_Read(nf, &probe, 1);
      ERR_Fail(kModule, 0, name);
    }
    auto* text = Keep(static_cast<char*>(PTR_HugeNew(int(length) + 1)));
    NFILE_HugeRead(nf, text, length);
    AddWords(text);
  }
  ERR_CATCH(fr) {}
  NFILE_Dispose(nf);
  ERR_TRACEOUT(fr);
}

}  // namespace

void ARGS_Init(int count, char** vector) {
  recordedCount = count;
  recordedVector = vector;
  if (list) ArgsInit();
}

void ArgsInit(void) {
  if (list) ARRAY_Dispose(list);
  list = ARRAY_New();
  cursor = 0;
  if (recordedCount < 1 || !recordedVector) return;
  for (int i = 0; i < recordedCount; ++i) {
    char* entry = recordedVector[i];
    if (!entry) continue;
    if (entry[0] == kMarker)
      ReadResponseFile(entry + 1);
    else
      ARRAY_AddElt(list, reinterpret_cast<intptr_t>(entry));
  }
}

Array* ARGS_GetAll(void) {
  return list;
}

const char* ARGS_GetExecName(void) {
  return ARGS_GetNth(0);
}

int ARGS_GetNum(void) {
  return list ? ARRAY_GetLen(list) : 0;
}

const char* ARGS_GetNth(int index) {
  if (index < 0 || index >= ARGS_GetNum()) return nullptr;
  return reinterpret_cast<const char*>(ARRAY_GetElt(list, index));
}

const char* ARGS_GetFirst(void) {
  cursor = 1;
  return ARGS_GetNth(cursor);
}

const char* ARGS_GetNext(void) {
  return ARGS_GetNth(++cursor);
}

void ARGS_RemoveNth(int index) {
  ARRAY_SortedRemoveIndex(list, index);
}

void ARGS_InsertNth(int index, const char* text) {
  ARRAY_SortedAddIndex(list, index, reinterpret_cast<intptr_t>(Keep(STR_Clone(text))));
}

int ARGS_GetArgc(void) {
  return recordedCount;
}

char** ARGS_GetArgv(void) {
  return recordedVector;
}
