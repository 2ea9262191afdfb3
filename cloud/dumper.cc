#include "dumper.h"

#include <ctime>
#include <string>
#include <vector>

#include "record_codec.h"

namespace vcloud {

namespace {

// The separator depends on the text so far, so leading empty items leave no trace: "" and "a" give
// "a", and a single empty item gives "none".
std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

// Shown in the time zone of the machine that runs the dump, so one record can read differently
// elsewhere. The usual 19 characters fit the buffer with room to spare.
std::string TimeText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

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

  // The sum over all kinds is printed ahead of the per-kind lines, so every kind is fetched before
  // any is written. This holds the shown records of all kinds in memory at once, where PrintJson
  // holds one kind at a time.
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
    // With 250 records stored and 100 fetched, 150 are reported as hidden. They are the older ones
    // because RecordsOfKind returns the newest. The cast keeps the subtraction signed.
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
  // This heading carries no number, unlike the others, so an empty section needs a line of its
  // own.
  if (counts.empty()) out << "  none\n";
  for (const AnswerCount& c : counts) {
    out << "  " << c.path << " " << c.outcome << ": " << c.count << "\n";
  }
}

}  // namespace vcloud
