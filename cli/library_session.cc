/*
 * Turns the configuration options into one text and ties vesk_init and vesk_release to an object's
 * lifetime. Resolve runs first, since its result is what the constructor takes.
 */
#include "library_session.h"

#include <sstream>

#include "cli_failure.h"
#include "file_io.h"
#include "vesk.h"

std::string ConfigSource::Resolve() const {
  if (!text.empty()) return text;
  if (file.empty())
    throw CliFailure(kBadInput, "a configuration is needed: --config or --config-file");
  std::string bytes;
  try {
    bytes = FileIo::Read(file, FileIo::kMaxInput);
  } catch (const CliFailure& failure) {
    throw CliFailure(failure.code, "--config-file " + failure.message);
  }
  // Example: the lines "a=1", "# note" and " b=2 " give "a=1,b=2"; a file of only comments gives
  // an empty text.
  std::istringstream in(bytes);
  std::string joined;
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    if (!joined.empty()) joined += ",";
    joined += line.substr(first, last - first + 1);
  }
  return joined;
}

LibrarySession::LibrarySession(const std::string& config) {
  const int code = vesk_init(config.c_str());
  if (code != 0) {
    // Throwing from the constructor means the destructor won't run, so vesk_release is called only
    // after a successful vesk_init.
    throw LibraryFailure("vesk_init", code);
  }
}

LibrarySession::~LibrarySession() { vesk_release(); }
