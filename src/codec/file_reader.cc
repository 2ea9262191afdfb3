#include "codec/file_reader.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "log/log.h"
#include "platform/os_adapter.h"

namespace {

constexpr char kFunction[] = "FileReader::Load";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool FileReader::Load(const char* path, uint32_t extra, uint32_t max_length) {
  Release();
  failure_ = Failure::kNone;
  error_ = 0;
  const char* shown = path != nullptr ? path : "";
  // Byte mode, no newline translation; on this platform an open stream never
  // locks other readers or writers out.
  int error = 0;
  const File file(OsAdapter::OS_OpenFileForRead(path, &error));
  if (file == nullptr) {
    VLOG(VESK_LOG_INFO, "[%s][%s] open file (%s) failed and errno=%d", vesk::kModCommon, kFunction,
         shown, error);
    failure_ = Failure::kOpen;
    error_ = error;
    return false;
  }

  const int64_t end = OsAdapter::OS_SeekToEnd(file.get());
  std::fseek(file.get(), 0, SEEK_SET);
  // An unseekable stream counts as empty: there is no length to read.
  if (end <= 0) {
    VLOG(VESK_LOG_INFO, "[%s][%s] file (%s) len==0", vesk::kModCommon, kFunction, shown);
    failure_ = Failure::kEmpty;
    return false;
  }
  // Checked before anything is allocated: a huge file costs nothing.
  if (static_cast<uint64_t>(end) > max_length) {
    VLOG(VESK_LOG_INFO, "[%s][%s] file (%s) len=%lld above the limit %u", vesk::kModCommon,
         kFunction, shown, static_cast<long long>(end), static_cast<unsigned>(max_length));
    failure_ = Failure::kTooLarge;
    return false;
  }
  // The length is a 32-bit count; a file (plus the zero tail) that does not
  // fit cannot be held and is reported like a failed allocation. The string
  // starts all zero: the tail, and the bytes of a short read (the file
  // shrank meanwhile, which is not a failure), are zeros, not heap garbage.
  const uint64_t total = static_cast<uint64_t>(end) + extra;
  std::string buffer;
  try {
    if (total <= UINT32_MAX) buffer.assign(static_cast<size_t>(total), '\0');
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (buffer.empty()) {
    VLOG(VESK_LOG_INFO, "[%s][%s] load file(%s)malloc failed", vesk::kModCommon, kFunction, shown);
    failure_ = Failure::kMemory;
    return false;
  }

  const size_t file_length = static_cast<size_t>(end);
  if (std::fread(&buffer[0], 1, file_length, file.get()) < file_length && std::ferror(file.get())) {
    error_ = OsAdapter::OS_LastError();
    VLOG(VESK_LOG_INFO, "[%s][%s] load file(%s)fread failed", vesk::kModCommon, kFunction, shown);
    failure_ = Failure::kRead;
    return false;
  }
  bytes_ = std::move(buffer);
  return true;
}

void FileReader::Release() { std::string().swap(bytes_); }

std::string FileReader::TakeBytes() {
  std::string taken;
  taken.swap(bytes_);
  return taken;
}
