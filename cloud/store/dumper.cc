#include "store/dumper.h"

#include <ctime>
#include <string>
#include <vector>

#include "handlers/json_text.h"
#include "store/record_codec.h"

namespace vcloud {

namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

std::string TimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? ", " : "") + JsonText::Quote(item);
  return out + "]";
}

}  // namespace

void Dumper::PrintJson(std::ostream& out) {
  using Q = JsonText;
  out << "{\"applications\": " << JsonList(store_.AppKeys()) << ",\n \"groups\": [";
  const char* sep = "";
  for (const GroupRow& g : store_.Groups()) {
    out << sep << "{\"app\": " << Q::Quote(g.app_key) << ", \"id\": " << Q::Quote(g.group_id)
        << ", \"type\": " << g.group_type << ", \"users\": " << JsonList(g.users) << "}";
    sep = ", ";
  }
  out << "],\n \"users\": [";
  sep = "";
  for (const UserRow& u : store_.Users()) {
    out << sep << "{\"app\": " << Q::Quote(u.app_key) << ", \"id\": " << Q::Quote(u.user_id)
        << ", \"groups\": " << JsonList(u.groups) << ", \"models\": " << JsonList(u.models) << "}";
    sep = ", ";
  }
  out << "],\n \"records\": [";
  for (int kind = 0; kind < kKindCount; ++kind) {
    int64_t total = 0;
    const std::vector<StoredRecord> shown = store_.RecordsOfKind(kind, records_per_kind_, &total);
    out << (kind == 0 ? "" : ",\n  ") << "{\"kind\": " << Q::Quote(RecordCodec::KindName(kind))
        << ", \"path\": " << Q::Quote(std::string("/") + RecordCodec::PathName(kind))
        << ", \"count\": " << total << ", \"shown\": [";
    sep = "";
    for (const StoredRecord& r : shown) {
      out << sep << "{\"id\": " << r.id << ", \"upload\": " << r.upload_id
          << ", \"received\": " << Q::Quote(TimeText(r.received))
          << ", \"app\": " << Q::Quote(r.app_key) << ", \"device\": " << Q::Quote(r.device_id)
          << ", \"size\": " << r.bytes.size()
          << ", \"content\": " << Q::Quote(RecordCodec::Describe(kind, r.bytes)) << "}";
      sep = ", ";
    }
    out << "]}";
  }
  out << "],\n \"transaction_ids\": [";
  sep = "";
  for (const DeviceRow& d : store_.Devices()) {
    out << sep << "{\"device\": " << Q::Quote(d.device_id) << ", \"type\": " << d.udid_type
        << ", \"app\": " << Q::Quote(d.app_key) << ", \"txid\": " << d.txid
        << ", \"eid\": " << d.eid << "}";
    sep = ", ";
  }
  out << "],\n \"answers\": [";
  sep = "";
  for (const AnswerCount& c : store_.AnswerCounts()) {
    out << sep << "{\"path\": " << Q::Quote(c.path) << ", \"outcome\": " << Q::Quote(c.outcome)
        << ", \"count\": " << c.count << "}";
    sep = ", ";
  }
  out << "]}\n";
}

void Dumper::Print(std::ostream& out) {
  const std::vector<GroupRow> groups = store_.Groups();
  out << "groups: " << groups.size() << "\n";
  for (const GroupRow& g : groups) {
    out << "  [" << g.app_key << "] " << g.group_id << " (type " << g.group_type << "): users "
        << Join(g.users) << "\n";
  }
  const std::vector<UserRow> users = store_.Users();
  out << "users: " << users.size() << "\n";
  for (const UserRow& u : users) {
    out << "  [" << u.app_key << "] " << u.user_id << ": groups " << Join(u.groups) << "; models "
        << Join(u.models) << "\n";
  }

  std::vector<std::vector<StoredRecord>> shown(kKindCount);
  std::vector<int64_t> per_kind(kKindCount, 0);
  int64_t total = 0;
  for (int kind = 0; kind < kKindCount; ++kind) {
    shown[kind] = store_.RecordsOfKind(kind, records_per_kind_, &per_kind[kind]);
    total += per_kind[kind];
  }
  out << "records received: " << total << "\n";
  for (int kind = 0; kind < kKindCount; ++kind) {
    out << "  " << RecordCodec::KindName(kind) << " (/" << RecordCodec::PathName(kind)
        << "): " << per_kind[kind] << "\n";
    const int64_t hidden = per_kind[kind] - static_cast<int64_t>(shown[kind].size());
    if (hidden > 0) out << "    (" << hidden << " older records not shown)\n";
    for (const StoredRecord& r : shown[kind]) {
      out << "    #" << r.id << " " << TimeText(r.received) << " [" << r.app_key << "] device "
          << r.device_id << ", " << r.bytes.size()
          << " bytes: " << RecordCodec::Describe(kind, r.bytes) << "\n";
    }
  }

  const std::vector<DeviceRow> devices = store_.Devices();
  out << "transaction ids: " << devices.size() << "\n";
  for (const DeviceRow& d : devices) {
    out << "  device " << d.device_id << " (type " << d.udid_type << ", [" << d.app_key
        << "]): txid " << d.txid << ", eid " << d.eid << "\n";
  }
  const std::vector<AnswerCount> counts = store_.AnswerCounts();
  out << "answers given:\n";
  if (counts.empty()) out << "  none\n";
  for (const AnswerCount& c : counts) {
    out << "  " << c.path << " " << c.outcome << ": " << c.count << "\n";
  }
}

}  // namespace vcloud
