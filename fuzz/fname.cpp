// File names: arbitrary names (up to and past 255 bytes) are recognised, parsed, made valid,
// converted between every pair of syntaxes and composed, each output buffer followed by guard
// bytes; a name rendered back into its own syntax parses to the same components.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zrcore/zrcore.h>

#include "install.h"

namespace {

constexpr int kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

// A 256-byte output with guard bytes after it.
struct Out {
  unsigned char bytes[FNAME_SIZE + kGuard];
  Out() {
    std::memset(bytes, kGuardByte, sizeof bytes);
    bytes[0] = 0;  // outputs an operation leaves alone stay empty
  }
  char* buf() { return reinterpret_cast<char*>(bytes); }
  void Check() const {
    for (int i = FNAME_SIZE; i < FNAME_SIZE + kGuard; ++i)
      if (bytes[i] != kGuardByte) std::abort();
    if (!std::memchr(bytes, 0, FNAME_SIZE)) std::abort();
  }
};

// The components that carry meaning: an empty name right after a root or a home adds nothing
// ('//' is the root as '/' is, '~//' the home as '~/' is).
int Meaningful(const FNameParsed& p, const FNameComp** out) {
  int n = 0;
  for (int i = 0; i < p.count; ++i) {
    int before = i > 0 ? p.comps[i - 1].type : 0;
    if (p.comps[i].type == FNAME_COMP_EMPTY &&
        (before == FNAME_COMP_ROOT || before == FNAME_COMP_HOME))
      continue;
    out[n++] = &p.comps[i];
  }
  return n;
}

bool SameComps(const FNameParsed& a, const FNameParsed& b) {
  const FNameComp* ca[FNAME_MAX_COMPS];
  const FNameComp* cb[FNAME_MAX_COMPS];
  int n = Meaningful(a, ca);
  if (Meaningful(b, cb) != n) return false;
  for (int i = 0; i < n; ++i) {
    const FNameComp& x = *ca[i];
    const FNameComp& y = *cb[i];
    if (x.type != y.type) return false;
    // Roots, relative starts and the empty name stand for separators, not text.
    bool text = x.type != FNAME_COMP_ROOT && x.type != FNAME_COMP_RELATIVE &&
                x.type != FNAME_COMP_EMPTY && x.type != FNAME_COMP_CURRENT &&
                x.type != FNAME_COMP_PARENT;
    if (text && (x.length != y.length || std::memcmp(x.start, y.start, size_t(x.length)) != 0))
      return false;
  }
  return true;
}

void Silent(ErrFrame*) {}

// Composition in the current syntax; the VMS directory-file conversions may raise.
void Compose(const char* name) {
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Fuzz");
  fr.reportProc = Silent;
  ERR_TRY(fr) {
    Out a, b, c;
    FNAME_SplitPath(name, a.buf(), b.buf());
    FNAME_MakeBackupName(name, c.buf());
    FNAME_CvtDirPathToFile(name, c.buf());
    a.Check();
    b.Check();
    c.Check();
    Out d, e, f;
    FNAME_MergeFile(name, name, d.buf());
    FNAME_MergePath(name, "x", d.buf());
    FNAME_SplitFile(name, e.buf(), f.buf());
    FNAME_CvtDirFileToPath(name, e.buf());
    d.Check();
    e.Check();
    f.Check();
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrfuzz::Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 400) return 0;
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.c_str();  // up to the first NUL
  const char* s = name.c_str();

  FNAME_ResetCurParams(0);
  FNAME_FindSyntax(s);
  FNAME_IsPortable(s);
  for (int syntax = FNAME_STX_DOS; syntax <= FNAME_STX_VMS; ++syntax) {
    FNAME_SetCurSyntax(syntax);
    FNameParsed parsed;
    FNAME_Parse(s, syntax, &parsed);
    if (parsed.count > FNAME_MAX_COMPS) std::abort();
    for (int i = 0; i < parsed.count; ++i) {
      const FNameComp& c = parsed.comps[i];
      if (c.length < 0 || c.start < s || c.start + c.length > s + FNAME_MAX_LEN) std::abort();
    }
    Out valid;
    std::snprintf(valid.buf(), FNAME_SIZE, "%s", s);
    FNAME_MakeValidIn(valid.buf(), syntax);
    FNAME_EvaluateIn(valid.buf(), syntax);
    valid.Check();
    FNAME_IsValidIn(s, syntax);

    for (int sw = 0; sw < 4; ++sw) {
      FNameParams p;
      FNAME_QueryCurParams(&p);
      p.evaluate = sw & 1;
      p.makeValid = sw >> 1;
      FNAME_SetCurParams(&p);
      for (int to = FNAME_STX_DOS; to <= FNAME_STX_VMS; ++to) {
        Out out;
        FNAME_ConvertFromTo(s, out.buf(), syntax, to);
        out.Check();
        FNameParsed again;
        FNAME_Parse(out.buf(), to, &again);
      }
    }

    // Parsed and rendered back into its own syntax with the switches off, the name keeps its
    // components when nothing was cut or replaced.
    FNameParams off;
    FNAME_QueryCurParams(&off);
    off.evaluate = off.makeValid = 0;
    FNAME_SetCurParams(&off);
    FNAME_SetStatus(0);
    FNAME_Parse(s, syntax, &parsed);
    int parseStatus = FNAME_GetStatus();
    Out rendered;
    FNAME_QueryComps(s, FNAME_CLASS_ALL, rendered.buf());
    rendered.Check();
    if (parseStatus == 0 && FNAME_GetStatus() == 0) {
      FNameParsed back;
      FNAME_Parse(rendered.buf(), syntax, &back);
      if (!SameComps(parsed, back)) std::abort();
    }
    Compose(s);
  }
  return 0;
}
