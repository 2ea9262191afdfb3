// The usage part when the library has no usage exports yet (see
// soak_usage.h); replaced by soak_usage.cc once VESK_HAVE_USAGE is found.
#include <cstdio>

#include "soak_usage.h"

namespace vesk_soak {

bool UsageBuilt() { return false; }

std::vector<CallKind> UsageCallKinds() { return {}; }

std::string UsageConfig(const SoakCloud&, const std::string&) { return ""; }

std::string CheckUsageRecords(const SoakCloud&, const std::string&) {
  std::printf("[soak] usage records: not built (the header declares no vesk_append_*)\n");
  return "";
}

}  // namespace vesk_soak
