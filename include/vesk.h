/*
 * vesk.h - the shared system library of the cloud capability libraries.
 *
 * Conventions
 *  - Every function that can fail returns a signed 32-bit error code of the
 *    VeskErrorCode family below: VESK_OK (0) is success;
 *    vesk_get_error_info() turns any code into its text.
 *  - Texts returned by the library belong to the library; the caller never
 *    frees them. Every returned text stays readable for the life of the
 *    process, also across vesk_release() and vesk_init(): the version and
 *    error texts are constant, and the texts of the accessors (developer
 *    key, default application key, state directory, device id) show the
 *    value at the time of the call, so a sibling library may keep reading
 *    one on its own thread while the application releases the library.
 *    Texts inside a filled record live until its free function. The one
 *    exception is vesk_get_last_error_detail(): its pointer is the calling
 *    thread's own buffer, which every call on that thread rewrites.
 *  - Records filled by the library (VeskCommonHeaderInfo, VeskGroupList,
 *    VeskUserList) are released only with the matching free function.
 *  - Every function may be called from any thread at any time.
 *    vesk_init() and vesk_release() are serialised against each other; a
 *    call running while the library is released finishes on its own copy of
 *    the state and returns its code (VESK_ERR_SYS_NOT_INIT when it started
 *    after the release).
 *  - Blocking: each function says whether it blocks. With C the connect
 *    time-out and R the request time-out (configuration keys
 *    "connecttimeout" and "requesttimeout", 1 to 600 s, for every request
 *    of the library; without them C = R = 10 s, and 60 s for the upload
 *    requests), one cloud request takes at most about 2 x R: a connection
 *    that fails before anything was sent (refused, not resolved, or not
 *    made within C) is retried within a window of R, and the last attempt
 *    may take its full R. A biometric call makes at most two (discovery of
 *    the service URL the first time for an application key, then the
 *    request): at most about 4 x R, and about 2 x R against a closed port.
 *    vesk_upload_user_history() takes at most about 2 x R per upload
 *    request. vesk_init() probes the configured DNS servers for at most R
 *    (1 s without "requesttimeout"). Functions not marked "Blocks" return at
 *    once or after local file work.
 *  - Nothing here throws: the library catches everything at this boundary.
 *    An exception inside the library (only allocation can throw) is reported
 *    as VESK_ERR_OUT_OF_MEMORY by functions that return a code.
 *  - The header needs C99 or later (it uses bool), or C++.
 */
#ifndef VESK_H_
#define VESK_H_

#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
#error "vesk.h needs C99 or later"
#endif

/* The version of this header; vesk_get_sdk_version() names the library's
 * version, which begins with the same three numbers. VESK_VERSION_NUM
 * compares as a number: major * 10000 + minor * 100 + patch. */
#define VESK_VERSION_MAJOR 5
#define VESK_VERSION_MINOR 2
#define VESK_VERSION_PATCH 0
#define VESK_VERSION_NUM \
  (VESK_VERSION_MAJOR * 10000 + VESK_VERSION_MINOR * 100 + VESK_VERSION_PATCH)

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
/* Error codes                                                           */
/* ===================================================================== */

/* Every code of the family, in blocks of one hundred per capability
 * family. The numbers are fixed: a name is never renumbered or reused, new
 * codes only get new numbers. Functions return them as int. */
typedef enum VeskErrorCode {
  /* General */
  VESK_OK = 0,
  VESK_ERR_PARAM_INVALID = 1,
  VESK_ERR_OUT_OF_MEMORY = 2,
  VESK_ERR_CONFIG_INVALID = 3,
  VESK_ERR_CONFIG_CAPKEY_MISSING = 4,
  VESK_ERR_CAPKEY_NOT_MATCH = 5,
  VESK_ERR_CONFIG_DATAPATH_MISSING = 6,
  VESK_ERR_CONFIG_UNSUPPORT = 7,
  VESK_ERR_SERVICE_CONNECT_FAILED = 8,
  VESK_ERR_SERVICE_PROCESS_TIMEOUT = 9,
  VESK_ERR_SERVICE_DATA_FORMAT_ERROR = 10,
  VESK_ERR_SERVICE_RESPONSE_FAILED = 11,
  VESK_ERR_CAPKEY_NOT_FOUND = 12,
  VESK_ERR_NOT_LOCAL_CAPKEY = 13,
  VESK_ERR_LOCAL_RES_MISSING = 14,
  VESK_ERR_URL_MISSING = 15,
  VESK_ERR_SESSION_INVALID = 16,
  VESK_ERR_TOO_MANY_SESSION = 17,
  VESK_ERR_ACTIVE_SESSION_EXIST = 18,
  VESK_ERR_START_LOG_FAILED = 19,
  VESK_ERR_DATASIZE_TOO_LARGE = 20,
  VESK_ERR_LOAD_CODEC_DLL_FAILED = 21,
  VESK_ERR_UNSUPPORT_NOW = 22,
  VESK_ERR_LOAD_FUNCTION_FROM_DLL_FAILED = 23,
  VESK_ERR_TXACCOUNT_NOT_FOUND = 24,
  /* System */
  VESK_ERR_SYS_NOT_INIT = 100,
  VESK_ERR_SYS_ALREADY_INIT = 101,
  VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING = 102,
  VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING = 103,
  VESK_ERR_SYS_CONFIG_USERID_MISSING_PRE30 = 104,
  VESK_ERR_SYS_CONFIG_PASSWORD_MISSING_PRE30 = 105,
  VESK_ERR_SYS_CONFIG_PLATFORMID_MISSING_PRE30 = 106,
  VESK_ERR_SYS_CONFIG_DEVELOPERID_MISSING_PRE30 = 107,
  VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING = 108,
  VESK_ERR_SYS_CONFIG_APPNO_MISSING_PRE30 = 109,
  VESK_ERR_SYS_USERINFO_INVALID = 110,
  VESK_ERR_SYS_IS_USING = 114,
  VESK_ERR_SYS_CONFIG_APPKEY_MISSING = 115,
  /* Usage data */
  VESK_ERR_USAGE_SETTINGS_NOT_LOADED = 120,
  VESK_ERR_USAGE_TOO_MANY_KEYS = 121,
  VESK_ERR_USAGE_FILES_PENDING = 122,
  VESK_ERR_USAGE_CONSENT_REVOKED = 123,
  /* Speech recognition */
  VESK_ERR_ASR_NOT_INIT = 200,
  VESK_ERR_ASR_ALREADY_INIT = 201,
  VESK_ERR_ASR_CONFIRM_NO_TASK = 202,
  VESK_ERR_ASR_CHECKFLAG_INVALID = 203,
  VESK_ERR_ASR_GRAMMAR_DATA_TOO_LARGE = 204,
  VESK_ERR_ASR_LOCAL_ENGINE_NOT_INIT = 205,
  VESK_ERR_ASR_LOCAL_ENGINE_INIT_FAILED = 206,
  VESK_ERR_ASR_OPEN_GRAMMAR_FILE_FAILED = 207,
  VESK_ERR_ASR_LOAD_GRAMMAR_FAILED = 208,
  VESK_ERR_ASR_LOCAL_ENGINE_FAILED = 209,
  VESK_ERR_ASR_GRAMMAR_ID_INVALID = 210,
  VESK_ERR_ASR_REALTIME_WAITING = 211,
  VESK_ERR_ASR_GRAMMAR_OVERLOAD = 212,
  VESK_ERR_ASR_GRAMMAR_IS_USING = 213,
  VESK_ERR_ASR_REALTIME_END = 214,
  VESK_ERR_ASR_UPLOAD_NO_DATA = 215,
  VESK_ERR_ASR_NO_VOICE_INPUT = 216,
  VESK_ERR_VOICE_DATA_TOO_LARGE = 217,
  /* Handwriting recognition */
  VESK_ERR_HWR_NOT_INIT = 300,
  VESK_ERR_HWR_ALREADY_INIT = 301,
  VESK_ERR_HWR_CONFIRM_NO_TASK = 302,
  VESK_ERR_HWR_LOCAL_ENGINE_INIT_FAILED = 303,
  VESK_ERR_HWR_LOCAL_ENGINE_RECOG_FAILED = 304,
  VESK_ERR_HWR_UPLOAD_NO_DATA = 305,
  VESK_ERR_HWR_LOCAL_ENGINE_SESSION_START_FAILED = 306,
  VESK_ERR_HWR_LOCAL_ENGINE_NOT_INIT = 307,
  VESK_ERR_HWR_CONFIG_SUBLANG_MISSING = 308,
  VESK_ERR_HWR_TOO_MANY_DOMAIN = 309,
  /* Optical character recognition */
  VESK_ERR_OCR_NOT_INIT = 400,
  VESK_ERR_OCR_ALREADY_INIT = 401,
  VESK_ERR_OCR_LOCAL_ENGINE_INIT_FAILED = 402,
  VESK_ERR_OCR_LOCAL_ENGINE_PROCESS_FAILED = 403,
  VESK_ERR_OCR_LOCAL_ENGINE_NOT_INIT = 404,
  VESK_ERR_OCR_LOAD_IMAGE_FAILED = 405,
  VESK_ERR_OCR_SAVE_IMAGE_FAILED = 406,
  VESK_ERR_OCR_IMAGE_NOT_SET = 407,
  VESK_ERR_OCR_LOAD_TEMPLATE_FAILED = 408,
  VESK_ERR_OCR_TEMPLATE_OVERLOAD = 409,
  VESK_ERR_OCR_TEMPLATE_ID_INVALID = 410,
  VESK_ERR_OCR_TEMPLATE_IS_USING = 411,
  VESK_ERR_OCR_DETECT_CORNER_FAILED = 412,
  VESK_ERR_OCR_NORMALIZE_FAILED = 413,
  VESK_ERR_OCR_RECONIZEBLE_FAILED = 414,
  VESK_ERR_OCR_IMAGE_NOT_CLEAR = 415,
  VESK_ERR_OCR_CONFIG_TEMPLATEID_MISSING = 416,
  VESK_ERR_OCR_CONFIG_TEMPLATE_INDEX_MISSING = 417,
  VESK_ERR_OCR_CONFIG_TEMPLATE_PAGE_INDEX_MISSING = 418,
  VESK_ERR_OCR_CONFIG_PROPERTY_MISSING = 419,
  VESK_ERR_OCR_EDGE_IS_NOT_EXIST = 420,
  /* Speech synthesis */
  VESK_ERR_TTS_LOCAL_ENGINE_NOT_INIT = 500,
  VESK_ERR_TTS_LOCAL_ENGINE_ALREADY_INIT = 501,
  VESK_ERR_TTS_SESSION_IS_BUSY = 502,
  VESK_ERR_TTS_LOCAL_ENGINE_SESSION_START_FAILED = 503,
  VESK_ERR_TTS_LOCAL_ENGINE_SYNTH_FAILED = 504,
  VESK_ERR_TTS_LOCAL_ENGINE_INIT_FAILED = 505,
  VESK_ERR_TTS_ENGINE_NOT_INIT = 506,
  VESK_ERR_TTS_CONFIG_PROPERTY_MISSING = 507,
  /* Machine translation */
  VESK_ERR_MT_NOT_INIT = 600,
  VESK_ERR_MT_ALREADY_INIT = 601,
  /* Language understanding */
  VESK_ERR_NLU_NOT_INIT = 700,
  VESK_ERR_NLU_ALREADY_INIT = 701,
  VESK_ERR_NLU_LOCAL_ENGINE_SESSION_START_FAILED = 702,
  VESK_ERR_NLU_LOCAL_ENGINE_FAILED = 703,
  /* Knowledge base */
  VESK_ERR_KB_NOT_INIT = 800,
  VESK_ERR_KB_ALREADY_INIT = 801,
  VESK_ERR_KB_LOCAL_ENGINE_SESSION_START_FAILED = 802,
  VESK_ERR_KB_LOCAL_ENGINE_FAILED = 803,
  VESK_ERR_KB_SYLLABLE_INVALID = 804,
  VESK_ERR_KB_UDB_WORD_EXIST = 805,
  VESK_ERR_KB_CONFIRM_NO_TASK = 806,
  /* Voiceprint recognition */
  VESK_ERR_VPR_NOT_INIT = 900,
  VESK_ERR_VPR_ALREADY_INIT = 901,
  VESK_ERR_VPR_ENGINE_INIT_FAILED = 902,
  VESK_ERR_VPR_ENGINE_FAILED = 903,
  VESK_ERR_VPR_USERID_NOT_EXIST = 904,
  VESK_ERR_VPR_ENGINE_SESSION_START_FAILED = 905,
  VESK_ERR_VPR_CONFIG_USER_ID_MISSING = 906,
  VESK_ERR_VPR_CONFIG_GROUP_ID_MISSING = 907,
  VESK_ERR_VPR_REALTIME_WAITING = 908,
  VESK_ERR_VPR_VOICE_SHORT = 909,
  VESK_ERR_VPR_VOLUMN_HIGH = 910,
  VESK_ERR_VPR_VOLUMN_LOW = 911,
  VESK_ERR_VPR_NOISE_HIGH = 912,
  VESK_ERR_VPR_VAD_DETECT_VOICE_RESULT_IS_EMPTY = 913,
  /* Fingerprint recognition */
  VESK_ERR_FPR_NOT_INIT = 1000,
  VESK_ERR_FPR_ALREADY_INIT = 1001,
  VESK_ERR_FPR_ENGINE_INIT_FAILED = 1002,
  VESK_ERR_FPR_ENGINE_FAILED = 1003,
  VESK_ERR_FPR_USERID_NOT_EXIST = 1004,
  VESK_ERR_FPR_ENGINE_SESSION_START_FAILED = 1005,
  VESK_ERR_FPR_CONFIG_USER_ID_MISSING = 1006,
  VESK_ERR_FPR_CONFIG_DPI_MISSING = 1007,
  VESK_ERR_FPR_CONFIG_BGCOLOR_MISSING = 1008,
  VESK_ERR_FPR_CONFIG_WIDTH_MISSING = 1009,
  VESK_ERR_FPR_CONFIG_HEIGHT_MISSING = 1010,
  VESK_ERR_FPR_CONFIG_GROUP_ID_MISSING = 1011,
  /* Face recognition */
  VESK_ERR_AFR_NOT_INIT = 1100,
  VESK_ERR_AFR_ALREADY_INIT = 1101,
  VESK_ERR_AFR_ENGINE_INIT_FAILED = 1102,
  VESK_ERR_AFR_ENGINE_FAILED = 1103,
  VESK_ERR_AFR_USERID_NOT_EXIST = 1104,
  VESK_ERR_AFR_ENGINE_SESSION_START_FAILED = 1105,
  VESK_ERR_AFR_CONFIG_USER_ID_MISSING = 1106,
  VESK_ERR_AFR_CONFIG_FACE_ID_MISSING = 1107,
  VESK_ERR_AFR_CONFIG_GROUP_ID_MISSING = 1108,
  VESK_ERR_AFR_IMAGE_NOT_SET = 1109,
  VESK_ERR_AFR_LOAD_IMAGE_FAILED = 1110,
  VESK_ERR_AFR_LOAD_INVALID_IMAGE = 1111,
  VESK_ERR_AFR_FAIL_TO_LOAD_FACE_MODEL = 1112,
  VESK_ERR_AFR_ENGINE_CONFIG_ERROR = 1113,
  VESK_ERR_AFR_ENGINE_PARAM_KEY_ERROR = 1114,
  VESK_ERR_AFR_ENGINE_FAIL_TO_SAVE_FACE_MODEL = 1115,
  VESK_ERR_AFR_ENGINE_ERROR = 1116,
  VESK_ERR_AFR_FACE_ID_DOES_NOT_EXIST = 1117,
  VESK_ERR_AFR_MODEL_DOES_NOT_EXIST = 1118,
} VeskErrorCode;

/* ===================================================================== */
/* Lifecycle                                                             */
/* ===================================================================== */

/* Brings the library up with a configuration text of comma-separated
 * key=value pairs (see the README for the keys). A null text counts as
 * empty. Returns VESK_OK, VESK_ERR_SYS_ALREADY_INIT, VESK_ERR_CONFIG_INVALID,
 * VESK_ERR_START_LOG_FAILED, VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING,
 * VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING, VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING,
 * VESK_ERR_SYS_CONFIG_APPKEY_MISSING or VESK_ERR_OUT_OF_MEMORY.
 * Blocks on the state directory's files, the device-id source and, with
 * "dnstesthost", one probe request (at most its time-out); waits for a
 * vesk_release() or vesk_init() running on another thread.
 * Example:
 *   int rc = vesk_init("authpath=/var/lib/myapp,appkey=my-app,"
 *                      "developerkey=my-secret,cloudurl=http://127.0.0.1:8080,"
 *                      "logfilepath=/var/log/myapp,loglevel=3");
 *   if (rc != VESK_OK) {
 *     fprintf(stderr, "%s\n", vesk_get_last_error_detail());
 *     return 1;
 *   }
 */
VESK_API int vesk_init(const char* config);

/* What the last successful vesk_init() accepted but ignored: one line per
 * configuration key that no part of the library reads, in the order of the
 * text, naming the nearest known key when one is close, for example
 *   unknown configuration key "requestimeout" ignored (did you mean
 *   requesttimeout?)
 * (on one line), and a line when the identity file "VESK_USER_INFO" could
 * not be written (its path and the system's error). Each line ends in '\n';
 * "" when there is nothing to say, before the first vesk_init() and after a
 * vesk_release(). Each line is also logged at WARNING. With "strictconfig=1"
 * an unknown key is refused instead (VESK_ERR_CONFIG_INVALID, the key in
 * the detail). Never null; the text belongs to the library and stays valid
 * at least until the next vesk_init() or vesk_release(). Never blocks. */
VESK_API const char* vesk_get_config_warnings(void);

/* Shuts the library down: stops its worker threads and closes the log.
 * Returns VESK_OK, VESK_ERR_SYS_NOT_INIT, VESK_ERR_SYS_IS_USING while
 * capability libraries are still logged in (checked and torn down in one
 * step, so a session logging in meanwhile is never dropped), or
 * VESK_ERR_OUT_OF_MEMORY. Returns within about a second whatever is in
 * flight; waits for a vesk_init() running on another thread.
 * Example:
 *   if (vesk_release() == VESK_ERR_SYS_IS_USING)
 *     fprintf(stderr, "a capability library is still logged in\n");
 */
VESK_API int vesk_release(void);

/* True between a successful vesk_init() and the next vesk_release().
 * Never blocks. */
VESK_API bool VESK_IsInited(void);

/* The library's version text; constant, valid for the life of the process.
 * Never blocks. */
VESK_API const char* vesk_get_sdk_version(void);

/* A capability library registers (LogIn) and unregisters (LogOut) one of
 * its sessions; vesk_release() refuses with VESK_ERR_SYS_IS_USING while any
 * is registered. Wait only for a vesk_release() in progress. */
VESK_API void VESK_SDKLogIn(int id);
VESK_API void VESK_SDKLogOut(int id);

/* Uploads every pending usage record of a kind the upload settings want
 * now, ignoring the daily byte limit. Returns VESK_OK,
 * VESK_ERR_USAGE_SETTINGS_NOT_LOADED when the upload settings are not
 * loaded yet (nothing is sent or deleted: nothing could be sent yet),
 * VESK_ERR_SYS_NOT_INIT, VESK_ERR_URL_MISSING without an "upload" sync URL,
 * or the upload's code (VESK_ERR_SERVICE_* of a cloud request; a file the
 * service answered with an error status is kept for a later try while the
 * others go, and its code is returned), VESK_ERR_USAGE_FILES_PENDING when
 * no request failed but files are left (one waits for its next try after an
 * error status, or the run was stopped; the detail names the kinds, the
 * number of files and when the next try is). VESK_OK means nothing that
 * could be sent is left. Blocks for the upload's requests. */
VESK_API int vesk_upload_user_history(void);

/* ===================================================================== */
/* Error texts                                                           */
/* ===================================================================== */

/* The English text of an error code of the family; "Unknown Error" (one
 * shared text) for a code without one. Never null; constant, valid for the
 * life of the process. Never blocks. */
VESK_API const char* vesk_get_error_info(int code);

/* The header's name of an error code ("VESK_ERR_PARAM_INVALID"), or null
 * for a code without one. Constant, valid for the life of the process.
 * Never blocks. */
VESK_API const char* vesk_get_error_name(int code);

/* What failed and why, for the last call on this thread that returns a code:
 * one line with the code's name, the call, and what is known about the
 * failure, for example
 *   VESK_ERR_SERVICE_RESPONSE_FAILED (11) in vesk_create_group: the cloud
 *   refused 127.0.0.1:41234/creategroup: ResCode "GroupAlreadyExists",
 *   res_code "4002", message "group demo exists"
 *   VESK_ERR_CONFIG_INVALID (3) in vesk_init: configuration key "loglevel":
 *   "9" is not a whole number from 0 to 5
 * (each on one line). It names the cloud's ResCode / res_code and message,
 * the HTTP status, the host and port asked, the configuration key and what
 * was wrong with its value, the file and the system error; never a key, a
 * session key, a password or a query string. A call that succeeds clears it
 * (""); calls that return no code leave it alone. A call ended by
 * vesk_release() says so. The FAILED line of the log carries the same text.
 * Never null. The pointer is the calling thread's own buffer: the same
 * pointer for the life of the thread, always holding one whole
 * zero-terminated text, that of the last call on this thread (a line longer
 * than the buffer's 2047 bytes is cut). A pointer taken before a call
 * therefore shows that call's text afterwards, and other threads' calls
 * never change it. The buffer belongs to the library and ends with the
 * thread. Never blocks.
 * Example:
 *   int rc = vesk_create_group("staff", 0);
 *   if (rc != VESK_OK)
 *     fprintf(stderr, "%s: %s\n", vesk_get_error_info(rc), vesk_get_last_error_detail());
 */
VESK_API const char* vesk_get_last_error_detail(void);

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
 * characters). Callable at any time; writes nothing while no log is open.
 * Blocks only for the file write of the line.
 * Example:
 *   VESK_LOG(VESK_LOG_INFO, "[%s][%s] %d bytes sent", "MYLIB", "Send", 512);
 */
VESK_API void VESK_LOG(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Writes "[module][function] message" (or "[module] message" when function
 * is null) while the library is initialised; nothing otherwise. Blocks only
 * for the file write of the line.
 * Example:
 *   vesk_log(VESK_LOG_ERROR, "MYLIB", "Start", "engine did not load");
 */
VESK_API void vesk_log(int level, const char* module, const char* function, const char* message);

/* Routes the log's lines to the application's own logger as well: from the
 * next line on, fn gets each line the log writes at the configured level
 * (configuration key "loglevel"), with its level (VESK_LOG_ERROR to
 * VESK_LOG_DEBUG) and user. The line is exactly what the log file gets,
 * time, executable, process and thread ids and level name included, with its
 * line feed (none when cut at 999 characters), zero-terminated; it belongs to
 * the library and is valid only during the call. fn runs on the thread that
 * logs the line, outside the log's lock; lines of several threads may reach
 * it at the same time. Lines go to the file too;
 * with "logfile=0" in the configuration no file is opened and the hook alone
 * gets them. A null fn removes the hook. Callable before or after vesk_init();
 * the hook stays set across vesk_release() and vesk_init(), and receives
 * lines only while a log is configured.
 * Inside fn the application may call the functions that do not block (the
 * error texts, vesk_get_sdk_version, VESK_IsInited, the accessors), VESK_LOG
 * and vesk_log (their lines go to the file but not back to fn), and
 * vesk_set_log_callback; vesk_get_last_error_detail() there shows the
 * thread's detail from before, and fn's calls do not change the detail of
 * the call that logged the line. vesk_init() and vesk_release() called in fn
 * return VESK_ERR_SYS_IS_USING; functions that block must not be called.
 * Blocks until no call of the hook it replaces runs on another thread (so
 * the application may then free what user points to); called in fn it
 * returns at once and fn's own call goes on.
 * Example:
 *   static void to_stderr(int level, const char* line, void* user) {
 *     (void)user;
 *     fprintf(stderr, "[%d] %s", level, line);
 *   }
 *   vesk_set_log_callback(to_stderr, NULL);
 *   vesk_init("authpath=/var/lib/myapp,appkey=my-app,developerkey=my-secret,"
 *             "cloudurl=http://127.0.0.1:8080,logfile=0,loglevel=3");
 */
VESK_API void vesk_set_log_callback(void (*fn)(int level, const char* line, void* user),
                                    void* user);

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
 * the installation's registry file. Empty text when unknown or null.
 * Readable for the life of the process. Never blocks. */
VESK_API const char* VESK_GetDeveloperKeyByAppKey(const char* app_key);

/* The configured application key; empty before the first configuration.
 * Readable for the life of the process. Never blocks. */
VESK_API const char* VESK_GetDefaultAppKey(void);

/* The state directory (authpath); empty when not initialised. Readable for
 * the life of the process. Never blocks. */
VESK_API const char* VESK_GetAuthPath(void);

/* Always false: this library never runs in a smart space. Never blocks. */
VESK_API bool VESK_IsSmartSpace(void);

/* Fills both numbers with 0.0; a null pointer is ignored. Never blocks. */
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

/* Fills the record with fresh copies of the identity values. Returns VESK_OK,
 * VESK_ERR_PARAM_INVALID for a null pointer, or VESK_ERR_OUT_OF_MEMORY
 * (the record then holds no texts). Never blocks.
 * Example:
 *   VeskCommonHeaderInfo info = {0};
 *   if (VESK_GetCommonHeaderInfo(&info) == VESK_OK)
 *     printf("udid %s\n", info.udid);
 *   VeskFreeCommonHeaderInfo(&info);
 */
VESK_API int VESK_GetCommonHeaderInfo(VeskCommonHeaderInfo* info);

/* Releases the texts of a filled record and sets them to null (so a second
 * call is harmless). Returns VESK_OK, or VESK_ERR_PARAM_INVALID for a null
 * pointer. Never blocks. */
VESK_API int VeskFreeCommonHeaderInfo(VeskCommonHeaderInfo* info);

/* The service URL of a capability key for an application key. Copies the
 * first min(length, URL length) bytes into url and writes nothing else (no
 * terminating zero: pass a zeroed buffer one byte longer than expected).
 * Only http and https URLs without control bytes of at most 256 bytes are
 * served. Returns VESK_OK, VESK_ERR_PARAM_INVALID (null key or buffer, or an
 * application key with a control byte: nothing is sent),
 * VESK_ERR_URL_MISSING when the capability is unknown,
 * VESK_ERR_SERVICE_CONNECT_FAILED, VESK_ERR_SERVICE_PROCESS_TIMEOUT,
 * VESK_ERR_SERVICE_DATA_FORMAT_ERROR or VESK_ERR_SERVICE_RESPONSE_FAILED when
 * the cloud request failed. Needs no initialisation: before vesk_init() and
 * after vesk_release() the cached answers of the cloud URL asked last are
 * served; with nothing cached for the application key it returns
 * VESK_ERR_SYS_NOT_INIT at once (no cloud URL to ask) and sends nothing.
 * Blocks for one cloud request on the first call for an application key;
 * later calls are answered from the cache at once.
 * Example:
 *   char url[257] = {0};
 *   if (VESK_ApplyServiceUrlSynch("my-app", "asr.cloud.freetalk", url, sizeof url - 1) ==
 *       VESK_OK)
 *     printf("%s\n", url);
 */
VESK_API int VESK_ApplyServiceUrlSynch(const char* app_key, const char* cap_key, char* url,
                                       unsigned int length);

/* ===================================================================== */
/* Device identity                                                       */
/* ===================================================================== */

/* The installation's device id; empty when not initialised. Readable for
 * the life of the process. Never blocks. */
VESK_API const char* vesk_get_user_udid(void);

/* ===================================================================== */
/* Groups, users and models on the biometric service                     */
/* ===================================================================== */

/* A list of ids filled by the library; release it with the matching free
 * function.
 *
 * The functions below that talk to the biometric service block for at most
 * two cloud requests (see the conventions). They return VESK_OK,
 * VESK_ERR_PARAM_INVALID (an invalid id or argument, or a header value with
 * a control byte: nothing is sent), VESK_ERR_SYS_NOT_INIT (at once),
 * VESK_ERR_SERVICE_CONNECT_FAILED, VESK_ERR_SERVICE_PROCESS_TIMEOUT,
 * VESK_ERR_SERVICE_DATA_FORMAT_ERROR, VESK_ERR_SERVICE_RESPONSE_FAILED or
 * VESK_ERR_OUT_OF_MEMORY. */
typedef struct VeskGroupList {
  unsigned int count;
  char** items;
} VeskGroupList;

typedef struct VeskUserList {
  unsigned int count;
  char** items;
} VeskUserList;

/* True for an id of 1 to 64 bytes without control bytes or ','. Never
 * blocks. */
VESK_API bool isValidIdName(const char* id);

/* Creates a group of the given type (0 or 1) on the biometric service, or
 * deletes one. Blocks (biometric service).
 * Example:
 *   if (vesk_create_group("staff", 0) != VESK_OK)
 *     fprintf(stderr, "%s\n", vesk_get_last_error_detail());
 *   vesk_delete_group("staff");
 */
VESK_API int vesk_create_group(const char* group_id, int group_type);
VESK_API int vesk_delete_group(const char* group_id);

/* Adds a user to a group of the biometric service, or removes one. Blocks
 * (biometric service). With a null or empty group id these work at once on
 * a list kept in memory instead, taking any id of 1 to 64 bytes: they then
 * return VESK_OK, VESK_ERR_PARAM_INVALID, or VESK_ERR_SYS_USERINFO_INVALID
 * when the id is already there (add) or not there (remove).
 * Example:
 *   int rc = vesk_add_user("staff", "u1");
 *   if (rc != VESK_OK)
 *     fprintf(stderr, "%s\n", vesk_get_last_error_detail());
 */
VESK_API int vesk_add_user(const char* group_id, const char* user_id);
VESK_API int vesk_remove_user(const char* group_id, const char* user_id);

/* Fills a list with the groups of the application, or with the users of a
 * group; release it with vesk_free_group_list() or vesk_free_user_list().
 * Blocks (biometric service); vesk_get_userlist with a null or empty group
 * id copies the in-memory list at once. On failure the list is empty.
 * Example:
 *   VeskUserList users = {0};
 *   if (vesk_get_userlist("staff", &users) == VESK_OK)
 *     for (unsigned int i = 0; i < users.count; ++i) puts(users.items[i]);
 *   vesk_free_user_list(&users);
 */
VESK_API int vesk_get_grouplist(VeskGroupList* list);
VESK_API int vesk_get_userlist(const char* group_id, VeskUserList* list);

/* Release the texts and the array of a filled list. Return VESK_OK or
 * VESK_ERR_PARAM_INVALID for a null pointer. Never block.
 * Example:
 *   VeskGroupList groups = {0};
 *   if (vesk_get_grouplist(&groups) == VESK_OK)
 *     printf("%u groups\n", groups.count);
 *   vesk_free_group_list(&groups);
 */
VESK_API int vesk_free_group_list(VeskGroupList* list);
VESK_API int vesk_free_user_list(VeskUserList* list);

/* Deletes a user and its models from the biometric service. Blocks
 * (biometric service). */
VESK_API int vesk_delete_user(const char* user_id);

/* Deletes a model of a user from the biometric service: model type 1
 * "vpr", 2 "fpr" or 3 "apr", and its subtype. Blocks (biometric service).
 * Example:
 *   int rc = vesk_delete_model("u1", 1, 0);
 *   if (rc != VESK_OK)
 *     fprintf(stderr, "%s\n", vesk_get_last_error_detail());
 */
VESK_API int vesk_delete_model(const char* user_id, int model_type, int model_subtype);

/* Names the user on whose behalf later requests are made. Returns VESK_OK,
 * VESK_ERR_PARAM_INVALID for an invalid id, VESK_ERR_SYS_NOT_INIT. Never
 * blocks. */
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
 * empty nor hold ':', '#', '+', CR or LF, and has at most 128 bytes; at
 * most 500 distinct keys are counted per application key and day); the
 * three blocks, of which a length of 0 is not read, are stored when len2 is
 * not 0. An item with a refused activeKey and no stored history part
 * returns VESK_ERR_PARAM_INVALID; one whose history part is stored returns
 * VESK_OK although its activeKey counts nothing. */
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
 * in the background. The item is read during the call only. Return VESK_OK
 * when the record is stored (until the upload settings first load every
 * kind is kept, and the upload then deletes unsent the files of a kind they
 * switch off) or not wanted (the loaded settings switch the kind off; a
 * custom id seen before), VESK_ERR_PARAM_INVALID
 * for an invalid item (null item, null data with a length, length 0 except
 * for an access-time record, which is then a bare line feed, a record of
 * more than 1 MiB as stored, a custom id that is not 36 characters, a null
 * appKey, a refused activity key, see VeskUserHisItem),
 * VESK_ERR_USAGE_TOO_MANY_KEYS for a user-history item whose activity key
 * is new on a day that already counts the most keys (not counted; its
 * history part, if any, is stored), VESK_ERR_CONFIG_DATAPATH_MISSING when
 * it could not be written (not initialised, upload directory missing,
 * read-only or full, 100,000 custom ids kept), VESK_ERR_USAGE_CONSENT_REVOKED
 * while the user's consent is revoked (vesk_set_usage_consent: nothing is
 * stored); a record that is not stored leaves the files before it whole.
 * Never block on the cloud; each writes one file.
 * Example:
 *   static const char report[] = "stack: ...";
 *   VeskCrashItem item = {sizeof report - 1, report};
 *   if (vesk_append_crash_item(&item) != VESK_OK)
 *     fprintf(stderr, "%s\n", vesk_get_last_error_detail());
 */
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

/* Fills the record with fresh copies of the upload settings' texts. Returns
 * VESK_OK, or VESK_ERR_PARAM_INVALID for a null pointer. Never blocks. */
VESK_API int vesk_get_tx_setting_info(VeskTxSettingInfo* info);

/* Releases the texts of a filled record and sets them to null (a second
 * call is harmless). Returns VESK_OK, or VESK_ERR_PARAM_INVALID for a null
 * pointer. Never blocks. */
VESK_API int vesk_free_tx_setting_info_result(VeskTxSettingInfo* info);

/* The kinds of usage records: the index of the per-kind counts below. */
enum VeskUsageKind {
  VESK_USAGE_ACTIVITY = 0, /* the previous days' activity counts */
  VESK_USAGE_CRASH = 1,
  VESK_USAGE_USER_HISTORY = 2,
  VESK_USAGE_CUSTOM = 3,
  VESK_USAGE_ACCESS_TIME = 4,
  VESK_USAGE_KIND_COUNT = 5
};

/* What the application may know about its usage data. A plain record of
 * numbers: nothing to free. */
typedef struct VeskUsageState {
  /* The upload settings are in force: from now on appends of a kind they
   * switch off are dropped (before, every kind is kept) and uploads run. */
  bool settingsLoaded;
  /* When they first loaded in this process, in milliseconds since
   * 1970-01-01 UTC; 0 while not loaded. */
  long long settingsLoadedSinceMs;
  /* The installation has its transaction id and eid (the settings are
   * fetched only then). */
  bool identityComplete;
  /* Record files waiting for an upload, per VeskUsageKind. */
  unsigned int pendingFiles[VESK_USAGE_KIND_COUNT];
  /* Records dropped to keep the storage bounded, per VeskUsageKind, since
   * the upload directory's first records (kept there across restarts). */
  unsigned long long droppedRecords[VESK_USAGE_KIND_COUNT];
  /* Record files the cloud kept refusing, set aside (never uploaded) since
   * this initialisation. */
  unsigned long long filesSetAside;
  /* Bytes of automatic uploads counted today, and the daily limit they are
   * counted against. */
  long long bytesToday;
  long long dailyLimitBytes;
  /* The application's word on the user's consent: a VeskUsageConsent. */
  int consent;
} VeskUsageState;

/* Fills *state with the state of the usage data. VESK_OK;
 * VESK_ERR_PARAM_INVALID for a null pointer, VESK_ERR_SYS_NOT_INIT before
 * vesk_init() (the record is then left as it is). Blocks only to list the
 * upload directory.
 * Example:
 *   VeskUsageState state;
 *   if (vesk_get_usage_state(&state) == VESK_OK && state.settingsLoaded)
 *     printf("%u crash reports waiting\n", state.pendingFiles[VESK_USAGE_CRASH]);
 */
VESK_API int vesk_get_usage_state(VeskUsageState* state);

/* Whether the upload settings in force want records of a kind (a
 * VeskUsageKind): *enabled true when appends of the kind are stored and its
 * files uploaded; false for a kind the settings switch off, and for every
 * kind while no settings have loaded (VeskUsageState.settingsLoaded).
 * VESK_OK; VESK_ERR_PARAM_INVALID for a null pointer or a kind out of range,
 * VESK_ERR_SYS_NOT_INIT before vesk_init() (*enabled is then left as it
 * is). Never blocks. */
VESK_API int vesk_get_usage_kind_enabled(int kind, bool* enabled);

/* The application's word on whether the user consents to the usage data. */
enum VeskUsageConsent {
  VESK_USAGE_CONSENT_NOT_SAID = -1, /* collection follows the upload settings */
  VESK_USAGE_CONSENT_REVOKED = 0,
  VESK_USAGE_CONSENT_GIVEN = 1
};

/* Records the user's consent to the usage data: given 1 (given) or 0
 * (revoked). Until the application has said, the cloud's upload settings
 * alone decide what is collected. Revoked: the pending record files and
 * the activity counts are deleted, every append returns
 * VESK_ERR_USAGE_CONSENT_REVOKED and stores nothing, and neither the
 * upload settings nor any record is requested or sent (vesk_upload_user_history
 * returns VESK_ERR_USAGE_CONSENT_REVOKED). Given again: collection resumes
 * at once. The choice is kept in the state file "VESK_USAGE_CONSENT"
 * (crash-safe, owner-only), so it holds across restarts; set before
 * vesk_init() it holds for the process and is written at the next
 * vesk_init(), replacing the stored one. Returns VESK_OK,
 * VESK_ERR_PARAM_INVALID for a value other than 0 and 1 (nothing changed),
 * VESK_ERR_CONFIG_DATAPATH_MISSING when the state file could not be written
 * (the choice still holds for this process; the detail names the file and
 * the reason). Any thread; blocks only to write the state file and, when
 * revoking, to delete the record files (an upload request already in
 * flight is not called back).
 * Example:
 *   if (vesk_set_usage_consent(0) != VESK_OK)
 *     fprintf(stderr, "%s\n", vesk_get_last_error_detail());
 */
VESK_API int vesk_set_usage_consent(int given);

/* The user's consent as the application last said it: a VeskUsageConsent
 * (VESK_USAGE_CONSENT_NOT_SAID until said, in this process or, once
 * vesk_init() has read it, in an earlier one). Never blocks; any thread.
 * Example:
 *   if (vesk_get_usage_consent() == VESK_USAGE_CONSENT_NOT_SAID)
 *     printf("the user has not been asked yet\n");
 */
VESK_API int vesk_get_usage_consent(void);

#ifdef __cplusplus
}
#endif

#endif /* VESK_H_ */
