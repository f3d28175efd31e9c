// Value strings: NUL-terminated texts in byte arrays, and arrays of them.
#include <zrcore/vstr.h>

#include <climits>
#include <cstring>

namespace {

char* Text(const VStr* vstr) {
  return static_cast<char*>(vstr->buf);
}

// Byte count of a text with its NUL, as an array length. A text too long for an int length
// gets INT_MAX, which no allocation can hold, so growing to it fails through the allocator.
int TextSize(const char* text) {
  size_t n = std::strlen(text) + 1;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Writes `text` (length n with its NUL) at byte `at`, growing to at + n bytes. The text may lie
// in the value string's own buffer, which growing can move.
void Place(VStr* vstr, int at, const char* text, int n) {
  long long need = static_cast<long long>(at) + n;
  if (need > INT_MAX) need = INT_MAX;
  const char* buf = Text(vstr);
  bool own = text >= buf && text < buf + vstr->alloc;
  ptrdiff_t offset = text - buf;
  ArrayGrow(vstr, static_cast<int>(need), 1);
  if (vstr->alloc < need) return;
  if (own) text = Text(vstr) + offset;
  std::memmove(Text(vstr) + at, text, static_cast<size_t>(n));
  vstr->len = static_cast<int>(need);
}

void DisposeAll(Array* array) {
  for (int i = 0; i < array->len; i++)
    VSTR_Dispose(reinterpret_cast<VStr*>(static_cast<intptr_t*>(array->buf)[i]));
}

}  // namespace

VStr* VSTR_New(void) {
  return ArrayNewSetLen(1, 1);
}

VStr* VSTR_NewSetStr(const char* text) {
  int n = TextSize(text);
  VStr* vstr = ArrayNewSetLen(n, 1);
  if (vstr != nullptr) std::memcpy(vstr->buf, text, static_cast<size_t>(n));
  return vstr;
}

VStr* VSTR_Clone(const VStr* vstr) {
  return ArrayClone(vstr, 1);
}

void VSTR_Dispose(VStr* vstr) {
  ARRAY_Dispose(vstr);
}

char* VSTR_GetStr(const VStr* vstr) {
  return Text(vstr);
}

int VSTR_GetLen(const VStr* vstr) {
  return vstr->len - 1;
}

VStr* VSTR_SetStr(VStr* vstr, const char* text) {
  Place(vstr, 0, text, TextSize(text));
  return vstr;
}

VStr* VSTR_StrCat(VStr* vstr, const char* text) {
  Place(vstr, vstr->len - 1, text, TextSize(text));
  return vstr;
}

void VSTR_Truncate(VStr* vstr, int n) {
  Text(vstr)[n] = '\0';
  vstr->len = n + 1;
}

Array* VSTR_ArrayClone(const Array* array) {
  if (array == nullptr) return nullptr;
  Array* clone = ARRAY_NewSetLen(array->len);
  if (clone == nullptr) return nullptr;
  auto* from = static_cast<const intptr_t*>(array->buf);
  auto* to = static_cast<intptr_t*>(clone->buf);
  for (int i = 0; i < array->len; i++)
    to[i] = reinterpret_cast<intptr_t>(VSTR_Clone(reinterpret_cast<const VStr*>(from[i])));
  return clone;
}

Array* VSTR_ArrayReset(Array* array) {
  if (array == nullptr) return nullptr;
  DisposeAll(array);
  array->len = 0;
  return array;
}

Array* VSTR_ArrayDispose(Array* array) {
  if (array == nullptr) return nullptr;
  DisposeAll(array);
  ARRAY_Dispose(array);
  return array;
}
