#include "usage/usage_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kOwnerDir = fs::perms::owner_all;

void SetOwnerOnly(const std::string& path, fs::perms perms) {
  std::error_code ec;
  fs::permissions(path, perms, fs::perm_options::replace, ec);
}

}  // namespace

namespace UsageFiles {

bool WriteTemp(const std::string& path, const std::string& bytes) {
  const std::string temp = path + kTempSuffix;
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  SetOwnerOnly(temp, kOwnerFile);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool CommitTemp(const std::string& path) {
  const std::string temp = path + kTempSuffix;
  if (std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  return WriteTemp(path, bytes) && CommitTemp(path);
}

bool Append(const std::string& path, const Piece* pieces, size_t count, int64_t* size_after) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long before = ok ? std::ftell(file) : -1;
  ok = ok && before >= 0;
  if (ok && before == 0) SetOwnerOnly(path, kOwnerFile);
  for (size_t i = 0; ok && i < count; ++i) {
    if (pieces[i].size == 0) continue;
    ok = std::fwrite(pieces[i].data, 1, pieces[i].size, file) == pieces[i].size;
  }
  ok = std::fflush(file) == 0 && ok;
  long after = -1;
  if (ok && std::fseek(file, 0, SEEK_END) == 0) after = std::ftell(file);
  ok = ok && after >= 0;
  const bool closed = std::fclose(file) == 0;
  ok = ok && closed;
  if (!ok) {
    // Never leave a torn record behind: cut back to the earlier length.
    if (before >= 0) {
      std::error_code ec;
      fs::resize_file(path, static_cast<uintmax_t>(before), ec);
      if (before == 0) fs::remove(path, ec);
    }
    return false;
  }
  if (size_after != nullptr) *size_after = after;
  return true;
}

bool MakePrivateDir(const std::string& path) {
  std::error_code ec;
  if (fs::create_directory(path, ec)) {
    SetOwnerOnly(path, kOwnerDir);
    return true;
  }
  return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool Remove(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool Read(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), file)) > 0) bytes.append(buf, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace UsageFiles
