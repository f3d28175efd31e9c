// Gap strings and gap buffers: two million single-byte edits at a cursor that moves by small
// random steps, against a rope and std::string; forward and backward searches in a 100 MB text
// against memmem (and strcasestr for the case-insensitive form).
#include <benchmark/benchmark.h>

#include <ext/rope>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

namespace {

// ---- editing ----

constexpr int kBaseText = 64 * 1024;

// One edit: the cursor moves by step, then a byte is inserted there (kind 0, half of them),
// the byte before it removed (1) or the byte after it (2). The steps lean back a quarter of a
// byte on average, so that neither the cursor nor the length drifts: the cursor stays around
// the middle of the text and every contender has half of it after the cursor.
struct Edit {
  int8_t step;
  uint8_t kind;
  char byte;
};

const std::string& BaseText() {
  static const std::string text = [] {
    std::mt19937 random(3);
    std::string t;
    while (t.size() < size_t(kBaseText)) {
      t.append(size_t(1 + random() % 9), char('a' + random() % 26));
      t += random() % 8 ? ' ' : '\n';
    }
    t.resize(size_t(kBaseText));
    return t;
  }();
  return text;
}

const std::vector<Edit>& Edits() {
  static const std::vector<Edit> edits = [] {
    std::mt19937 random(5);
    std::vector<Edit> e(2000000);
    for (Edit& x : e) {
      x.step = int8_t(int(random() % 17) - 8 - (random() % 4 == 0));
      unsigned k = random() % 4;
      x.kind = uint8_t(k < 2 ? 0 : k - 1);
      x.byte = char('a' + random() % 26);
    }
    return e;
  }();
  return edits;
}

// Replays the first n edits on an editor; positions are worked out here, the same for all.
template <class Editor>
void Replay(Editor& editor, int n) {
  const std::vector<Edit>& edits = Edits();
  int cursor = kBaseText / 2, len = kBaseText;
  for (int i = 0; i < n; ++i) {
    const Edit& e = edits[size_t(i)];
    cursor = std::clamp(cursor + e.step, 0, len);
    if (e.kind == 0 || (e.kind == 1 && cursor == 0) || (e.kind == 2 && cursor == len)) {
      editor.Insert(cursor, e.byte);
      ++cursor;
      ++len;
    } else if (e.kind == 1) {
      editor.RemoveBefore(cursor);
      --cursor;
      --len;
    } else {
      editor.RemoveAfter(cursor);
      --len;
    }
  }
}

struct GStrEditor {
  GapString* g = GSTR_NewSetStr(BaseText().c_str());
  ~GStrEditor() { GSTR_Dispose(g); }
  void Insert(int at, char c) {
    GSTR_GotoIndex(g, at);
    GSTR_InsertChar(g, c);
  }
  void RemoveBefore(int at) {
    GSTR_GotoIndex(g, at);
    GSTR_Extract(g, at - 1);
  }
  void RemoveAfter(int at) {
    GSTR_GotoIndex(g, at);
    GSTR_Extract(g, at + 1);
  }
  size_t Size() const { return size_t(GSTR_Len(g)); }
};

struct GBufEditor {
  GapBuffer b;
  GBufEditor() {
    GBUF_Init(&b);
    GBUF_Insert(&b, kBaseText, BaseText().data());
  }
  ~GBufEditor() { GBUF_End(&b); }
  void Insert(int at, char c) {
    b.cursor = at;
    GBUF_Insert(&b, 1, &c);
  }
  void RemoveBefore(int at) {
    b.cursor = at;
    GBUF_Remove(&b, -1);
  }
  void RemoveAfter(int at) {
    b.cursor = at;
    GBUF_Remove(&b, 1);
  }
  size_t Size() const { return size_t(b.before + b.after); }
};

struct RopeEditor {
  __gnu_cxx::crope r{BaseText().c_str()};
  void Insert(int at, char c) { r.insert(size_t(at), c); }
  void RemoveBefore(int at) { r.erase(size_t(at - 1), 1); }
  void RemoveAfter(int at) { r.erase(size_t(at), 1); }
  size_t Size() const { return r.size(); }
};

struct StringEditor {
  std::string s = BaseText();
  void Insert(int at, char c) { s.insert(size_t(at), 1, c); }
  void RemoveBefore(int at) { s.erase(size_t(at - 1), 1); }
  void RemoveAfter(int at) { s.erase(size_t(at), 1); }
  size_t Size() const { return s.size(); }
};

template <class Editor>
void EditAtCursor(benchmark::State& state) {
  int n = int(state.range(0));
  Edits();
  size_t size = 0;
  for (auto _ : state) {
    Editor editor;
    Replay(editor, n);
    size = editor.Size();
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns/edit"] = benchmark::Counter(
      double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(std::to_string(size) + " bytes at the end");
}

#define ZR_EDIT_SIZES ->Arg(100000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond)
BENCHMARK(EditAtCursor<GStrEditor>)->Name("EditGStr/zr") ZR_EDIT_SIZES;
BENCHMARK(EditAtCursor<RopeEditor>)->Name("EditGStr/crope") ZR_EDIT_SIZES;
BENCHMARK(EditAtCursor<StringEditor>)->Name("EditGStr/string") ZR_EDIT_SIZES;
BENCHMARK(EditAtCursor<GBufEditor>)->Name("EditGBuf/zr") ZR_EDIT_SIZES;
BENCHMARK(EditAtCursor<RopeEditor>)->Name("EditGBuf/crope") ZR_EDIT_SIZES;
BENCHMARK(EditAtCursor<StringEditor>)->Name("EditGBuf/string") ZR_EDIT_SIZES;

// ---- searching ----

constexpr int kSearchText = 100 * 1000 * 1000;
const char kPattern[] = "wordsearch";  // 10 bytes that the text does not hold

// Words of random letters; the same bytes as a gap string with the gap in the middle and as a
// NUL-terminated contiguous copy.
struct SearchData {
  std::string flat;
  GapString* g;
  SearchData() {
    std::mt19937 random(9);
    flat.reserve(size_t(kSearchText));
    while (flat.size() < size_t(kSearchText)) {
      size_t word = 2 + random() % 8;
      for (size_t i = 0; i < word; ++i) flat += char('a' + random() % 26);
      flat += random() % 10 ? ' ' : '\n';
    }
    flat.resize(size_t(kSearchText));
    if (flat.find(kPattern) != std::string::npos) std::abort();
    g = GSTR_NewSetStr(flat.c_str());
    GSTR_2SubStr(g, 0, kSearchText / 2);
    GSTR_GoOff(g);
    GSTR_InsertChar(g, '.');  // grows the gap
    GSTR_Extract(g, kSearchText);
    GSTR_2SubStr(g, 0, kSearchText / 2);
  }
};

SearchData& Data() {
  static SearchData data;
  return data;
}

// Arg 0 searches forward from the start, 1 backward from the end; both scan the whole text.
void ZrSearch(benchmark::State& state, int matchCase) {
  SearchData& d = Data();
  GSTR_SetMatchCase(d.g, matchCase);
  bool forward = state.range(0) == 0;
  for (auto _ : state) {
    GSTR_GotoIndex(d.g, forward ? 0 : kSearchText - 1);
    int found =
        forward ? GSTR_SearchStrForward(d.g, kPattern) : GSTR_SearchStrBackward(d.g, kPattern);
    benchmark::DoNotOptimize(found);
  }
  if (d.g->before != kSearchText / 2) state.SkipWithError("the gap moved");
  state.SetBytesProcessed(state.iterations() * int64_t(kSearchText));
}

void MemmemSearch(benchmark::State& state) {
  SearchData& d = Data();
  for (auto _ : state) {
    const void* at = memmem(d.flat.data(), d.flat.size(), kPattern, sizeof kPattern - 1);
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSearchText));
}

void StrcasestrSearch(benchmark::State& state) {
  SearchData& d = Data();
  for (auto _ : state) {
    const char* at = strcasestr(d.flat.c_str(), kPattern);
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSearchText));
}

BENCHMARK_CAPTURE(ZrSearch, exact, 0)
    ->Name("Search/zr")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MemmemSearch)->Name("Search/memmem")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZrSearch, folded, 1)
    ->Name("SearchFold/zr")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MemmemSearch)->Name("SearchFold/memmem")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(StrcasestrSearch)->Name("SearchFold/strcasestr")->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
