#include "codec/file_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log.h"

namespace {
constexpr char kFunction[] = "FileReader::Load";
}  // namespace

FileReader::~FileReader() { Release(); }

bool FileReader::Load(const char* path, uint32_t extra) {
  Release();
  const char* shown = path != nullptr ? path : "";
  // "rb": no newline translation; on this platform an open stream never
  // locks other readers or writers out.
  errno = 0;
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    const int error = path != nullptr ? errno : EINVAL;
    VLOG(VESK_LOG_INFO, "[%s][%s] open file (%s) failed and errno=%d", vesk::kModCommon, kFunction,
         shown, error);
    return false;
  }

  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  // An unseekable stream counts as empty: there is no length to read.
  if (end <= 0) {
    VLOG(VESK_LOG_INFO, "[%s][%s] file (%s) len==0", vesk::kModCommon, kFunction, shown);
    std::fclose(file);
    return false;
  }
  // The length is a 32-bit count; a file (plus the zero tail) that does not
  // fit cannot be held and is reported like a failed allocation.
  const uint64_t total = static_cast<uint64_t>(end) + extra;
  unsigned char* buffer = nullptr;
  if (total <= UINT32_MAX) buffer = static_cast<unsigned char*>(std::malloc(total));
  if (buffer == nullptr) {
    VLOG(VESK_LOG_INFO, "[%s][%s] load file(%s)malloc failed", vesk::kModCommon, kFunction, shown);
    std::fclose(file);
    return false;
  }

  const size_t file_length = static_cast<size_t>(end);
  const size_t got = std::fread(buffer, 1, file_length, file);
  if (std::ferror(file)) {
    VLOG(VESK_LOG_INFO, "[%s][%s] load file(%s)fread failed", vesk::kModCommon, kFunction, shown);
    std::fclose(file);
    std::free(buffer);
    return false;
  }
  std::fclose(file);
  // A short read (the file shrank meanwhile) is not a failure; the bytes that
  // did not arrive are zeroed rather than left as heap garbage.
  if (got < file_length) std::memset(buffer + got, 0, file_length - got);
  if (extra != 0) std::memset(buffer + file_length, 0, extra);
  data = buffer;
  length = static_cast<uint32_t>(total);
  return true;
}

void FileReader::Release() {
  if (data != nullptr) std::free(data);
  data = nullptr;
  length = 0;
}
