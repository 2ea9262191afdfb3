// The test file helpers on Windows: the same interface as temp_dir.cc on
// std::filesystem. Windows has no FIFO and no mode bits, so MakeFifo fails
// and FileMode reports -1; links are made when the account may make them.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <system_error>

#include "support/temp_dir.h"

namespace vesk_test {

TempDir::TempDir() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // Shared by all TempDir objects of the process, so two names differ even if the random parts are
  // equal.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path dir =
        base / ("vesk_test_" + std::to_string(random()) + "_" + std::to_string(counter++));
    // create_directory returns false for a name that exists, so another run's directory is not
    // adopted and the loop tries again. generic_string gives forward slashes, which match the "/"
    // that File adds.
    if (std::filesystem::create_directory(dir, ec)) path_ = dir.generic_string();
  }
  // After 100 failed attempts the system's temporary directory itself is used.
  if (path_.empty()) path_ = base.generic_string();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // Guards that fallback: the shared temporary directory must not be wiped. Comparing as paths
  // makes the two kinds of slash equal.
  if (std::filesystem::path(path_) != base) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Sub(const std::string& name) const {
  const std::string dir = File(name);
  std::error_code ec;
  // An existing directory is no error here; its path is returned all the same.
  std::filesystem::create_directory(dir, ec);
  return dir;
}

std::string ReadFile(const std::string& path) {
  // u8path reads the name as UTF-8, not in the active code page.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

bool MakeSymlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  // Makes a file link; Windows has a separate kind for directories. The target need not exist, so
  // dangling links work too.
  std::filesystem::create_symlink(std::filesystem::u8path(target), std::filesystem::u8path(link),
                                  ec);
  return !ec;
}

bool MakeFifo(const std::string&) { return false; }

bool MakeDir(const std::string& path) {
  std::error_code ec;
  // False also when the directory already exists, as with mkdir on POSIX.
  return std::filesystem::create_directory(std::filesystem::u8path(path), ec);
}

int FileMode(const std::string&) { return -1; }

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link to a regular file is false, and so is a
  // missing path.
  return std::filesystem::symlink_status(std::filesystem::u8path(path), ec).type() ==
         std::filesystem::file_type::regular;
}

bool IsSymlink(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(std::filesystem::u8path(path), ec);
}

void SetEnvironment(const char* name, const char* value) { _putenv_s(name, value); }

// _putenv_s removes a variable when given an empty value. SetEnvironment with "" therefore removes
// it too, whereas setenv on POSIX would keep it, empty.
void UnsetEnvironment(const char* name) { _putenv_s(name, ""); }

bool FinishesWithoutBlocking(const std::function<void()>& fn, const std::string&, int limit_ms) {
  std::future<void> done = std::async(std::launch::async, fn);
  const bool finished =
      done.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready;
  // With no FIFO to release, this waits until fn returns by itself, and rethrows what it threw.
  // With a limit of 3000 ms and an fn that takes 5 s, the result is false, but only after 5 s.
  done.get();
  return finished;
}

}  // namespace vesk_test
