// The application registry's file format: records separated by runs of ";",
// each of exactly four fields separated by runs of "#" (application key,
// developer key, flag, number). Stateless and thread-safe; the registry
// itself lives in VeskAuth (LoadAppFile, GetDeveloperKeyByAppKey).
#ifndef VESK_CORE_APP_REGISTRY_H_
#define VESK_CORE_APP_REGISTRY_H_

#include <string>
#include <vector>

#include "core/vesk_auth.h"

namespace AppRegistry {

// File name of the registry in the state directory.
inline constexpr char kFileName[] = "VESK_APP_FILE";

// The records of a deciphered registry text, in text order; records that do
// not have exactly four fields are skipped.
std::vector<AppEntry> Parse(const std::string& text);

}  // namespace AppRegistry

#endif  // VESK_CORE_APP_REGISTRY_H_
