// Machine descriptors: chip, system and window-system names of this build.
#include <zrcore/base.h>

#include <array>
#include <cstdlib>
#include <span>

namespace {

// Turns numeric codes for chip, operating system and window system into names, and reports the
// names for the build itself. Both routes index the same tables through NameOf, so an entry's
// position is its code, and reordering a table means changing the build constants too.
constexpr std::array<const char*, 9> kChips = {"UNKNOWN", "MC68K", "I386",  "SPARC", "VAX",
                                               "MIPS",    "HPPA",  "IBMRT", "RS6000"};
constexpr std::array<const char*, 6> kOses = {"UNKNOWN", "UNIX", "VMS", "DOS", "OS2", "MAC"};
constexpr std::array<const char*, 5> kWins = {"UNKNOWN", "X11", "PM", "MSWIN", "MAC"};

// The build's own codes, chosen by the compiler's target.
#if defined(__x86_64__) || defined(__i386__)
constexpr int kChip = 2;
#elif defined(__m68k__)
constexpr int kChip = 1;
#elif defined(__sparc__)
constexpr int kChip = 3;
#elif defined(__vax__)
constexpr int kChip = 4;
#elif defined(__mips__)
constexpr int kChip = 5;
#elif defined(__hppa__)
constexpr int kChip = 6;
#elif defined(_ARCH_PWR) || defined(__powerpc__)
constexpr int kChip = 8;
#else
constexpr int kChip = 0;
#endif

#if defined(__unix__) || defined(__APPLE__)
// Apple builds take this branch as well, so they report UNIX and X11 rather than MAC.
constexpr int kOs = 1;
constexpr int kWin = 1;
#else
constexpr int kOs = 0;
constexpr int kWin = 0;
#endif

const char* NameOf(std::span<const char* const> table, int code) {
  // The sign test comes first because the cast would turn a negative code into a huge index. Code
  // 6 with the six system names gives UNKNOWN.
  return code >= 0 && size_t(code) < table.size() ? table[size_t(code)] : table[0];
}

}  // namespace

const char* MCH_ChipCodeToStr(int code) {
  return NameOf(kChips, code);
}
const char* MCH_ChipStr(void) {
  return NameOf(kChips, kChip);
}
const char* MCH_OsCodeToStr(int code) {
  return NameOf(kOses, code);
}
const char* MCH_OsStr(void) {
  return NameOf(kOses, kOs);
}
const char* MCH_WinCodeToStr(int code) {
  return NameOf(kWins, code);
}
const char* MCH_WinStr(void) {
  return NameOf(kWins, kWin);
}

void DBG_Msg(intptr_t, intptr_t) {}

// Does not return: the process ends with status 1.
void DBG_Where(intptr_t, intptr_t) {
  std::exit(1);
}
