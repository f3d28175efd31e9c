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

const char* Single(const char* module, const char* name) {
  return module && name ? Lookup(module, name, -1) : nullptr;
}

const char* Nth(const char* module, const char* list, int index) {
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

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

class Parser {
 public:
  Parser(std::string_view text, ParseError* error) : text_(text), error_(error) {}

  // Parses the whole text into entries; nothing is stored unless every line is well formed.
  bool Run(std::vector<std::pair<std::string, std::string>>* out) {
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
        (*out)[last].second += more;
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
      out->emplace_back(std::move(key), std::move(value));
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

bool Merge(const char* text, size_t length, ParseError* error) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!Parser(std::string_view(text, length), error).Run(&entries)) return false;
  for (auto& e : entries) Texts()[std::move(e.first)] = std::move(e.second);
  return true;
}

enum class ReadResult { kOk, kCannotRead, kMalformed };

ReadResult MergeFile(const char* path, ParseError* error) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return ReadResult::kCannotRead;
  std::string body;
  char chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) body.append(chunk, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return ReadResult::kCannotRead;
  return Merge(body.data(), body.size(), error) ? ReadResult::kOk : ReadResult::kMalformed;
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
  ParseError error;
  if (!Merge(text, length, &error))
    ERR_FailStr("%s:%d: %s", origin ? origin : "(text)", error.line, error.message);
}

void ZRRES_LoadFile(const char* path) {
  ParseError error;
  switch (MergeFile(path, &error)) {
    case ReadResult::kOk:
      return;
    case ReadResult::kCannotRead:
      ERR_FailStr("%s: cannot read resource file", path);
    case ReadResult::kMalformed:
      ERR_FailStr("%s:%d: %s", path, error.line, error.message);
  }
}

void ZRRES_UseDefaults(void) {
  ZRRES_LoadText(reinterpret_cast<const char*>(zrres_default_texts), zrres_default_texts_size,
                 "zrcore.dat (built in)");
  RegisterHandlers();
}

void ZRRES_Install(void) {
  CORE_LibInstall();
  ZRRES_UseDefaults();
  for (const char* name : {"zrcore.dat", "zrres.dat", "zr.dat"}) {
    char path[4096];
    if (FindOnSearchPath(name, path, sizeof path)) ZRRES_LoadFile(path);
  }
  ERR_ResIsReady();
}
