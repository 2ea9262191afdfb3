// The envelope of every enciphered state file: the whole text enciphered with
// the file cipher under StateFileKey, zero-padded to a multiple of 8 bytes,
// with nothing else in the file.
//
// Reading and writing whole state files:
//   std::string text;
//   if (StateFile::Read(path, text) == StateFile::ReadResult::kOk) ...
//   if (!StateFile::Write(path, text)) ...  // old file kept on failure
//
// Reads accept only a regular file at the path itself (no symbolic link in
// the last component, no directory, FIFO or device; the open never blocks)
// of at most kMaxFileSize bytes. Writes replace the file crash-safely: at any
// moment the path holds the old file or the whole new one, and a new file is
// private to the user (rw-------). All functions are stateless and may be
// called from any thread; two writers of the same path must be serialised
// by their owner (the last rename wins).
#ifndef VESK_CODEC_STATE_FILE_H_
#define VESK_CODEC_STATE_FILE_H_

#include <cstdint>
#include <string>

namespace StateFile {

// Largest state file read: 256 KiB. A larger file is damaged (the library's
// own state files stay far below a few kilobytes).
constexpr uint32_t kMaxFileSize = 256 * 1024;

// The padded, enciphered bytes of a text (empty for an empty text).
std::string Encipher(const std::string& text);

// Deciphers bytes into a text cut at the first zero byte (or the whole
// deciphered data when it holds none). False for empty input.
bool Decipher(const std::string& bytes, std::string& text);

enum class ReadResult {
  kOk,           // text holds the deciphered content
  kUnreadable,   // missing, empty, not a regular file, or a read error
  kBadSize,      // above kMaxFileSize, or (whole_blocks) not a multiple of 8
  kUndecodable,  // the cipher refused the bytes
};

// The reads (state_file_read.cc) are the library's: a file that cannot be
// loaded is logged by FileReader. veskctl's file readers hold the rest of
// this file (state_file.cc) and none of the library's logger.

// Loads the whole file and deciphers it. With whole_blocks a length that is
// not a multiple of 8 is kBadSize; without, the partial last block is
// deciphered as if zero-padded. text is empty unless kOk.
ReadResult Read(const std::string& path, std::string& text, bool whole_blocks = true);

// Read, reduced to success or failure.
bool Load(const char* path, std::string& text, bool require_whole_blocks);

// Enciphers text and replaces the file at path with it crash-safely (see
// above). False, the old file untouched, when the text is empty or the file
// cannot be written; *error (when given) then holds the system's error
// number (0 for an empty text).
bool Write(const std::string& path, const std::string& text, int* error = nullptr);

}  // namespace StateFile

#endif  // VESK_CODEC_STATE_FILE_H_
