// zr pack and zr unpack: round trips in chunks, the file format, damaged input, bounded memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/zr/crc32c.h"
#include "run.h"

namespace {

using zrtest::RunZr;

// The size tests are built around this boundary: kChunk bytes fill one chunk, and kChunk + 1 bytes
// need a second chunk for the last byte.
constexpr size_t kChunk = 256 * 1024;  // the plain bytes of a full chunk

// Begins with the 256 byte values in order, so a size of 256 or more holds each of them and a
// smaller size is a prefix: size 1 gives a single zero byte. After that come repeated lines and
// runs of 0 to 299 equal bytes, which give each packing method something to shrink.
std::string Sample(size_t size = 40000, unsigned seed = 5) {
  std::mt19937 rng(seed);
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  while (s.size() < size) {
    s += "some text that repeats itself now and then " + std::to_string(rng() % 50) + "\n";
    s.append(rng() % 300, char(rng()));
  }
  // The loop stops after the pass that reaches size, so the surplus is cut here. For sizes below
  // 256 this cuts the byte table itself.
  s.resize(size);
  return s;
}

// CRC-32C, bit by bit: independent of the program's.
uint32_t Crc32c(const std::string& s) {
  // The register starts with all bits set and is inverted on return, so an empty string gives 0,
  // the same value ZrCrc32c takes as its start.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    // The polynomial is in reflected form, so bits leave at the low end: a 1 shifted out XORs the
    // polynomial in, a 0 just shifts.
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
  }
  return ~c;
}

// Low byte first, as the packed file stores its numbers: 5 becomes 05 00 00 00.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

// The inverse of Le32. The caller must make sure that four bytes exist at the offset.
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Starts from the highest byte: 2C 01 00 00 gives 0x012C, 300. Without the cast a byte of 0x80
  // or more could be sign-extended and overwrite the higher bits.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The chunks of a packed file: [begin, end) offsets, the end record excluded.
std::vector<std::pair<size_t, size_t>> Chunks(const std::string& file) {
  std::vector<std::pair<size_t, size_t>> out;
  // Starts behind the 8-byte file header. The size test comes first because Get32 does not check
  // its offset, and a plain length of 0 marks the end record.
  for (size_t at = 8; at + 12 <= file.size() && Get32(file, at) != 0;) {
    // Each chunk has a 12-byte header (plain length, packed length, checksum) and then its packed
    // bytes. With 3 packed bytes the first chunk is [8, 23).
    size_t end = at + 12 + Get32(file, at + 4);
    out.push_back({at, end});
    at = end;
  }
  return out;
}

zrtest::RunResult RunArgs(const std::vector<std::string>& args, const std::string& input = "") {
  zrtest::RunRequest request;
  request.args = args;
  request.input = input;
  return zrtest::Run(request);
}

// A file that cannot be opened reads as an empty string, so compare the result with contents that
// are not empty.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& data) {
  // The temporary stream is destroyed at the end of this statement, so the data are flushed and
  // the file is closed before a test starts zr on it. Existing contents are replaced.
  std::ofstream(path, std::ios::binary) << data;
}

class ZrPackTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/zr-pack-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  // Runs even when SetUp failed. Then dir_ is empty, opendir fails, and there is nothing to
  // delete.
  void TearDown() override {
    // rmdir needs an empty directory, so the files go first. Entries returns a finished list, so
    // deleting does not disturb a directory scan.
    for (const std::string& name : Entries()) std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // Every name in the directory, hidden ones included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::string dir_;
};

// The empty row packs with the defaults, and the last row gives LZW options without -m. A row with
// fewer than 8 symbol bits would not work here, because the larger samples hold bytes up to 255.
const std::vector<std::vector<std::string>> kMethods = {{"-m", "rle"},
                                                        {"-m", "packbits"},
                                                        {"-m", "lzw"},
                                                        {},
                                                        {"-m", "lzw", "--lsb"},
                                                        {"-m", "lzw", "--early"},
                                                        {"--lsb", "--early", "--bits", "9"}};

TEST_F(ZrPackTest, RoundTripsThroughPipesInChunks) {
  for (size_t size :
       {size_t(0), size_t(1), size_t(40000), kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5}) {
    // The size also serves as the seed, so the samples differ in more than their length.
    const std::string plain = Sample(size, unsigned(size));
    for (const auto& m : kMethods) {
      SCOPED_TRACE(testing::PrintToString(m) + " " + std::to_string(size));
      std::vector<std::string> args = {"pack"};
      args.insert(args.end(), m.begin(), m.end());
      zrtest::RunResult packed = RunArgs(args, plain);
      ASSERT_EQ(packed.status, 0) << packed.err;
      EXPECT_EQ(packed.err, "");
      // The file header, one chunk header and the end record take 8 + 12 + 12 = 32 bytes, so a
      // very small input grows when packed.
      if (size > 1000) {
        EXPECT_LT(packed.out.size(), plain.size());
      }
      // Division rounded up: 0 bytes give no chunk, kChunk gives 1, kChunk + 1 gives 2 and 3 *
      // kChunk + 5 gives 4.
      EXPECT_EQ(Chunks(packed.out).size(), (size + kChunk - 1) / kChunk);
      // unpack gets no method options: it has to find them in the file header.
      zrtest::RunResult back = RunZr({"unpack"}, packed.out);
      ASSERT_EQ(back.status, 0) << back.err;
      // A plain comparison keeps a failure from printing two long binary strings.
      EXPECT_TRUE(back.out == plain);
    }
  }
}

TEST_F(ZrPackTest, FileLayout) {
  zrtest::RunResult r = RunZr({"pack", "-m", "rle"}, "AAAAA");
  ASSERT_EQ(r.status, 0);
  const uint32_t crc = Crc32c("AAAAA");
  // The explicit length 8 matters: without it the string would end at the first zero byte of the
  // header. The whole file is 8 + 12 + 3 + 12 = 35 bytes.
  EXPECT_EQ(r.out, std::string("ZRPK\x02\x00\x00\x00", 8) + Le32(5) + Le32(3) + Le32(crc) +
                       "\x80\x05\x41" + Le32(0) + Le32(0) + Le32(Crc32c(Le32(crc))));
  r = RunZr({"pack", "--early", "--bits", "7"}, "A");
  ASSERT_EQ(r.status, 0);
  // Against the rle header above, byte 5 is 2 instead of 0, byte 6 holds the 7 from --bits, and
  // byte 7 is 4 with --early.
  EXPECT_EQ(r.out.substr(0, 8), std::string("ZRPK\x02\x02\x07\x04", 8));
  // Full chunks first; the end record checks the chunks' checksums in order.
  const std::string big = Sample(kChunk + 100);
  r = RunZr({"pack", "-m", "packbits"}, big);
  ASSERT_EQ(r.status, 0);
  auto chunks = Chunks(r.out);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(Get32(r.out, chunks[0].first), kChunk);
  EXPECT_EQ(Get32(r.out, chunks[1].first), 100u);
  // The checksums cover the plain bytes, not the packed ones, so they can be computed here without
  // knowing the packing method.
  const uint32_t c0 = Crc32c(big.substr(0, kChunk)), c1 = Crc32c(big.substr(kChunk));
  EXPECT_EQ(Get32(r.out, chunks[0].first + 8), c0);
  EXPECT_EQ(Get32(r.out, chunks[1].first + 8), c1);
  // The last checksum runs over the 8 bytes of c0 and c1 as stored, low byte first. Swapping the
  // two would change it.
  EXPECT_EQ(r.out.substr(chunks[1].second), Le32(0) + Le32(0) + Le32(Crc32c(Le32(c0) + Le32(c1))));
}

TEST(ZrCrc32cTest, TablesAndInstructionGiveTheStandardChecksum) {
  // 0xE3069283 is the well-known CRC-32C check value for these nine digits. It ties the program's
  // function and the helper above to the standard, not just to each other.
  EXPECT_EQ(ZrCrc32c(0, reinterpret_cast<const unsigned char*>("123456789"), 9), 0xE3069283u);
  const std::string data = Sample(300, 4);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  // Eight neighbouring starts cover each alignment to 8 bytes. Lengths in steps of 7 leave every
  // remainder from 0 to 7 after the 8-byte blocks, so the tail loops are tested too.
  for (size_t at = 0; at < 8; ++at)
    for (size_t n = 0; n + at <= 200; n += 7) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(n));
      const uint32_t expected = Crc32c(data.substr(at, n));
      // This function works on the raw register, so the test does the inversion before and after
      // that ZrCrc32c otherwise does.
      EXPECT_EQ(~ZrCrc32cByTables(~0u, p + at, n), expected);
#if defined(__x86_64__)
      // On a processor without SSE4.2 the instruction would stop the test program, so that half is
      // skipped there.
      if (kZrCrcInstruction) {
        EXPECT_EQ(~ZrCrc32cByInstruction(~0u, p + at, n), expected);
      }
#endif
      // Continuing from a checksum is one pass over both parts.
      EXPECT_EQ(ZrCrc32c(ZrCrc32c(0, p + at, n / 3), p + at + n / 3, n - n / 3), expected);
    }
}

TEST_F(ZrPackTest, FilesInPlaceOfStreams) {
  const std::string plain = Sample();
  Spit(Path("in"), plain);
  // The output exists beforehand, so this run also shows that pack replaces an old file.
  Spit(Path("packed"), "old contents");
  zrtest::RunResult r = RunZr({"pack", "-m", "packbits", Path("in"), "-o", Path("packed")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunZr({"unpack", "--output", Path("out"), Path("packed")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Slurp(Path("out")) == plain);
  // No temporary file is left beside the outputs.
  EXPECT_THAT(Entries(), testing::UnorderedElementsAre("in", "packed", "out"));
  // A file that cannot be opened is a failure at run time with status 1. Status 2 is kept for
  // usage errors.
  r = RunZr({"unpack", Path("missing")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zr unpack: cannot open " + Path("missing") + ": No such file or directory\n");
}

TEST_F(ZrPackTest, DamagedInputIsRefusedAndLeavesTheTargetAlone) {
  const std::string good = RunZr({"pack", "--lsb"}, Sample()).out;
  const std::string rle = RunZr({"pack", "-m", "rle"}, "AAAAABBBBBB").out;
  ASSERT_GT(good.size(), 100u);
  // The packed length is the second field of the first chunk header: offset 8 + 4. Its checksum
  // follows at 16 and the packed bytes at 20.
  const uint32_t rlePacked = Get32(rle, 12);
  const size_t chunkEnd = 20 + rlePacked;
  // Fixes the layout that the pieces cut out below depend on: one chunk, then a 12-byte end
  // record.
  ASSERT_EQ(rle.size(), chunkEnd + 12);
  const std::string rleCrc = rle.substr(16, 4), rleData = rle.substr(20, rlePacked);
  const std::string head = rle.substr(0, 8), end = rle.substr(chunkEnd);
  const std::string at = " at offset " + std::to_string(chunkEnd);
  std::string badVersion = rle, badMethod = rle, badBits = good, garbled = good, badCrc = rle;
  badVersion[4] = 1;
  badMethod[5] = 3;
  // 12 lies outside the 2 to 10 that --bits accepts.
  badBits[6] = 12;
  // Bytes 40 to 79 are packed data. The header, lengths and checksum stay intact, so the decoder
  // itself has to notice the damage.
  for (size_t i = 40; i < 80; ++i) garbled[i] = char(0xFF);
  // The data still decode correctly, so the checksum comparison alone can refuse this input.
  badCrc[16] ^= 1;
  // The same plain bytes with one packed byte more than the decoder uses.
  const std::string unconsumed =
      head + Le32(11) + Le32(rlePacked + 1) + rleCrc + rleData + "x" + end;
  // More than a chunk holds, more than the method can make of the plain length.
  const std::string huge = head + Le32(0x80000000u) + Le32(4) + Le32(0) + "\x80\x05\x41\x00" + end;
  // The 23 packed bytes really are present, so the input is not truncated. It must be refused for
  // its lengths: 23 is more than twice the 11 plain bytes.
  const std::string overlong =
      head + Le32(11) + Le32(23) + rleCrc + rleData + std::string(23 - rlePacked, 'x') + end;
  // The message is the part after the program and input names. Where a file is cut decides the
  // offset: removing 20 bytes takes the 12-byte end record and 8 packed bytes, so the chunk at 8
  // is named, while removing just the end record names its own offset.
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"", "not a packed file"},
      {"hello, world, this is text", "not a packed file"},
      {"ZRPK", "truncated (the part at offset 4 is incomplete)"},
      {badVersion, "packed file version 1 is not supported"},
      {badMethod, "unknown packing method in the header"},
      {badBits, "unknown packing method in the header"},
      {good.substr(0, good.size() - 20), "truncated (the part at offset 8 is incomplete)"},
      {rle.substr(0, chunkEnd), "truncated (the part" + at + " is incomplete)"},  // no end record
      {good + "x", "trailing bytes after the packed data"},
      {garbled, "the packed data of the chunk at offset 8 are damaged"},
      {badCrc, "checksum mismatch in the chunk at offset 8"},
      {unconsumed, "the packed data of the chunk at offset 8 are damaged"},
      {huge, "damaged chunk header at offset 8"},
      {overlong, "damaged chunk header at offset 8"},
      {rle.substr(0, chunkEnd) + Le32(0) + Le32(1) + end.substr(8), "damaged chunk header" + at},
      {rle.substr(0, chunkEnd) + Le32(0) + Le32(0) + Le32(0),
       "checksum mismatch over the whole data (chunks missing or out of order)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    zrtest::RunResult r = RunZr({"unpack"}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size();  // one chunk: written only once all checked
    EXPECT_EQ(r.err, "zr unpack: standard input: " + c.message + "\n");
    Spit(Path("damaged"), c.input);
    // The target exists before the failing run, so the checks below can tell an untouched file
    // from one that was truncated or deleted.
    Spit(Path("out"), "kept");
    r = RunZr({"unpack", Path("damaged"), "-o", Path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zr unpack: " + Path("damaged") + ": " + c.message + "\n");
    EXPECT_THAT(Entries(), testing::UnorderedElementsAre("damaged", "out"));
    EXPECT_EQ(Slurp(Path("out")), "kept");
  }
}

TEST_F(ZrPackTest, SingleBitFlipsNeverGiveWrongOutputWithSuccess) {
  // 20000 bytes fit in one chunk, which the check for empty output below relies on.
  const std::string plain = Sample(20000, 11);
  std::mt19937 rng(77);
  for (const char* method : {"rle", "packbits", "lzw"}) {
    SCOPED_TRACE(method);
    const std::string packed = RunZr({"pack", "-m", method}, plain).out;
    ASSERT_GT(packed.size(), 40u);
    int refused = 0;
    for (int trial = 0; trial < 200; ++trial) {
      std::string damaged = packed;
      // Picks a bit anywhere in the file, headers and end record included. Bit 13, for example, is
      // byte 1 with mask 0x20.
      size_t bit = rng() % (8 * damaged.size());
      damaged[bit / 8] ^= char(1 << (bit % 8));
      zrtest::RunResult r = RunZr({"unpack"}, damaged);
      if (r.status == 0) {
        // Only padding bits of the last LZW byte may change without changing the data.
        EXPECT_TRUE(r.out == plain) << "bit " << bit;
        // The end record is the last 12 bytes, so a limit of 16 reaches just four bytes back into
        // the packed data.
        EXPECT_GE(bit / 8, packed.size() - 16) << "bit " << bit;
      } else {
        ++refused;
        EXPECT_EQ(r.status, 1) << "bit " << bit;
        EXPECT_TRUE(r.out.empty()) << "bit " << bit;  // one chunk: written only once checked
      }
    }
    // Allows at most 5 of the 200 flips to land in bits that do not matter.
    EXPECT_GE(refused, 195);
  }
}

TEST_F(ZrPackTest, ChunksMissingOrOutOfOrderAreFound) {
  // An exact multiple of kChunk gives three full chunks and no short one at the end.
  const std::string plain = Sample(3 * kChunk, 3);
  const std::string packed = RunZr({"pack", "-m", "packbits"}, plain).out;
  auto chunks = Chunks(packed);
  ASSERT_EQ(chunks.size(), 3u);
  auto piece = [&](int i) {
    return packed.substr(chunks[i].first, chunks[i].second - chunks[i].first);
  };
  const std::string head = packed.substr(0, 8), end = packed.substr(chunks[2].second);
  const std::string whole =
      "checksum mismatch over the whole data (chunks missing or out of order)";
  // One chunk dropped, two swapped, one doubled. Each piece still matches its own checksum, so the
  // end record has to reveal the change.
  for (const std::string& bad :
       {head + piece(0) + piece(2) + end, head + piece(1) + piece(0) + piece(2) + end,
        head + piece(0) + piece(1) + piece(1) + piece(2) + end}) {
    zrtest::RunResult r = RunZr({"unpack"}, bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zr unpack: standard input: " + whole + "\n");
  }
}

TEST_F(ZrPackTest, MemoryStaysBoundedWhateverTheSize) {
#if defined(ZR_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory hides the program's";
#endif
  // 64 MiB between files, so that this process stays small while the child's peak is measured
  // (a child's peak counts what it shared with this process before it started zr). The whole
  // input used to be held, two and a half times over.
  const std::string block = Sample(1 << 20, 9);
  {
    // The inner block closes the stream, so the last buffered bytes are on disk before zr reads
    // the file.
    std::ofstream f(Path("big"), std::ios::binary);
    for (int i = 0; i < 64; ++i) f << block;
  }
  // Half of the 64 MiB input, so a program that held the whole input could not stay below it.
  constexpr long kLimitKiB = 32 * 1024;
  zrtest::RunRequest request;
  request.args = {"pack", "-m", "rle"};
  request.inputPath = Path("big");
  request.stdoutPath = Path("packed");
  zrtest::RunResult r = zrtest::Run(request);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.maxRssKiB, kLimitKiB);
  request.args = {"unpack", "-o", Path("back")};
  request.inputPath = Path("packed");
  // unpack writes to its -o file now. The same request is reused, so settings of the previous run
  // have to be cleared.
  request.stdoutPath.clear();
  r = zrtest::Run(request);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.maxRssKiB, kLimitKiB);
  // cmp compares the files in a process of its own, so this one does not load 128 MiB before the
  // next measurement.
  EXPECT_EQ(std::system(("cmp -s '" + Path("big") + "' '" + Path("back") + "'").c_str()), 0);
  // An endless input streams: after a gigabyte the program is as small as at the start, and
  // stops on the first signal.
  request.args = {"pack", "-m", "rle"};
  request.inputPath = "/dev/zero";
  request.stdoutPath = "/dev/null";
  // Stays -1 if no sample could be taken, which the check for a value above 0 then reports.
  long rssKiB = -1;
  request.whileRunning = [&](pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    // Polls until the child has read 2^30 bytes. rchar counts what its read calls returned, so
    // /dev/zero counts as well.
    for (long long read = 0; read < (1ll << 30);) {
      // Opened again on each pass to get fresh counters.
      std::ifstream io(proc + "io");
      std::string key;
      long long value = -1;
      while (io >> key >> value && key != "rchar:") {
      }
      if (value < 0) return;  // ended already
      read = value;
    }
    std::ifstream status(proc + "status");
    // The field is in kB. std::stol skips the blanks after the 6 characters of the name and stops
    // before the unit.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) rssKiB = std::stol(line.substr(6));
    // The input has no end, so without the signal the run would not finish.
    kill(pid, SIGTERM);
  };
  r = zrtest::Run(request);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_GT(rssKiB, 0);
  EXPECT_LT(rssKiB, kLimitKiB);
  // The next run ends by itself and must not be polled or killed.
  request.whileRunning = nullptr;
  request.stdoutPath.clear();
  // A chunk header claiming gigabytes is refused before anything is allocated or read.
  Spit(Path("huge"), std::string("ZRPK\x02\x00\x00\x00", 8) + Le32(0x7FFFFFFF) + Le32(0x7FFFFFFF));
  request.args = {"unpack"};
  request.inputPath = Path("huge");
  r = zrtest::Run(request);
  EXPECT_EQ(r.status, 1);
  EXPECT_LT(r.maxRssKiB, kLimitKiB);
}

TEST_F(ZrPackTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"pack", "-m", "zip"}, "unknown method zip (use rle, packbits or lzw)"},
      {{"pack", "-m"}, "option -m needs a value"},
      {{"pack", "--bits", "11"}, "--bits takes a number from 2 to 10"},
      {{"pack", "--bits=x"}, "--bits takes a number from 2 to 10"},
      {{"pack", "-m", "rle", "--lsb"}, "--bits, --lsb and --early go with -m lzw"},
      {{"pack", "a", "b"}, "unexpected argument b"},
      {{"unpack", "--lsb"}, "unknown option --lsb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    zrtest::RunResult r = RunArgs(c.args);
    EXPECT_EQ(r.status, 2);
    // The usage line must follow the message directly. Just its start is compared, so the option
    // list can change without touching this test.
    EXPECT_THAT(r.err, testing::StartsWith("zr " + c.args[0] + ": " + c.message + "\nusage: zr " +
                                           c.args[0] + " "));
  }
  // Four bits hold values up to 15: 1 and 2 fit, 0x30 (48) does not. The options are valid and the
  // data are at fault, so the status is 1 and not 2.
  zrtest::RunResult r = RunZr({"pack", "--bits", "4"}, "\x01\x02\x30");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zr pack: standard input: holds byte 48, which 4 LZW symbol bits cannot hold\n");
  r = RunZr({"unpack", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, testing::StartsWith("usage: zr unpack [-o OUTPUT] [INPUT]\n"));
}

}  // namespace
