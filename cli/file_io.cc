#include "file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include "cli_failure.h"

namespace FileIo {

std::string Read(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    throw CliFailure(kBadInput, path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw CliFailure(kBadInput, path + ": not a regular file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw CliFailure(kBadInput, path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw CliFailure(kBadInput, path + ": read error");
  return bytes;
}

}  // namespace FileIo
