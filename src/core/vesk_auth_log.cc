// The system object's log operations: StartLog reads the log keys of the
// configuration, StopLog closes the log, Log writes a sibling library's line.
#include <cstdint>
#include <string>

#include "codec/config_assistant.h"
#include "core/vesk_auth.h"
#include "log/log.h"
#include "log/ox_log_ioc.h"
#include "platform/os_adapter.h"

namespace {

constexpr int32_t kDefaultLogSizeKb = 256;
constexpr int32_t kMaxLogSizeKb = 1048576;
constexpr int32_t kDefaultLogCount = 5;
constexpr int32_t kMaxLogCount = 1024;
constexpr int32_t kDefaultLogLevel = VESK_LOG_ERROR;
constexpr char kLogFileName[] = "vesk.log";

// Reads an optional integer key. False (and logs the key and value) when
// it is present but not an integer text within [min, max].
bool ReadIntKey(const ConfigAssistant& config, const char* key, int32_t min, int32_t max,
                int32_t fallback, int32_t& out) {
  std::string text;
  if (!config.GetValue(key, text)) {
    out = fallback;
    return true;
  }
  if (!config.GetIntValue(key, out, min, max)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] key:%s,value:%s invalid", vesk::kModSys, "VeskAuth::StartLog",
         key, text.c_str());
    ConfigAssistant::NoteInvalid(
        key, text,
        "is not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return false;
  }
  return true;
}

}  // namespace

std::string VeskAuth::DirectoryProblem(const std::string& dir, const std::string& file, int error) {
  if (!OsAdapter::OS_FileExists(dir.c_str())) return "does not exist";
  if (!OsAdapter::OS_IsDirectory(dir.c_str())) return "is not a directory";
  if (file.empty()) return "cannot be used";
  return "holds a file that cannot be opened: " + OsAdapter::OS_PathError(file, error);
}

int VeskAuth::StartLog(const InitConfig& config) {
  static const char kFn[] = "VeskAuth::StartLog";
  RvnLogIOC::OxLogIOC& logger = RvnLogIOC::OxLogIOC::GetInstance();
  RvnLogIOC::LogConfig cfg;
  logger.GetLogCfg(cfg);
  const ConfigAssistant& parsed = config.keys();

  int32_t size_kb = 0;
  int32_t count = 0;
  int32_t level = 0;
  if (!ReadIntKey(parsed, "logfilesize", 1, kMaxLogSizeKb, kDefaultLogSizeKb, size_kb) ||
      !ReadIntKey(parsed, "logfilecount", 0, kMaxLogCount, kDefaultLogCount, count) ||
      !ReadIntKey(parsed, "loglevel", VESK_LOG_NONE, VESK_LOG_DEBUG, kDefaultLogLevel, level)) {
    return VESK_ERR_CONFIG_INVALID;
  }
  cfg.max_size = size_kb * 1024;
  cfg.file_count = count;
  cfg.level = level;

  // "logfile=0": the lines go to the application's log hook alone.
  std::string to_file;
  cfg.to_file = !(parsed.GetValue("logfile", to_file) && to_file == "0");
  std::string dir;
  const bool has_dir = parsed.GetValue("logfilepath", dir);
  if (!cfg.to_file) {
    cfg.file_path.clear();
  } else if (has_dir) {
    OsAdapter::OS_NormalizeDir(dir);
    cfg.file_path = dir + kLogFileName;
  } else {
    cfg.file_path.clear();
    cfg.level = VESK_LOG_NONE;
  }

  // Level 0: the logger keeps its old state, no file is opened.
  if (cfg.level == VESK_LOG_NONE) return VESK_OK;

  // SetLogCfg also refuses a path longer than the logger takes, so an
  // overlong directory fails here instead of opening a different file.
  if (!logger.SetLogCfg(cfg)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] SetLogCfg failed", vesk::kModSys, kFn);
    ConfigAssistant::NoteInvalid("logfilepath", dir, "is too long for the log file's path");
    return VESK_ERR_START_LOG_FAILED;
  }
  if (!logger.Start()) {
    const int error = OsAdapter::OS_LastError();
    VLOG(VESK_LOG_ERROR, "[%s][%s] StarLog failed", vesk::kModSys, kFn);
    ConfigAssistant::NoteInvalid("logfilepath", dir, DirectoryProblem(dir, cfg.file_path, error));
    return VESK_ERR_START_LOG_FAILED;
  }
  if (!cfg.to_file && has_dir) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] logfilepath %s ignored: logfile=0 writes no file",
         vesk::kModSys, kFn, dir.c_str());
  }
  return VESK_OK;
}

void VeskAuth::StopLog() {
  VLOG(VESK_LOG_INFO, "[%s][%s] ______ StopLog ______", vesk::kModSys, "VeskAuth::StopLog");
  RvnLogIOC::OxLogIOC::GetInstance().Stop();
}

void VeskAuth::Log(int level, const char* module, const char* function, const char* message) {
  if (!IsInited()) return;
  if (module == nullptr || message == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] param is NULL", vesk::kModSys, "VeskAuth::Log");
    return;
  }
  if (function != nullptr) {
    VLOG(level, "[%s][%s] %s", module, function, message);
  } else {
    VLOG(level, "[%s] %s", module, message);
  }
}
