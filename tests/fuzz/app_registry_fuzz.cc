// The application registry "VESK_APP_FILE": its deciphered text, written as
// a state file, loaded back through the state-file reader and parsed.
#include <string>

#include "codec/app_registry.h"
#include "codec/state_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

VESK_FUZZ_TARGET(app_registry) {
  const std::string input = vesk_fuzz::Text(data, size);
  const std::string path = vesk_fuzz::ScratchDir() + "/" + AppRegistry::kFileName;
  if (!vesk_fuzz::WriteBytes(path, StateFile::Encipher(input))) return 0;
  std::string text;
  // An empty text writes an empty file, which does not load.
  if (!StateFile::Load(path.c_str(), text, false)) {
    FUZZ_CHECK(input.empty() || input[0] == '\0');
    return 0;
  }
  FUZZ_CHECK(text == std::string(input.c_str()));
  for (const AppEntry& entry : AppRegistry::Parse(text)) {
    // Fields are what lies between separators: never empty, never holding one.
    FUZZ_CHECK(!entry.app_key.empty() && !entry.developer_key.empty());
    FUZZ_CHECK(entry.app_key.find_first_of(";#") == std::string::npos);
    FUZZ_CHECK(entry.developer_key.find_first_of(";#") == std::string::npos);
  }
  return 0;
}
