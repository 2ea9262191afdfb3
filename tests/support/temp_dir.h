// TempDir: a fresh directory under /tmp for one test, removed with its
// contents when the object goes.
#ifndef VESK_TESTS_SUPPORT_TEMP_DIR_H_
#define VESK_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace vesk_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_TEMP_DIR_H_
