// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#ifndef VESK_TESTS_CLOUD_TEST_DIR_H_
#define VESK_TESTS_CLOUD_TEST_DIR_H_

#include <string>

namespace vcloud_test {

class TestDir {
 public:
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  // A new directory below this one.
  std::string Sub(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_TEST_DIR_H_
