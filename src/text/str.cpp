#include <zrcore/str.h>

#include <cstdio>

// ---- string-resource handlers ----

namespace {

// The four handler slots; the client data of the setters is not kept.
StrRProc rLoadProc = nullptr;
StrLProc lLoadProc = nullptr;
StrRProc rFindProc = nullptr;
StrLProc lFindProc = nullptr;

const char* NoSingle(const char* verb, const char* module, const char* name) {
  std::printf("Cannot %s string %s.%s: no handler\n", verb, module, name);
  return nullptr;
}

const char* NoNth(const char* verb, const char* module, const char* list, int index) {
  std::printf("Cannot %s string #%d of %s.%s: no handler\n", verb, index, module, list);
  return nullptr;
}

}  // namespace

void STR_SetStrRLoadProcDS(StrRProc proc, void*) { rLoadProc = proc; }
void STR_SetStrLLoadProcDS(StrLProc proc, void*) { lLoadProc = proc; }
void STR_SetStrRFindProcDS(StrRProc proc, void*) { rFindProc = proc; }
void STR_SetStrLFindProcDS(StrLProc proc, void*) { lFindProc = proc; }

const char* STR_LoadStr(const char* module, const char* name) {
  return rLoadProc ? rLoadProc(module, name) : NoSingle("load", module, name);
}

const char* STR_LoadNthStr(const char* module, const char* list, int index) {
  return lLoadProc ? lLoadProc(module, list, index) : NoNth("load", module, list, index);
}

const char* STR_FindStr(const char* module, const char* name) {
  return rFindProc ? rFindProc(module, name) : NoSingle("find", module, name);
}

const char* STR_FindNthStr(const char* module, const char* list, int index) {
  return lFindProc ? lFindProc(module, list, index) : NoNth("find", module, list, index);
}

// ---- string utilities ----
