// JsonGetInt: the integer value of a JSON item of the upload settings. A
// number gives its integer part (clamped to 32 bits), a string its leading
// decimal integer, anything else (null included) 0.
#ifndef VESK_USAGE_JSON_INT_H_
#define VESK_USAGE_JSON_INT_H_

#include <cstdint>

struct cJSON;

int32_t JsonGetInt(const cJSON* item);
// The same read into 64 bits (the daily byte counter outgrows 32).
int64_t JsonGetInt64(const cJSON* item);

#endif  // VESK_USAGE_JSON_INT_H_
