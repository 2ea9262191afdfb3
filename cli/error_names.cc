/*
 * Looks up the symbolic name of an error code by scanning a fixed table that pairs numbers with
 * names. The codes have gaps, so the number is compared row by row rather than used as an index.
 */
#include "error_names.h"

#include <cstddef>

namespace ErrorNames {
namespace {

// A row points at a string literal, so the table is constant data that needs no set-up at start-up
// and no freeing.
struct Row {
  int code;
  const char* name;
};

// Kept beside the header's texts until the header names its codes; then
// this table gives way to the header's names.
constexpr Row kNames[] = {
    {0, "VESK_ERR_NONE"},
    {1, "VESK_ERR_PARAM_INVALID"},
    {2, "VESK_ERR_OUT_OF_MEMORY"},
    {3, "VESK_ERR_CONFIG_INVALID"},
    {4, "VESK_ERR_CONFIG_CAPKEY_MISSING"},
    {5, "VESK_ERR_CAPKEY_NOT_MATCH"},
    {6, "VESK_ERR_CONFIG_DATAPATH_MISSING"},
    {7, "VESK_ERR_CONFIG_UNSUPPORT"},
    {8, "VESK_ERR_SERVICE_CONNECT_FAILED"},
    {9, "VESK_ERR_SERVICE_TIMEOUT"},
    {10, "VESK_ERR_SERVICE_DATA_INVALID"},
    {11, "VESK_ERR_SERVICE_RESPONSE_FAILED"},
    {12, "VESK_ERR_CAPKEY_NOT_FOUND"},
    {13, "VESK_ERR_NOT_LOCAL_CAPKEY"},
    {14, "VESK_ERR_LOCAL_RES_MISSING"},
    {15, "VESK_ERR_URL_MISSING"},
    {16, "VESK_ERR_SESSION_INVALID"},
    {17, "VESK_ERR_TOO_MANY_SESSION"},
    {18, "VESK_ERR_ACTIVE_SESSION_EXIST"},
    {19, "VESK_ERR_START_LOG_FAILED"},
    {20, "VESK_ERR_DATA_SIZE_TOO_LARGE"},
    {21, "VESK_ERR_LOAD_CODEC_DLL"},
    {22, "VESK_ERR_UNSUPPORT_NOW"},
    {23, "VESK_ERR_LOAD_FUNCTION_FROM_DLL"},
    {24, "VESK_ERR_TXACCOUNT_NOT_FOUND"},
    {100, "VESK_ERR_SYS_NOT_INIT"},
    {101, "VESK_ERR_SYS_ALREADY_INIT"},
    {102, "VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING"},
    {103, "VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING"},
    {104, "VESK_ERR_SYS_CONFIG_USERID_MISSING"},
    {105, "VESK_ERR_SYS_CONFIG_PASSWORD_MISSING"},
    {106, "VESK_ERR_SYS_CONFIG_PLATFORMID_MISSING"},
    {107, "VESK_ERR_SYS_CONFIG_DEVELOPERID_MISSING"},
    {108, "VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING"},
    {109, "VESK_ERR_SYS_CONFIG_APPNO_MISSING"},
    {110, "VESK_ERR_SYS_USERINFO_INVALID"},
    {114, "VESK_ERR_SYS_USING"},
    {115, "VESK_ERR_SYS_CONFIG_APPKEY_MISSING"},
};

}  // namespace

// Find(9) gives "VESK_ERR_SERVICE_TIMEOUT"; Find(111), which falls in the gap between 110 and 114,
// matches no row and gives null. The caller must test for null before using the result as a
// string, and does not own it.
const char* Find(int code) {
  for (const Row& row : kNames) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

}  // namespace ErrorNames
