// VeskAuth: the one system object behind the exported functions. It brings
// the library up and down, holds the configuration's state, the session
// registry, the application registry, the user-info record and the
// service-URL cache.
//
// Thread-safety: vesk_init and vesk_release (Init, Release) run on one
// thread and never concurrently. The session registry, the application
// registry and the ability map have their own mutexes; the remaining fields
// change only inside Init and Release and are read without a lock.
#ifndef VESK_CORE_VESK_AUTH_H_
#define VESK_CORE_VESK_AUTH_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/user_info.h"
#include "platform/os_adapter.h"
#include "platform/ox_event.h"
#include "platform/ox_thread_mutex.h"
#include "usage/usage_service.h"

class UserResponse;

// One record of the application registry ("VESK_APP_FILE").
struct AppEntry {
  std::string app_key;
  std::string developer_key;
  bool flag = false;
  int32_t number = 0;
};

class VeskAuth {
 public:
  static constexpr const char* kSdkVersion = "5.2.0.26586";

  static VeskAuth& GetInstance();

  VeskAuth(const VeskAuth&) = delete;
  VeskAuth& operator=(const VeskAuth&) = delete;

  // --- Lifecycle --------------------------------------------------------
  int Init(const char* config, int32_t udid_type);
  int Release();
  void Reset();
  bool IsInited() const { return inited_.load(std::memory_order_acquire); }

  void SDKLogIn(int id);
  void SDKLogOut(int id);

  int StartLog(const char* config);
  void StopLog();
  int ParseConfig(const char* config);

  // vesk_log: writes one line for a sibling library while initialised.
  void Log(int level, const char* module, const char* function, const char* message);

  int UploadUserHistory();

  // --- State of the configuration ---------------------------------------
  const std::string& GetAuthPath() const { return auth_path_; }
  // The upload directory, or the state directory when none is configured.
  const std::string& GetUploadPath() const;
  const std::string& GetCloudUrl() const { return cloud_url_; }
  int GetSyncUrl(const std::string& type, std::string& url);
  bool IsSmartSpace() const { return smart_space_; }
  CUserInfo& GetUserInfo() { return user_info_; }
  // The usage data: record appends, uploads, upload settings.
  UsageService& Usage() { return usage_; }

  // --- Application registry ---------------------------------------------
  void LoadAppFile();
  std::string GetDeveloperKeyByAppKey(const std::string& app_key);
  // Stable pointer for VESK_GetDeveloperKeyByAppKey (valid until the next
  // vesk_init or vesk_release).
  const char* DeveloperKeyCStr(const char* app_key);

  // --- Cloud requests ---------------------------------------------------
  int ApplyServiceUrlFunc(const char* app_key, const char* cap_key, char* url, uint32_t length);
  int UserRequest(const char* service_url, const std::string& path, const std::string& task_config,
                  UserResponse& response);
  int SetCurrentUserId(const char* user_id);

 private:
  VeskAuth();
  ~VeskAuth() = default;

  OxThreadMutex registry_mutex_;
  std::vector<AppEntry> app_registry_;
  bool smart_space_ = false;
  std::atomic<bool> inited_{false};
  std::string cloud_url_;
  OsAdapter::ThreadHandle tx_setting_thread_ = OsAdapter::kInvalidThread;
  OxEvent tx_setting_wake_;
  OsAdapter::ThreadHandle tx_getid_thread_ = OsAdapter::kInvalidThread;
  OxThreadMutex session_mutex_;
  std::list<int> sessions_;
  std::string auth_path_;
  std::string upload_path_;
  CUserInfo user_info_;
  OxThreadMutex ability_mutex_;
  std::map<std::string, std::map<std::string, std::string>> ability_map_;
  std::vector<std::pair<std::string, std::string>> sync_urls_;
  // Developer keys handed out through the C interface, by application key.
  std::map<std::string, std::string> exported_keys_;
  // Started by Init, stopped by Release; outlives both (the upload settings
  // stay loaded between cycles).
  UsageService usage_;
};

#endif  // VESK_CORE_VESK_AUTH_H_
