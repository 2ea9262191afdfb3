// The stand-in for the usage part (see soak_usage.h): built while the header
// declares no usage exports, or while soak_usage.cc is not written.
#include <cstdio>

#include "soak_usage.h"

namespace vesk_soak {

bool UsageBuilt() { return false; }

std::vector<CallKind> UsageCallKinds() { return {}; }

std::string UsageConfig(const SoakCloud&, const std::string&) { return ""; }

std::string CheckUsageRecords(const SoakCloud&, const std::string&) {
#ifdef VESK_HAVE_USAGE
  std::printf("[soak] usage records: not checked (the soak's usage part is not written yet)\n");
#else
  std::printf("[soak] usage records: not built (the header declares no vesk_append_*)\n");
#endif
  return "";
}

}  // namespace vesk_soak
