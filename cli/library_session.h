// LibrarySession: the library initialised for one veskctl command, with the
// configuration from --config or --config-file; released when it goes.
#ifndef VESK_CLI_LIBRARY_SESSION_H_
#define VESK_CLI_LIBRARY_SESSION_H_

#include <string>

struct ConfigSource {
  std::string text;  // --config
  std::string file;  // --config-file
  // The configuration text: the option's text, or the file's non-blank
  // lines that do not start with "#", joined with ",". Throws CliFailure
  // when neither is given or the file cannot be read or is larger than
  // 256 KiB.
  std::string Resolve() const;
};

class LibrarySession {
 public:
  // Initialises with a configuration text (ConfigSource::Resolve). Throws
  // CliFailure with vesk_init's code and text when it fails.
  explicit LibrarySession(const std::string& config);
  ~LibrarySession();
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;
};

#endif  // VESK_CLI_LIBRARY_SESSION_H_
