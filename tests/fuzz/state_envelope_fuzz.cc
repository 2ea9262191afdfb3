// The envelope of every enciphered state file: any bytes deciphered into a
// text, and any text through enciphering and back.
#include <string>

#include "codec/state_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

VESK_FUZZ_TARGET(state_envelope) {
  const std::string bytes = vesk_fuzz::Text(data, size);
  std::string text;
  const bool deciphered = StateFile::Decipher(bytes, text);
  FUZZ_CHECK(deciphered == !bytes.empty());
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(text.size() <= (bytes.size() + 7) / 8 * 8);
  // A text (which never holds a zero byte) comes back as it went in, in a
  // file of whole blocks.
  const std::string plain(bytes.c_str());
  const std::string sealed = StateFile::Encipher(plain);
  FUZZ_CHECK(sealed.size() == (plain.size() + 7) / 8 * 8);
  std::string back;
  FUZZ_CHECK(StateFile::Decipher(sealed, back) == !plain.empty());
  FUZZ_CHECK(back == plain);
  return 0;
}
