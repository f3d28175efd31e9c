// Test helpers: resource handlers that serve exactly the texts a test registers.
#pragma once

#include <initializer_list>
#include <string>

namespace zrtest {

struct Text {
  const char* module;
  const char* name;  // resource or list name
  int index;         // -1 for a single string
  const char* text;
};

// Replaces every handler slot with ones serving these texts; anything else is absent (null).
void UseTexts(std::initializer_list<Text> texts);
// Empties all four handler slots.
void ClearHandlers();
// Installs the shipped English texts (the resource library's defaults).
void UseShippedTexts();

}  // namespace zrtest
