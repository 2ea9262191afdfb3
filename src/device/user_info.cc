#include "device/user_info.h"

#include <tinyxml2.h>

#include <utility>

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "codec/xml_util.h"
#include "device/device_id.h"
#include "log/call_tracer.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"

namespace {

using vesk::kModCommon;

// tinyxml2 indents with four blanks per level; the record's file uses one
// tab per level.
class TabIndentPrinter : public tinyxml2::XMLPrinter {
 protected:
  void PrintSpace(int depth) override {
    for (int i = 0; i < depth; ++i) Write("\t", 1);
  }
};

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string joined;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) joined += ',';
    joined += ids[i];
  }
  return joined;
}

void AddTextChild(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const char* name,
                  const std::string& text) {
  tinyxml2::XMLElement* child = doc.NewElement(name);
  // Setting the empty text still adds a text node, so an empty value is
  // written as <name></name>, not as <name/>.
  child->SetText(text.c_str());
  parent->InsertEndChild(child);
}

// The record's texts that go into request headers: the device ids and the
// tx_ values. A control byte could end a header line early and start
// another one, so a stored record holding one is damaged.
bool HoldsControlByte(const tinyxml2::XMLElement* root, const std::string& ids) {
  if (StringUtil::HasControlByte(ids)) return true;
  for (const char* name : {"tx_server_address_type", "tx_txd", "tx_eid"}) {
    std::string value;
    XmlUtil::GetChildText(value, root, name);
    if (StringUtil::HasControlByte(value)) return true;
  }
  return false;
}

}  // namespace

CUserInfo::CUserInfo(DeviceSources sources) : sources_(std::move(sources)) {}

std::string CUserInfo::FilePath() const {
  ScopedLock lock(&mutex_);
  if (!has_state_dir_) return std::string();
  return state_dir_ + "/" + kFileName;
}

bool CUserInfo::PathFits(const std::string& path, const char* function) {
  if (path.size() <= kMaxPathLength) return true;
  VLOG(VESK_LOG_ERROR, "[%s][%s] file path too long(%u): %s", kModCommon, function,
       static_cast<unsigned>(path.size()), path.c_str());
  return false;
}

bool CUserInfo::Load(const std::string& state_dir, int32_t configured_udid_type) {
  {
    ScopedLock lock(&mutex_);
    state_dir_ = state_dir;
    has_state_dir_ = true;
  }
  return LoadFrom(FilePath(), configured_udid_type);
}

bool CUserInfo::LoadFrom(const std::string& path, int32_t configured_udid_type) {
  static constexpr char kName[] = "CUserInfo::Load";
  CallTracer tracer(kName);
  // A missing file is no failed read: the first start goes straight to ReBuild without a warning.
  // A false result does not always mean that there is no id: when ReBuild succeeds but the write
  // fails, the new id stays in memory and GetUdid returns it.
  if (OsAdapter::OS_FileExists(path.c_str()) && ReadUserInfo(path)) return true;
  // A failed read may have left ids in the list: they stay in front of the
  // fresh one, so the installation keeps its first identity.
  if (ReBuild(configured_udid_type)) return WriteUserInfo(path);
  VLOG(VESK_LOG_ERROR, "[%s][%s] get udid failed,and please check your device!", kModCommon, kName);
  return false;
}

bool CUserInfo::ReadUserInfo(const std::string& path) {
  static constexpr char kName[] = "CUserInfo::ReadUserInfo";
  CallTracer tracer(kName);
  std::string text;
  const StateFile::ReadResult read =
      PathFits(path, kName) ? StateFile::Read(path, text) : StateFile::ReadResult::kUnreadable;
  switch (read) {
    case StateFile::ReadResult::kOk:
      break;
    case StateFile::ReadResult::kUnreadable:
      VLOG(VESK_LOG_WARNING, "[%s][%s] failed to open file %s\n", kModCommon, kName, path.c_str());
      return false;
    case StateFile::ReadResult::kBadSize:
      VLOG(VESK_LOG_WARNING, "[%s][%s] file size is invalid %s\n", kModCommon, kName, path.c_str());
      return false;
    case StateFile::ReadResult::kUndecodable:
      VLOG(VESK_LOG_ERROR, "[%s][%s] failed to decode file.", kModCommon, kName);
      return false;
  }

  tinyxml2::XMLDocument doc;
  doc.Parse(text.c_str());
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] file content is invalid %s\n", kModCommon, kName,
         path.c_str());
    return false;
  }

  std::string stored_ids;
  int32_t stored_type = 0;
  const bool has_ids = XmlUtil::GetChildText(stored_ids, root, "UDID");
  const bool has_type = XmlUtil::GetChildInt(stored_type, root, "UdidType", 0);
  if (!has_ids || !has_type) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] can't find udid form file: %s", kModCommon, kName,
         path.c_str());
    return false;
  }
  // Checked before the ids join the list, so that none of a damaged record
  // survives into the fresh one.
  if (HoldsControlByte(root, stored_ids)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] file content is invalid %s\n", kModCommon, kName,
         path.c_str());
    return false;
  }
  if (!SplitUdidString(stored_ids)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] split udid string failed", kModCommon, kName);
    return false;
  }
  {
    ScopedLock lock(&mutex_);
    udid_ = udid_list_.front();
    udid_type_ = stored_type;
    VLOG(VESK_LOG_DEBUG, "[%s][%s] get udid from userinfo type:%d udid:%s", kModCommon, kName,
         stored_type, udid_.c_str());
  }

  size_t count = 0;
  if (!KeepCurrentId(stored_type, count)) return false;
  ReadTxFields(root);
  if (count > 3) WriteUserInfo(path);
  return true;
}

bool CUserInfo::KeepCurrentId(int32_t stored_type, size_t& count) {
  static constexpr char kName[] = "CUserInfo::ReadUserInfo";
  std::string current;
  if (vesk_get_udid_by_type(sources_, stored_type, current)) {
    NormalizeUdid(current);
  } else if (stored_type == kUdidTypeUuid) {
    // A random GUID can never be obtained again: the stored identity stands,
    // instead of a fresh GUID being appended at every start.
    ScopedLock lock(&mutex_);
    current = udid_;
  } else {
    VLOG(VESK_LOG_WARNING, "[%s][%s] can't get udid form device", kModCommon, kName);
    return false;
  }
  if (!HasUdid(current)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] new udid %s is not in udid list", kModCommon, kName,
         current.c_str());
    ScopedLock lock(&mutex_);
    udid_list_.clear();
    return false;
  }

  {
    // Keep the identity (first), the id seen now and the newest entry.
    ScopedLock lock(&mutex_);
    count = udid_list_.size();
    if (count == 1) {
      udid_list_.assign(1, current);
    } else {
      const std::string first = udid_list_.front();
      const std::string last = udid_list_.back();
      udid_list_.clear();
      udid_list_.push_back(first);
      if (current != first && current != last) udid_list_.push_back(current);
      udid_list_.push_back(last);
    }
  }
  return true;
}

bool CUserInfo::ReBuild(int32_t configured_udid_type) {
  int32_t type = configured_udid_type;
  std::string udid;
  {
    ScopedLock lock(&mutex_);
    udid_type_ = type;
    udid_.clear();
  }
  // Asked without the lock: the device-id library may take its time.
  if (!vesk_get_udid(sources_, type, udid)) return false;
  NormalizeUdid(udid);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] update udid type:%d udid:%s", kModCommon, "CUserInfo::ReBuild",
       type, udid.c_str());
  ScopedLock lock(&mutex_);
  udid_type_ = type;
  udid_ = udid;
  udid_list_.push_back(udid);
  return true;
}

bool CUserInfo::WriteUserInfo(const std::string& path) {
  static constexpr char kName[] = "CUserInfo::WriteUserInfo";
  CallTracer tracer(kName);

  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\""));
  tinyxml2::XMLElement* root = doc.NewElement("UserInfo");
  doc.InsertEndChild(root);
  {
    ScopedLock lock(&mutex_);
    AddTextChild(doc, root, "UDID", JoinIds(udid_list_));
    AddTextChild(doc, root, "UdidType", StringUtil::LongToString(udid_type_));
    AddTextChild(doc, root, "tx_server_address_type", tx_server_address_type_);
    AddTextChild(doc, root, "tx_need_push", tx_need_push_ ? "1" : "0");
    AddTextChild(doc, root, "tx_txd", tx_txd_);
    AddTextChild(doc, root, "tx_eid", tx_eid_);
  }
  TabIndentPrinter printer;
  doc.Print(&printer);

  if (path.empty() || !PathFits(path, kName)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] create file error! %s\n", kModCommon, kName, path.c_str());
    NoteWriteFailure(path.empty() ? std::string("no state directory")
                                  : path + ": path longer than " + std::to_string(kMaxPathLength) +
                                        " characters");
    return false;
  }
  ScopedLock file_lock(&file_mutex_);
  int error = 0;
  if (!StateFile::Write(path, std::string(printer.CStr(), printer.CStrSize() - 1), &error)) {
    // The old file, if any, is still whole: the next start reads it.
    const std::string failure = OsAdapter::OS_PathError(path, error);
    VLOG(VESK_LOG_ERROR, "[%s][%s] create file error! %s\n", kModCommon, kName, path.c_str());
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s", kModCommon, kName, failure.c_str());
    NoteWriteFailure(failure);
    return false;
  }
  NoteWriteFailure(std::string());
  return true;
}

void CUserInfo::NoteWriteFailure(const std::string& failure) {
  ScopedLock lock(&mutex_);
  write_failure_ = failure;
}

std::string CUserInfo::WriteFailure() const {
  ScopedLock lock(&mutex_);
  return write_failure_;
}

bool CUserInfo::Storage() {
  CallTracer tracer("CUserInfo::Storage");
  return WriteUserInfo(FilePath());
}

bool CUserInfo::SplitUdidString(const std::string& text) {
  static constexpr char kName[] = "CUserInfo::SplitUdidString";
  CallTracer tracer(kName);
  if (text.empty()) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] udid string is empty", kModCommon, kName);
    return false;
  }
  ScopedLock lock(&mutex_);
  StringUtil::SplitInto(udid_list_, text, ",");
  // ReadUserInfo takes front() right after a true result, so an empty list must not pass.
  if (udid_list_.empty()) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] no udid splited", kModCommon, kName);
    return false;
  }
  return true;
}

bool CUserInfo::HasUdid(const std::string& normalized_id) const {
  ScopedLock lock(&mutex_);
  for (const std::string& id : udid_list_) {
    if (id == normalized_id) return true;
  }
  return false;
}

// Reads into locals first and replaces the four members under one lock, so no reader sees half of
// a new record. A null element empties the texts and sets tx_need_push_ to false, while Reset sets
// it to true.
void CUserInfo::ReadTxFields(const tinyxml2::XMLElement* element) {
  std::string server_address_type;
  std::string txd;
  std::string eid;
  bool need_push = false;
  if (element != nullptr) {
    XmlUtil::GetChildText(server_address_type, element, "tx_server_address_type");
    XmlUtil::GetChildText(txd, element, "tx_txd");
    XmlUtil::GetChildBool(need_push, element, "tx_need_push", false);
    XmlUtil::GetChildText(eid, element, "tx_eid");
  }
  ScopedLock lock(&mutex_);
  tx_server_address_type_ = server_address_type;
  tx_txd_ = txd;
  tx_need_push_ = need_push;
  tx_eid_ = eid;
}

void CUserInfo::Reset() {
  ScopedLock lock(&mutex_);
  udid_.clear();
  udid_type_ = -1;
  udid_list_.clear();
  tx_server_address_type_.clear();
  tx_txd_.clear();
  tx_eid_.clear();
  tx_need_push_ = true;
  state_dir_.clear();
  has_state_dir_ = false;
  write_failure_.clear();
}

bool CUserInfo::HasTxIdentity() const {
  ScopedLock lock(&mutex_);
  return !developer_key_.empty() && !app_key_.empty() && !tx_txd_.empty() && !tx_eid_.empty();
}

std::string CUserInfo::GetUdid() const {
  ScopedLock lock(&mutex_);
  return udid_;
}
CUserInfo::Snapshot CUserInfo::TakeSnapshot() const {
  Snapshot snapshot;
  ScopedLock lock(&mutex_);
  snapshot.udid = udid_;
  snapshot.udid_type = udid_type_;
  snapshot.app_key = app_key_;
  snapshot.developer_key = developer_key_;
  snapshot.app_channel = app_channel_;
  snapshot.current_user_id = current_user_id_;
  snapshot.tx_txd = tx_txd_;
  snapshot.tx_eid = tx_eid_;
  return snapshot;
}

// After a rebuild this may differ from the configured type, as vesk_get_udid can change it. It is
// -1 before Load and after Reset.
int32_t CUserInfo::GetUdidType() const {
  ScopedLock lock(&mutex_);
  return udid_type_;
}
std::vector<std::string> CUserInfo::GetUdidList() const {
  ScopedLock lock(&mutex_);
  return udid_list_;
}
std::string CUserInfo::GetAppKey() const {
  ScopedLock lock(&mutex_);
  return app_key_;
}
// WriteUserInfo leaves out the keys, the channel and the current user id, so they have to be set
// again in each process.
void CUserInfo::SetAppKey(const std::string& value) {
  ScopedLock lock(&mutex_);
  app_key_ = value;
}
std::string CUserInfo::GetDeveloperKey() const {
  ScopedLock lock(&mutex_);
  return developer_key_;
}
void CUserInfo::SetDeveloperKey(const std::string& value) {
  ScopedLock lock(&mutex_);
  developer_key_ = value;
}
std::string CUserInfo::GetAppChannel() const {
  ScopedLock lock(&mutex_);
  return app_channel_;
}
void CUserInfo::SetAppChannel(const std::string& value) {
  ScopedLock lock(&mutex_);
  app_channel_ = value;
}
std::string CUserInfo::GetCurrentUserId() const {
  ScopedLock lock(&mutex_);
  return current_user_id_;
}
void CUserInfo::SetCurrentUserId(const std::string& value) {
  ScopedLock lock(&mutex_);
  current_user_id_ = value;
}
std::string CUserInfo::GetTxTxd() const {
  ScopedLock lock(&mutex_);
  return tx_txd_;
}
// Changes the memory only; the new value reaches the file with the next write, such as Storage.
void CUserInfo::SetTxTxd(const std::string& value) {
  ScopedLock lock(&mutex_);
  tx_txd_ = value;
}
std::string CUserInfo::GetTxEid() const {
  ScopedLock lock(&mutex_);
  return tx_eid_;
}
void CUserInfo::SetTxEid(const std::string& value) {
  ScopedLock lock(&mutex_);
  tx_eid_ = value;
}
