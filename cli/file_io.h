// Whole-file reads for veskctl ("-" names standard input). Failures throw
// CliFailure with a one-line message. State files are written through
// StateCodec::Write, the library's own crash-safe writer.
#ifndef VESK_CLI_FILE_IO_H_
#define VESK_CLI_FILE_IO_H_

#include <cstddef>
#include <string>

namespace FileIo {

// The most veskctl reads of a state file, a configuration file or a text to
// encode: the library's own limit for a state file (256 KiB), which it
// treats any larger file as damaged.
extern const size_t kMaxInput;

// The whole file, of at most max_bytes. A larger regular file is refused
// before anything is read; standard input is read up to one byte past the
// limit and then refused, so memory stays bounded whatever is piped in.
std::string Read(const std::string& path, size_t max_bytes);

}  // namespace FileIo

#endif  // VESK_CLI_FILE_IO_H_
