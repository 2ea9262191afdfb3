#include "usage/usage_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "codec/file_reader.h"
#include "codec/state_file.h"
#include "platform/os_adapter.h"
#include "platform/os_file.h"

namespace fs = std::filesystem;

namespace UsageFiles {

bool WriteTemp(const std::string& path, const std::string& bytes) {
  return OsAdapter::OS_WriteFileAtomic((path + kTempSuffix).c_str(), bytes.data(), bytes.size());
}

bool CommitTemp(const std::string& path) {
  const std::string temp = path + kTempSuffix;
  if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  return OsAdapter::OS_WriteFileAtomic(path.c_str(), bytes.data(), bytes.size());
}

bool Append(const std::string& path, const OsFile::Piece* pieces, size_t count,
            int64_t* size_after) {
  return OsFile::Append(path.c_str(), pieces, count, size_after);
}

bool MakePrivateDir(const std::string& path) { return OsFile::MakePrivateDir(path.c_str()); }

bool IsOwnDir(const std::string& path, int* error) {
  return OsFile::IsOwnDirectory(path.c_str(), error);
}

bool Exists(const std::string& path) { return OsAdapter::OS_FileExists(path.c_str()); }

bool Remove(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::set<std::string> List(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

bool Read(const std::string& path, std::string& bytes, uint32_t max_size, bool* too_large) {
  bytes.clear();
  if (too_large != nullptr) *too_large = false;
  FileReader reader;
  if (reader.Load(path.c_str(), 0, max_size)) {
    bytes = reader.TakeBytes();
    return true;
  }
  if (too_large != nullptr) *too_large = reader.failure() == FileReader::Failure::kTooLarge;
  return reader.failure() == FileReader::Failure::kEmpty;
}

bool ReadState(const std::string& path, std::string& bytes) {
  bytes.clear();
  FileReader reader;
  if (!reader.Load(path.c_str(), 0, StateFile::kMaxFileSize)) return false;
  bytes = reader.TakeBytes();
  return true;
}

}  // namespace UsageFiles
