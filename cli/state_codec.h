// The state-file envelope as veskctl sees it: a text enciphered whole with
// the library's file cipher and zero-padded to a multiple of 8 bytes.
// Decode is strict, so a file that is not such an envelope is refused
// instead of printed as noise.
#ifndef VESK_CLI_STATE_CODEC_H_
#define VESK_CLI_STATE_CODEC_H_

#include <string>

namespace StateCodec {

// The text of an enciphered state file. Throws CliFailure when the bytes are
// empty, only zero bytes, not whole cipher blocks, or do not decipher into
// UTF-8 text followed only by the padding. `name` names the file in the message.
std::string Decode(const std::string& bytes, const std::string& name);

// Writes a text enciphered as the library writes its state files, with the
// library's writer: crash-safe, a new file private to the user (0600). "-"
// writes the bytes to standard output. Throws CliFailure for an empty text,
// one holding a zero byte (the library's readers stop at the first zero), or
// a failed write.
void Write(const std::string& path, const std::string& text);

}  // namespace StateCodec

#endif  // VESK_CLI_STATE_CODEC_H_
