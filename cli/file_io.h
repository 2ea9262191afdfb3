// Whole-file reads for veskctl ("-" names standard input). Failures throw
// CliFailure with a one-line message. State files are written through
// StateCodec::Write, the library's own crash-safe writer.
#ifndef VESK_CLI_FILE_IO_H_
#define VESK_CLI_FILE_IO_H_

#include <string>

namespace FileIo {

std::string Read(const std::string& path);

}  // namespace FileIo

#endif  // VESK_CLI_FILE_IO_H_
