// The envelope of every enciphered state file: the whole text enciphered with
// the file cipher under StateFileKey, zero-padded to a multiple of 8 bytes,
// with nothing else in the file.
#ifndef VESK_CODEC_STATE_FILE_H_
#define VESK_CODEC_STATE_FILE_H_

#include <string>

namespace StateFile {

// The padded, enciphered bytes of a text (empty for an empty text).
std::string Encipher(const std::string& text);

// Deciphers bytes into a text cut at the first zero byte (or the whole
// deciphered data when it holds none). False for empty input.
bool Decipher(const std::string& bytes, std::string& text);

// Loads the whole file with FileReader and deciphers it. False when the file
// cannot be loaded or, with require_whole_blocks, its length is not a
// multiple of 8.
bool Load(const char* path, std::string& text, bool require_whole_blocks);

}  // namespace StateFile

#endif  // VESK_CODEC_STATE_FILE_H_
