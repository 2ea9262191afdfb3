// CliFailure: what a veskctl command throws when it cannot do its work. The
// code becomes the exit status (a code of the library's error table; 1,
// "Param Invalid", for bad input), the message the first line on stderr and
// the library's detail, when there is one, the line under it.
#ifndef VESK_CLI_CLI_FAILURE_H_
#define VESK_CLI_CLI_FAILURE_H_

#include <string>
#include <utility>

#include "vesk.h"

struct CliFailure {
  CliFailure(int code_in, std::string message_in, std::string detail_in = std::string())
      : code(code_in), message(std::move(message_in)), detail(std::move(detail_in)) {}
  int code;
  std::string message;
  std::string detail;
};

// The failure of a library call: "what: code text", with the library's
// detail of the call (vesk_get_last_error_detail, read right after it).
inline CliFailure LibraryFailure(const std::string& what, int code) {
  return CliFailure(code, what + ": " + std::to_string(code) + " " + vesk_get_error_info(code),
                    vesk_get_last_error_detail());
}

// The code veskctl exits with for bad input (an unknown command, a missing
// or malformed file, a malformed argument).
inline constexpr int kBadInput = 1;

#endif  // VESK_CLI_CLI_FAILURE_H_
