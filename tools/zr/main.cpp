// zr: the command-line face of zrcore.
#include <csignal>
#include <cstdio>
#include <cstring>

#include <zrres/zrres.h>

#include "zr.h"

namespace {

constexpr int kMaxCommands = 64;
const ZrCommand* commands[kMaxCommands];
int commandCount = 0;

const ZrCommand* Find(const char* name) {
  for (int i = 0; i < commandCount; ++i)
    if (std::strcmp(commands[i]->name, name) == 0) return commands[i];
  return nullptr;
}

void PrintHelp(std::FILE* out) {
  std::fprintf(out, "usage: zr COMMAND [ARGUMENTS]\n\ncommands:\n");
  std::fprintf(out, "  %-10s %s\n", "--help", "print this help");
  // Sorted for a stable listing, whatever the registration order.
  const ZrCommand* sorted[kMaxCommands];
  std::memcpy(sorted, commands, sizeof(commands[0]) * size_t(commandCount));
  for (int i = 1; i < commandCount; ++i)
    for (int j = i; j > 0 && std::strcmp(sorted[j - 1]->name, sorted[j]->name) > 0; --j) {
      const ZrCommand* t = sorted[j];
      sorted[j] = sorted[j - 1];
      sorted[j - 1] = t;
    }
  for (int i = 0; i < commandCount; ++i)
    std::fprintf(out, "  %-10s %s\n             usage: zr %s %s\n", sorted[i]->name,
                 sorted[i]->summary, sorted[i]->name, sorted[i]->usage);
}

int Version(int, char**) {
  const char* text = CORE_VersionStr();
  std::printf("%s\n", text ? text : "");
  return 0;
}

const ZrCommand kVersion = {"version", "", "print the library's version", Version};
ZR_REGISTER_COMMAND(kVersion);

}  // namespace

void ZrRegisterCommand(const ZrCommand* command) {
  if (commandCount < kMaxCommands) commands[commandCount++] = command;
}

int main(int argc, char** argv) {
  ZRRES_Install();
  // A reader that goes away makes writes fail with EPIPE, which the commands report as a
  // write error, instead of a signal that unwinds as a system exception.
  ERR_SetSysExceptHandler(SIGPIPE, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const ZrCommand* command = Find(argv[1]);
  if (!command) {
    std::fprintf(stderr, "zr: unknown command '%s' (see zr --help)\n", argv[1]);
    return 2;
  }
  int status = command->run(argc - 1, argv + 1);
  std::fflush(stdout);
  return status;
}
