// CUserInfo: the per-installation record held by the system object: the
// device id (UDID) with its type and the list of ids this installation has
// been seen under, the tx_ values, and the keys, channel and current user id
// of the configuration.
//
// The file is read and written through StateFile: a rewrite is crash-safe
// (the old record or the whole new one, never a cut file), the file is
// private to the user, and a file that is not a regular file, lies behind a
// symbolic link or exceeds StateFile::kMaxFileSize is damaged. A record
// whose device ids or tx_ values hold a control byte (below 0x20, or 0x7F)
// is damaged too: those values go into request headers.
//
// Thread-safety: the fields are guarded by one mutex; the getters return
// copies, so a reader on another thread never sees a text being replaced
// (the transaction-id worker replaces tx_txd and calls Storage while other
// threads read). Writes of the file are serialised by a second mutex. Load,
// Reset and the configuration setters run inside vesk_init and vesk_release
// only. The file path must fit in 259 characters: a longer one is neither
// read nor written (the record then lives in memory only).
#ifndef VESK_DEVICE_USER_INFO_H_
#define VESK_DEVICE_USER_INFO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/device_seams.h"
#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"

namespace tinyxml2 {
class XMLElement;
}

class CUserInfo {
 public:
  // File name of the record in the state directory.
  static constexpr const char* kFileName = "VESK_USER_INFO";
  // Longest file path the record is read from or written to.
  static constexpr size_t kMaxPathLength = 259;

  // The device id comes from `sources` (members never empty; see
  // DeviceSeams::Completed): by default the operating system's.
  explicit CUserInfo(DeviceSources sources = DeviceSeams::OsSources());
  CUserInfo(const CUserInfo&) = delete;
  CUserInfo& operator=(const CUserInfo&) = delete;

  // Establishes the record at initialisation: reads and checks the file in
  // the state directory, or obtains a fresh id and writes the file anew. The
  // directory is kept for Storage until Reset.
  bool Load(const std::string& state_dir, int32_t configured_udid_type);
  // Load with the file at `path` instead of the standard path (Storage then
  // has no standard path).
  bool LoadFrom(const std::string& path, int32_t configured_udid_type);
  bool ReadUserInfo(const std::string& path);
  bool ReBuild(int32_t configured_udid_type);
  bool WriteUserInfo(const std::string& path);
  // Writes the file at its standard path (false when Load has not named a
  // state directory since the last Reset).
  bool Storage();
  // Why the last write of the file failed: its path and the system's text
  // (OsAdapter::OS_PathError); "" after a write that succeeded, and after
  // Reset.
  std::string WriteFailure() const;
  bool SplitUdidString(const std::string& text);
  bool HasUdid(const std::string& normalized_id) const;
  void ReadTxFields(const tinyxml2::XMLElement* element);
  // Restores UDID, type, list and the tx_ values and forgets the state
  // directory; keeps keys, channel and current user id.
  void Reset();
  // Developer key, application key, tx_txd and tx_eid are all non-empty.
  bool HasTxIdentity() const;

  // The values a request carries, and the configuration's channel, taken
  // together under one lock.
  struct Snapshot {
    std::string udid;
    int32_t udid_type = -1;
    std::string app_key;
    std::string developer_key;
    std::string app_channel;
    std::string current_user_id;
    std::string tx_txd;
    std::string tx_eid;
  };
  Snapshot TakeSnapshot() const;

  std::string GetUdid() const;
  int32_t GetUdidType() const;
  std::string GetAppKey() const;
  void SetAppKey(const std::string& value);
  std::string GetDeveloperKey() const;
  void SetDeveloperKey(const std::string& value);
  std::string GetAppChannel() const;
  void SetAppChannel(const std::string& value);
  std::string GetCurrentUserId() const;
  void SetCurrentUserId(const std::string& value);
  std::string GetTxTxd() const;
  void SetTxTxd(const std::string& value);
  std::string GetTxEid() const;
  void SetTxEid(const std::string& value);
  // The UDID list as stored (for diagnostics and tests).
  std::vector<std::string> GetUdidList() const;

 private:
  // Path of the record: state directory, "/", kFileName; empty when no
  // state directory is known.
  std::string FilePath() const;

  // False (with a message) when the path is too long to be used.
  static bool PathFits(const std::string& path, const char* function);
  // The second half of ReadUserInfo: the id the device gives now must be in
  // the stored list, which is cut to the identity, that id and the newest
  // entry; count is the list's length before the cut.
  bool KeepCurrentId(int32_t stored_type, size_t& count);
  void NoteWriteFailure(const std::string& failure);

  // Constant after construction.
  const DeviceSources sources_;

  mutable OxThreadMutex mutex_;
  // Serialises the writes of the file; guards no member.
  OxThreadMutex file_mutex_;

  // State below is protected by mutex_.
  std::string udid_ VESK_GUARDED_BY(mutex_);
  int32_t udid_type_ VESK_GUARDED_BY(mutex_) = -1;
  std::vector<std::string> udid_list_ VESK_GUARDED_BY(mutex_);
  std::string tx_server_address_type_ VESK_GUARDED_BY(mutex_);
  std::string tx_txd_ VESK_GUARDED_BY(mutex_);
  std::string tx_eid_ VESK_GUARDED_BY(mutex_);
  bool tx_need_push_ VESK_GUARDED_BY(mutex_) = true;
  std::string developer_key_ VESK_GUARDED_BY(mutex_);
  std::string app_key_ VESK_GUARDED_BY(mutex_);
  std::string app_channel_ VESK_GUARDED_BY(mutex_);
  std::string current_user_id_ VESK_GUARDED_BY(mutex_);
  // Set by Load, cleared by Reset; empty: no standard path.
  std::string state_dir_ VESK_GUARDED_BY(mutex_);
  bool has_state_dir_ VESK_GUARDED_BY(mutex_) = false;
  std::string write_failure_ VESK_GUARDED_BY(mutex_);
};

#endif  // VESK_DEVICE_USER_INFO_H_
