// Resource handlers serving the texts a test registers.
#include "texts.h"

#include <map>
#include <tuple>

#include <zrcore/zrcore.h>
#include <zrres/zrres.h>

namespace zrtest {
namespace {

using Key = std::tuple<std::string, std::string, int>;
// Built on first use and shared by the handlers, which are plain function pointers and can carry
// no state of their own.
std::map<Key, std::string>& Table() {
  static std::map<Key, std::string> table;
  return table;
}

// A null name is looked up as an empty one, as std::string cannot be built from null. The pointer
// returned belongs to the table and is good until the next UseTexts.
const char* Single(const char* module, const char* name) {
  auto it = Table().find(Key(module ? module : "", name ? name : "", -1));
  return it == Table().end() ? nullptr : it->second.c_str();
}

const char* Nth(const char* module, const char* list, int index) {
  auto it = Table().find(Key(module ? module : "", list ? list : "", index));
  return it == Table().end() ? nullptr : it->second.c_str();
}

}  // namespace

void UseTexts(std::initializer_list<Text> texts) {
  Table().clear();
  // A key given twice keeps its later text.
  for (const Text& t : texts) Table()[Key(t.module, t.name, t.index)] = t.text;
  STR_SetStrRLoadProcDS(Single, 0);
  STR_SetStrRFindProcDS(Single, 0);
  STR_SetStrLLoadProcDS(Nth, 0);
  STR_SetStrLFindProcDS(Nth, 0);
}

void ClearHandlers() {
  STR_SetStrRLoadProcDS(nullptr, 0);
  STR_SetStrRFindProcDS(nullptr, 0);
  STR_SetStrLLoadProcDS(nullptr, 0);
  STR_SetStrLFindProcDS(nullptr, 0);
}

void UseShippedTexts() {
  ZRRES_UseDefaults();
}

}  // namespace zrtest
