/*
 * Supplies two helpers for the command groups: a wrapper that sets the output mode as a command
 * starts, and a range check for numeric arguments.
 */
#include "commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

std::function<void()> CliContext::Command(std::function<void()> body) {
  // json is read when the command runs, not when it is wrapped; the callback holds a pointer to
  // this context, which must outlive it.
  return [this, body = std::move(body)] {
    out.SetJson(json);
    body();
  };
}

CLI::Validator WholeNumber(long min, long max) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        // strtol leaves errno alone on success, so a stale value would reject a good number.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max) {
          return "\"" + text + "\" is not a whole number from " + range;
        }
        return std::string();
      },
      // The help shows a bounded range; the type name says the rest.
      min == INT_MIN && max == INT_MAX
          ? std::string()
          : "in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}
