#include "state_codec.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

#include "cli_failure.h"
#include "codec/des_cipher.h"
#include "codec/state_file.h"

namespace StateCodec {
namespace {

constexpr size_t kBlock = 8;

bool IsTextByte(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string Decode(const std::string& bytes, const std::string& name) {
  if (bytes.empty()) throw CliFailure(kBadInput, name + ": empty file");
  if (bytes.size() % kBlock != 0 ||
      bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw CliFailure(kBadInput, name + ": not an enciphered state file (" +
                                    std::to_string(bytes.size()) +
                                    " bytes, not whole cipher blocks)");
  }
  std::string plain(bytes.size(), '\0');
  const StateFileKeySetting& key = StateFileKey();
  DesTransform(reinterpret_cast<unsigned char*>(&plain[0]),
               reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<int32_t>(bytes.size()), reinterpret_cast<const unsigned char*>(key.key),
               key.length, 1);
  // Text, then at most one block's worth of zero padding, nothing else.
  size_t end = plain.size();
  while (end > 0 && plain[end - 1] == '\0') --end;
  bool valid = end > 0 && plain.size() - end < kBlock;
  for (size_t i = 0; valid && i < end; ++i) {
    valid = IsTextByte(static_cast<unsigned char>(plain[i]));
  }
  if (!valid) {
    throw CliFailure(kBadInput,
                     name + ": not an enciphered state file (does not decipher to text)");
  }
  plain.resize(end);
  return plain;
}

void Write(const std::string& path, const std::string& text) {
  if (text.empty()) throw CliFailure(kBadInput, "nothing to encode: the input is empty");
  if (text.find('\0') != std::string::npos) {
    throw CliFailure(kBadInput, "cannot encode: the input holds a zero byte");
  }
  if (path == "-") {
    const std::string bytes = StateFile::Encipher(text);
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) throw CliFailure(kBadInput, "cannot write to standard output");
    return;
  }
  int error = 0;
  if (!StateFile::Write(path, text, &error)) {
    throw CliFailure(kBadInput, path + ": cannot write: " + std::strerror(error));
  }
}

}  // namespace StateCodec
