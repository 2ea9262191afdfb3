// Whole-file reads and writes for veskctl. "-" names standard input or
// output. Failures throw CliFailure with a one-line message.
#ifndef VESK_CLI_FILE_IO_H_
#define VESK_CLI_FILE_IO_H_

#include <string>

namespace FileIo {

std::string Read(const std::string& path);

// Replaces the file through a temporary beside it, so a reader never sees
// half a file. The file gets mode 0600: state files may hold keys.
void WritePrivate(const std::string& path, const std::string& bytes);

}  // namespace FileIo

#endif  // VESK_CLI_FILE_IO_H_
