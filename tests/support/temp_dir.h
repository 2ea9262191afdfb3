// TempDir: a fresh directory under /tmp for one test, removed with its
// contents when the object goes.
#ifndef VESK_TESTS_SUPPORT_TEMP_DIR_H_
#define VESK_TESTS_SUPPORT_TEMP_DIR_H_

#include <functional>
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
  // File(name), made a directory (mode 0700) first.
  std::string Sub(const std::string& name) const;

 private:
  std::string path_;
};

// Whole contents of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// --- Hostile files for the state-directory tests ------------------------------

bool MakeSymlink(const std::string& target, const std::string& link);
bool MakeFifo(const std::string& path);
bool MakeDir(const std::string& path);
// The permission bits (st_mode & 0777) of the path itself, -1 when it has
// none.
int FileMode(const std::string& path);
// The path itself is a regular file (not a link to one).
bool IsRegularFile(const std::string& path);
bool IsSymlink(const std::string& path);

// Runs fn on a thread of its own and waits up to limit_ms for it. When it
// has not returned by then it is blocked, most likely in an open of the FIFO
// at fifo_path: the FIFO is opened for reading and writing once, which
// releases an open of either side, and fn is then waited for. True when fn
// returned within the limit without that help.
// Sets / removes a variable of the process environment.
void SetEnvironment(const char* name, const char* value);
void UnsetEnvironment(const char* name);

bool FinishesWithoutBlocking(const std::function<void()>& fn, const std::string& fifo_path,
                             int limit_ms = 3000);

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_TEMP_DIR_H_
