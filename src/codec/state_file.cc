#include "codec/state_file.h"

#include <cstring>

#include "codec/des_cipher.h"
#include "codec/file_reader.h"
#include "platform/os_adapter.h"

namespace {

bool DecipherBytes(const unsigned char* bytes, size_t size, std::string& text) {
  text.clear();
  if (bytes == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX - 7)) return false;
  const StateFileKeySetting& key = StateFileKey();
  int32_t length = static_cast<int32_t>(size);
  unsigned char* plain = nullptr;
  const bool ok = DesProcess(bytes, reinterpret_cast<const unsigned char*>(key.key), key.length, 1,
                             &length, &plain);
  if (ok) {
    const auto* zero =
        static_cast<const unsigned char*>(std::memchr(plain, 0, static_cast<size_t>(length)));
    const size_t n =
        zero != nullptr ? static_cast<size_t>(zero - plain) : static_cast<size_t>(length);
    text.assign(reinterpret_cast<const char*>(plain), n);
  }
  FreeBuffer(&plain);
  return ok;
}

}  // namespace

namespace StateFile {

std::string Encipher(const std::string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX - 7)) return std::string();
  const StateFileKeySetting& key = StateFileKey();
  int32_t length = static_cast<int32_t>(text.size());
  unsigned char* sealed = nullptr;
  const bool ok =
      DesProcess(reinterpret_cast<const unsigned char*>(text.data()),
                 reinterpret_cast<const unsigned char*>(key.key), key.length, 0, &length, &sealed);
  std::string out;
  if (ok) out.assign(reinterpret_cast<const char*>(sealed), static_cast<size_t>(length));
  FreeBuffer(&sealed);
  return out;
}

bool Decipher(const std::string& bytes, std::string& text) {
  return DecipherBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text);
}

ReadResult Read(const std::string& path, std::string& text, bool whole_blocks) {
  text.clear();
  FileReader reader;
  if (!reader.Load(path.c_str(), 0, kMaxFileSize)) {
    return reader.failure == FileReader::Failure::kTooLarge ? ReadResult::kBadSize
                                                            : ReadResult::kUnreadable;
  }
  if (whole_blocks && reader.length % 8 != 0) return ReadResult::kBadSize;
  return DecipherBytes(reader.data, reader.length, text) ? ReadResult::kOk
                                                         : ReadResult::kUndecodable;
}

bool Load(const char* path, std::string& text, bool require_whole_blocks) {
  text.clear();
  if (path == nullptr) return false;
  return Read(path, text, require_whole_blocks) == ReadResult::kOk;
}

bool Write(const std::string& path, const std::string& text, int* error) {
  if (error != nullptr) *error = 0;
  const std::string sealed = Encipher(text);
  if (sealed.empty()) return false;
  return OsAdapter::OS_WriteFileAtomic(path.c_str(), sealed.data(), sealed.size(), error);
}

}  // namespace StateFile
