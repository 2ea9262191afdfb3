/*
 * Provides per-test directories and POSIX file helpers. TempDir owns the directory it creates and
 * removes it on destruction; the free functions work on any path. The queries on mode and type use
 * lstat and so describe a link itself, while FileExists follows links.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>

namespace vesk_test {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so this must be a writable array, not a pointer to
  // a literal.
  char pattern[] = "/tmp/vesk_test_XXXXXX";
  char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // If mkdtemp failed, path_ is /tmp itself, which must not be deleted. The error_code overload
  // reports failure without throwing from the destructor.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Sub(const std::string& name) const {
  const std::string dir = File(name);
  // The result is ignored, so a directory that already exists is simply returned.
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // Follows links, so a dangling link counts as missing although IsSymlink is true for it.
  return std::filesystem::exists(path, ec);
}

bool MakeSymlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool MakeDir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

int FileMode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void SetEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void UnsetEnvironment(const char* name) { unsetenv(name); }

bool FinishesWithoutBlocking(const std::function<void()>& fn, const std::string& fifo_path,
                             int limit_ms) {
  std::future<void> done = std::async(std::launch::async, fn);
  if (done.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready) {
    // get() rethrows an exception thrown by fn, here and on the slow path.
    done.get();
    return true;
  }
  // Opening a FIFO for both directions never blocks and satisfies a blocked
  // reader or writer; closing it again ends a read that waits for data.
  const int fd = open(fifo_path.c_str(), O_RDWR | O_NONBLOCK);
  // Keeps the FIFO open at both ends for up to 500 ms, so that the blocked open can complete
  // before the close.
  done.wait_for(std::chrono::milliseconds(500));
  if (fd >= 0) close(fd);
  // Waits without limit, so fn must be able to finish once the FIFO has been released.
  done.get();
  return false;
}

}  // namespace vesk_test
