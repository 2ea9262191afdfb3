/*
 * Numbers are cut toward zero and limited before the cast, because converting an out-of-range
 * double to an integer is undefined; -3.7 gives -3.
 */
#include "usage/json_int.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>

#include "codec/string_util.h"

int32_t JsonGetInt(const cJSON* item) {
  if (item == nullptr) return 0;
  if (cJSON_IsNumber(item)) {
    const double value = std::trunc(item->valuedouble);
    if (!(value == value)) return 0;  // NaN
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
  }
  if (cJSON_IsString(item) && item->valuestring != nullptr) {
    return StringUtil::ReadInt32(item->valuestring);
  }
  return 0;
}

int64_t JsonGetInt64(const cJSON* item) {
  if (item == nullptr) return 0;
  if (cJSON_IsNumber(item)) {
    const double value = std::trunc(item->valuedouble);
    if (!(value == value)) return 0;  // NaN
    // The bound sits just under INT64_MAX, which a double cannot hold exactly, so values from
    // 9.2e18 up all become INT64_MAX.
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
  }
  // strtoll stops at the first non-digit, so "12abc" gives 12.
  if (cJSON_IsString(item) && item->valuestring != nullptr) {
    return std::strtoll(item->valuestring, nullptr, 10);
  }
  return 0;
}
