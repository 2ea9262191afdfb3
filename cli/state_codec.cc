/*
 * Turns an enciphered state file back into its text, and writes text out in the same envelope.
 * Decoding first refuses input by its shape, then deciphers the whole buffer in one call and
 * judges the result by its padding and by UsageRecords::IsText. Encoding refuses empty text and
 * zero bytes up front, then leaves the enciphering to StateFile, for standard output as well as
 * for a path.
 */
#include "state_codec.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

#include "cli_failure.h"
#include "codec/des_cipher.h"
#include "codec/state_file.h"
#include "usage_records.h"

namespace StateCodec {
namespace {

constexpr size_t kBlock = 8;

}  // namespace

std::string Decode(const std::string& bytes, const std::string& name) {
  if (bytes.empty()) throw CliFailure(kBadInput, name + ": empty file");
  // The upper bound keeps the cast of the size to int32_t below from overflowing.
  if (bytes.size() % kBlock != 0 ||
      bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw CliFailure(kBadInput, name + ": not an enciphered state file (" +
                                    std::to_string(bytes.size()) +
                                    " bytes, not whole cipher blocks)");
  }
  if (bytes.find_first_not_of('\0') == std::string::npos) {
    throw CliFailure(kBadInput, name + ": not an enciphered state file (only zero bytes)");
  }
  std::string plain(bytes.size(), '\0');
  const StateFileKeySetting& key = StateFileKey();
  DesTransform(reinterpret_cast<unsigned char*>(&plain[0]),
               reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<int32_t>(bytes.size()), reinterpret_cast<const unsigned char*>(key.key),
               key.length, 1);
  // UTF-8 text, then at most one block's worth of zero padding, nothing
  // else: the noise that other bytes decipher to is almost never that.
  size_t end = plain.size();
  while (end > 0 && plain[end - 1] == '\0') --end;
  plain.resize(end);
  // Padding may be 0 to 7 bytes: 13 bytes of text in a 16-byte file leave 3 and pass, while 8
  // bytes of text in 16 leave a whole block and are refused.
  if (end == 0 || bytes.size() - end >= kBlock || !UsageRecords::IsText(plain)) {
    throw CliFailure(kBadInput,
                     name + ": not an enciphered state file (does not decipher to text)");
  }
  return plain;
}

void Write(const std::string& path, const std::string& text) {
  if (text.empty()) throw CliFailure(kBadInput, "nothing to encode: the input is empty");
  // Decode strips zeros at the end and refuses them inside the text, so such an input could not be
  // read back as it was.
  if (text.find('\0') != std::string::npos) {
    throw CliFailure(kBadInput, "cannot encode: the input holds a zero byte");
  }
  if (path == "-") {
    const std::string bytes = StateFile::Encipher(text);
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the check, so that a failure to write buffered bytes is seen too.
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
