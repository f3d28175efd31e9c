// Shared fixture of the file object tests: a scratch directory, the texts they check, and
// objects disposed of at the end.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace zrtest {

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    made_.reserve(64);  // no growth where a raise unwinds
    UseTexts({
        {"Err", "Context", -1, "Context"},
        {"Err", "Severities", 4, "ERROR"},
        {"Sys", "Errors", 0, "call %s: %s"},
        {"Sys", "UnixErrors", ENOENT, "No such file or directory"},
        {"Sys", "UnixErrors", ENOSPC, "No space left on device"},
        {"Sys", "UnixErrors", EISDIR, "Is a directory"},
        {"File", "Errors", 0, "open %s"},
        {"File", "Errors", 1, "not found %s"},
        {"File", "Errors", 2, "open resolved %s"},
        {"File", "Errors", 3, "denied %s"},
        {"File", "Errors", 5, "seek %lld in %s"},
        {"File", "Errors", 6, "end of %s"},
    });
    ERR_ResIsReady();
    char pattern[] = "/tmp/zrfile.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (FileObj* file : made_) {
      // A test may leave a file whose close fails; that is not this teardown's concern.
      Raises([&] { FILE_Dispose(file); });
    }
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // An object disposed of by the fixture; the const char* form builds no string, so it may be
  // called where a raise unwinds.
  FileObj* Make(const char* name) {
    FileObj* file = FILE_New(name);
    made_.push_back(file);
    return file;
  }
  FileObj* Make(const std::string& name) { return Make(name.c_str()); }
  FileObj* OpenNew(const std::string& name, int mode, int format = FILE_FORMAT_BINARY) {
    FileObj* file = Make(Path(name));
    FILE_Open(file, mode, format);
    return file;
  }
  // Disposes of the object now, not at the end.
  void Forget(FileObj* file) {
    for (auto& held : made_)
      if (held == file) held = nullptr;
    FILE_Dispose(file);
  }

  std::string dir_;
  std::vector<FileObj*> made_;
};

}  // namespace zrtest
