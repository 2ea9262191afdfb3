#include "usage/usage_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "codec/file_reader.h"
#include "codec/state_file.h"
#include "log/error_detail.h"
#include "platform/os_adapter.h"
#include "platform/os_file.h"

namespace fs = std::filesystem;

namespace UsageFiles {

namespace {

constexpr size_t kTempUnique = 6;

// FNV-1a, 64 bits: tells a record's bytes from a torn or zero-filled copy.
uint64_t CheckValue(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Hex16(uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

// The part of a record temporary's name between base + ".tmp-" and the six
// unique characters: "<length>-<check value>-".
std::string TempTag(const std::string& bytes) {
  return std::to_string(bytes.size()) + "-" + Hex16(CheckValue(bytes)) + "-";
}

}  // namespace

std::string RecordTempStem(const std::string& path, const std::string& bytes) {
  return path + kTempSuffix + "-" + TempTag(bytes);
}

bool WriteRecordTemp(const std::string& path, const std::string& bytes, std::string* temp) {
  int error = 0;
  const std::string stem = RecordTempStem(path, bytes);
  if (OsFile::WriteNewDurable(stem, bytes.data(), bytes.size(), temp, &error)) return true;
  // The call's detail names the file and the system's reason.
  ErrorDetail::Note(OsAdapter::OS_PathError(path, error));
  return false;
}

bool IsRecordTempName(const std::string& base, const std::string& name) {
  const std::string head = base + kTempSuffix + "-";
  if (name.size() < head.size() + kTempUnique || name.compare(0, head.size(), head) != 0) {
    return false;
  }
  // "<digits>-<16 hex>-" then the unique part.
  const std::string tag = name.substr(head.size(), name.size() - head.size() - kTempUnique);
  const size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string::npos || tag.size() != dash + 18 || tag.back() != '-') {
    return false;
  }
  for (size_t i = 0; i < tag.size() - 1; ++i) {
    const char c = tag[i];
    const bool digit = c >= '0' && c <= '9';
    if (i < dash ? !digit : (i > dash && !digit && (c < 'a' || c > 'f'))) return false;
  }
  return true;
}

bool IsWholeRecordTemp(const std::string& base, const std::string& name, const std::string& bytes) {
  if (!IsRecordTempName(base, name)) return false;
  const size_t tag_at = base.size() + std::string(kTempSuffix).size() + 1;
  return name.compare(tag_at, name.size() - tag_at - kTempUnique, TempTag(bytes)) == 0;
}

bool CommitTemp(const std::string& path) {
  const std::string temp = path + kTempSuffix;
  // A failed rename also deletes the temporary file, so a retry must start again with WriteTemp.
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

bool RenameToFree(const std::string& from, const std::string& to, bool* taken) {
  int error = 0;
  const bool ok = OsFile::RenameNoReplace(from.c_str(), to.c_str(), &error);
  *taken = !ok && error == EEXIST;
  return ok;
}

std::set<std::string> List(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overloads report instead of throwing; an error midway ends the loop and the
  // names gathered so far are returned.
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
  // Load fails on an empty file; here that counts as success, with bytes left empty.
  return reader.failure() == FileReader::Failure::kEmpty;
}

bool ReadState(const std::string& path, std::string& bytes) {
  bytes.clear();
  FileReader reader;
  // Unlike in Read, an empty file is a failure here.
  if (!reader.Load(path.c_str(), 0, StateFile::kMaxFileSize)) return false;
  bytes = reader.TakeBytes();
  return true;
}

}  // namespace UsageFiles
