// Test helper: a calendar date record from its fields.
#pragma once

#include <zrcore/zrcore.h>

namespace zrtest {

inline CalDate Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  CalDate c{};
  c.year = int16_t(year);
  c.month = unsigned(month);
  c.day = int8_t(day);
  c.hour = int8_t(hour);
  c.minute = int8_t(minute);
  c.second = int8_t(second);
  return c;
}

}  // namespace zrtest
