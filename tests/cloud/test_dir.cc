/*
 * Creates a uniquely named directory in the constructor and deletes its whole tree in the
 * destructor. A failed creation throws, so an existing object has a directory.
 */
#include "test_dir.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vcloud_test {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

TestDir::TestDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vesk-cloud-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// FTW_DEPTH visits contents before their directory, which remove needs empty; FTW_PHYS keeps the
// walk from following links out.
TestDir::~TestDir() { nftw(path_.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TestDir::Sub(const std::string& name) const {
  const std::string dir = path_ + "/" + name;
  mkdir(dir.c_str(), 0700);
  return dir;
}

}  // namespace vcloud_test
