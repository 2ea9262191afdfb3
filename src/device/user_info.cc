#include "device/user_info.h"

#include <tinyxml2.h>

#include <climits>
#include <cstdio>

#include "codec/des_cipher.h"
#include "codec/file_reader.h"
#include "codec/string_util.h"
#include "codec/xml_util.h"
#include "core/call_tracer.h"
#include "core/vesk_auth.h"
#include "device/device_id.h"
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

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

}  // namespace

std::string CUserInfo::FilePath() const {
  return VeskAuth::GetInstance().GetAuthPath() + "/" + kFileName;
}

bool CUserInfo::PathFits(const std::string& path, const char* function) {
  if (path.size() <= kMaxPathLength) return true;
  VLOG(VESK_LOG_ERROR, "[%s][%s] file path too long(%u): %s", kModCommon, function,
       static_cast<unsigned>(path.size()), path.c_str());
  return false;
}

bool CUserInfo::Load(int32_t configured_udid_type) {
  return LoadFrom(FilePath(), configured_udid_type);
}

bool CUserInfo::LoadFrom(const std::string& path, int32_t configured_udid_type) {
  static constexpr char kName[] = "CUserInfo::Load";
  CallTracer tracer(kName);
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
  FileReader reader;
  if (!PathFits(path, kName) || !reader.Load(path.c_str(), 0)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] failed to open file %s\n", kModCommon, kName, path.c_str());
    return false;
  }
  if (reader.length % 8 != 0 || reader.length > static_cast<uint32_t>(INT32_MAX)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] file size is invalid %s\n", kModCommon, kName, path.c_str());
    return false;
  }
  const StateFileKeySetting& key = StateFileKey();
  int32_t length = static_cast<int32_t>(reader.length);
  unsigned char* plain = nullptr;
  const bool deciphered = DesProcess(reader.data, Bytes(key.key), key.length, 1, &length, &plain);
  reader.Release();
  if (!deciphered || plain == nullptr) {
    FreeBuffer(&plain);
    VLOG(VESK_LOG_ERROR, "[%s][%s] failed to decode file.", kModCommon, kName);
    return false;
  }
  // The text ends at the first zero byte (the envelope's padding).
  const std::string text(reinterpret_cast<const char*>(plain), static_cast<size_t>(length));
  FreeBuffer(&plain);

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

  std::string current;
  if (!vesk_get_udid_by_type(stored_type, current)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] can't get udid form device", kModCommon, kName);
    return false;
  }
  NormalizeUdid(current);
  if (!HasUdid(current)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] new udid %s is not in udid list", kModCommon, kName,
         current.c_str());
    ScopedLock lock(&mutex_);
    udid_list_.clear();
    return false;
  }

  size_t count = 0;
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
  ReadTxFields(root);
  if (count > 3) WriteUserInfo(path);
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
  if (!vesk_get_udid(type, udid)) return false;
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

  if (!PathFits(path, kName)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] create file error! %s\n", kModCommon, kName, path.c_str());
    return false;
  }
  ScopedLock file_lock(&file_mutex_);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] create file error! %s\n", kModCommon, kName, path.c_str());
    return false;
  }
  const StateFileKeySetting& key = StateFileKey();
  int32_t length = printer.CStrSize() - 1;
  unsigned char* cipher = nullptr;
  const bool enciphered =
      DesProcess(Bytes(printer.CStr()), Bytes(key.key), key.length, 0, &length, &cipher);
  bool written = false;
  if (enciphered && cipher != nullptr && length > 0) {
    written =
        std::fwrite(cipher, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
  }
  FreeBuffer(&cipher);
  written = (std::fclose(file) == 0) && written;
  // A short write leaves a file the next start rejects; say so instead of
  // reporting success.
  if (!written) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] write file error! %s\n", kModCommon, kName, path.c_str());
  }
  return written;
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
}

bool CUserInfo::HasTxIdentity() const {
  ScopedLock lock(&mutex_);
  return !developer_key_.empty() && !app_key_.empty() && !tx_txd_.empty() && !tx_eid_.empty();
}

std::string CUserInfo::GetUdid() const {
  ScopedLock lock(&mutex_);
  return udid_;
}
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
