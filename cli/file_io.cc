#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void WritePrivate(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw CliFailure(kBadInput, "cannot write to standard output");
    return;
  }
  const std::string temp = path + ".veskctl-new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw CliFailure(kBadInput, temp + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == bytes.size() && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temp.c_str());
    throw CliFailure(kBadInput, path + ": cannot write: " + reason);
  }
}

}  // namespace FileIo
