// The usage-record part of the soak. Workers append records of every kind
// (crash, access time, custom, user history) through the vesk_append_*
// exports; at the end every record appended must have been uploaded (the
// cloud saw it and it decodes to what was appended) or still be on disk,
// and none twice.
//
// Built only when the public header declares the usage exports
// (VESK_HAVE_USAGE, found by CMake); otherwise there are no kinds to add and
// nothing to check.
#ifndef VESK_TESTS_SOAK_SOAK_USAGE_H_
#define VESK_TESTS_SOAK_SOAK_USAGE_H_

#include <string>
#include <vector>

#include "soak_calls.h"

namespace vesk_soak {

class SoakCloud;

// True when this build has the usage part.
bool UsageBuilt();

// The append kinds for the mixed worker threads (empty without usage).
std::vector<CallKind> UsageCallKinds();

// Configuration pairs the usage part needs in every cycle (the sync URL of
// the uploads, the upload directory); empty without usage.
std::string UsageConfig(const SoakCloud& cloud, const std::string& upload_dir);

// After the last vesk_release: "" when every record appended is uploaded
// exactly once or still on disk, otherwise what is wrong. Prints the
// figures (appended, uploaded, on disk).
std::string CheckUsageRecords(const SoakCloud& cloud, const std::string& upload_dir);

}  // namespace vesk_soak

#endif  // VESK_TESTS_SOAK_SOAK_USAGE_H_
