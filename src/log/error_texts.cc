#include "log/error_texts.h"

#include "vesk.h"

namespace {

// One row of the table. VESK_ERROR_ROW fills it by position as code, name, text. The two pointers
// have the same type, so swapping those fields without changing the macro would still compile and
// would exchange the results of Lookup and Name.
struct ErrorRow {
  // The search key. Codes must be distinct across rows: with a repeated code both scans stop at
  // the first row, the later one can never be found, and Codes lists the number twice. Nothing
  // here checks this at compile time.
  int code;
  // Made by the # operator from the token as written in the row, so VESK_ERROR_ROW(VESK_OK,
  // "Success") becomes { VESK_OK, "VESK_OK", "Success" }. Renaming an enumerator in the header
  // therefore also changes the string that Name returns and that detail lines show.
  const char* name;  // the header's enumerator
  // Written by hand in each row and not derived from the name. Texts need not be unique: two
  // speech synthesis rows both read "TTS Local Engine Not Init". A text alone therefore does not
  // identify a code, so compare codes or names instead.
  const char* text;
};

// Code and name from one enumerator token: a misspelt name does not compile
// and a renumbered code follows the header.
#define VESK_ERROR_ROW(code, text) \
  { code, #code, text }

// Codes in blocks of one hundred per capability family, keyed by the names
// of the public header (which fix the numbers; never renumber).
constexpr ErrorRow kErrorTable[] = {
    // General
    VESK_ERROR_ROW(VESK_OK, "Success"),
    VESK_ERROR_ROW(VESK_ERR_PARAM_INVALID, "Param Invalid"),
    VESK_ERROR_ROW(VESK_ERR_OUT_OF_MEMORY, "Out Of Memory"),
    VESK_ERROR_ROW(VESK_ERR_CONFIG_INVALID, "Config Invalid"),
    VESK_ERROR_ROW(VESK_ERR_CONFIG_CAPKEY_MISSING, "Config CapKey Missing"),
    VESK_ERROR_ROW(VESK_ERR_CAPKEY_NOT_MATCH, "CapKey Not Match"),
    VESK_ERROR_ROW(VESK_ERR_CONFIG_DATAPATH_MISSING, "Config DataPath Missing"),
    VESK_ERROR_ROW(VESK_ERR_CONFIG_UNSUPPORT, "Config Unsupport"),
    VESK_ERROR_ROW(VESK_ERR_SERVICE_CONNECT_FAILED, "Service Connect Failed"),
    VESK_ERROR_ROW(VESK_ERR_SERVICE_PROCESS_TIMEOUT, "Service Process Timeout"),
    VESK_ERROR_ROW(VESK_ERR_SERVICE_DATA_FORMAT_ERROR, "Service Data Format Error"),
    VESK_ERROR_ROW(VESK_ERR_SERVICE_RESPONSE_FAILED, "Service Response Failed"),
    VESK_ERROR_ROW(VESK_ERR_CAPKEY_NOT_FOUND, "CapKey Not Found"),
    VESK_ERROR_ROW(VESK_ERR_NOT_LOCAL_CAPKEY, "Not Local CapKey"),
    VESK_ERROR_ROW(VESK_ERR_LOCAL_RES_MISSING, "Local Res Missing"),
    VESK_ERROR_ROW(VESK_ERR_URL_MISSING, "Url Missing"),
    VESK_ERROR_ROW(VESK_ERR_SESSION_INVALID, "Session Invalid"),
    VESK_ERROR_ROW(VESK_ERR_TOO_MANY_SESSION, "Too Many Session"),
    VESK_ERROR_ROW(VESK_ERR_ACTIVE_SESSION_EXIST, "Active Session Exist"),
    VESK_ERROR_ROW(VESK_ERR_START_LOG_FAILED, "Start Log Failed"),
    VESK_ERROR_ROW(VESK_ERR_DATASIZE_TOO_LARGE, "DataSize Too Large"),
    VESK_ERROR_ROW(VESK_ERR_LOAD_CODEC_DLL_FAILED, "Load Codec DLL Failed"),
    VESK_ERROR_ROW(VESK_ERR_UNSUPPORT_NOW, "Unsupport Now"),
    VESK_ERROR_ROW(VESK_ERR_LOAD_FUNCTION_FROM_DLL_FAILED, "Load Function From Dll Failed"),
    VESK_ERROR_ROW(VESK_ERR_TXACCOUNT_NOT_FOUND, "TxAccount Not Found"),
    // System
    VESK_ERROR_ROW(VESK_ERR_SYS_NOT_INIT, "Sys Not Init"),
    VESK_ERROR_ROW(VESK_ERR_SYS_ALREADY_INIT, "Sys Already Init"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING, "SYS Config AuthPath Missing"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING, "SYS Config CloudUrl Missing"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_USERID_MISSING_PRE30, "SYS Config UserId Missing(pre 3.0)"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_PASSWORD_MISSING_PRE30,
                   "SYS Config Password Missing(pre 3.0)"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_PLATFORMID_MISSING_PRE30,
                   "SYS Config PlatformId Missing(pre 3.0)"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_DEVELOPERID_MISSING_PRE30,
                   "SYS Config DeveloperId Missing(pre 3.0)"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING, "SYS Config DeveloperKey Missing"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_APPNO_MISSING_PRE30, "SYS Config AppNo Missing(pre 3.0)"),
    VESK_ERROR_ROW(VESK_ERR_SYS_USERINFO_INVALID, "SYS UserInfo Invalid"),
    VESK_ERROR_ROW(VESK_ERR_SYS_IS_USING, "SYS Is Using"),
    VESK_ERROR_ROW(VESK_ERR_SYS_CONFIG_APPKEY_MISSING, "SYS Config AppKey Missing"),
    // Usage data
    VESK_ERROR_ROW(VESK_ERR_USAGE_SETTINGS_NOT_LOADED, "Usage Settings Not Loaded"),
    VESK_ERROR_ROW(VESK_ERR_USAGE_TOO_MANY_KEYS, "Usage Too Many Activity Keys"),
    VESK_ERROR_ROW(VESK_ERR_USAGE_FILES_PENDING, "Usage Files Pending"),
    VESK_ERROR_ROW(VESK_ERR_USAGE_CONSENT_REVOKED, "Usage Consent Revoked"),
    // Speech recognition
    VESK_ERROR_ROW(VESK_ERR_ASR_NOT_INIT, "ASR Not Init"),
    VESK_ERROR_ROW(VESK_ERR_ASR_ALREADY_INIT, "ASR Already Init"),
    VESK_ERROR_ROW(VESK_ERR_ASR_CONFIRM_NO_TASK, "ASR Confirm No Task"),
    VESK_ERROR_ROW(VESK_ERR_ASR_CHECKFLAG_INVALID, "ASR CheckFlag Invalid"),
    VESK_ERROR_ROW(VESK_ERR_ASR_GRAMMAR_DATA_TOO_LARGE, "ASR Grammar Data Too Large"),
    VESK_ERROR_ROW(VESK_ERR_ASR_LOCAL_ENGINE_NOT_INIT, "ASR Local Engine Not Init"),
    VESK_ERROR_ROW(VESK_ERR_ASR_LOCAL_ENGINE_INIT_FAILED, "ASR Local Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_ASR_OPEN_GRAMMAR_FILE_FAILED, "ASR Open Grammar File Failed"),
    VESK_ERROR_ROW(VESK_ERR_ASR_LOAD_GRAMMAR_FAILED, "ASR Load Grammar Failed"),
    VESK_ERROR_ROW(VESK_ERR_ASR_LOCAL_ENGINE_FAILED, "ASR Local Engine Failed"),
    VESK_ERROR_ROW(VESK_ERR_ASR_GRAMMAR_ID_INVALID, "ASR Grammar Id Invalid"),
    VESK_ERROR_ROW(VESK_ERR_ASR_REALTIME_WAITING, "ASR RealTime Waiting"),
    VESK_ERROR_ROW(VESK_ERR_ASR_GRAMMAR_OVERLOAD, "ASR Grammar OverLoad"),
    VESK_ERROR_ROW(VESK_ERR_ASR_GRAMMAR_IS_USING, "ASR Grammar Is Using"),
    VESK_ERROR_ROW(VESK_ERR_ASR_REALTIME_END, "ASR RealTime End"),
    VESK_ERROR_ROW(VESK_ERR_ASR_UPLOAD_NO_DATA, "ASR Upload No Data"),
    VESK_ERROR_ROW(VESK_ERR_ASR_NO_VOICE_INPUT, "ASR No Voice Input"),
    VESK_ERROR_ROW(VESK_ERR_VOICE_DATA_TOO_LARGE, "Voice Data Too Large"),
    // Handwriting recognition
    VESK_ERROR_ROW(VESK_ERR_HWR_NOT_INIT, "HWR Not Init"),
    VESK_ERROR_ROW(VESK_ERR_HWR_ALREADY_INIT, "HWR Already Init"),
    VESK_ERROR_ROW(VESK_ERR_HWR_CONFIRM_NO_TASK, "HWR Confirm No Task"),
    VESK_ERROR_ROW(VESK_ERR_HWR_LOCAL_ENGINE_INIT_FAILED, "HWR Local Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_HWR_LOCAL_ENGINE_RECOG_FAILED, "HWR Local Engine Recog Failed"),
    VESK_ERROR_ROW(VESK_ERR_HWR_UPLOAD_NO_DATA, "HWR Upload No Data"),
    VESK_ERROR_ROW(VESK_ERR_HWR_LOCAL_ENGINE_SESSION_START_FAILED,
                   "HWR Local Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_HWR_LOCAL_ENGINE_NOT_INIT, "HWR Local Engine Not Init"),
    VESK_ERROR_ROW(VESK_ERR_HWR_CONFIG_SUBLANG_MISSING, "HWR Config SubLang Missing"),
    VESK_ERROR_ROW(VESK_ERR_HWR_TOO_MANY_DOMAIN, "HWR Too Many Domain"),
    // Optical character recognition
    VESK_ERROR_ROW(VESK_ERR_OCR_NOT_INIT, "OCR Not Init"),
    VESK_ERROR_ROW(VESK_ERR_OCR_ALREADY_INIT, "OCR Already Init"),
    VESK_ERROR_ROW(VESK_ERR_OCR_LOCAL_ENGINE_INIT_FAILED, "OCR Local Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_LOCAL_ENGINE_PROCESS_FAILED, "OCR Local Engine Process Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_LOCAL_ENGINE_NOT_INIT, "OCR Local Engine Not Init"),
    VESK_ERROR_ROW(VESK_ERR_OCR_LOAD_IMAGE_FAILED, "OCR Load Image Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_SAVE_IMAGE_FAILED, "OCR Save Image Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_IMAGE_NOT_SET, "OCR Image Not Set"),
    VESK_ERROR_ROW(VESK_ERR_OCR_LOAD_TEMPLATE_FAILED, "OCR Load Template Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_TEMPLATE_OVERLOAD, "OCR Template OverLoad"),
    VESK_ERROR_ROW(VESK_ERR_OCR_TEMPLATE_ID_INVALID, "OCR Template Id Invalid"),
    VESK_ERROR_ROW(VESK_ERR_OCR_TEMPLATE_IS_USING, "OCR Template Is Using"),
    VESK_ERROR_ROW(VESK_ERR_OCR_DETECT_CORNER_FAILED, "OCR Detect Corner Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_NORMALIZE_FAILED, "OCR Normalize Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_RECONIZEBLE_FAILED, "OCR Reconizeble Failed"),
    VESK_ERROR_ROW(VESK_ERR_OCR_IMAGE_NOT_CLEAR, "OCR Image Not Clear"),
    VESK_ERROR_ROW(VESK_ERR_OCR_CONFIG_TEMPLATEID_MISSING, "OCR Config TemplateId Missing"),
    VESK_ERROR_ROW(VESK_ERR_OCR_CONFIG_TEMPLATE_INDEX_MISSING, "OCR Config Template Index Missing"),
    VESK_ERROR_ROW(VESK_ERR_OCR_CONFIG_TEMPLATE_PAGE_INDEX_MISSING,
                   "OCR Config Template Page Index Missing"),
    VESK_ERROR_ROW(VESK_ERR_OCR_CONFIG_PROPERTY_MISSING, "OCR Config Property Missing"),
    VESK_ERROR_ROW(VESK_ERR_OCR_EDGE_IS_NOT_EXIST, "OCR EDGE IS NOT EXIST"),
    // Speech synthesis
    VESK_ERROR_ROW(VESK_ERR_TTS_LOCAL_ENGINE_NOT_INIT, "TTS Local Engine Not Init"),
    VESK_ERROR_ROW(VESK_ERR_TTS_LOCAL_ENGINE_ALREADY_INIT, "TTS Local Engine Already Init"),
    VESK_ERROR_ROW(VESK_ERR_TTS_SESSION_IS_BUSY, "TTS Session Is Busy"),
    VESK_ERROR_ROW(VESK_ERR_TTS_LOCAL_ENGINE_SESSION_START_FAILED,
                   "TTS Local Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_TTS_LOCAL_ENGINE_SYNTH_FAILED, "TTS Local Engine Synth Failed"),
    VESK_ERROR_ROW(VESK_ERR_TTS_LOCAL_ENGINE_INIT_FAILED, "TTS Local Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_TTS_ENGINE_NOT_INIT, "TTS Local Engine Not Init"),
    VESK_ERROR_ROW(VESK_ERR_TTS_CONFIG_PROPERTY_MISSING, "TTS Config Property Missing"),
    // Machine translation
    VESK_ERROR_ROW(VESK_ERR_MT_NOT_INIT, "MT Not Init"),
    VESK_ERROR_ROW(VESK_ERR_MT_ALREADY_INIT, "MT Already Init"),
    // Language understanding
    VESK_ERROR_ROW(VESK_ERR_NLU_NOT_INIT, "NLU Not Init"),
    VESK_ERROR_ROW(VESK_ERR_NLU_ALREADY_INIT, "NLU Already Init"),
    VESK_ERROR_ROW(VESK_ERR_NLU_LOCAL_ENGINE_SESSION_START_FAILED,
                   "NLU Local Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_NLU_LOCAL_ENGINE_FAILED, "NLU Local Engine Failed"),
    // Knowledge base
    VESK_ERROR_ROW(VESK_ERR_KB_NOT_INIT, "KB Not Init"),
    VESK_ERROR_ROW(VESK_ERR_KB_ALREADY_INIT, "KB Already Init"),
    VESK_ERROR_ROW(VESK_ERR_KB_LOCAL_ENGINE_SESSION_START_FAILED,
                   "KB Local Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_KB_LOCAL_ENGINE_FAILED, "KB Local Engine Failed"),
    VESK_ERROR_ROW(VESK_ERR_KB_SYLLABLE_INVALID, "KB Syllable Invalid"),
    VESK_ERROR_ROW(VESK_ERR_KB_UDB_WORD_EXIST, "KB Udb Word Exist"),
    VESK_ERROR_ROW(VESK_ERR_KB_CONFIRM_NO_TASK, "KB Confirm No Task"),
    // Voiceprint recognition
    VESK_ERROR_ROW(VESK_ERR_VPR_NOT_INIT, "VPR Not Init"),
    VESK_ERROR_ROW(VESK_ERR_VPR_ALREADY_INIT, "VPR Already Init"),
    VESK_ERROR_ROW(VESK_ERR_VPR_ENGINE_INIT_FAILED, "VPR Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_VPR_ENGINE_FAILED, "VPR Engine Failed"),
    VESK_ERROR_ROW(VESK_ERR_VPR_USERID_NOT_EXIST, "VPR UserId Not Exist"),
    VESK_ERROR_ROW(VESK_ERR_VPR_ENGINE_SESSION_START_FAILED, "VPR Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_VPR_CONFIG_USER_ID_MISSING, "VPR Config User Id MIssing"),
    VESK_ERROR_ROW(VESK_ERR_VPR_CONFIG_GROUP_ID_MISSING, "VPR Config Group Id Missing"),
    VESK_ERROR_ROW(VESK_ERR_VPR_REALTIME_WAITING, "VPR Realtime Waiting"),
    VESK_ERROR_ROW(VESK_ERR_VPR_VOICE_SHORT, "VPR Voice Short"),
    VESK_ERROR_ROW(VESK_ERR_VPR_VOLUMN_HIGH, "VPR Volumn High"),
    VESK_ERROR_ROW(VESK_ERR_VPR_VOLUMN_LOW, "VPR Volumn Low"),
    VESK_ERROR_ROW(VESK_ERR_VPR_NOISE_HIGH, "VPR Noise High"),
    VESK_ERROR_ROW(VESK_ERR_VPR_VAD_DETECT_VOICE_RESULT_IS_EMPTY,
                   "VPR Vad Detect Voice Result Is Empty"),
    // Fingerprint recognition
    VESK_ERROR_ROW(VESK_ERR_FPR_NOT_INIT, "FPR Not Init"),
    VESK_ERROR_ROW(VESK_ERR_FPR_ALREADY_INIT, "FPR Already Init"),
    VESK_ERROR_ROW(VESK_ERR_FPR_ENGINE_INIT_FAILED, "FPR Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_FPR_ENGINE_FAILED, "FPR Engine Failed"),
    VESK_ERROR_ROW(VESK_ERR_FPR_USERID_NOT_EXIST, "FPR UserId Not Exist"),
    VESK_ERROR_ROW(VESK_ERR_FPR_ENGINE_SESSION_START_FAILED, "FPR Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_FPR_CONFIG_USER_ID_MISSING, "FPR Config User Id MIssing"),
    VESK_ERROR_ROW(VESK_ERR_FPR_CONFIG_DPI_MISSING, "FPR Config DPI Missing"),
    VESK_ERROR_ROW(VESK_ERR_FPR_CONFIG_BGCOLOR_MISSING, "FPR Config BGColor Missing"),
    VESK_ERROR_ROW(VESK_ERR_FPR_CONFIG_WIDTH_MISSING, "FPR Config Width Missing"),
    VESK_ERROR_ROW(VESK_ERR_FPR_CONFIG_HEIGHT_MISSING, "FPR Config Height Missing"),
    VESK_ERROR_ROW(VESK_ERR_FPR_CONFIG_GROUP_ID_MISSING, "FPR Config Group Id Missing"),
    // Face recognition
    VESK_ERROR_ROW(VESK_ERR_AFR_NOT_INIT, "AFR Not Init"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ALREADY_INIT, "AFR Already Init"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_INIT_FAILED, "AFR Engine Init Failed"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_FAILED, "AFR Engine Failed"),
    VESK_ERROR_ROW(VESK_ERR_AFR_USERID_NOT_EXIST, "AFR UserId Not Exist"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_SESSION_START_FAILED, "AFR Engine Session Start Failed"),
    VESK_ERROR_ROW(VESK_ERR_AFR_CONFIG_USER_ID_MISSING, "AFR Config User Id MIssing"),
    VESK_ERROR_ROW(VESK_ERR_AFR_CONFIG_FACE_ID_MISSING, "AFR Config Face Id MIssing"),
    VESK_ERROR_ROW(VESK_ERR_AFR_CONFIG_GROUP_ID_MISSING, "AFR Config Group Id MIssing"),
    VESK_ERROR_ROW(VESK_ERR_AFR_IMAGE_NOT_SET, "AFR Image not set"),
    VESK_ERROR_ROW(VESK_ERR_AFR_LOAD_IMAGE_FAILED, "AFR Load Image Failed"),
    VESK_ERROR_ROW(VESK_ERR_AFR_LOAD_INVALID_IMAGE, "AFR Load Invalid Image"),
    VESK_ERROR_ROW(VESK_ERR_AFR_FAIL_TO_LOAD_FACE_MODEL, "AFR Fail to Load Face Model"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_CONFIG_ERROR, "AFR Engine Config Error"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_PARAM_KEY_ERROR, "AFR Engine Param Key Error"),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_FAIL_TO_SAVE_FACE_MODEL,
                   "AFR Engine Fail to Save Face Model."),
    VESK_ERROR_ROW(VESK_ERR_AFR_ENGINE_ERROR, "AFR Engine Error"),
    VESK_ERROR_ROW(VESK_ERR_AFR_FACE_ID_DOES_NOT_EXIST, "AFR Face Id Does Not Exist"),
    VESK_ERROR_ROW(VESK_ERR_AFR_MODEL_DOES_NOT_EXIST, "AFR Model Does Not Exist"),
};
#undef VESK_ERROR_ROW

// Kept outside the table so that a miss stays distinguishable: Lookup still returns null for it
// and Codes does not list it. As a static array it can be handed out by pointer just like the
// texts of the rows.
constexpr char kUnknownError[] = "Unknown Error";

}  // namespace

namespace ErrorTexts {

// Walks the table from the top and returns at the first match. There is no range check, so
// negative or very large codes are compared like the others and simply find nothing. VESK_OK has a
// row too, so a non-null result means that the code is known, not that it stands for a failure.
const char* Lookup(int code) {
  // The scan does not rely on the rows being sorted. While codes are distinct, a row can be added
  // or moved without changing what Lookup and Name return; only the order of Codes follows.
  for (const ErrorRow& row : kErrorTable) {
    if (row.code == code) return row.text;
  }
  // Reached only after the whole table has been compared. Get depends on this null to choose its
  // fallback, so returning a text here would hide unknown codes from callers that ask Lookup
  // directly.
  return nullptr;
}

// Scans the same rows as Lookup but hands out the enumerator's spelling, so for a given code the
// two either both find a row or both return null. There is no counterpart to Get for names: a
// caller has to test for null before using the result as a string, as ErrorDetail::Line does when
// it writes "unknown code".
const char* Name(int code) {
  for (const ErrorRow& row : kErrorTable) {
    // The pointer comes from a string literal, not from storage owned by the row, so callers may
    // keep it and must not free it.
    if (row.code == code) return row.name;
  }
  // Null keeps an unknown code apart from a real enumerator name, and leaves the wording to the
  // caller.
  return nullptr;
}

// Never returns null, which lets LogFailed pass the result straight to a %s field. Get(VESK_OK)
// finds its row and gives "Success"; a code without a row gives "Unknown Error". To learn whether
// a code is known, call Lookup, since this result is a printable string in both cases.
const char* Get(int code) {
  // The table's texts are static, so every pointer handed out stays valid
  // for the life of the process, and codes without a row share one text
  // (no memory grows with the codes asked for).
  const char* text = Lookup(code);
  return text != nullptr ? text : kUnknownError;
}

// Builds a new vector on each call, so the caller owns the result and may sort or change it
// without touching the table. Unlike the lookups it allocates memory and can throw std::bad_alloc.
std::vector<int> Codes() {
  std::vector<int> codes;
  // Copies the code of each row without filtering, so VESK_OK comes first, ahead of the error
  // codes. Each number returned has a row, so Lookup and Name give non-null results for it.
  for (const ErrorRow& row : kErrorTable) codes.push_back(row.code);
  return codes;
}

}  // namespace ErrorTexts
