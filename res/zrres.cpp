// The resource host library: parses resource text, checks it against the built-in texts and
// serves the library's string-resource handlers.
#include <zrres/zrres.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

extern const unsigned char zrres_default_texts[];
extern const std::size_t zrres_default_texts_size;

namespace {

// Keys are "Module\x1fName" for single strings and "Module\x1fList\x1fIndex" for list entries.
constexpr char kSep = '\x1f';

struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Table = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

Table& Texts() {
  static Table table;
  return table;
}

// The texts compiled in: a text loaded later is used as a format only if it takes the same
// arguments as its built-in counterpart.
Table& Builtin() {
  static Table table;
  return table;
}

// Lookups build their key in a fixed buffer: a report of running out of memory asks for its
// texts too.
const char* Lookup(const char* module, const char* name, int index) {
  char key[512];
  int n = index < 0 ? std::snprintf(key, sizeof key, "%s%c%s", module, kSep, name)
                    : std::snprintf(key, sizeof key, "%s%c%s%c%d", module, kSep, name, kSep, index);
  if (n < 0 || size_t(n) >= sizeof key) return nullptr;
  auto it = Texts().find(std::string_view(key, size_t(n)));
  return it == Texts().end() ? nullptr : it->second.c_str();
}

const char* Single(const char* module, const char* name) noexcept {
  return module && name ? Lookup(module, name, -1) : nullptr;
}

const char* Nth(const char* module, const char* list, int index) noexcept {
  return module && list && index >= 0 ? Lookup(module, list, index) : nullptr;
}

void RegisterHandlers() {
  STR_SetStrRLoadProcDS(Single, nullptr);
  STR_SetStrRFindProcDS(Single, nullptr);
  STR_SetStrLLoadProcDS(Nth, nullptr);
  STR_SetStrLFindProcDS(Nth, nullptr);
}

struct ParseError {
  int line = 0;
  char message[160] = "";
};

struct Entry {
  std::string key;
  std::string value;
  int line;
};

// What a load refused, in plain buffers: it is reported after the parser's containers are gone.
struct LoadReport {
  static constexpr int kShown = 8;
  ParseError error;
  int refused = 0;
  char refusals[kShown][320] = {};
};

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

class Parser {
 public:
  Parser(std::string_view text, ParseError* error) : text_(text), error_(error) {}

  // Parses the whole text into entries; nothing is stored unless every line is well formed.
  bool Run(std::vector<Entry>* out) {
    std::unordered_map<std::string, int> nextIndex;
    std::string module;
    size_t last = size_t(-1);  // entry that a continuation line extends
    while (pos_ < text_.size()) {
      ++line_;
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view l = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      size_t i = SkipBlanks(l, 0);
      if (i == l.size() || l[i] == '#') continue;
      if (l[i] == '[') {
        size_t close = l.find(']', i);
        if (close == std::string_view::npos) return Fail("missing ']' after module name");
        module = std::string(l.substr(i + 1, close - i - 1));
        if (module.empty() || !AllNameChars(module)) return Fail("bad module name");
        if (!Rest(l, close + 1)) return false;
        last = size_t(-1);
        continue;
      }
      if (l[i] == '"') {
        if (last == size_t(-1)) return Fail("continuation line without an entry");
        std::string more;
        size_t after;
        if (!String(l, i, &more, &after) || !Rest(l, after)) return false;
        (*out)[last].value += more;
        continue;
      }
      if (module.empty()) return Fail("entry before any [Module] line");
      size_t nameEnd = i;
      while (nameEnd < l.size() && IsNameChar(l[nameEnd])) ++nameEnd;
      if (nameEnd == i) return Fail("expected a resource name");
      std::string name(l.substr(i, nameEnd - i));
      std::string key = module + kSep + name;
      size_t j = nameEnd;
      if (j < l.size() && l[j] == '[') {
        size_t close = l.find(']', j);
        if (close == std::string_view::npos) return Fail("missing ']' after list index");
        std::string_view digits = l.substr(j + 1, close - j - 1);
        int index;
        if (digits.empty()) {
          auto it = nextIndex.find(key);
          index = it == nextIndex.end() ? 0 : it->second;
        } else {
          index = 0;
          for (char c : digits) {
            if (c < '0' || c > '9' || index > 100000) return Fail("bad list index");
            index = index * 10 + (c - '0');
          }
        }
        nextIndex[key] = index + 1;
        key += kSep;
        key += std::to_string(index);
        j = close + 1;
      }
      j = SkipBlanks(l, j);
      if (j == l.size() || l[j] != '=') return Fail("expected '=' after the resource name");
      j = SkipBlanks(l, j + 1);
      if (j == l.size() || l[j] != '"') return Fail("expected a quoted string after '='");
      std::string value;
      size_t after;
      if (!String(l, j, &value, &after) || !Rest(l, after)) return false;
      out->push_back(Entry{std::move(key), std::move(value), line_});
      last = out->size() - 1;
    }
    return true;
  }

 private:
  static size_t SkipBlanks(std::string_view l, size_t i) {
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    return i;
  }

  static bool AllNameChars(const std::string& s) {
    for (char c : s)
      if (!IsNameChar(c)) return false;
    return true;
  }

  bool Fail(const char* message) {
    error_->line = line_;
    std::snprintf(error_->message, sizeof error_->message, "%s", message);
    return false;
  }

  // Only blanks or a comment may follow an entry.
  bool Rest(std::string_view l, size_t i) {
    i = SkipBlanks(l, i);
    return i == l.size() || l[i] == '#' ? true : Fail("unexpected text after the entry");
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool String(std::string_view l, size_t i, std::string* out, size_t* after) {
    for (++i; i < l.size(); ++i) {
      char c = l[i];
      if (c == '"') {
        *after = i + 1;
        return true;
      }
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (++i == l.size()) break;
      switch (l[i]) {
        case 'n':
          *out += '\n';
          break;
        case 't':
          *out += '\t';
          break;
        case '\\':
          *out += '\\';
          break;
        case '"':
          *out += '"';
          break;
        case 'x': {
          int hi = i + 2 < l.size() ? Hex(l[i + 1]) : -1;
          int lo = hi >= 0 ? Hex(l[i + 2]) : -1;
          if (lo < 0) return Fail("bad \\x escape: two hexadecimal digits expected");
          if (hi == 0 && lo == 0) return Fail("a string cannot hold \\x00");
          *out += char(hi * 16 + lo);
          i += 2;
          break;
        }
        default:
          return Fail("unknown escape sequence");
      }
    }
    return Fail("unterminated string");
  }

  std::string_view text_;
  ParseError* error_;
  size_t pos_ = 0;
  int line_ = 0;
};

// "Module.Name" or "Module.List[3]" for a key.
std::string Display(const std::string& key) {
  std::string shown = key;
  size_t first = shown.find(kSep);
  if (first != std::string::npos) shown[first] = '.';
  size_t second = shown.find(kSep);
  if (second != std::string::npos) {
    shown[second] = '[';
    shown += ']';
  }
  return shown;
}

// The conversions of a text as they are written, for the message that refuses it.
std::string Conversions(const std::string& text) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && !std::strchr("diouxXcsfeEgGaApnm", text[end]) &&
           std::strchr("-+ #0'123456789.*$hlLqjzt", text[end]))
      ++end;
    if (end < text.size()) ++end;
    found += text.substr(i, end - i);
    i = end - 1;
  }
  return found;
}

// Whether a loaded text may stand for its key; if not, why, into the report.
bool Acceptable(const Entry& e, const char* origin, LoadReport* report) {
  char got[64];
  bool valid = STR_FormatArgs(e.value.c_str(), got, sizeof got) == 1;
  auto builtin = Builtin().find(e.key);
  char want[64] = "";
  if (builtin != Builtin().end()) STR_FormatArgs(builtin->second.c_str(), want, sizeof want);
  if (valid && std::strcmp(got, want) == 0) return true;
  if (report->refused < LoadReport::kShown) {
    char* out = report->refusals[report->refused];
    size_t size = sizeof report->refusals[0];
    if (builtin == Builtin().end())
      std::snprintf(out, size,
                    "%s:%d: text of %s refused: a text without a built-in counterpart may use no "
                    "conversions (\"%s\")",
                    origin, e.line, Display(e.key).c_str(), Conversions(e.value).c_str());
    else
      std::snprintf(out, size,
                    "%s:%d: text of %s refused: its conversions \"%s\" differ from the built-in "
                    "\"%s\"",
                    origin, e.line, Display(e.key).c_str(), Conversions(e.value).c_str(),
                    Conversions(builtin->second).c_str());
  }
  ++report->refused;
  return false;
}

enum class Outcome { kOk, kCannotRead, kMalformed, kNoMemory };

// Built-in texts are taken as they stand and become the counterparts of later ones.
Outcome Merge(const char* text, size_t length, const char* origin, bool builtin,
              LoadReport* report) {
  std::vector<Entry> entries;
  if (!Parser(std::string_view(text, length), &report->error).Run(&entries))
    return Outcome::kMalformed;
  for (Entry& e : entries) {
    if (builtin)
      Builtin()[e.key] = e.value;
    else if (!Acceptable(e, origin, report))
      continue;
    Texts()[std::move(e.key)] = std::move(e.value);
  }
  return Outcome::kOk;
}

Outcome MergeFile(const char* path, LoadReport* report) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return Outcome::kCannotRead;
  std::string body;
  char chunk[8192];
  size_t n;
  bool failed = false;
  try {
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) body.append(chunk, n);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Outcome::kCannotRead;
  return Merge(body.data(), body.size(), path, false, report);
}

// The standard library's exceptions stop here: callers are C, and see the failure path.
template <class Body>
Outcome Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return Outcome::kNoMemory;  // the containers throw only when an allocation fails
  }
}

// Raises for what a load could not do and warns of each text it refused.
void Report(Outcome outcome, const char* origin, const LoadReport& report) {
  switch (outcome) {
    case Outcome::kOk:
      break;
    case Outcome::kCannotRead:
      ERR_FailStr("%s: cannot read resource file", origin);
    case Outcome::kMalformed:
      ERR_FailStr("%s:%d: %s", origin, report.error.line, report.error.message);
    case Outcome::kNoMemory:
      ERR_FailStr("%s: out of memory while loading resource texts", origin);
  }
  int shown = report.refused < LoadReport::kShown ? report.refused : LoadReport::kShown;
  for (int i = 0; i < shown; ++i) ERR_WarnStr("%s", report.refusals[i]);
  if (report.refused > shown)
    ERR_WarnStr("%s: %d more texts refused", origin, report.refused - shown);
}

void LoadText(const char* text, size_t length, const char* origin, bool builtin) {
  LoadReport report;
  if (!origin) origin = "(text)";
  Report(Guarded([&] { return Merge(text, length, origin, builtin, &report); }), origin, report);
}

bool IsFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The first directory of the data search path that holds the file, into path.
bool FindOnSearchPath(const char* name, char* path, size_t capacity) {
  const char* dirs = nullptr;
  for (const char* var : {"ZR_PATH", "KVT_PATH", "WBQ_DATA"}) {
    dirs = SYS_Translate(var);
    if (dirs) break;
  }
  if (!dirs) return false;
  while (*dirs) {
    const char* colon = std::strchr(dirs, ':');
    size_t len = colon ? size_t(colon - dirs) : std::strlen(dirs);
    if (len > 0) {
      int n = std::snprintf(path, capacity, "%.*s/%s", int(len), dirs, name);
      if (n > 0 && size_t(n) < capacity && IsFile(path)) return true;
    }
    if (!colon) break;
    dirs = colon + 1;
  }
  return false;
}

}  // namespace

void ZRRES_LoadText(const char* text, size_t length, const char* origin) {
  LoadText(text, length, origin, false);
}

void ZRRES_LoadDefaultText(const char* text, size_t length, const char* origin) {
  LoadText(text, length, origin, true);
}

void ZRRES_LoadFile(const char* path) {
  LoadReport report;
  Report(Guarded([&] { return MergeFile(path, &report); }), path, report);
}

void ZRRES_UseDefaults(void) {
  ZRRES_LoadDefaultText(reinterpret_cast<const char*>(zrres_default_texts),
                        zrres_default_texts_size, "zrcore.dat (built in)");
  RegisterHandlers();
}

void ZRRES_Install(void) {
  CORE_LibInstall();
  ZRRES_UseDefaults();
  // The shipped texts serve from here on, so a fault in a file is reported in full (it was
  // found, so the search-path hint of the short form would mislead).
  ERR_ResIsReady();
  for (const char* name : {"zrcore.dat", "zrres.dat", "zr.dat"}) {
    char path[4096];
    if (FindOnSearchPath(name, path, sizeof path)) ZRRES_LoadFile(path);
  }
}
