// veskctl version, veskctl error CODE...
#include <cjson/cJSON.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli_failure.h"
#include "commands.h"
#include "vesk.h"

namespace {

// Turns one command-line word into an int, or throws CliFailure with kBadInput. strtol stops at
// the first character it can't use, so "12x" leaves end at "x" and is refused, while "-5" and " 7"
// pass.
int ParseCode(const std::string& text) {
  // strtol sets errno on overflow but doesn't clear it on success, so a stale value would reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test: strtol converts nothing and end already points at the
  // terminator. The int limits matter where long is wider than int; there 3000000000 parses but is
  // refused.
  if (text.empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
    throw CliFailure(kBadInput, "not an error code: \"" + text + "\"");
  }
  return static_cast<int>(value);
}

std::string HeaderVersion() {
  return std::to_string(VESK_VERSION_MAJOR) + "." + std::to_string(VESK_VERSION_MINOR) + "." +
         std::to_string(VESK_VERSION_PATCH);
}

}  // namespace

void AddInfoCommands(CLI::App& app, CliContext& ctx) {
  CLI::App* version = app.add_subcommand("version", "Print the library's version");
  version->callback(ctx.Command([&ctx] {
    if (ctx.out.json()) {
      cJSON* o = ctx.out.Object();
      cJSON_AddStringToObject(o, "library", vesk_get_sdk_version());
      cJSON_AddStringToObject(o, "header", HeaderVersion().c_str());
    } else {
      ctx.out.Line(std::string("vesk ") + vesk_get_sdk_version() + " (header " + HeaderVersion() +
                   ")");
    }
  }));

  // Parsing fills this vector after the function has returned, so the callback's captured
  // shared_ptr has to keep it alive.
  auto codes = std::make_shared<std::vector<std::string>>();
  CLI::App* error = app.add_subcommand(
      "error", "Print the name and the text of error codes (\"-\" marks a code without a name)");
  error->add_option("CODE", *codes, "Error code, decimal (negative codes too)")->required();
  error->callback(ctx.Command([&ctx, codes] {
    std::vector<int> values;
    // All codes are converted before anything is printed, so one bad argument among good ones
    // yields an error and no partial output.
    for (const std::string& text : *codes) values.push_back(ParseCode(text));
    cJSON* array = ctx.out.json() ? ctx.out.Array() : nullptr;
    for (int code : values) {
      const char* name = vesk_get_error_name(code);
      const char* text = vesk_get_error_info(code);
      if (array != nullptr) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "code", code);
        if (name != nullptr) {
          cJSON_AddStringToObject(o, "name", name);
        } else {
          cJSON_AddNullToObject(o, "name");
        }
        cJSON_AddStringToObject(o, "text", text);
        // The array takes ownership of o, and Output owns the array, so neither is deleted here.
        cJSON_AddItemToArray(array, o);
      } else {
        ctx.out.Line(std::to_string(code) + " " + (name != nullptr ? name : "-") + " " + text);
      }
    }
  }));
}
