// The application registry's file format ("VESK_APP_FILE", deciphered):
// records separated by runs of ";", each of exactly four fields separated by
// runs of "#" (application key, developer key, flag, number). The library
// reads it (VeskAuth::LoadAppFile); veskctl reads and writes it. Stateless
// and thread-safe.
#ifndef VESK_CODEC_APP_REGISTRY_H_
#define VESK_CODEC_APP_REGISTRY_H_

#include <cstdint>
#include <string>
#include <vector>

// One record of the application registry.
struct AppEntry {
  std::string app_key;
  std::string developer_key;
  bool flag = false;
  int32_t number = 0;
};

namespace AppRegistry {

// File name of the registry in the state directory.
inline constexpr char kFileName[] = "VESK_APP_FILE";

// The records of a deciphered registry text, in text order; records that do
// not have exactly four fields are skipped.
std::vector<AppEntry> Parse(const std::string& text);

// The deciphered text of the records ("key#developer#flag#number" joined
// with ";", the flag as "true" or "false"), which Parse reads back whole
// when every key passes CanCarry.
std::string Format(const std::vector<AppEntry>& entries);

// Whether a key field survives Format and Parse: not empty, and none of
// "#", ";" or a control byte.
bool CanCarry(const std::string& field);

}  // namespace AppRegistry

#endif  // VESK_CODEC_APP_REGISTRY_H_
