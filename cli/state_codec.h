// The state-file envelope as veskctl sees it: a text enciphered whole with
// the library's file cipher and zero-padded to a multiple of 8 bytes.
// Decode is strict, so a file that is not such an envelope is refused
// instead of printed as noise.
#ifndef VESK_CLI_STATE_CODEC_H_
#define VESK_CLI_STATE_CODEC_H_

#include <string>

namespace StateCodec {

// The text of an enciphered state file. Throws CliFailure when the bytes are
// empty, not whole cipher blocks, or do not decipher into text followed only
// by the padding. `name` names the file in the message.
std::string Decode(const std::string& bytes, const std::string& name);

// The enciphered bytes of a text, as the library writes its state files.
// Throws CliFailure for an empty text or one holding a zero byte (the
// library's readers stop at the first zero).
std::string Encode(const std::string& text);

}  // namespace StateCodec

#endif  // VESK_CLI_STATE_CODEC_H_
