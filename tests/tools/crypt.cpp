// zr encrypt and zr decrypt: round trips, the file format, files, messages and the prompt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <zrcore/zrcore.h>

#include "run.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing::HasSubstr;
using testing::StartsWith;

// Runs the zr program as a child process and checks its exit status, its two output streams and
// the files it leaves. Most tests encrypt data with a password from the environment, then decrypt
// it and compare, while one deciphers the output directly with the library to pin down the file
// format. Others feed in wrong passwords, malformed input and bad options, where the status, the
// message and the absence of output matter. The last two drive the password prompt over a
// pseudo-terminal. Each test works in a temporary directory of its own.
std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}
Bytes Of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The same seed gives the same bytes, so a failing size or password can be reproduced. Only the
// low byte of each generated number is kept.
Bytes Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// An environment entry in the form NAME=value, handed to the child process. The format test passes
// the same password directly to CRYPT_KeyGen, so the two must be changed together.
const std::string kPwEnv = "ZR_TEST_PW=correct horse";

// Gives each test an empty directory and removes it with its contents afterwards. File names
// passed to the helpers are relative to it; zr itself receives full paths from Path.
class ZrCryptTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zr-crypt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before zr is started on it.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    // Binary mode on both sides, since the contents are often random bytes or ciphertext.
    std::ifstream f(Path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }
  // The names in the directory, hidden ones too, sorted, each followed by a blank.
  std::string Listing() const {
    // An unopened directory yields an empty string. Hidden names are kept because a temporary file
    // may well be one of them.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    // readdir promises no order, and the tests compare the result with a fixed string.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
  }
  std::string dir_;
};

TEST_F(ZrCryptTest, PipesRoundTripForEveryMethodAndSize) {
  // Sizes around the block sizes and the 64 KB reading chunk.
  for (size_t n : {0, 1, 3, 4, 7, 8, 9, 65535, 65536, 65537, 131072 + 5}) {
    // The size doubles as the seed, so each size has its own data.
    std::string plain = Str(Random(n, unsigned(n)));
    for (int method = 0; method < 2; ++method) {
      const std::string name = method ? "vigenere" : "des";
      // Vigenere works on blocks of 4 bytes, DES on blocks of 8; the padding fills up to these
      // sizes.
      const size_t block = method ? 4 : 8;
      SCOPED_TRACE(name + " " + std::to_string(n));
      // Between 1 and block bytes are added, never none. With a block of 8, 7 bytes become 8, but
      // 8 become 16 and empty input becomes 8, so the last byte is always a padding count.
      size_t padded = n + block - n % block;
      auto enc =
          zrtest::RunZr({"encrypt", "-m", name, "--password-env", "ZR_TEST_PW"}, plain, {kPwEnv});
      ASSERT_EQ(enc.status, 0) << enc.err;
      EXPECT_EQ(enc.out.size(), padded);
      EXPECT_EQ(enc.err, "");
      auto dec =
          zrtest::RunZr({"decrypt", "-m", name, "--password-env", "ZR_TEST_PW"}, enc.out, {kPwEnv});
      ASSERT_EQ(dec.status, 0) << dec.err;
      // Comparing inside EXPECT_TRUE keeps a failure from printing up to 131077 bytes of binary
      // data.
      EXPECT_TRUE(dec.out == plain);

      auto hex = zrtest::RunZr({"encrypt", "-x", "-m", name, "--password-env", "ZR_TEST_PW"}, plain,
                               {kPwEnv});
      ASSERT_EQ(hex.status, 0) << hex.err;
      // Two digits for each byte and one line feed at the end, with no line breaks between.
      ASSERT_EQ(hex.out.size(), 2 * padded + 1);
      EXPECT_EQ(hex.out.back(), '\n');
      // The first character that is not an upper-case digit must be that final line feed.
      EXPECT_EQ(hex.out.find_first_not_of("0123456789ABCDEF"), 2 * padded);
      // The line feed is cut off before conversion. The call returns only a pointer, so the length
      // has to come from padded, and the buffer is given back with PTR_HugeDispose.
      unsigned char* bytes = CRYPT_AllocUnPrintable(hex.out.substr(0, 2 * padded).c_str());
      // Hexadecimal and binary output come from two separate runs, so this also shows that the
      // same data and password give the same ciphertext each time.
      EXPECT_TRUE(Bytes(bytes, bytes + padded) == Of(enc.out));
      PTR_HugeDispose(bytes);
      // Uses the long option names and passes the final line feed along, which the decoder has to
      // skip.
      auto back =
          zrtest::RunZr({"decrypt", "--hex", "--method=" + name, "--password-env", "ZR_TEST_PW"},
                        hex.out, {kPwEnv});
      ASSERT_EQ(back.status, 0) << back.err;
      EXPECT_TRUE(back.out == plain);
    }
  }
}

TEST_F(ZrCryptTest, OutputIsDesEcbOfTheDataPaddedWithItsPadCount) {
  // The file format: whole blocks under the folded password, each deciphered on its own, the
  // last one ending in as many bytes of the padding count.
  for (size_t n : {0, 5, 16}) {
    SCOPED_TRACE(n);
    std::string plain = Str(Random(n, 99));
    auto enc = zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_PW"}, plain, {kPwEnv});
    ASSERT_EQ(enc.status, 0);
    // For sizes 0, 5 and 16 this gives 8, 3 and 8.
    size_t pad = 8 - n % 8;
    ASSERT_EQ(enc.out.size(), n + pad);
    Bytes dec = Of(enc.out);
    // CRYPT_DES takes no key argument: it works with the key set up here, so this call must come
    // first. The 1 selects deciphering.
    CRYPT_KeyGen("correct horse", 1);
    // Each block is deciphered in place and without regard to the one before it, which is what
    // makes the format ECB.
    for (size_t i = 0; i < dec.size(); i += 8) CRYPT_DES(&dec[i], &dec[i]);
    // The key is kept inside the library, so it is replaced once the blocks are done and does not
    // stay in force for later calls.
    CRYPT_KeyGen("", 0);
    EXPECT_EQ(Str(Bytes(dec.begin(), dec.begin() + n)), plain);
    // With 5 bytes of data the last three bytes must each hold 3.
    for (size_t i = n; i < dec.size(); ++i) EXPECT_EQ(dec[i], pad);
  }
  // Lower-case and wrapped hexadecimal input is accepted.
  auto enc = zrtest::RunZr({"encrypt", "-x", "--password-env", "ZR_TEST_PW"}, "abc", {kPwEnv});
  std::string wrapped;
  // Three bytes are padded to one block of 8, so the 16 digits are the whole ciphertext without
  // its line feed.
  for (char c : enc.out.substr(0, 16)) wrapped += static_cast<char>(std::tolower(c));
  // The break falls after the third byte and mixes a line feed, blanks and a tab, all of which
  // must be ignored.
  wrapped.insert(6, "\n  \t");
  auto dec = zrtest::RunZr({"decrypt", "-x", "--password-env", "ZR_TEST_PW"}, wrapped, {kPwEnv});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, "abc");
}

TEST_F(ZrCryptTest, FilesAreWrittenWholeOrNotAtAll) {
  // More than 65536 bytes, so the data takes more than one reading chunk.
  std::string plain = Str(Random(70000, 5));
  Write("plain", plain);
  // Only the first line counts, without its line feed; otherwise the decryption below, which takes
  // the password from the environment, would fail.
  Write("pw", "correct horse\nsecond line is not part of it\n");
  auto enc = zrtest::RunZr(
      {"encrypt", "--password-file", Path("pw"), "-o", Path("cipher"), Path("plain")});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, "");
  // The file's first line is the same password as the variable's.
  auto dec =
      zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", Path("cipher")}, "", {kPwEnv});
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_TRUE(dec.out == plain);

  // A wrong password leaves an existing output untouched and creates no new one.
  Write("keep", "old contents");
  auto wrong =
      zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", "-o", Path("keep"), Path("cipher")},
                    "", {"ZR_TEST_PW=battery staple"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "zr decrypt: wrong password or damaged input\n");
  // The output file may be replaced only after the whole input has been deciphered and its padding
  // accepted.
  EXPECT_EQ(Read("keep"), "old contents");
  auto wrongNew =
      zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", "-o", Path("new"), Path("cipher")},
                    "", {"ZR_TEST_PW=battery staple"});
  EXPECT_EQ(wrongNew.status, 1);
  EXPECT_FALSE(Exists("new"));
  // Because hidden names are listed too, a temporary file left by either failed run would show up
  // here.
  EXPECT_EQ(Listing(), "cipher keep plain pw ") << "temporary files left behind";

  // Deciphering a file onto itself works, since the result replaces it at the end.
  auto self = zrtest::RunZr(
      {"decrypt", "--password-env", "ZR_TEST_PW", "-o", Path("cipher"), Path("cipher")}, "",
      {kPwEnv});
  // Opening the output for writing at the start would have emptied the input before it was read.
  EXPECT_EQ(self.status, 0) << self.err;
  EXPECT_TRUE(Read("cipher") == plain);
}

TEST_F(ZrCryptTest, WrongPasswordOnAFileIsFoundBeforeAnythingIsWritten) {
  // Megabytes of garbage used to reach standard output before the padding was checked.
  Write("plain", Str(Random(3 << 20, 8)));
  auto enc = zrtest::RunZr(
      {"encrypt", "--password-env", "ZR_TEST_PW", "-o", Path("cipher"), Path("plain")}, "",
      {kPwEnv});
  ASSERT_EQ(enc.status, 0) << enc.err;
  // The second password differs from the right one only in its last letter, so the end of the
  // password must count too. A wrong key shows up through the padding, which garbage can match by
  // chance; the fixed seed and passwords make the outcome the same on every run.
  for (const char* pw : {"ZR_TEST_PW=battery staple", "ZR_TEST_PW=correct horsf"}) {
    SCOPED_TRACE(pw);
    auto dec = zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", Path("cipher")}, "", {pw});
    EXPECT_EQ(dec.status, 1);
    EXPECT_EQ(dec.err, "zr decrypt: wrong password or damaged input\n");
    EXPECT_EQ(dec.out.size(), 0u);
  }
}

TEST_F(ZrCryptTest, MalformedInputAndUsageGiveAMessageAndAStatus) {
  // Sixteen bytes fill two blocks exactly, so the ciphertext has a third block of padding, 24
  // bytes in all. The first case cuts this to 13.
  auto enc =
      zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_PW"}, "sixteen bytes...", {kPwEnv});
  ASSERT_EQ(enc.status, 0);
  // Has to exist before the table below, whose entries run zr while they are being initialised. An
  // empty file stands for an empty password.
  Write("pw", "");
  // All commands have finished by the time the loop starts; it only compares results. Offsets in
  // messages count from 0, so the G in 0011G2 is at 4. In the odd-length case the line feed is
  // skipped and three digits remain.
  struct Case {
    zrtest::RunResult r;
    // 1 when the input, a file or the password is at fault, 2 when the command line is.
    int status;
    std::string err;  // usage errors: the first line, a usage line follows
  } cases[] = {
      {zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW"}, enc.out.substr(0, 13), {kPwEnv}),
       1,
       "zr decrypt: the input is not a whole number of 8-byte blocks (13 bytes): it was not "
       "written by zr encrypt, or is damaged\n"},
      {zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW"}, "", {kPwEnv}), 1,
       "zr decrypt: the input is empty: there is nothing to decrypt\n"},
      {zrtest::RunZr({"decrypt", "-x", "--password-env", "ZR_TEST_PW"}, "0011G2", {kPwEnv}), 1,
       "zr decrypt: invalid character in hexadecimal input at offset 4\n"},
      {zrtest::RunZr({"decrypt", "-x", "--password-env", "ZR_TEST_PW"}, "001\n", {kPwEnv}), 1,
       "zr decrypt: odd number of hexadecimal digits in the input\n"},
      {zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW"}, enc.out,
                     {"ZR_TEST_PW=correct horsf"}),
       1, "zr decrypt: wrong password or damaged input\n"},
      {zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_UNSET_PW"}, "x"), 1,
       "zr encrypt: the environment variable ZR_TEST_UNSET_PW is not set\n"},
      {zrtest::RunZr({"encrypt", "--password-file", Path("pw")}, "x"), 1,
       "zr encrypt: the password is empty\n"},
      {zrtest::RunZr({"encrypt", "--password-file", Path("none")}, "x"), 1,
       "zr encrypt: cannot open " + Path("none") + ": No such file or directory\n"},
      {zrtest::RunZr({"encrypt", "--password-env", "ZR_TEST_PW", Path("none")}, "", {kPwEnv}), 1,
       "zr encrypt: cannot open " + Path("none") + ": No such file or directory\n"},
      {zrtest::RunZr({"encrypt", "--password", "hunter2"}, "x"), 2,
       "zr encrypt: the password is not taken from the command line, where other users can "
       "read it; use --password-file FILE, --password-env NAME or the prompt\n"},
      {zrtest::RunZr({"encrypt", "--pass=hunter2"}, "x"), 2,
       "zr encrypt: the password is not taken from the command line, where other users can "
       "read it; use --password-file FILE, --password-env NAME or the prompt\n"},
      {zrtest::RunZr({"encrypt", "-m", "rot13", "--password-env", "ZR_TEST_PW"}, "x", {kPwEnv}), 2,
       "zr encrypt: unknown method rot13 (use des or vigenere)\n"},
      {zrtest::RunZr({"encrypt", "--password-env=A", "--password-file=B"}, "x"), 2,
       "zr encrypt: give at most one of --password-file and --password-env\n"},
      {zrtest::RunZr({"decrypt", "a", "b"}), 2, "zr decrypt: unexpected argument b\n"},
      {zrtest::RunZr({"decrypt", "-o"}), 2, "zr decrypt: option -o needs a value\n"},
      {zrtest::RunZr({"decrypt", "--frob"}), 2, "zr decrypt: unknown option --frob\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(c.r.status, c.status);
    if (c.status == 2)
      EXPECT_THAT(c.r.err, StartsWith(c.err + "usage: zr "));
    else
      EXPECT_EQ(c.r.err, c.err);
    EXPECT_EQ(c.r.out, "");  // nothing half-deciphered reaches the output
  }
}

TEST_F(ZrCryptTest, HelpDescribesTheOptionsAndSaysThereIsNoIntegrityCheck) {
  for (const char* command : {"encrypt", "decrypt"}) {
    // Help that was asked for goes to standard output with status 0, unlike the usage line after a
    // bad option, which goes to the error stream with status 2.
    auto r = zrtest::RunZr({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith(std::string("usage: zr ") + command + " [-m des|vigenere]"));
    EXPECT_THAT(r.out, HasSubstr("--password-env=NAME"));
    EXPECT_THAT(r.out, HasSubstr("Neither method carries an integrity check"));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("--password=")));  // refused, not offered
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ZrCryptTest, PromptReadsThePasswordFromTheTerminalWithoutEcho) {
  // Opened only to find out whether the system offers pseudo-terminals, and closed again at once;
  // RunOnTerminal is not given this descriptor.
  int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals on this machine";
  close(probe);
  using zrtest::RunOnTerminal;
  Write("plain", "prompted data");
  // Encrypting asks twice, so two lines are typed. A typing mistake would otherwise produce a file
  // that nobody can decipher.
  zrtest::RunResult enc = RunOnTerminal({"encrypt", "-o", Path("cipher"), Path("plain")},
                                        {"s3cret-word", "s3cret-word"});
  EXPECT_EQ(enc.status, 0) << enc.err;
  // Whatever appears on the terminal is collected in err, so both the prompts and any echo of the
  // typed password would be found there.
  EXPECT_NE(enc.err.find("Password: "), std::string::npos);
  EXPECT_NE(enc.err.find("Repeat password: "), std::string::npos);
  EXPECT_EQ(enc.err.find("s3cret"), std::string::npos) << "the password was echoed";
  // Decrypting with the password from the environment shows that the prompt delivered exactly the
  // typed characters, without the line end.
  auto dec = zrtest::RunZr({"decrypt", "--password-env", "ZR_TEST_PW", Path("cipher")}, "",
                           {"ZR_TEST_PW=s3cret-word"});
  EXPECT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, "prompted data");

  zrtest::RunResult decTty =
      RunOnTerminal({"decrypt", "-o", Path("back"), Path("cipher")}, {"s3cret-word"});
  EXPECT_EQ(decTty.status, 0) << decTty.err;
  EXPECT_EQ(decTty.err.find("Repeat"), std::string::npos);  // deciphering asks once
  EXPECT_EQ(Read("back"), "prompted data");

  // The two entries differ only in the last letter. The mismatch must be noticed before any output
  // is created, and the message must not repeat either entry.
  zrtest::RunResult mismatch = RunOnTerminal({"encrypt", "-o", Path("other"), Path("plain")},
                                             {"s3cret-word", "s3cret-wort"});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_NE(mismatch.err.find("zr encrypt: the passwords do not match"), std::string::npos);
  EXPECT_EQ(mismatch.err.find("s3cret"), std::string::npos);
  EXPECT_FALSE(Exists("other"));
}

TEST_F(ZrCryptTest, AnInterruptAtThePromptRestoresTheTerminal) {
  int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals on this machine";
  close(probe);
  Write("plain", "prompted data");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    bool echoes = false;
    // Only the first password is typed, so the signal arrives while the second prompt waits with
    // echo switched off. RunOnTerminal reports through echoes whether the terminal echoes again
    // afterwards.
    zrtest::RunResult r = zrtest::RunOnTerminal({"encrypt", "-o", Path("cipher"), Path("plain")},
                                                {"s3cret-word"}, sig, &echoes);
    // The usual shell convention for a program ended by a signal: 130 for SIGINT and 143 for
    // SIGTERM.
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_NE(r.err.find("Repeat password: "), std::string::npos);
    EXPECT_TRUE(echoes) << "the terminal was left without echo";
    // Neither the output nor a temporary file may remain, so the next signal starts from the same
    // state.
    EXPECT_EQ(Listing(), "plain ");
  }
}

}  // namespace
