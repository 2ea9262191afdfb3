/*
 * vesk.h - the shared system library of the cloud capability libraries.
 *
 * Conventions
 *  - Every function that can fail returns a signed 32-bit error code: 0 is
 *    success; vesk_get_error_info() turns any code into its text.
 *  - Texts returned by the library belong to the library. The caller never
 *    frees them; unless a function says otherwise they stay valid until the
 *    next vesk_init() or vesk_release().
 *  - Records filled by the library (VeskCommonHeaderInfo, VeskGroupList,
 *    VeskUserList) are released only with the matching free function.
 *  - vesk_init() and vesk_release() are called from one thread and never at
 *    the same time. Every other function may be called from any thread.
 *  - No function blocks for long except the ones that talk to the cloud
 *    service (marked "blocks"); those are bounded by the library's time-outs.
 *  - Nothing here throws: the library catches everything at this boundary.
 */
#ifndef VESK_H_
#define VESK_H_

#ifdef __cplusplus
#include <cstddef>
#else
#include <stdbool.h>
#include <stddef.h>
#endif

#if defined(_WIN32)
#if defined(VESK_BUILDING_LIBRARY)
#define VESK_API __declspec(dllexport)
#else
#define VESK_API __declspec(dllimport)
#endif
#else
#define VESK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ===================================================================== */
/* Lifecycle                                                             */
/* ===================================================================== */

/* Brings the library up with a configuration text of comma-separated
 * key=value pairs (see the README for the keys). Returns 0, 101 when already
 * initialised, 3 for an invalid configuration, 19 when the log cannot be
 * started, 102/103/108/115 for a missing authpath, cloudurl, developerkey or
 * appkey. A null text counts as empty. */
VESK_API int vesk_init(const char* config);

/* Shuts the library down: stops its worker threads and closes the log.
 * Returns 0, 100 when not initialised, 114 while capability libraries are
 * still logged in. Returns within about a second whatever is in flight. */
VESK_API int vesk_release(void);

/* True between a successful vesk_init() and the next vesk_release(). */
VESK_API bool VESK_IsInited(void);

/* The library's version text; valid for the life of the library. */
VESK_API const char* vesk_get_sdk_version(void);

/* A capability library registers (LogIn) and unregisters (LogOut) one of
 * its sessions; vesk_release() refuses with 114 while any is registered. */
VESK_API void VESK_SDKLogIn(int id);
VESK_API void VESK_SDKLogOut(int id);

/* Uploads every pending usage record of a kind the upload settings want
 * now, ignoring the daily byte limit. Returns 0 (also when the settings are
 * not loaded yet: nothing is sent or deleted then), 100 when not
 * initialised, 15 without an "upload" sync URL, or the upload's code (8-11).
 * Blocks. */
VESK_API int vesk_upload_user_history(void);

/* ===================================================================== */
/* Error texts                                                           */
/* ===================================================================== */

/* The English text of an error code of the family; "Unknown Error" for a
 * code without one. Never null; valid for the life of the library. */
VESK_API const char* vesk_get_error_info(int code);

/* ===================================================================== */
/* Log                                                                   */
/* ===================================================================== */

/* Log levels: a line is written when 1 <= level <= the configured level. */
enum {
  VESK_LOG_NONE = 0,
  VESK_LOG_ERROR = 1,
  VESK_LOG_WARNING = 2,
  VESK_LOG_INFO = 3,
  VESK_LOG_DETAIL = 4,
  VESK_LOG_DEBUG = 5
};

/* Writes one printf-style line to the shared log file (at most 999
 * characters). Callable at any time; writes nothing while no log is open. */
VESK_API void VESK_LOG(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Writes "[module][function] message" (or "[module] message" when function
 * is null) while the library is initialised; nothing otherwise. */
VESK_API void vesk_log(int level, const char* module, const char* function, const char* message);

/* ===================================================================== */
/* Application registry and accessors                                    */
/* ===================================================================== */

/* Two numbers describing the device's location; this library always
 * reports 0.0 for both. */
typedef struct VeskLocation {
  double latitude;
  double longitude;
} VeskLocation;

/* The developer key of an application key: the configured one, or one from
 * the installation's registry file. Empty text when unknown or null. */
VESK_API const char* VESK_GetDeveloperKeyByAppKey(const char* app_key);

/* The configured application key; empty before the first configuration. */
VESK_API const char* VESK_GetDefaultAppKey(void);

/* The state directory (authpath); empty when not initialised. */
VESK_API const char* VESK_GetAuthPath(void);

/* Always false: this library never runs in a smart space. */
VESK_API bool VESK_IsSmartSpace(void);

/* Fills both numbers with 0.0; a null pointer is ignored. */
VESK_API void VESK_GetLocation(VeskLocation* location);

/* ===================================================================== */
/* Request headers and service URLs                                      */
/* ===================================================================== */

/* The identity values a capability library puts into its request headers.
 * Every text is a copy owned by the caller until VeskFreeCommonHeaderInfo. */
typedef struct VeskCommonHeaderInfo {
  char* tid;
  char* eid;
  char* udid;
  char* userId;
  int udidType;
  char* sdkVersion;
} VeskCommonHeaderInfo;

/* Fills the record with fresh copies. Returns 0, or 1 for a null pointer. */
VESK_API int VESK_GetCommonHeaderInfo(VeskCommonHeaderInfo* info);

/* Releases the texts of a filled record and sets them to null (so a second
 * call is harmless). Returns 0, or 1 for a null pointer. */
VESK_API int VeskFreeCommonHeaderInfo(VeskCommonHeaderInfo* info);

/* The service URL of a capability key for an application key. Copies the
 * first min(length, URL length) bytes into url and writes nothing else (no
 * terminating zero: pass a zeroed buffer one byte longer than expected).
 * Returns 0, 15 when the capability is unknown, 8-11 when the cloud request
 * failed. Blocks on the first call for an application key. */
VESK_API int VESK_ApplyServiceUrlSynch(const char* app_key, const char* cap_key, char* url,
                                       unsigned int length);

/* ===================================================================== */
/* Device identity                                                       */
/* ===================================================================== */

/* The installation's device id; empty when not initialised. */
VESK_API const char* vesk_get_user_udid(void);

/* ===================================================================== */
/* Groups, users and models on the biometric service                     */
/* ===================================================================== */

/* A list of ids filled by the library; release it with the matching free
 * function. */
typedef struct VeskGroupList {
  unsigned int count;
  char** items;
} VeskGroupList;

typedef struct VeskUserList {
  unsigned int count;
  char** items;
} VeskUserList;

/* True for an id of 1 to 64 bytes without control bytes or ','. */
VESK_API bool isValidIdName(const char* id);

/* Group type 0 or 1. Blocks. */
VESK_API int vesk_create_group(const char* group_id, int group_type);
VESK_API int vesk_delete_group(const char* group_id);

/* With a null or empty group id these work on a list kept in memory. */
VESK_API int vesk_add_user(const char* group_id, const char* user_id);
VESK_API int vesk_remove_user(const char* group_id, const char* user_id);

VESK_API int vesk_get_grouplist(VeskGroupList* list);
VESK_API int vesk_get_userlist(const char* group_id, VeskUserList* list);

/* Release the texts and the array of a filled list. */
VESK_API int vesk_free_group_list(VeskGroupList* list);
VESK_API int vesk_free_user_list(VeskUserList* list);

VESK_API int vesk_delete_user(const char* user_id);

/* Model type 1 "vpr", 2 "fpr", 3 "apr". Blocks. */
VESK_API int vesk_delete_model(const char* user_id, int model_type, int model_subtype);

/* Names the user on whose behalf later requests are made. Returns 0, 1 for
 * an invalid id, 100 when not initialised. */
VESK_API int vesk_set_current_userid(const char* user_id);

/* ===================================================================== */
/* Usage data                                                            */
/* ===================================================================== */

/* Kinds of usage records, as the upload settings switch them. */
typedef enum VeskUploadFileType {
  VESK_UPLOAD_ACTIVE = 0,     /* daily activity counts */
  VESK_UPLOAD_CRASH = 1,      /* crash reports */
  VESK_UPLOAD_USER_HIS = 2,   /* user history */
  VESK_UPLOAD_CUSTOM = 3,     /* custom records */
  VESK_UPLOAD_ACCESS_TIME = 4 /* access-time lines */
} VeskUploadFileType;

/* One crash report: len bytes at data, stored as one file. */
typedef struct VeskCrashItem {
  unsigned int len;
  const void* data;
} VeskCrashItem;

/* One access-time line: len bytes at data; a line feed is added. */
typedef struct VeskAccessTimeItem {
  unsigned int len;
  const void* data;
} VeskAccessTimeItem;

/* One custom record: an id of exactly 36 characters and len bytes at data.
 * The first field is never read. */
typedef struct VeskCustomItem {
  void* reserved;
  const char* id;
  unsigned int len;
  const void* data;
} VeskCustomItem;

/* One user-history record of an application key (empty: the configured
 * one). activeKey is counted once in the day's activity (it must not be
 * empty nor hold ':', '#', '+', CR or LF); the three blocks, of which a
 * length of 0 is not read, are stored when len2 is not 0. */
typedef struct VeskUserHisItem {
  const char* appKey;
  const char* activeKey;
  unsigned int len1;
  unsigned int len2;
  unsigned int len3;
  const void* data1;
  const void* data2;
  const void* data3;
} VeskUserHisItem;

/* Hand one usage record to the library, which stores it in the upload
 * directory when the cloud's upload settings want that kind and uploads it
 * in the background. The item is read during the call only. Return 0 when
 * the record is stored or not wanted (the settings are not loaded yet or
 * switch the kind off; a custom id seen before), 1 for an invalid item
 * (null item, null data with a length, length 0, a custom id that is not 36
 * characters, a null appKey), 6 when it could not be written (the library
 * is not initialised, the upload directory is missing, read-only or full);
 * a record that is not stored leaves the files before it whole. */
VESK_API int vesk_append_crash_item(const VeskCrashItem* item);
VESK_API int vesk_append_accesstime_item(const VeskAccessTimeItem* item);
VESK_API int vesk_append_custom_item(const VeskCustomItem* item);
VESK_API int vesk_append_user_his_item(const VeskUserHisItem* item);

/* The identity and the service-provided texts of the upload settings. Every
 * text is a copy owned by the caller until vesk_free_tx_setting_info_result;
 * an empty value is an empty text, never null. */
typedef struct VeskTxSettingInfo {
  char* appKey;
  char* developerKey;
  char* appChannel;
  char* txid;
  char* eid;
  char* push;
  char* advertisement;
} VeskTxSettingInfo;

/* Fills the record with fresh copies. Returns 0, or 1 for a null pointer. */
VESK_API int vesk_get_tx_setting_info(VeskTxSettingInfo* info);

/* Releases the texts of a filled record and sets them to null (a second
 * call is harmless). Returns 0, or 1 for a null pointer. */
VESK_API int vesk_free_tx_setting_info_result(VeskTxSettingInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* VESK_H_ */
