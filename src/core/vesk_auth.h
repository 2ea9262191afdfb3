// VeskAuth: the system object and composition root of the library. It brings
// the library up and down, holds the configuration's state, the session
// registry, the application registry, the user-info record and the
// service-URL cache, and wires the features: it is the one source of the
// identity value of every cloud request (taken once per request, under its
// locks; the usage workers ask it through UsageIdentity) and hands it down.
// The C face (src/api) is its only caller besides tests.
//
// Thread-safety: Init and Release are serialised by lifecycle_mutex_ and may
// race any other call: every reader takes a copy under the mutex that
// guards the state it reads, so a request in flight never reads a text
// that Release frees. Calls that may send a cloud request hold a ticket of
// the shutdown gate (EnterCall), which Release closes and waits to drain.
#ifndef VESK_CORE_VESK_AUTH_H_
#define VESK_CORE_VESK_AUTH_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "codec/app_registry.h"
#include "core/init_config.h"
#include "core/shutdown_gate.h"
#include "device/user_info.h"
#include "platform/os_adapter.h"
#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "transport/apply_service_url.h"
#include "transport/request_identity.h"
#include "usage/usage_config.h"
#include "usage/usage_service.h"

struct BiometricCall;

class VeskAuth final : public UsageIdentity {
 public:
  static constexpr const char* kSdkVersion = "5.2.0.26586";

  // The process's system object, behind the exported functions: created on
  // first use with the operating system's device sources, never destroyed
  // (late callers stay safe).
  static VeskAuth& GetInstance();
  // A system object of its own whose device id comes from `sources` (members
  // never empty; DeviceSeams::Completed). It holds no process-wide state
  // beyond the log and the transport the process's object uses too; release
  // it before it goes.
  explicit VeskAuth(DeviceSources sources);
  ~VeskAuth() = default;

  VeskAuth(const VeskAuth&) = delete;
  VeskAuth& operator=(const VeskAuth&) = delete;

  // --- Lifecycle --------------------------------------------------------
  // vesk_init: parses the configuration text once, then Init.
  int InitFromConfig(const char* text) VESK_EXCLUDES(lifecycle_mutex_);
  int Init(const InitConfig& config) VESK_EXCLUDES(lifecycle_mutex_);
  // Refuses with 114 while a session is registered; the check and the
  // tear-down are one step under the session registry's mutex.
  int Release() VESK_EXCLUDES(lifecycle_mutex_, session_mutex_);
  // Forgets the configuration, the sessions and the registry; closes the log.
  void Reset() VESK_EXCLUDES(lifecycle_mutex_);
  // False from the moment a release starts tearing down.
  bool IsInited() const { return inited_.load(std::memory_order_acquire) && !gate_.IsClosed(); }

  void SDKLogIn(int id) VESK_EXCLUDES(session_mutex_);
  void SDKLogOut(int id) VESK_EXCLUDES(session_mutex_);

  // Opens the log as the configuration's log keys say (none: no log).
  int StartLog(const InitConfig& config);
  // Why a configured directory cannot be used, in words for the error
  // detail ("does not exist", "is not a directory", or the file inside it
  // that could not be opened with the system error).
  static std::string DirectoryProblem(const std::string& dir, const std::string& file, int error);
  void StopLog();
  // Takes the rest of the configuration: proxy, transport settings,
  // directories, URLs and identity keys, each checked as it is taken.
  int ApplyConfig(const InitConfig& config) VESK_EXCLUDES(state_mutex_);

  // vesk_log: writes one line for a sibling library while initialised.
  void Log(int level, const char* module, const char* function, const char* message);

  int UploadUserHistory();

  // --- State of the configuration (copies) ---------------------------------
  std::string GetAuthPath() const VESK_EXCLUDES(state_mutex_);
  // The upload directory, or the state directory when none is configured.
  std::string GetUploadPath() const VESK_EXCLUDES(state_mutex_);
  std::string GetCloudUrl() const VESK_EXCLUDES(state_mutex_);
  // The warnings of the last successful initialisation, one line each
  // ending in '\n' (unknown configuration keys, an identity file that could
  // not be written); "" before, when none, and after a release.
  std::string ConfigWarnings() const VESK_EXCLUDES(state_mutex_);
  // What the usage data is started with: the directories, the sync-URL
  // directory and the identity, as configured now.
  UsageConfig GetUsageConfig() VESK_EXCLUDES(state_mutex_);
  // Always false: this library never runs in a smart space.
  bool IsSmartSpace() const { return false; }
  // The user-info record as it is now, in one look.
  CUserInfo::Snapshot UserInfo() const { return user_info_.TakeSnapshot(); }
  std::string Udid() const { return user_info_.GetUdid(); }
  // The usage data: record appends, uploads, upload settings.
  UsageService& Usage() { return usage_; }
  // The usage data's state with the identity's completeness; 100 when not
  // initialised.
  int GetUsageState(UsageService::State& state) const;

  // --- Application registry ---------------------------------------------
  void LoadAppFile() VESK_EXCLUDES(registry_mutex_);
  std::string GetDeveloperKeyByAppKey(const std::string& app_key) const
      VESK_EXCLUDES(registry_mutex_);

  // --- Cloud requests ---------------------------------------------------
  // 100 before initialisation, 1 for a key that cannot travel in a header,
  // else the code of service-URL discovery.
  int ApplyServiceUrlFunc(const std::string& app_key, const std::string& cap_key, std::string& url);
  int SetCurrentUserId(const std::string& user_id);
  // Sends a biometric call of an exported call with the identity of the
  // configured application key taken now. VESK_ERR_SYS_NOT_INIT ("Vesk not
  // inited!" logged) when the library is not initialised, before anything
  // is built; else the code of BiometricService::Send.
  VeskErrorCode SendBiometric(const BiometricCall& call, std::vector<std::string>* ids);

  // The identity of a request for the application key (the configured one
  // when null), taken once: one look at the user-info record, one at the
  // configuration's state and, for a key other than the configured one, one
  // at the registry. The one way every request's identity is made.
  RequestIdentity MakeIdentity(const std::string* app_key = nullptr) const
      VESK_EXCLUDES(state_mutex_, registry_mutex_);

  // --- UsageIdentity: what the usage workers ask ---------------------------
  RequestIdentity Take(const std::string& app_key) const override { return MakeIdentity(&app_key); }
  bool Complete() const override { return user_info_.HasTxIdentity(); }
  // Writes the record in the state directory (none: memory only).
  void KeepTransactionId(const std::string& txid, const std::string& eid) override
      VESK_EXCLUDES(state_mutex_);

  // Held for the whole of an exported call that may send a cloud request,
  // so that a release can wait until such calls have left the library. A
  // call that arrives while a release is under way gets a refused ticket:
  // it finds the library not initialised and returns at once.
  ShutdownGate::Ticket EnterCall() { return gate_.Enter(); }

  std::string DefaultAppKey() const { return user_info_.GetAppKey(); }
  // This library knows no device location.
  DeviceLocation Location() const { return DeviceLocation(); }

 private:
  // The header values of the record.
  static HeaderIdentity HeaderValuesOf(const CUserInfo::Snapshot& user);

  int InitLocked(const InitConfig& config) VESK_REQUIRES(lifecycle_mutex_);
  void ResetLocked() VESK_REQUIRES(lifecycle_mutex_);
  void ClearSessions() VESK_EXCLUDES(session_mutex_);
  // The developer key of a key other than the configured one.
  std::string RegistryDeveloperKey(const std::string& app_key) const VESK_EXCLUDES(registry_mutex_);
  // The configured developer key for the configured application key (in any
  // letter case), else the registry's.
  std::string DeveloperKeyOf(const CUserInfo::Snapshot& user, const std::string& app_key) const
      VESK_EXCLUDES(registry_mutex_);

  // Constant after construction (they guard themselves or hold nothing that
  // changes):
  //   service_urls_         the service-URL cache (own mutex; never emptied)
  //   user_info_            the user-info record (own mutex; copies out)
  //
  // inited_ is written only under lifecycle_mutex_ and read lock-free.

  // Serialises Init and Release against each other.
  OxThreadMutex lifecycle_mutex_;
  std::atomic<bool> inited_{false};
  // Closed by Release before it stops the requests in flight, so calls that
  // arrive meanwhile are refused as not initialised instead of entering a
  // request that would be stopped at once; opened again by the next Init.
  ShutdownGate gate_;

  // The configuration's state, read by requests on any thread.
  mutable OxThreadMutex state_mutex_;
  std::string cloud_url_ VESK_GUARDED_BY(state_mutex_);
  std::string auth_path_ VESK_GUARDED_BY(state_mutex_);
  std::string upload_path_ VESK_GUARDED_BY(state_mutex_);
  std::vector<std::pair<std::string, std::string>> sync_urls_ VESK_GUARDED_BY(state_mutex_);
  std::string config_warnings_ VESK_GUARDED_BY(state_mutex_);

  // The session registry of the capability libraries.
  OxThreadMutex session_mutex_;
  std::list<int> sessions_ VESK_GUARDED_BY(session_mutex_);

  // The application registry.
  mutable OxThreadMutex registry_mutex_;
  std::vector<AppEntry> app_registry_ VESK_GUARDED_BY(registry_mutex_);

  CUserInfo user_info_;
  ServiceUrlCache service_urls_;
  // Started by Init, stopped by Release; outlives both (the upload settings
  // stay loaded between cycles).
  UsageService usage_;
};

#endif  // VESK_CORE_VESK_AUTH_H_
