// File names in DOS, Macintosh, Unix and VMS syntax: one parse/render pipeline over
// per-syntax rules, evaluation of variables, validation and composition.
#include <zrcore/fname.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <zrcore/err.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>
#include <zrcore/sys.h>

namespace {

// Filled by position, so the values must follow the field order of FNameParams.
// FNAME_ResetCurParams returns to exactly this state, with Unix as the current syntax.
constexpr FNameParams kInitialParams = {FNAME_STX_UNIX, FNAME_STX_ALL, FNAME_STX_ALL, 1, 1};

FNameParams params = kInitialParams;
// One status for the whole module. The helpers write it when something happens and do not set it
// back to OK, so an entry point that reports an outcome clears it first. A later event replaces an
// earlier one: Variable sets FNAME_STATUS_FOREIGN, and an illegal byte in the same text then turns
// it into FNAME_STATUS_REPLACED.
int status = FNAME_STATUS_OK;
// Owned copy made by STR_Clone and released by PTR_Dispose in FNAME_SetTmpPath; null means that
// FNAME_SysTmpPath applies.
char* tmpPath = nullptr;

constexpr const char* kModule = "FName";
constexpr int kNotDirFile = 11;

inline bool IsSyntax(int syntax) {
  return syntax >= FNAME_STX_DOS && syntax <= FNAME_STX_VMS;
}
// Plain ASCII tests, independent of the locale and usable at compile time for the legal-character
// tables. The unsigned parameter keeps bytes above 127 from turning into negative values.
constexpr bool IsAlpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsAlnum(unsigned char c) {
  return IsAlpha(c) || IsDigit(c);
}
constexpr bool IsNameChar(unsigned char c) {
  return IsAlnum(c) || c == '_';
}
constexpr bool IsLower(unsigned char c) {
  return c >= 'a' && c <= 'z';
}
constexpr unsigned char Upper(unsigned char c) {
  return IsLower(c) ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Length of a name as the module reads it: longer input is cut (and flagged).
int NameLen(const char* name) {
  // The scan stops at FNAME_SIZE bytes, enough to tell a name that fits from one that does not.
  // The text itself is not shortened, so callers must work with the returned length and not look
  // for the terminator.
  size_t n = strnlen(name, FNAME_SIZE);
  if (n > FNAME_MAX_LEN) {
    status = FNAME_STATUS_TRUNCATED;
    return FNAME_MAX_LEN;
  }
  return static_cast<int>(n);
}

// ---- the result accumulator ----

// Every result is built here and copied out at the end, so outputs may alias inputs and
// nothing is ever written past FNAME_MAX_LEN characters.
struct Acc {
  char buf[FNAME_SIZE];
  int len;

  // Invariant from here on: buf[len] is the terminator, so buf can be handed out as a C string at
  // any moment.
  Acc() : len(0) { buf[0] = '\0'; }
  void Put(const char* text, int n) {
    // Empty and negative counts are accepted and do nothing, which lets PutLegal flush a run
    // without first checking that it holds something.
    if (n <= 0) return;
    // The extra 1 is the terminator's place. When the text does not fit, the part that does is
    // kept and the rest dropped; once the buffer is full, later calls leave through the second n
    // <= 0 test.
    if (len + n + 1 > FNAME_SIZE) {
      status = FNAME_STATUS_TRUNCATED;
      n = FNAME_MAX_LEN - len;
      if (n <= 0) return;
    }
    std::memcpy(buf + len, text, size_t(n));
    len += n;
    buf[len] = '\0';
  }
  void Put(const char* text) { Put(text, static_cast<int>(std::strlen(text))); }
  void Put(char c) { Put(&c, 1); }
  bool Empty() const { return len == 0; }
  char Last() const { return len ? buf[len - 1] : '\0'; }
  // Copies the terminator too, so the output needs len + 1 bytes, which can be as much as
  // FNAME_SIZE.
  void CopyTo(char* output) const { std::memcpy(output, buf, size_t(len) + 1); }
};

// ---- syntax rules ----

enum LegalSet { kLegalDos, kLegalMac, kLegalUnix, kLegalVmsStrict, kLegalVmsWild, kLegalVar };
using CharTable = std::array<bool, 256>;

// Built at compile time, one row per LegalSet value; a new set also needs the array size raised
// here and at kLegal. The DOS, Macintosh and Unix rows list what is forbidden, so bytes above 127
// pass. The VMS and variable rows list what is allowed, so the same bytes are replaced.
constexpr std::array<CharTable, 6> MakeLegalTables() {
  std::array<CharTable, 6> t{};
  for (int c = 0; c < 256; ++c) {
    bool alnum = IsAlnum(static_cast<unsigned char>(c));
    t[kLegalDos][c] = c != ':' && c != '\\';
    t[kLegalMac][c] = c != ':';
    t[kLegalUnix][c] = c != '/';
    t[kLegalVmsStrict][c] = alnum || c == '_' || c == '-' || c == '$';
    t[kLegalVmsWild][c] = t[kLegalVmsStrict][c] || c == '*' || c == '%';
    t[kLegalVar][c] = alnum || c == '_';
  }
  return t;
}
constexpr std::array<CharTable, 6> kLegal = MakeLegalTables();

// What each syntax contributes to the shared pipeline.
struct SyntaxRules {
  const char* name;
  char letter;
  char separator;       // written between components (none for VMS)
  // IsDirAsFileIn looks at the last character of a name with this set. For DOS the colon is
  // included, so "C:" counts as a path and gets no backslash appended.
  const char* dirEnds;  // characters that end a directory path
  const char* topDir;
  const char* homeDir;
  const char* curDir;
  const char* parentDir;
  // Read by FNAME_MakeBackupName for Macintosh and Unix; DOS and VMS build their backup names in
  // code of their own.
  const char* backupPrefix;
  const char* backupSuffix;
};

// Indexed by the syntax value, so the rows must stay in the order of the FNAME_STX_ constants. Row
// 0 serves for no syntax: its directory strings are null, and FNAME_TopDirStr and its siblings
// pass that null on. The letters must agree with those PutFileNameVariable looks up.
constexpr SyntaxRules kRules[5] = {
    {"?", '?', '\0', "", nullptr, nullptr, nullptr, nullptr, "", ""},
    {"DOS", 'D', '\\', "\\:", "\\", "", ".", "..", "", ""},
    {"MAC", 'M', ':', ":", "", "", ":", "::", "CopyOf", ""},
    {"UNIX", 'U', '/', "/", "/", "~", ".", "..", "", "~"},
    {"VMS", 'V', '\0', "]:", "[000000]", "SYS$LOGIN:", "[]", "[-]", "", ""},
};

const CharTable& LegalIn(int syntax) {
  switch (syntax) {
    case FNAME_STX_DOS:
      return kLegal[kLegalDos];
    case FNAME_STX_MAC:
      return kLegal[kLegalMac];
    case FNAME_STX_VMS:
      // With makeValid at 1 the wildcards '*' and '%' become '_'; with other values they pass
      // through.
      return kLegal[params.makeValid == 1 ? kLegalVmsStrict : kLegalVmsWild];
    default:
      return kLegal[kLegalUnix];
  }
}

int CurSyntax() {
  // FNAME_SetCurSyntax stores whatever it is given, so the value is reduced to a known one here
  // before it is used as an index into kRules.
  return IsSyntax(params.syntax) ? params.syntax : FNAME_STX_NONE;
}

// Copies text through a legal-character table: illegal bytes become '_' (status 5).
void PutLegal(Acc& out, const CharTable& legal, const char* text, int n) {
  // Legal stretches are copied whole; run marks where the current one began. Through the Macintosh
  // table "a:b" gives the run "a", then '_', then the run "b". One byte replaces one byte, so the
  // length stays the same.
  int run = 0;
  for (int i = 0; i < n; ++i) {
    if (legal[static_cast<unsigned char>(text[i])]) continue;
    out.Put(text + run, i - run);
    out.Put('_');
    status = FNAME_STATUS_REPLACED;
    run = i + 1;
  }
  out.Put(text + run, n - run);
}

// ---- parsing ----

struct Parser {
  // The caller's result is filled in place, and p.position doubles as the read cursor.
  FNameParsed& p;
  // Bounded by len and not by a terminator, since a name can be longer than the part that is read.
  const char* t;
  int len;
  int syntax;

  int& Pos() { return p.position; }
  // Yields a terminator beyond the end, so lookahead such as At(1) on a one-character name needs
  // no separate bounds check.
  char At(int i) const { return i < len ? t[i] : '\0'; }
  char Cur() const { return At(p.position); }
  // Index of c in [from, limit), or -1.
  int Find(char c, int from, int limit) const {
    // Guards the subtraction below: a negative difference would become a huge size_t.
    if (from >= limit) return -1;
    const void* hit = std::memchr(t + from, c, size_t(limit - from));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - t) : -1;
  }
  int FindLast(char c, int from, int limit) const {
    for (int i = limit - 1; i >= from; --i)
      if (t[i] == c) return i;
    return -1;
  }
  // Records n characters at the cursor and moves past them. With n at 0 the component is a mere
  // marker, as for a relative or empty part. When the table is full the component is lost, but the
  // cursor still advances, so the parsing loops come to an end.
  void Add(int type, int n) {
    if (p.count < FNAME_MAX_COMPS)
      p.comps[p.count++] = {type, t + p.position, n};
    else
      status = FNAME_STATUS_TOO_MANY;
    p.position += n;
  }
  void SeparatorStep() {
    // Steps over one separator. If that reaches the end, the name closed with a separator and an
    // empty file name is recorded: "a/b/" gives DIR "a", DIR "b", EMPTY, while "a/b" gives DIR
    // "a", BASE "b". The renderer needs that marker to write the final separator back.
    if (p.position < len && ++p.position == len) Add(FNAME_COMP_EMPTY, 0);
  }
  void BaseAndExtension() {
    int rest = len - p.position;
    if (rest <= 0) return;
    int end = len;
    // A VMS version is kept out of the extension: the parts end at the last ';' and the cursor is
    // left on it for Vms to pick up.
    if (syntax == FNAME_STX_VMS) {
      int semi = FindLast(';', p.position, len);
      if (semi >= 0) end = semi;
    }
    // The last dot divides the name, so "a.tar.gz" gives base "a.tar" and extension "gz", and
    // ".profile" gives an empty base and extension "profile".
    int dot = FindLast('.', p.position, end);
    if (dot < 0) {
      Add(FNAME_COMP_BASE, end - p.position);
      return;
    }
    Add(FNAME_COMP_BASE, dot - p.position);
    // The dot belongs to neither component; the renderer writes it again in front of an extension.
    ++p.position;
    Add(FNAME_COMP_EXT, end - dot - 1);
  }
  // The directory loop shared by DOS and Unix.
  void SeparatedPieces(char sep) {
    // A piece followed by a separator is a directory; the last one without a separator is the file
    // name. "." and ".." count as directories in either place. An empty piece adds nothing, so
    // "a//b" reads like "a/b".
    while (p.position < len) {
      int next = Find(sep, p.position, len);
      int piece = (next < 0 ? len : next) - p.position;
      const char* s = t + p.position;
      if (piece == 1 && s[0] == '.')
        Add(FNAME_COMP_CURRENT, 1);
      else if (piece == 2 && s[0] == '.' && s[1] == '.')
        Add(FNAME_COMP_PARENT, 2);
      else if (piece == 0)
        ;
      else if (next >= 0)
        Add(FNAME_COMP_DIR, piece);
      else
        BaseAndExtension();
      SeparatorStep();
    }
  }

  void Dos() {
    // "C:\dir\f.txt" becomes VOLUME "C", ROOT, DIR "dir", BASE "f", EXT "txt". Without the
    // backslash after the colon, an empty RELATIVE takes the place of ROOT, which keeps "C:f"
    // apart from "C:\f".
    if (IsAlpha(At(0)) && At(1) == ':') {
      Add(FNAME_COMP_VOLUME, 1);
      ++Pos();
    }
    Add(Cur() == '\\' ? FNAME_COMP_ROOT : FNAME_COMP_RELATIVE, Cur() == '\\' ? 1 : 0);
    SeparatedPieces('\\');
  }

  void Unix() {
    if (At(0) == '/') {
      Add(FNAME_COMP_ROOT, 1);
    } else if (At(0) == '~') {
      // The home component holds just the user name: "~user/x" gives HOME "user" and BASE "x", and
      // "~/x" gives an empty HOME. The slash after it is skipped here, so the loop below starts on
      // the next piece.
      ++Pos();
      int slash = Find('/', Pos(), len);
      Add(FNAME_COMP_HOME, (slash < 0 ? len : slash) - Pos());
      if (Pos() < len) ++Pos();
    }
    SeparatedPieces('/');
  }

  void Mac() {
    // A leading ':' marks a relative name and each further one climbs a level, so "::a" is PARENT,
    // BASE "a". Without it, the text before the first ':' is the volume: "HD:dir:f" is VOLUME
    // "HD", ROOT, DIR "dir", BASE "f". A name with no colon at all is a plain file name.
    if (At(0) == ':') {
      ++Pos();
      while (Cur() == ':' && Pos() < len) Add(FNAME_COMP_PARENT, 1);
    } else if (int v = Find(':', 0, len); v >= 0) {
      Add(FNAME_COMP_VOLUME, v);
      Add(FNAME_COMP_ROOT, 0);
      ++Pos();
    }
    while (Pos() < len) {
      int colon = Find(':', Pos(), len);
      if (colon < 0) break;
      // Two colons in a row mean the parent. In "HD:a::b" the cursor stands on the second colon
      // after "a", so an empty PARENT is added before BASE "b".
      if (colon == Pos())
        Add(FNAME_COMP_PARENT, 0);
      else
        Add(FNAME_COMP_DIR, colon - Pos());
      SeparatorStep();
    }
    BaseAndExtension();
  }

  void Vms() {
    int colon = Find(':', 0, len);
    // A doubled colon ends a host. The search is then repeated behind it, because the volume has a
    // colon of its own, as in "NODE::DISK:".
    if (colon >= 0 && At(colon + 1) == ':') {
      Add(FNAME_COMP_HOST, colon);
      Pos() += 2;
      colon = Find(':', Pos(), len);
    }
    if (colon >= 0) {
      Add(FNAME_COMP_VOLUME, colon - Pos());
      ++Pos();
    }
    // Zero stands for no closing bracket, and the directory loop then does not run. A real ']'
    // cannot be at 0, since the '[' comes before it.
    int close = 0;
    if (Cur() == '[' && Pos() < len) {
      int found = Find(']', Pos(), len);
      close = found < 0 ? 0 : found;
      ++Pos();
      char c = Cur();
      // The character after '[' decides. '-' stays in place so that the loop reads it as a parent.
      // '.' or ']' is consumed with the RELATIVE marker, as in "[.A]" and "[]". Other text starts
      // at the top directory.
      if (c == '-') {
        Add(FNAME_COMP_RELATIVE, 0);
      } else if ((c == '.' || c == ']') && Pos() < len) {
        Add(FNAME_COMP_RELATIVE, 1);
      } else {
        Add(FNAME_COMP_ROOT, 0);
        // The top is a whole "000000"; '[000000AB]' is a directory that merely starts so.
        char after = At(Pos() + 6);
        if (len - Pos() >= 6 && std::memcmp(t + Pos(), "000000", 6) == 0 &&
            (Pos() + 6 == len || after == '.' || after == ']'))
          Pos() = Pos() + 6 == len ? len : Pos() + 7;
      }
    } else {
      Add(FNAME_COMP_RELATIVE, 0);
    }
    // Splits the bracket at its dots: "[A.B]F.C;1" gives ROOT, DIR "A", DIR "B", then BASE "F",
    // EXT "C" and VERSION "1" from the code below. The step after the last directory passes the
    // ']', so "[A.B]" alone ends in an EMPTY component.
    while (Pos() < len && Pos() < close) {
      int dot = Find('.', Pos(), close);
      int end = dot < 0 ? close : dot;
      if (end - Pos() == 1 && Cur() == '-')
        Add(FNAME_COMP_PARENT, 1);
      else
        Add(FNAME_COMP_DIR, end - Pos());
      SeparatorStep();
    }
    BaseAndExtension();
    if (Cur() == ';' && Pos() < len) {
      ++Pos();
      Add(FNAME_COMP_VERSION, len - Pos());
    }
  }
};

// Components point into the given text and are not copies, so the text must stay alive and
// unchanged while the result is in use. An unknown syntax yields no components.
void Parse(const char* name, int length, int syntax, FNameParsed& parsed) {
  parsed.text = name;
  parsed.length = length;
  parsed.syntax = syntax;
  parsed.position = 0;
  parsed.count = 0;
  Parser parser{parsed, name, length, syntax};
  switch (syntax) {
    case FNAME_STX_DOS:
      parser.Dos();
      break;
    case FNAME_STX_MAC:
      parser.Mac();
      break;
    case FNAME_STX_UNIX:
      parser.Unix();
      break;
    case FNAME_STX_VMS:
      parser.Vms();
      break;
    default:
      break;
  }
}

unsigned int ClassOf(int type) {
  switch (type) {
    case FNAME_COMP_HOST:
      return FNAME_CLASS_HOST;
    case FNAME_COMP_VOLUME:
      return FNAME_CLASS_VOLUME;
    case FNAME_COMP_BASE:
      return FNAME_CLASS_BASE;
    case FNAME_COMP_EXT:
      return FNAME_CLASS_EXT;
    case FNAME_COMP_VERSION:
      return FNAME_CLASS_VERSION;
    default:
      // Depends on the component constants from FNAME_COMP_HOME to FNAME_COMP_PARENT being
      // consecutive; a type inserted between them would count as a directory part.
      return type >= FNAME_COMP_HOME && type <= FNAME_COMP_PARENT ? FNAME_CLASS_DIR : 0u;
  }
}

bool Selected(int type, unsigned int mask) {
  // The empty marker goes with the file name. Asking for the directory class of "a/b/" drops it,
  // and the rendered result is "a/b" without the final slash.
  if (type == FNAME_COMP_EMPTY)
    return (mask & (FNAME_CLASS_BASE | FNAME_CLASS_EXT | FNAME_CLASS_VERSION)) != 0;
  return (ClassOf(type) & mask) != 0;
}

// ---- rendering ----

struct Renderer {
  Acc& out;
  const FNameComp* comps;
  int count;
  int from;
  int to;
  // Index of the current component. Variable and Vms move it forward themselves when they write
  // two components at once, so the loop in Run does not repeat the second.
  int i;
  // A separator owed before the next component. Writing it late means a name that stops at a
  // directory gets none, unless an EMPTY component follows.
  bool sep;
  // VMS only: a '[' has been written and its ']' is still due.
  bool open;

  const FNameComp& C() const { return comps[i]; }
  bool Next(int type) const { return i + 1 < count && comps[i + 1].type == type; }
  // True where nothing but a relative marker has come before; the Macintosh rules need an explicit
  // ':' in that place.
  bool First() const { return i == 0 || (i == 1 && comps[0].type == FNAME_COMP_RELATIVE); }
  void Text(const FNameComp& c) { PutLegal(out, LegalIn(to), c.start, c.length); }
  void Text() { Text(C()); }

  // "$(FNAME_" letter kind name ")": what the target syntax cannot express.
  void Variable() {
    // Rendering DOS "C:\x" for Unix gives "$(FNAME_DVOLC)/x". If evaluation is on and
    // SYS_Translate does not know the name, PutFileNameVariable then turns it into "/DOS/C:/x".
    // Both functions must agree on the letter and the kind words.
    status = FNAME_STATUS_FOREIGN;
    out.Put("$(FNAME_");
    out.Put(kRules[IsSyntax(from) ? from : 0].letter);
    const CharTable& legal = kLegal[kLegalVar];
    const FNameComp& c = C();
    switch (c.type) {
      case FNAME_COMP_HOST:
        out.Put("HOST");
        PutLegal(out, legal, c.start, c.length);
        // Host and volume share one variable: "NODE::DISK:" becomes "$(FNAME_VHOSTNODEVOLDISK)".
        // Moving i on keeps the volume from being written a second time.
        if (Next(FNAME_COMP_VOLUME)) {
          ++i;
          out.Put("VOL");
          PutLegal(out, legal, C().start, C().length);
        }
        break;
      case FNAME_COMP_VOLUME:
        out.Put("VOL");
        PutLegal(out, legal, c.start, c.length);
        break;
      case FNAME_COMP_HOME:
        out.Put("HOME");
        PutLegal(out, legal, c.start, c.length);
        break;
      case FNAME_COMP_ROOT:
        out.Put("ROOT");
        break;
      default:
        out.Put("CURDIR");
        break;
    }
    out.Put(')');
  }

  // Components every separator syntax writes alike; false for the others.
  bool Common() {
    switch (C().type) {
      case FNAME_COMP_DIR:
        Text();
        sep = true;
        return true;
      case FNAME_COMP_EMPTY:
        return true;
      case FNAME_COMP_BASE:
        Text();
        return true;
      case FNAME_COMP_EXT:
        out.Put('.');
        Text();
        return true;
      case FNAME_COMP_VERSION:
        out.Put(';');
        Text();
        return true;
      default:
        return false;
    }
  }

  // DOS and Unix differ only in the volume, the home and the root.
  void Slashed() {
    // Called for the types that Common leaves over. A case that returns has been written, or needs
    // no text; one that breaks falls through to a variable at the end.
    bool dos = to == FNAME_STX_DOS;
    switch (C().type) {
      case FNAME_COMP_VOLUME:
        if (dos && from == FNAME_STX_DOS) {
          Text();
          out.Put(':');
          return;
        }
        break;
      case FNAME_COMP_HOME:
        if (!dos) {
          out.Put('~');
          Text();
          sep = true;
          return;
        }
        break;
      case FNAME_COMP_ROOT:
        if (dos && from == FNAME_STX_DOS) {
          out.Put('\\');
          return;
        }
        // Behind a volume variable the pending separator has already produced the root's slash, so
        // a root that is not the first component adds nothing.
        if (i != 0) return;
        if (!dos && from == FNAME_STX_UNIX) {
          out.Put('/');
          return;
        }
        break;
      case FNAME_COMP_RELATIVE:
        // A name that starts with nothing special is relative already. Behind a DOS drive written
        // for another syntax, however, the marker has to become a CURDIR variable, because a
        // volume variable alone would read as its root.
        if (i == 0 || (dos && from == FNAME_STX_DOS)) return;
        break;
      case FNAME_COMP_CURRENT:
        out.Put('.');
        sep = true;
        return;
      case FNAME_COMP_PARENT:
        out.Put("..");
        sep = true;
        return;
      default:
        break;
    }
    Variable();  // what the target cannot express
    sep = true;
  }

  void Mac() {
    int type = C().type;
    // Without the leading ':' the first directory would be read back as a volume. Unix "a/b/c"
    // therefore becomes ":a:b:c".
    if (type == FNAME_COMP_DIR && First()) out.Put(':');
    if (Common()) return;
    switch (type) {
      case FNAME_COMP_VOLUME:
        if (from == FNAME_STX_MAC)
          Text();
        else
          Variable();
        out.Put(':');
        return;
      case FNAME_COMP_ROOT:
        // A root behind a volume needs no text, as the volume wrote its ':'. A leading one has no
        // Macintosh form: Unix "/a/b" gives "$(FNAME_UROOT):a:b", which evaluates to "UNIX:a:b".
        if (from != FNAME_STX_MAC && i == 0) {
          Variable();
          out.Put(':');
        }
        return;
      case FNAME_COMP_RELATIVE:
        if (i == 0) return;
        Variable();
        out.Put(':');
        return;
      case FNAME_COMP_CURRENT:
        // Elsewhere the pending separator already says "this directory"; another ':' would
        // climb to the parent.
        if (First()) out.Put(':');
        return;
      case FNAME_COMP_PARENT:
        // In the middle of a name the pending separator supplies the first of the two colons, so
        // "a/../b" becomes ":a::b" and "../a" becomes "::a".
        out.Put(First() ? "::" : ":");
        return;
      default:
        Variable();
        out.Put(':');
        return;  // host, home
    }
  }

  void Close() {
    if (open) out.Put(']');
    open = false;
  }

  void Vms() {
    switch (C().type) {
      case FNAME_COMP_HOST:
        if (from == FNAME_STX_VMS) {
          Text();
          out.Put("::");
        } else {
          Variable();
          out.Put(':');
        }
        return;
      case FNAME_COMP_VOLUME:
        if (from == FNAME_STX_VMS)
          Text();
        else
          Variable();
        out.Put(':');
        return;
      case FNAME_COMP_HOME:
        Variable();
        out.Put(':');
        return;
      case FNAME_COMP_ROOT:
        if (from != FNAME_STX_VMS && i == 0) {
          Variable();
          out.Put(':');
        }
        // The first directory is written together with the bracket, because one that follows '['
        // directly hangs from the top, while "[." would make it relative. Unix "/a/b" ends as
        // "[a]b" behind its root variable. Without a directory the top is written in full and the
        // bracket is closed at once.
        out.Put('[');
        if (Next(FNAME_COMP_DIR)) {
          ++i;
          // Right after '[' the parser takes "000000" for the top, so such a directory
          // needs the top written before it.
          if (C().length == 6 && std::memcmp(C().start, "000000", 6) == 0) out.Put("000000.");
          Text();
          open = true;
        } else {
          out.Put("000000]");
        }
        return;
      case FNAME_COMP_RELATIVE:
      case FNAME_COMP_CURRENT:
        // Nothing to write: the "[." or "[-" of the next directory says that the name is relative.
        return;
      case FNAME_COMP_DIR:
        // Unix "a/b/c.txt" becomes "[.a.b]c.txt": the first directory opens the bracket, the
        // second adds ".b", and the base closes it.
        out.Put(open ? "." : "[.");
        Text();
        open = true;
        return;
      case FNAME_COMP_PARENT:
        out.Put(open ? ".-" : "[-");
        open = true;
        return;
      case FNAME_COMP_EMPTY:
        Close();
        return;
      case FNAME_COMP_BASE:
        Close();
        Text();
        return;
      case FNAME_COMP_EXT:
        Close();
        out.Put('.');
        Text();
        return;
      case FNAME_COMP_VERSION:
        Close();
        out.Put(';');
        Text();
        return;
      default:
        return;
    }
  }

  void Run() {
    char separator = kRules[IsSyntax(to) ? to : 0].separator;
    for (i = 0; i < count; ++i) {
      // VMS takes no part in the pending separators; its dots and brackets are written by Vms.
      if (to == FNAME_STX_VMS) {
        Vms();
        continue;
      }
      if (sep) out.Put(separator);
      sep = false;
      if (to == FNAME_STX_MAC) {
        Mac();
      } else if (!Common()) {
        Slashed();
      }
    }
    // Supplies the ']' when the last component is a directory, as after a selection that dropped
    // the file name. In the other syntaxes open stays false and this does nothing.
    Close();
  }
};

// Appends to what out already holds, which FNAME_MakeBackupName uses to build a name in several
// steps. An unknown target writes nothing.
void Render(const FNameComp* comps, int count, int from, int to, Acc& out) {
  if (!IsSyntax(to)) return;
  Renderer r{out, comps, count, from, to, 0, false, false};
  r.Run();
}

void RenderParsed(const FNameParsed& parsed, int to, Acc& out) {
  Render(parsed.comps, parsed.count, parsed.syntax, to, out);
}

// ---- making valid ----

bool IsDosReplaced(unsigned char c) {
  switch (c) {
    case '\t':
    case '\n':
    case ' ':
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

void MakeValidDos(const char* s, int n, Acc& out) {
  int i = 0;
  // The drive prefix is copied as it stands and does not count toward the eight characters.
  if (n >= 2 && IsAlpha(s[0]) && s[1] == ':') {
    out.Put(s, 2);
    i = 2;
  }
  // Every piece between backslashes is held to eight characters, and after a dot to three:
  // "longfilename.text" becomes "longfile.tex". The surplus is dropped without touching the
  // status.
  int count = 0, limit = 8;
  bool dropping = false;
  for (; i < n; ++i) {
    unsigned char c = s[i];
    if (c == '\\') {
      out.Put('\\');
      count = 0;
      limit = 8;
      dropping = false;
    } else if (c == '.') {
      // An empty base in front of an extension gets a '~', so ".profile" becomes "~.pro". The test
      // for a letter or digit leaves "." and ".." alone.
      if (count == 0 && i + 1 < n && IsAlnum(s[i + 1])) out.Put('~');
      out.Put('.');
      count = 0;
      limit = 3;
      dropping = false;
    } else if (dropping || count >= limit) {
      continue;
    } else if (c == ';') {
      // Drops a version up to the next dot or backslash: "a.c;12" becomes "a.c".
      dropping = true;
    } else {
      out.Put(IsDosReplaced(c) ? '_' : char(c));
      ++count;
    }
  }
}

void MakeValidMac(const char* s, int n, Acc& out) {
  // The first piece, which is the volume when a colon follows, may have 27 characters; pieces
  // after a colon may have 31. What exceeds the limit is dropped.
  int count = 0, limit = 27;
  for (int i = 0; i < n; ++i) {
    if (s[i] == ':') {
      out.Put(':');
      count = 0;
      limit = 31;
    } else if (count < limit) {
      out.Put(s[i]);
      ++count;
    }
  }
}

// Unix and VMS text passes unchanged here. Illegal VMS characters are replaced earlier, while the
// components are rendered through LegalIn, so a name that was not rendered keeps them.
void MakeValid(const char* s, int n, int syntax, Acc& out) {
  if (syntax == FNAME_STX_DOS)
    MakeValidDos(s, n, out);
  else if (syntax == FNAME_STX_MAC)
    MakeValidMac(s, n, out);
  else
    out.Put(s, n);
}

// ---- evaluation ----

// Two-directory writing of file-name variables: a directory and an optional subdirectory.
void PutTwoDirs(Acc& out, int syntax, const char* a, int an, const char* b, int bn) {
  // Volume "HD" of a Macintosh name, written at the start of the result, becomes "\MAC\HD" in DOS,
  // "MAC:HD" on the Macintosh, "/MAC/HD" in Unix and "MAC$HD" in VMS. DOS and Unix add the leading
  // separator only at the start; the Macintosh adds a ':' only when text comes before.
  char sep = '/';
  switch (syntax) {
    case FNAME_STX_DOS:
      sep = '\\';
      if (out.Empty()) out.Put('\\');
      break;
    case FNAME_STX_MAC:
      sep = ':';
      if (!out.Empty()) out.Put(':');
      break;
    case FNAME_STX_UNIX:
      if (out.Empty()) out.Put('/');
      break;
    default:
      sep = '$';
      break;
  }
  out.Put(a, an);
  if (b) {
    out.Put(sep);
    out.Put(b, bn);
  }
}

bool StartsWith(const char* s, int n, const char* prefix) {
  int k = static_cast<int>(std::strlen(prefix));
  return n >= k && std::memcmp(s, prefix, size_t(k)) == 0;
}

// The variable named name[0..n) that follows "FNAME_".
void PutFileNameVariable(Acc& out, int syntax, const char* name, int n) {
  int origin = 0;
  if (n > 0) {
    // The position of a letter is the syntax value and so the row in kRules. A letter not found
    // here leaves origin at 0, whose name is "?".
    const char* letters = "?DMUV";
    for (int k = 1; k <= 4; ++k)
      if (name[0] == letters[k]) origin = k;
  }
  const char* originName = kRules[origin].name;
  int originLen = static_cast<int>(std::strlen(originName));
  const char* rest = n > 0 ? name + 1 : name;
  int rn = n > 0 ? n - 1 : 0;
  // Reads back the kind words that Variable writes. Text after HOME, ROOT or CURD is ignored, and
  // an unknown kind writes nothing.
  if (StartsWith(rest, rn, "HOME")) {
    PutTwoDirs(out, syntax, originName, originLen, "HOME", 4);
  } else if (StartsWith(rest, rn, "ROOT")) {
    PutTwoDirs(out, syntax, originName, originLen, nullptr, 0);
  } else if (StartsWith(rest, rn, "CURD")) {
    out.Put("CURDIR");
  } else if (StartsWith(rest, rn, "VOL")) {
    const char* v = rest + 3;
    int vn = rn - 3;
    switch (syntax) {
      case FNAME_STX_DOS:
        if (origin == FNAME_STX_DOS) {
          out.Put(v, vn);
          out.Put(':');
        } else {
          PutTwoDirs(out, syntax, originName, originLen, v, vn);
        }
        break;
      case FNAME_STX_MAC:
        if (origin == FNAME_STX_MAC) {
          out.Put(v, vn);
        } else {
          out.Put(originName, originLen);
          out.Put(':');
          out.Put(v, vn);
        }
        break;
      case FNAME_STX_UNIX:
        PutTwoDirs(out, syntax, originName, originLen, v, vn);
        // Gives a DOS drive its colon back: "DVOLC" becomes "/DOS/C:".
        if (origin == FNAME_STX_DOS) out.Put(':');
        break;
      default:
        if (origin == FNAME_STX_VMS)
          out.Put(v, vn);
        else
          PutTwoDirs(out, syntax, originName, originLen, v, vn);
        break;
    }
  } else if (StartsWith(rest, rn, "HOST")) {
    const char* h = rest + 4;
    int hn = rn - 4;
    // Undoes the joint host and volume form by splitting at the first "VOL": "NODEVOLDISK" gives
    // "/NODE/DISK" in Unix. Without it the host stands alone.
    int vol = -1;
    for (int k = 0; k + 3 <= hn; ++k)
      if (std::memcmp(h + k, "VOL", 3) == 0) {
        vol = k;
        break;
      }
    if (vol >= 0)
      PutTwoDirs(out, syntax, h, vol, h + vol + 3, hn - vol - 3);
    else
      PutTwoDirs(out, syntax, h, hn, nullptr, 0);
  }
}

// A variable reference at s: its name and where the text goes on after it.
bool FindVariable(const char* s, int syntax, const char** name, int* length, const char** after) {
  // "$(X)" and "${X}" are accepted in all syntaxes, a bare "$X" just in Unix, and "{X}" just on
  // the Macintosh. The text must be terminated, because the scan for the end of the name relies on
  // it. The results are set only when true is returned.
  char close = '\0';
  const char* p = s;
  if (s[0] == '$' && (s[1] == '(' || s[1] == '{')) {
    close = s[1] == '(' ? ')' : '}';
    p = s + 2;
  } else if (s[0] == '$' && syntax == FNAME_STX_UNIX) {
    p = s + 1;
  } else if (s[0] == '{' && syntax == FNAME_STX_MAC) {
    close = '}';
    p = s + 1;
  } else {
    return false;
  }
  if (!IsAlpha(p[0]) && p[0] != '_') return false;
  const char* e = p + 1;
  while (IsNameChar(*e)) ++e;
  if (close) {
    // An opening bracket without its partner is no reference, and Evaluate then copies the text
    // literally.
    if (*e != close) return false;
    *after = e + 1;
  } else {
    *after = e;
  }
  *name = p;
  *length = static_cast<int>(e - p);
  return true;
}

// The home directory of a user from the password database; false when there is none.
bool PutUserHome(Acc& out, const char* user, int n) {
  char login[FNAME_SIZE];
  // The user name is a slice of a longer text, while the lookup needs a terminated string. The
  // caller takes n from a name already held to FNAME_MAX_LEN, so it fits.
  std::memcpy(login, user, size_t(n));
  login[n] = '\0';
  char storage[16384];
  passwd entry;
  passwd* found = nullptr;
  // An unknown user can come back as success with a null result, so both are tested. pw_dir points
  // into storage and must be copied out before the function returns.
  if (getpwnam_r(login, &entry, storage, sizeof storage, &found) != 0 || !found || !found->pw_dir)
    return false;
  out.Put(found->pw_dir);
  return true;
}

// Rewrites the name in place, and the result may be longer than the input, so name must have room
// for FNAME_SIZE bytes.
void Evaluate(char* name, int syntax) {
  if (!IsSyntax(syntax)) return;
  Acc out;
  int n = NameLen(name);
  // The text is read from a copy, cut to the module's maximum and terminated, which the scans
  // below depend on.
  char source[FNAME_SIZE];
  std::memcpy(source, name, size_t(n));
  source[n] = '\0';
  const char* s = source;
  // A leading '~' stands for the caller's home and "~user" for that user's. If the user is
  // unknown, s stays where it is and the loop copies the text literally.
  if (syntax == FNAME_STX_UNIX && s[0] == '~') {
    const char* end = std::strchr(s + 1, '/');
    int userLen = static_cast<int>((end ? end : s + n) - (s + 1));
    if (userLen == 0) {
      char home[FNAME_SIZE];
      FNAME_QueryHomeDir(home);
      out.Put(home);
      s += 1;
    } else if (PutUserHome(out, s + 1, userLen)) {
      s += 1 + userLen;
    }
  }
  while (*s) {
    const char* var;
    const char* after;
    int varLen;
    // Takes at least one character before looking for the next candidate, so a '$' or '{' that
    // starts no reference is copied and cannot stall the loop.
    if (!FindVariable(s, syntax, &var, &varLen, &after)) {
      const char* next = s + 1;
      while (*next && *next != '$' && *next != '{') ++next;
      out.Put(s, static_cast<int>(next - s));
      s = next;
      continue;
    }
    s = after;
    if (syntax == FNAME_STX_UNIX) {
      char key[FNAME_SIZE];
      std::memcpy(key, var, size_t(varLen));
      key[varLen] = '\0';
      // Tried before the built-in meaning, so a definition found here overrides an FNAME_
      // variable. The value goes straight to the result and is not searched for further variables.
      if (const char* value = SYS_Translate(key)) {
        out.Put(value);
        continue;
      }
    }
    // A name with neither a value nor the prefix is replaced by its own text: "$(FOO)" becomes
    // "FOO".
    if (StartsWith(var, varLen, "FNAME_"))
      PutFileNameVariable(out, syntax, var + 6, varLen - 6);
    else
      out.Put(var, varLen);
  }
  out.CopyTo(name);
}

// ---- conversion ----

void ConvertInto(const char* name, int from, int to, Acc& out) {
  int n = NameLen(name);
  // With nothing to translate the text is copied unparsed, but it still goes through evaluation
  // and validation when the target syntax is known.
  if (from == to || !IsSyntax(from) || !IsSyntax(to)) {
    out.Put(name, n);
  } else {
    FNameParsed parsed;
    Parse(name, n, from, parsed);
    RenderParsed(parsed, to, out);
  }
  if (!IsSyntax(to)) return;
  // Evaluation has to come before validation, since the expanded text can break the target's
  // length limits. It rewrites buf without adjusting out.len, hence the strlen calls here and the
  // correction at the end.
  if (params.evaluate) Evaluate(out.buf, to);
  if (params.makeValid) {
    Acc valid;
    MakeValid(out.buf, static_cast<int>(std::strlen(out.buf)), to, valid);
    out = valid;
  }
  out.len = static_cast<int>(std::strlen(out.buf));
}

// ---- composition ----

void QueryComps(const char* name, unsigned int mask, int syntax, Acc& out) {
  FNameParsed parsed;
  Parse(name, NameLen(name), syntax, parsed);
  // As large as the table it is filtered from, so the copy needs no bounds check.
  FNameComp kept[FNAME_MAX_COMPS];
  int count = 0;
  for (int k = 0; k < parsed.count; ++k)
    if (Selected(parsed.comps[k].type, mask)) kept[count++] = parsed.comps[k];
  Render(kept, count, syntax, syntax, out);
}

bool EndsWithAny(const char* s, int n, const char* set) {
  return n > 0 && *set && std::strchr(set, s[n - 1]) != nullptr;
}

bool IsDirAsFileIn(const char* name, int n, int syntax) {
  if (!IsSyntax(syntax) || n == 0) return false;
  return !EndsWithAny(name, n, kRules[syntax].dirEnds);
}

bool IsTopDirIn(const char* s, int n, int syntax) {
  // The VMS test looks at the end of the name, so a volume may stand in front. On the Macintosh
  // the first colon must also be the last character, as in "HD:".
  switch (syntax) {
    case FNAME_STX_DOS:
      return (n == 1 && s[0] == '\\') || (n == 3 && IsAlpha(s[0]) && s[1] == ':' && s[2] == '\\');
    case FNAME_STX_MAC: {
      if (n == 0 || s[0] == ':') return false;
      const void* colon = std::memchr(s, ':', size_t(n));
      return colon == s + n - 1;
    }
    case FNAME_STX_UNIX:
      return n == 1 && s[0] == '/';
    case FNAME_STX_VMS:
      return n >= 8 && std::memcmp(s + n - 8, "[000000]", 8) == 0;
    default:
      return false;
  }
}

// "DIR" in any case, alone or before a version.
bool IsDirType(const char* ext) {
  // Stops at the first mismatch, so a shorter extension is not read past its terminator.
  return Upper(ext[0]) == 'D' && Upper(ext[1]) == 'I' && Upper(ext[2]) == 'R' &&
         (ext[3] == '\0' || ext[3] == ';');
}

bool HasLower(const char* s, int n) {
  for (int k = 0; k < n; ++k)
    if (IsLower(s[k])) return true;
  return false;
}

void CvtDirFileToPathIn(const char* name, int syntax, Acc& out) {
  int n = NameLen(name);
  out.Put(name, n);
  // Top directories, names that already end as a path and the empty name stay as they are.
  if (IsTopDirIn(out.buf, out.len, syntax) || !IsDirAsFileIn(out.buf, out.len, syntax)) return;
  if (syntax != FNAME_STX_VMS) {
    out.Put(kRules[syntax].separator);
    return;
  }
  // One byte longer than a name buffer, because a '[' may have to be inserted below. The final Put
  // cuts the result back to the maximum.
  char w[FNAME_SIZE + 1];
  std::memcpy(w, out.buf, size_t(out.len) + 1);
  int len = out.len;
  int k = len - 1;
  while (k >= 0 && w[k] != '.' && w[k] != ']') --k;
  // Just a name without extension behind a bracket, or one of type DIR, can be a directory. The
  // code below needs this call not to return, because k may be -1.
  if (k < 0 || (w[k] == '.' && !IsDirType(w + k + 1))) ERR_Fail(kModule, kNotDirFile, name);
  int at = k;
  if (w[k] == ']') {
    const char* semi = std::strchr(w + k, ';');
    at = semi ? static_cast<int>(semi - w) : len;
  }
  if (at >= FNAME_MAX_LEN) {
    status = FNAME_STATUS_TRUNCATED;
    at = FNAME_MAX_LEN - 1;
  }
  // The closing bracket moves behind the directory's name: "[A]B.DIR;1" is cut to "[A]B]", and the
  // code below turns the inner ']' into a dot, giving "[A.B]".
  w[at] = ']';
  len = at + 1;
  w[len] = '\0';
  int j = at - 1;
  while (j >= 0 && w[j] != ':' && w[j] != ']') --j;
  // No directory part stands in front, so a new bracket is opened: "DISK:B.DIR" becomes
  // "DISK:[B]".
  if (j < 0 || w[j] == ':') {
    std::memmove(w + (j + 2), w + (j + 1), size_t(len - j));  // room for '[', NUL moved too
    w[j + 1] = '[';
    ++len;
  } else {
    w[j] = '.';
    // Only the top directory right after '[' goes; zeros ending a longer name stay.
    if (j >= 7 && w[j - 7] == '[' && std::memcmp(w + j - 6, "000000", 6) == 0) {
      // "[000000]B.DIR;1" has become "[000000.B]" by now; removing the zeros and their dot leaves
      // "[B]".
      std::memmove(w + j - 6, w + j + 1, size_t(len - j));
      len -= 7;
    }
  }
  out = Acc();
  out.Put(w, len);
}

void CvtDirPathToFileIn(const char* path, int syntax, Acc& out) {
  int n = NameLen(path);
  out.Put(path, n);
  if (!IsSyntax(syntax) || n == 0) return;
  if (IsTopDirIn(path, n, syntax)) {
    if (syntax == FNAME_STX_VMS) out.Put("000000.DIR;1");
    return;
  }
  if (!IsDirAsFileIn(path, n, syntax)) {
    if (syntax != FNAME_STX_VMS) {
      // Removes the final separator, so "/usr/lib/" becomes "/usr/lib".
      out.buf[--out.len] = '\0';
      return;
    }
    if (path[n - 1] != ']') return;
    // Separates the last directory: "[A.B]" becomes "[A]B.DIR;1", and "[A]", which hangs from the
    // top, becomes "[000000]A.DIR;1". The type follows the case of the directory's name.
    int k = n - 2;
    while (k >= 0 && path[k] != '.' && path[k] != '[') --k;
    const char* last = path + (k + 1);
    int lastLen = n - 1 - (k + 1);
    out = Acc();
    if (k >= 0 && path[k] == '.') {
      out.Put(path, k);
      out.Put(']');
    } else {
      out.Put(path, k < 0 ? 0 : k);
      out.Put("[000000]");
    }
    out.Put(last, lastLen);
    out.Put('.');
    out.Put(HasLower(last, lastLen) ? "dir;1" : "DIR;1");
    return;
  }
  if (syntax != FNAME_STX_VMS) return;
  int k = n - 1;
  while (k >= 0 && path[k] != '.' && path[k] != ':' && path[k] != ']') --k;
  // Exactly four characters from the dot on means type DIR without a version, so the version is
  // added.
  if (k >= 0 && path[k] == '.' && n - k == 4 && IsDirType(path + k + 1)) out.Put(";1");
}

// Joins adjacent VMS directory brackets: '[a][b]' and '[a][.b]' become '[a.b]'.
void JoinVmsBrackets(Acc& a) {
  char* s = a.buf;
  for (int k = 0; k + 1 < a.len; ++k) {
    if (s[k] != ']' || s[k + 1] != '[') continue;
    if (k + 2 >= a.len) break;
    if (s[k + 2] != '.' && s[k + 2] != ']') {
      s[k] = '.';
      std::memmove(s + k + 1, s + k + 2, size_t(a.len - k - 1));
      a.len -= 1;
    } else {
      std::memmove(s + k, s + k + 2, size_t(a.len - k - 1));
      a.len -= 2;
      // Two characters have gone, and what moved up to k may begin another "][", so the same place
      // is examined again.
      --k;
    }
  }
}

void MergeIn(const char* directory, const char* file, int syntax, Acc& out) {
  // The directory is brought into path form, the file is appended, and the whole is parsed again
  // to resolve the parents. Unix "/usr/lib" with "../bin/x" gives "/usr/lib/../bin/x" and then
  // "/usr/bin/x".
  Acc joined;
  CvtDirFileToPathIn(directory, syntax, joined);
  // A Macintosh relative name starts with the ':' the path already ends with; doubled it
  // would climb to the parent.
  if (syntax == FNAME_STX_MAC && joined.Last() == ':' && file[0] == ':') ++file;
  joined.Put(file, NameLen(file));
  if (syntax == FNAME_STX_VMS) JoinVmsBrackets(joined);
  FNameParsed parsed;
  Parse(joined.buf, joined.len, syntax, parsed);
  FNameComp kept[FNAME_MAX_COMPS];
  int count = 0;
  for (int k = 0; k < parsed.count; ++k) {
    const FNameComp& c = parsed.comps[k];
    if (c.type == FNAME_COMP_CURRENT) {
      // A current-directory marker is dropped, except when it is the entire name and the result
      // would otherwise be empty.
      if (parsed.count == 1) kept[count++] = c;
    } else if (c.type == FNAME_COMP_PARENT && count > 0 && kept[count - 1].type == FNAME_COMP_DIR) {
      // The parent cancels the directory kept before it. One directly under the root is ignored,
      // while leading parents of a relative name have nothing to cancel and are kept.
      --count;
    } else if (c.type == FNAME_COMP_PARENT && count > 0 &&
               kept[count - 1].type == FNAME_COMP_ROOT) {
      continue;
    } else {
      kept[count++] = c;
    }
  }
  Render(kept, count, syntax, syntax, out);
}

// The host's current directory as a path in the syntax.
void CurDirPathIn(int syntax, Acc& out) {
  char cwd[FNAME_SIZE];
  FNAME_QueryCurDir(cwd);
  if (syntax == FNAME_STX_UNIX || !IsSyntax(syntax)) {
    out.Put(cwd);
    return;
  }
  Acc host;
  host.Put(cwd);
  // The final slash makes the last piece parse as a directory; without it the piece would be taken
  // for a file name and perhaps split at a dot.
  if (host.Last() != '/') host.Put('/');
  ConvertInto(host.buf, FNAME_STX_UNIX, syntax, out);
}

bool IsAbsoluteIn(const char* s, int syntax) {
  switch (syntax) {
    case FNAME_STX_DOS:
      // A drive without the backslash, as in "C:x", is relative to that drive and does not count.
      return s[0] == '\\' || (IsAlpha(s[0]) && s[1] == ':' && s[2] == '\\');
    case FNAME_STX_MAC:
      return s[0] != ':' && std::strchr(s, ':') != nullptr;
    case FNAME_STX_UNIX:
      return s[0] == '/';
    case FNAME_STX_VMS:
      return std::strpbrk(s, "[:") != nullptr;
    default:
      return false;
  }
}

void CopyOut(const char* text, char* output) {
  // Goes through a buffer of its own, so text and output may be the same, and an overlong name is
  // cut and flagged.
  Acc a;
  a.Put(text, NameLen(text));
  a.CopyTo(output);
}

}  // namespace

// ---- syntaxes, parameters and status ----

int FNAME_GetSysSyntax(void) {
  return FNAME_STX_UNIX;
}
int FNAME_GetCurSyntax(void) {
  return params.syntax;
}
int FNAME_SetCurSyntax(int syntax) {
  params.syntax = syntax;
  return syntax;
}
FNameParams* FNAME_QueryCurParams(FNameParams* p) {
  *p = params;
  return p;
}
FNameParams* FNAME_SetCurParams(FNameParams* p) {
  params = *p;
  return p;
}
int FNAME_ResetCurParams(int unused) {
  params = kInitialParams;
  return unused;
}
int FNAME_GetStatus(void) {
  return status;
}
int FNAME_SetStatus(int s) {
  status = s;
  return s;
}
const char* FNAME_StatusGetMsg(int s) {
  return STR_LoadNthStr(kModule, "StatusMsgs", s);
}
const char* FNAME_StxGetName(int syntax) {
  return kRules[syntax >= 0 && syntax <= 4 ? syntax : 0].name;
}

// Judges a name by its punctuation. findSyntaxes has bit 1 << s set for each syntax allowed, and a
// sole candidate is returned without looking at the name. Otherwise the first matching test wins
// and their order matters: "SYS$LOGIN:" must meet the dollar test before the one that gives a
// single colon to the Macintosh. If nothing matches, the lowest allowed syntax is returned.
int FNAME_FindSyntax(const char* name) {
  unsigned int r = params.findSyntaxes;
  for (int s = FNAME_STX_DOS; s <= FNAME_STX_VMS; ++s)
    if (r == (1u << s)) return s;
  auto allowed = [r](int s) { return (r & (1u << s)) != 0; };
  const bool dos = allowed(FNAME_STX_DOS), mac = allowed(FNAME_STX_MAC),
             unix = allowed(FNAME_STX_UNIX), vms = allowed(FNAME_STX_VMS);
  int n = static_cast<int>(strnlen(name, FNAME_MAX_LEN));
  int colons = 0, dollars = 0, firstDollar = -1, firstColon = -1;
  bool space = false, slash = false, backslash = false, semi = false, open = false, close = false,
       doubleColon = false;
  for (int i = 0; i < n; ++i) {
    switch (name[i]) {
      case ' ':
        space = true;
        break;
      case '/':
        slash = true;
        break;
      case '\\':
        backslash = true;
        break;
      case ';':
        semi = true;
        break;
      case '[':
        open = true;
        break;
      case ']':
        close = true;
        break;
      case '$':
        if (dollars++ == 0) firstDollar = i;
        break;
      case ':':
        if (colons++ == 0) firstColon = i;
        if (i + 1 < n && name[i + 1] == ':') doubleColon = true;
        break;
      default:
        break;
    }
  }
  if (mac && space) return FNAME_STX_MAC;
  if (mac && name[0] == ':') return FNAME_STX_MAC;
  if (unix && name[0] == '~') return FNAME_STX_UNIX;
  if (unix && slash) return FNAME_STX_UNIX;
  if (dos && backslash) return FNAME_STX_DOS;
  if (vms && (doubleColon || semi || open || close)) return FNAME_STX_VMS;
  if (mac && colons >= 2) return FNAME_STX_MAC;
  if (vms && name[0] != '$' && dollars == 1 && colons == 1 && firstDollar < firstColon)
    return FNAME_STX_VMS;
  if (dos && n >= 2 && IsAlpha(name[0]) && name[1] == ':') return FNAME_STX_DOS;
  if (mac && colons > 0) return FNAME_STX_MAC;
  if (vms && n > 0 && name[n - 1] == '.') return FNAME_STX_VMS;
  if (unix && name[0] == '.' && IsAlpha(name[1])) return FNAME_STX_UNIX;
  for (int s = FNAME_STX_DOS; s <= FNAME_STX_VMS; ++s)
    if (allowed(s)) return s;
  return FNAME_STX_NONE;
}

// ---- parsing and validation ----

FNameParsed* FNAME_Parse(const char* name, int syntax, FNameParsed* parsed) {
  Parse(name, NameLen(name), syntax, *parsed);
  return parsed;
}

unsigned int FNAME_CompClass(int type) {
  return ClassOf(type);
}

uint16_t FNAME_GetCompSet(const char* name) {
  FNameParsed parsed;
  Parse(name, NameLen(name), CurSyntax(), parsed);
  unsigned int set = 0;
  // Bit n stands for component type n, and repeated types share their bit. Types must stay below
  // 16 to survive the narrowing.
  for (int k = 0; k < parsed.count; ++k) set |= 1u << parsed.comps[k].type;
  return static_cast<uint16_t>(set);
}

char* FNAME_MakeValidIn(char* name, int syntax) {
  Acc out;
  MakeValid(name, NameLen(name), syntax, out);
  out.CopyTo(name);
  return name;
}

// A name is valid when MakeValid would leave it as it is. The length is taken without NameLen, so
// an overlong name is refused here and not judged by its shortened form.
int FNAME_IsValidIn(const char* name, int syntax) {
  if (syntax == FNAME_STX_UNIX) return 1;
  int n = static_cast<int>(strnlen(name, FNAME_SIZE));
  if (n > FNAME_MAX_LEN) return 0;
  Acc out;
  MakeValid(name, n, syntax, out);
  return out.len == n && std::memcmp(out.buf, name, size_t(n)) == 0;
}

int FNAME_Cmp(const char* a, const char* b) {
  return params.syntax == FNAME_STX_UNIX ? STR_Cmp(a, b) : STR_ICmp(a, b);
}

// ---- conversion ----

void FNAME_ConvertFromTo(const char* name, char* output, int from, int to) {
  status = FNAME_STATUS_OK;
  Acc out;
  ConvertInto(name, from, to, out);
  out.CopyTo(output);
}

void FNAME_Convert(const char* name, char* output) {
  FNAME_ConvertFromTo(name, output, FNAME_FindSyntax(name), params.syntax);
}

char* FNAME_ConvertInPlace(char* name) {
  // The name receives the result, so it needs room for FNAME_SIZE bytes whatever its present
  // length.
  char converted[FNAME_SIZE];
  FNAME_Convert(name, converted);
  std::memcpy(name, converted, std::strlen(converted) + 1);
  return name;
}

int FNAME_IsConvertible(const char* name) {
  char scratch[FNAME_SIZE];
  FNAME_Convert(name, scratch);
  // The conversion is actually carried out and its status is the answer, so cut, replaced and
  // foreign parts count as failures. The status remains readable afterwards.
  return status == FNAME_STATUS_OK;
}

int FNAME_IsPortable(const char* name) {
  int n = NameLen(name);
  FNameParsed parsed;
  Parse(name, n, FNAME_FindSyntax(name), parsed);
  // One parse serves four renderings. The verdict rests on the validity of the final text and not
  // on the status, so a part expressed by a variable does not rule a name out by itself.
  for (int to = FNAME_STX_DOS; to <= FNAME_STX_VMS; ++to) {
    status = FNAME_STATUS_OK;
    Acc out;
    RenderParsed(parsed, to, out);
    if (params.evaluate) Evaluate(out.buf, to);
    if (!FNAME_IsValidIn(out.buf, to)) return 0;
  }
  return 1;
}

char* FNAME_EvaluateIn(char* name, int syntax) {
  Evaluate(name, syntax);
  return name;
}

// ---- components ----

const char* FNAME_QueryComps(const char* name, unsigned int mask, char* output) {
  status = FNAME_STATUS_OK;
  Acc out;
  QueryComps(name, mask, CurSyntax(), out);
  out.CopyTo(output);
  return name;
}

char* FNAME_ReduceComps(char* name, unsigned int mask) {
  FNAME_QueryComps(name, mask, name);
  return name;
}

const char* FNAME_SplitFile(const char* name, char* directory, char* file) {
  status = FNAME_STATUS_OK;
  int syntax = CurSyntax();
  // Both results are finished before either is written, so directory or file may be the buffer
  // that holds the name.
  Acc dir, base;
  if (directory) {
    Acc part;
    QueryComps(name, FNAME_CLASS_HOST | FNAME_CLASS_VOLUME | FNAME_CLASS_DIR, syntax, part);
    // The selection leaves out the final separator, and this adds it: "/usr/lib/x.c" splits into
    // "/usr/lib/" and "x.c", while "x.c" alone gives an empty directory.
    CvtDirFileToPathIn(part.buf, syntax, dir);
  }
  if (file)
    QueryComps(name, FNAME_CLASS_BASE | FNAME_CLASS_EXT | FNAME_CLASS_VERSION, syntax, base);
  if (directory) dir.CopyTo(directory);
  if (file) base.CopyTo(file);
  return name;
}

int FNAME_SplitPath(const char* path, char* parent, char* last) {
  status = FNAME_STATUS_OK;
  int syntax = CurSyntax();
  FNameParsed parsed;
  Parse(path, NameLen(path), syntax, parsed);
  int c = parsed.count;
  // The path has to end in a directory followed by a separator. Otherwise 0 is returned and the
  // outputs are not touched.
  if (c < 2 || parsed.comps[c - 2].type != FNAME_COMP_DIR ||
      parsed.comps[c - 1].type != FNAME_COMP_EMPTY)
    return 0;
  FNameComp kept[FNAME_MAX_COMPS];
  std::memcpy(kept, parsed.comps, sizeof(FNameComp) * size_t(c - 2));
  // The empty marker takes the place of the removed directory, so the parent is a path as well:
  // "/usr/lib/" gives "/usr/" and "lib".
  kept[c - 2] = parsed.comps[c - 1];
  Acc up, name;
  Render(kept, c - 1, syntax, syntax, up);
  const FNameComp& dir = parsed.comps[c - 2];
  name.Put(dir.start, dir.length);
  if (syntax == FNAME_STX_VMS) name.Put(HasLower(dir.start, dir.length) ? ".dir" : ".DIR");
  if (parent) up.CopyTo(parent);
  if (last) name.CopyTo(last);
  return 1;
}

void FNAME_MergeFile(const char* directory, const char* file, char* output) {
  status = FNAME_STATUS_OK;
  Acc out;
  MergeIn(directory, file, CurSyntax(), out);
  out.CopyTo(output);
}

void FNAME_MergePath(const char* directory, const char* subPath, char* output) {
  status = FNAME_STATUS_OK;
  int syntax = CurSyntax();
  Acc merged, out;
  MergeIn(directory, subPath, syntax, merged);
  // The merged name may end like a file; this makes it a path, so "/usr" with "lib" gives
  // "/usr/lib/".
  CvtDirFileToPathIn(merged.buf, syntax, out);
  out.CopyTo(output);
}

// ---- directories as files and as paths ----

int FNAME_IsDirAsFile(const char* name) {
  // Measured without NameLen, so that a mere question leaves the status alone.
  return IsDirAsFileIn(name, static_cast<int>(strnlen(name, FNAME_MAX_LEN)), CurSyntax());
}

void FNAME_CvtDirFileToPath(const char* name, char* output) {
  status = FNAME_STATUS_OK;
  Acc out;
  // A raise leaves the copy of the name in the output.
  CopyOut(name, output);
  CvtDirFileToPathIn(output, CurSyntax(), out);
  out.CopyTo(output);
}

const char* FNAME_CvtDirPathToFile(const char* path, char* output) {
  status = FNAME_STATUS_OK;
  Acc out;
  CvtDirPathToFileIn(path, CurSyntax(), out);
  out.CopyTo(output);
  return path;
}

int FNAME_IsTopDir(const char* name) {
  return IsTopDirIn(name, static_cast<int>(strnlen(name, FNAME_MAX_LEN)), CurSyntax());
}

// ---- special directories ----

const char* FNAME_TopDirStr(void) {
  return kRules[CurSyntax()].topDir;
}
const char* FNAME_HomeDirStr(void) {
  return kRules[CurSyntax()].homeDir;
}
const char* FNAME_CurDirStr(void) {
  return kRules[CurSyntax()].curDir;
}
const char* FNAME_ParentDirStr(void) {
  return kRules[CurSyntax()].parentDir;
}

char* FNAME_QueryTopDir(char* output) {
  const char* top = FNAME_TopDirStr();
  // With no current syntax the string is null, and an empty one is written instead.
  std::strcpy(output, top ? top : "");
  return output;
}

char* FNAME_QueryHomeDir(char* output) {
  SYS_QueryHomeDir(output, FNAME_SIZE);
  return output;
}

char* FNAME_QueryCurDir(char* output) {
  // A directory too long for FNAME_SIZE fails here as well and is reported like other errors.
  if (!getcwd(output, FNAME_SIZE)) SYS_FailSysCall("getcwd");
  return output;
}

const char* FNAME_SetCurDir(const char* directory) {
  if (chdir(directory) != 0) SYS_FailSysCall("chdir");
  return directory;
}

void FNAME_QueryParentDir(char* output) {
  // Merged explicitly: in VMS the parent string '[-]' counts as absolute and would be copied.
  status = FNAME_STATUS_OK;
  int syntax = CurSyntax();
  Acc cwd, out;
  CurDirPathIn(syntax, cwd);
  const char* parent = FNAME_ParentDirStr();
  // With "/usr/lib" as the current directory the merge sees "/usr/lib/.." and gives "/usr"; at the
  // root it stays at "/".
  MergeIn(cwd.buf, parent ? parent : "", syntax, out);
  out.CopyTo(output);
}

char* FNAME_QueryCurVolume(char* output) {
  output[0] = '\0';
  return output;
}

const char* FNAME_VolumeQueryCurDir(const char* volume, char* output) {
  // The volume has no influence on the result; it is just handed back.
  FNAME_QueryCurDir(output);
  return volume;
}

const char* FNAME_VolumeSetCurDir(const char* volume, const char* directory) {
  FNAME_SetCurDir(directory);
  return volume;
}

// ---- absolute names ----

int FNAME_IsAbsolute(const char* name) {
  return IsAbsoluteIn(name, CurSyntax());
}

void FNAME_CvtToAbsolute(const char* name, char* output) {
  status = FNAME_STATUS_OK;
  int syntax = CurSyntax();
  // An absolute name is copied as it stands, so "." and ".." inside it are not resolved; that
  // happens just on the merging route below.
  if (IsAbsoluteIn(name, syntax)) {
    CopyOut(name, output);
    return;
  }
  Acc cwd, out;
  CurDirPathIn(syntax, cwd);
  MergeIn(cwd.buf, name, syntax, out);
  out.CopyTo(output);
}

const char* FNAME_CvtToRelative(const char* name, char* output) {
  if (FNAME_IsAbsolute(name)) {
    char cwd[FNAME_SIZE];
    FNAME_QueryCurDir(cwd);
  }
  CopyOut(name, output);
  return name;
}

// ---- temporary and backup names ----

const char* FNAME_SysTmpPath(void) {
  return "/tmp";
}

const char* FNAME_GetTmpPath(void) {
  return tmpPath ? tmpPath : FNAME_SysTmpPath();
}

const char* FNAME_SetTmpPath(const char* path) {
  char* previous = tmpPath;
  // The clone is made before the old string is released, because path may be the pointer that
  // FNAME_GetTmpPath returned. Such a pointer is no longer valid after this call.
  tmpPath = path ? STR_Clone(path) : nullptr;
  if (previous) PTR_Dispose(previous);
  return path;
}

const char* FNAME_MakeTmpFileName(const char* prefix, char* output) {
  char* made = tempnam(FNAME_GetTmpPath(), prefix);
  if (!made) SYS_FailSysCall("tempnam");
  CopyOut(made, output);
  // The name comes from the C library's allocator and so goes back through free and not
  // PTR_Dispose, after it has been copied.
  std::free(made);
  return prefix;
}

const char* FNAME_MakeBackupName(const char* name, char* output) {
  int syntax = CurSyntax();
  // Without a syntax the output and the status are left as they were.
  if (!syntax) return name;
  status = FNAME_STATUS_OK;
  Acc out;
  int n = NameLen(name);
  switch (syntax) {
    case FNAME_STX_DOS:
      out.Put(name, n);
      // Overwriting the last character keeps the length, so a name within the DOS limits stays
      // within them: "a.txt" becomes "a.tx$".
      if (out.len) out.buf[out.len - 1] = '$';
      break;
    case FNAME_STX_VMS:
      // Three selections are appended to the same result to get the suffix between extension and
      // version: "A.TXT;3" becomes "A.TXT_BCK;3".
      QueryComps(name, FNAME_CLASS_HOST | FNAME_CLASS_VOLUME | FNAME_CLASS_DIR | FNAME_CLASS_BASE,
                 syntax, out);
      QueryComps(name, FNAME_CLASS_EXT, syntax, out);
      out.Put("_BCK");
      QueryComps(name, FNAME_CLASS_VERSION, syntax, out);
      break;
    default:
      out.Put(kRules[syntax].backupPrefix);
      out.Put(name, n);
      out.Put(kRules[syntax].backupSuffix);
      break;
  }
  out.CopyTo(output);
  return name;
}
