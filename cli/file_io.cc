#include "file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cli_failure.h"
#include "codec/state_file.h"

namespace FileIo {

const size_t kMaxInput = StateFile::kMaxFileSize;

namespace {

std::string TooLarge(const std::string& path, size_t max_bytes) {
  return path + ": larger than the limit of " + std::to_string(max_bytes) + " bytes (" +
         std::to_string(max_bytes / 1024) + " KiB)";
}

// Reads at most max_bytes + 1 bytes, so a longer stream is seen as such
// without holding more of it.
std::string ReadBounded(std::FILE* file, const std::string& path, size_t max_bytes) {
  std::string bytes;
  char buffer[8192];
  while (bytes.size() <= max_bytes) {
    // With max_bytes 10000 the first room is 10001, so up to 8192 bytes are read; after a full
    // buffer the next is 1809. If that fills too, the size is 10001 and the input is refused
    // below.
    const size_t room = max_bytes - bytes.size() + 1;
    const size_t n = std::fread(buffer, 1, room < sizeof buffer ? room : sizeof buffer, file);
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  // fread returns 0 both at the end and on an error, so ferror must tell them apart before a
  // partial read passes as whole.
  if (std::ferror(file) != 0) throw CliFailure(kBadInput, path + ": read error");
  if (bytes.size() > max_bytes) throw CliFailure(kBadInput, TooLarge(path, max_bytes));
  return bytes;
}

}  // namespace

std::string Read(const std::string& path, size_t max_bytes) {
  if (path == "-") return ReadBounded(stdin, "standard input", max_bytes);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    throw CliFailure(kBadInput, path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw CliFailure(kBadInput, path + ": not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    throw CliFailure(kBadInput, TooLarge(path, max_bytes));
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw CliFailure(kBadInput, path + ": " + std::strerror(errno));
  try {
    // The file may have grown since the stat: the read stays bounded.
    std::string bytes = ReadBounded(file, path, max_bytes);
    std::fclose(file);
    return bytes;
  } catch (...) {
    std::fclose(file);
    throw;
  }
}

}  // namespace FileIo
