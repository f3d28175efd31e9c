// zr pack / zr unpack: the compression codecs over files and standard streams.
//
// A packed file is a 16-byte header and the packed bytes:
//   0  "ZRPK"
//   4  format version (1)
//   5  method: 0 run-length, 1 PackBits, 2 LZW
//   6  LZW symbol bits (0 for the other methods)
//   7  LZW flags (2 least significant bit first, 4 early width change)
//   8  plain length, 32-bit little-endian
//  12  packed length, 32-bit little-endian
// Unpacking checks the header and decodes with the bounded decoders, so damaged files are
// reported and never decoded past their buffers. Output is written only once it is complete:
// to a temporary file beside the target, renamed over it at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "zr.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kMagic[4] = {'Z', 'R', 'P', 'K'};
constexpr unsigned char kVersion = 1;
constexpr size_t kHeaderSize = 16;
// The largest plain length the LZW encoder takes (its packed size must fit an int).
constexpr size_t kMaxLzwPlain = (size_t(INT_MAX) - 4) * 2 / 3;

constexpr const char* kPackUsage =
    "[-m rle|packbits|lzw] [--bits N] [--lsb] [--early] [-o OUTPUT] [INPUT]";
constexpr const char* kUnpackUsage = "[-o OUTPUT] [INPUT]";

struct Options {
  const char* input = nullptr;   // null or "-": standard input
  const char* output = nullptr;  // null or "-": standard output
  int method = PACK_METHOD_LZW;
  int bits = 8;
  int flags = 0;
};

int Fail(const char* command, const std::string& what, const std::string& why) {
  std::fprintf(stderr, "zr %s: %s%s%s\n", command, what.c_str(), what.empty() ? "" : ": ",
               why.c_str());
  return 1;
}

int Usage(const char* command, const char* usage, const std::string& why) {
  std::fprintf(stderr, "zr %s: %s\nusage: zr %s %s\n", command, why.c_str(), command, usage);
  return 2;
}

bool IsStream(const char* path) {
  return !path || std::strcmp(path, "-") == 0;
}
std::string Name(const char* path, const char* stream) {
  return IsStream(path) ? stream : path;
}

bool ReadAll(const char* path, Bytes* data, std::string* error) {
  std::FILE* f = IsStream(path) ? stdin : std::fopen(path, "rb");
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  unsigned char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    data->insert(data->end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  if (!ok) *error = std::strerror(errno);
  if (f != stdin) std::fclose(f);
  return ok;
}

bool WriteFully(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Writes the two parts to the output; a file appears only once it is complete.
bool WriteAll(const char* path, const Bytes& head, const Bytes& body, std::string* error) {
  if (IsStream(path)) {
    if (WriteFully(STDOUT_FILENO, head.data(), head.size()) &&
        WriteFully(STDOUT_FILENO, body.data(), body.size()))
      return true;
    *error = std::strerror(errno);
    return false;
  }
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteFully(fd, head.data(), head.size()) &&
            WriteFully(fd, body.data(), body.size()) && ::fsync(fd) == 0;
  if (!ok) *error = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path) != 0) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t Get32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ParseMethod(const char* name, int* method) {
  if (std::strcmp(name, "rle") == 0)
    *method = PACK_METHOD_RLE;
  else if (std::strcmp(name, "packbits") == 0)
    *method = PACK_METHOD_PACKBITS;
  else if (std::strcmp(name, "lzw") == 0)
    *method = PACK_METHOD_LZW;
  else
    return false;
  return true;
}

// Parses the options shared by both commands; `packing` allows the method options. Returns
// 0 when parsed, -1 after printing help, else the exit status after a usage message.
int ParseArgs(int argc, char** argv, bool packing, Options* o) {
  const char* command = argv[0];
  const char* usage = packing ? kPackUsage : kUnpackUsage;
  bool lzwOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 < argc) return argv[++i];
      Usage(command, usage, a + " needs " + what);
      return nullptr;
    };
    if (a == "-h" || a == "--help") {
      std::printf("usage: zr %s %s\n", command, usage);
      return -1;
    } else if (a == "-o" || a == "--output") {
      if (!(o->output = value("a file name"))) return 2;
    } else if (packing && (a == "-m" || a == "--method")) {
      const char* m = value("a method");
      if (!m) return 2;
      if (!ParseMethod(m, &o->method))
        return Usage(command, usage, "unknown method '" + std::string(m) + "'");
    } else if (packing && a == "--bits") {
      const char* b = value("a number");
      if (!b) return 2;
      char* end = nullptr;
      const long n = std::strtol(b, &end, 10);
      if (*b == 0 || *end != 0 || n < PACK_LZW_MIN_BITS || n > PACK_LZW_MAX_BITS)
        return Usage(command, usage, "--bits takes a number from 2 to 10");
      o->bits = int(n);
      lzwOptions = true;
    } else if (packing && a == "--lsb") {
      o->flags |= PACK_LZW_LSB_FIRST;
      lzwOptions = true;
    } else if (packing && a == "--early") {
      o->flags |= PACK_LZW_EARLY_CHANGE;
      lzwOptions = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(command, usage, "unknown option '" + a + "'");
    } else if (o->input) {
      return Usage(command, usage, "more than one input");
    } else {
      o->input = argv[i];
    }
  }
  if (lzwOptions && o->method != PACK_METHOD_LZW)
    return Usage(command, usage, "--bits, --lsb and --early go with -m lzw");
  return 0;
}

int Pack(int argc, char** argv) {
  Options o;
  if (int status = ParseArgs(argc, argv, true, &o)) return status < 0 ? 0 : status;
  const std::string inName = Name(o.input, "standard input");
  Bytes plain;
  std::string error;
  if (!ReadAll(o.input, &plain, &error)) return Fail(argv[0], inName, error);
  const size_t limit = o.method == PACK_METHOD_LZW ? kMaxLzwPlain : size_t(INT_MAX) / 2;
  if (plain.size() > limit) return Fail(argv[0], inName, "too large to pack");
  if (o.method == PACK_METHOD_LZW && o.bits < 8) {
    for (unsigned char c : plain)
      if (c >> o.bits)
        return Fail(argv[0], inName,
                    "holds byte " + std::to_string(c) + ", which " + std::to_string(o.bits) +
                        " LZW symbol bits cannot hold");
  }
  const size_t n = plain.size();
  const size_t bound = o.method == PACK_METHOD_RLE        ? 2 * n
                       : o.method == PACK_METHOD_PACKBITS ? n + (n + 127) / 128
                                                          : n * 3 / 2 + 4;
  Bytes packed(bound);
  PackRec r = {plain.data(), packed.data(), int(n), 0};
  // The parameters are checked above, so the codecs cannot raise here.
  if (o.method == PACK_METHOD_LZW)
    PACK_LzwEncode(&r, o.bits, o.flags);
  else
    PACK_Encode(&r, o.method);
  packed.resize(size_t(r.packedLen));
  Bytes head(kHeaderSize);
  std::memcpy(head.data(), kMagic, 4);
  head[4] = kVersion;
  head[5] = static_cast<unsigned char>(o.method);
  head[6] = static_cast<unsigned char>(o.method == PACK_METHOD_LZW ? o.bits : 0);
  head[7] = static_cast<unsigned char>(o.method == PACK_METHOD_LZW ? o.flags : 0);
  Put32(&head[8], uint32_t(n));
  Put32(&head[12], uint32_t(packed.size()));
  if (!WriteAll(o.output, head, packed, &error))
    return Fail(argv[0], Name(o.output, "standard output"), error);
  return 0;
}

int Unpack(int argc, char** argv) {
  Options o;
  if (int status = ParseArgs(argc, argv, false, &o)) return status < 0 ? 0 : status;
  const char* cmd = argv[0];
  const std::string inName = Name(o.input, "standard input");
  Bytes file;
  std::string error;
  if (!ReadAll(o.input, &file, &error)) return Fail(cmd, inName, error);
  if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, 4) != 0)
    return Fail(cmd, inName, "not a packed file");
  if (file[4] != kVersion)
    return Fail(cmd, inName,
                "packed file version " + std::to_string(file[4]) + " is not supported");
  const int method = file[5], bits = file[6], flags = file[7];
  const bool lzw = method == PACK_METHOD_LZW;
  const bool known = method == PACK_METHOD_RLE || method == PACK_METHOD_PACKBITS || lzw;
  if (!known || (lzw && (bits < PACK_LZW_MIN_BITS || bits > PACK_LZW_MAX_BITS)) ||
      (lzw && (flags & ~(PACK_LZW_LSB_FIRST | PACK_LZW_EARLY_CHANGE))) || (!lzw && (bits || flags)))
    return Fail(cmd, inName, "unknown packing method in the header");
  const uint32_t plainLen = Get32(&file[8]), packedLen = Get32(&file[12]);
  if (plainLen > uint32_t(INT_MAX))
    return Fail(cmd, inName, "plain length in the header is too large");
  const size_t have = file.size() - kHeaderSize;
  if (have < packedLen)
    return Fail(cmd, inName,
                "truncated: " + std::to_string(have) + " of " + std::to_string(packedLen) +
                    " packed bytes");
  if (have > packedLen) return Fail(cmd, inName, "trailing bytes after the packed data");
  Bytes plain(plainLen);
  PackRec r = {plain.data(), file.data() + kHeaderSize, int(plainLen), int(packedLen)};
  const int status = lzw ? PACK_LzwDecodeBounded(&r, bits, flags) : PACK_DecodeBounded(&r, method);
  if (status == PACK_TRUNCATED)
    return Fail(cmd, inName, "the packed data end before the plain data are complete");
  if (status == PACK_MALFORMED) return Fail(cmd, inName, "the packed data are malformed");
  if (status == PACK_FULL || r.plainLen != int(plainLen))
    return Fail(cmd, inName, "the packed data do not match the plain length in the header");
  if (!WriteAll(o.output, {}, plain, &error))
    return Fail(cmd, Name(o.output, "standard output"), error);
  return 0;
}

const ZrCommand kPack = {"pack", kPackUsage, "compress a file (default method lzw)", Pack};
const ZrCommand kUnpack = {"unpack", kUnpackUsage, "expand a file made by zr pack", Unpack};
ZR_REGISTER_COMMAND(kPack);
ZR_REGISTER_COMMAND(kUnpack);

}  // namespace
