#include "codec/file_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log.h"
#include "platform/os_adapter.h"

namespace {
constexpr char kFunction[] = "FileReader::Load";
}  // namespace

FileReader::~FileReader() { Release(); }

bool FileReader::Load(const char* path, uint32_t extra, uint32_t max_length) {
  Release();
  failure = Failure::kNone;
  const char* shown = path != nullptr ? path : "";
  // Byte mode, no newline translation; on this platform an open stream never
  // locks other readers or writers out.
  int error = 0;
  std::FILE* file = OsAdapter::OS_OpenFileForRead(path, &error);
  if (file == nullptr) {
    VLOG(VESK_LOG_INFO, "[%s][%s] open file (%s) failed and errno=%d", vesk::kModCommon, kFunction,
         shown, error);
    failure = Failure::kOpen;
    return false;
  }

  long end = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  // An unseekable stream counts as empty: there is no length to read.
  if (end <= 0) {
    VLOG(VESK_LOG_INFO, "[%s][%s] file (%s) len==0", vesk::kModCommon, kFunction, shown);
    std::fclose(file);
    failure = Failure::kEmpty;
    return false;
  }
  // Checked before anything is allocated: a huge file costs nothing.
  if (static_cast<uint64_t>(end) > max_length) {
    VLOG(VESK_LOG_INFO, "[%s][%s] file (%s) len=%ld above the limit %u", vesk::kModCommon,
         kFunction, shown, end, static_cast<unsigned>(max_length));
    std::fclose(file);
    failure = Failure::kTooLarge;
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
    failure = Failure::kMemory;
    return false;
  }

  const size_t file_length = static_cast<size_t>(end);
  const size_t got = std::fread(buffer, 1, file_length, file);
  if (std::ferror(file)) {
    VLOG(VESK_LOG_INFO, "[%s][%s] load file(%s)fread failed", vesk::kModCommon, kFunction, shown);
    std::fclose(file);
    std::free(buffer);
    failure = Failure::kRead;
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
