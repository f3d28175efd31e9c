// Shared fixture of the named-file tests: a scratch directory, the texts they check, and
// helpers that catch a failure while counting the reports it printed.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <zrcore/zrcore.h>

#include "raises.h"
#include "texts.h"

namespace zrtest {

namespace fs = std::filesystem;

// Raises, also giving how many reports reached the catching frame's report procedure (a
// silenced report reaches none).
template <class Body>
bool RaisesCounted(Body&& body, Failure* failure, int* reports) {
  bool raised = Raises(body, failure);
  *reports = detail::reports;
  return raised;
}

// Runs body with ERR_Print as the report procedure and returns what it printed.
template <class Body>
std::string PrintedReport(Body&& body) {
  testing::internal::CaptureStderr();
  ERR_DECLARE(fr);
  ERR_TRACEIN(fr, "Test");
  ERR_SetReportPrint(&fr);
  ERR_TRY(fr) {
    body();
  }
  ERR_CATCH(fr) {
    ERR_Recover(&fr);
  }
  ERR_TRACEOUT(fr);
  return testing::internal::GetCapturedStderr();
}

class NFileTest : public testing::Test {
 protected:
  void SetUp() override {
    open_.reserve(64);  // no growth where a raise unwinds
    UseTexts({
        {"Err", "Context", -1, "Context"},
        {"Err", "Severities", 4, "ERROR"},
        {"Sys", "Errors", 0, "call %s: %s"},
        {"Sys", "UnixErrors", ENOENT, "No such file or directory"},
        {"Sys", "UnixErrors", EINVAL, "Invalid argument"},
        {"Sys", "UnixErrors", EISDIR, "Is a directory"},
        {"Sys", "UnixErrors", ENOSPC, "No space left on device"},
        {"Sys", "UnixErrors", ENAMETOOLONG, "File name too long"},
        {"NFile", "Errors", 0, "not found %s"},
        {"NFile", "Errors", 1, "absolute %s: %s"},
        {"NFile", "Errors", 2, "no path variable"},
        {"NFile", "Errors", 3, "create %s: %s"},
        {"NFile", "Errors", 4, "short write"},
        {"NFile", "Errors", 5, "seek %lld"},
        {"NFile", "Errors", 6, "no separator"},
        {"NFile", "Errors", 7, "bad separator %d"},
        {"NFile", "Errors", 8, "record too long"},
        {"NFile", "Messages", 4, "opening %s"},
        {"NFile", "Messages", 7, "reading %s"},
        {"NFile", "Messages", 8, "writing %s"},
        {"NFile", "Messages", 16, "backup file %s"},
        {"NFile", "Messages", 19, "backing up %s"},
    });
    ERR_ResIsReady();
    char pattern[] = "/tmp/zrnfile.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (NFile* nf : open_) NFILE_Dispose(nf);
    fs::remove_all(dir_);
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
  // A named file disposed of by the fixture. The const char* forms build no string, so
  // they may be called where a raise unwinds.
  NFile* Make(const char* path) {
    NFile* nf = NFILE_New(path);
    open_.push_back(nf);
    return nf;
  }
  NFile* Make(const std::string& path) { return Make(path.c_str()); }
  NFile* OpenFor(const char* path, int access, int create, int writeKind) {
    NFile* nf = Make(path);
    nf->access = access;
    nf->create = create;
    nf->writeKind = writeKind;
    nf->binary = 1;
    NFILE_Open(nf);
    return nf;
  }
  NFile* OpenFor(const std::string& path, int access, int create, int writeKind) {
    return OpenFor(path.c_str(), access, create, writeKind);
  }

  std::string dir_;
  std::vector<NFile*> open_;
};

}  // namespace zrtest
