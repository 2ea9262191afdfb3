// CliFailure: what a veskctl command throws when it cannot do its work. The
// code becomes the exit status (a code of the library's error table; 1,
// "Param Invalid", for bad input), the message the one line on stderr.
#ifndef VESK_CLI_CLI_FAILURE_H_
#define VESK_CLI_CLI_FAILURE_H_

#include <string>
#include <utility>

struct CliFailure {
  CliFailure(int code_in, std::string message_in) : code(code_in), message(std::move(message_in)) {}
  int code;
  std::string message;
};

// The code veskctl exits with for bad input (an unknown command, a missing
// or malformed file, a malformed argument).
inline constexpr int kBadInput = 1;

#endif  // VESK_CLI_CLI_FAILURE_H_
