#include "codec/state_file.h"

#include <string>

#include "codec/des_cipher.h"
#include "platform/os_adapter.h"

namespace {

const unsigned char* KeyBytes() {
  return reinterpret_cast<const unsigned char*>(StateFileKey().key);
}

// The deciphered bytes cut at the first zero byte (all of them when there
// is none).
bool DecipherBytes(const std::string& bytes, std::string& text) {
  text = DesProcess(bytes, KeyBytes(), StateFileKey().length, 1);
  if (text.empty()) return false;
  const size_t zero = text.find('\0');
  // Drops the zero padding: a 13-byte text fills 16 bytes, so the cut falls at 13.
  if (zero != std::string::npos) text.resize(zero);
  return true;
}

}  // namespace

namespace StateFile {

std::string Encipher(const std::string& text) {
  return DesProcess(text, KeyBytes(), StateFileKey().length, 0);
}

bool Decipher(const std::string& bytes, std::string& text) { return DecipherBytes(bytes, text); }

bool Write(const std::string& path, const std::string& text, int* error) {
  if (error != nullptr) *error = 0;
  const std::string sealed = Encipher(text);
  // Stops before the file is touched, so an empty text cannot replace existing state.
  if (sealed.empty()) return false;
  return OsAdapter::OS_WriteFileAtomic(path.c_str(), sealed.data(), sealed.size(), error);
}

}  // namespace StateFile
