// The usage part of the soak (see soak_usage.h). The mixed workers append
// records of every kind while the library cycles; every record carries a
// marker of its own ("soak-<kind>-<thread>-<iteration>") in its bytes, and
// every append that returned VESK_OK is written in a ledger. The soak's
// cloud serves settings that switch every kind on, and the test waits, in
// its warm-up, until those settings are in force (a probe record is stored)
// before any worker starts: the settings outlive vesk_release, so from then
// on VESK_OK means "stored". At the end each record of the ledger must be
// found: in an upload the cloud accepted or refused (a refused file is
// deleted by design), or in a record file left in the upload directory; a
// record found nowhere is lost, and one found that no VESK_OK append made is
// a stray. A record taken more than once is counted and shown, not failed:
// the loopback server may handle an upload only after the library gave it
// up at vesk_release (the request waited behind stalled handlers), and the
// library then rightly sends the file again.
//
// The store keeps at most 11 crash and 11 custom files and deletes the
// oldest past that (by design, not a loss to report), so the workers keep at
// most kSingleBudget records of those kinds outstanding (appended and not
// yet taken by the cloud), and append one at most every kSingleSpacingMs,
// so the uploader, which takes them first, reaches the other kinds; a call
// over budget is skipped (kSkipped). Daily
// activity, which the user-history appends count, is uploaded only for
// ended days and is not part of the ledger.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "soak_cloud.h"
#include "soak_usage.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace vesk_soak {

namespace {

// A call not made: its kind has as many records outstanding as allowed.
constexpr int kSkipped = -1;
// Crash and custom records outstanding at most (the store keeps 11 files).
constexpr uint64_t kSingleBudget = 6;
// Access-time and user-history records outstanding at most (far below the
// store's rotation limits of 31 and 11 files of 512000 bytes).
constexpr uint64_t kAppendedBudget = 20000;
constexpr int kGateLimitMs = 20000;

const std::vector<int> kAppendCodes = {VESK_OK, VESK_ERR_CONFIG_DATAPATH_MISSING, kSkipped};

// The ledger's kinds, named as the upload paths name them.
const char* const kKinds[] = {"crash", "custom", "accessTime", "corpus"};

struct KindLedger {
  std::atomic<uint64_t> appended{0};
  uint64_t taken_at_gate = 0;  // set before the workers start
};

struct Ledger {
  std::atomic<bool> gate_open{false};
  std::atomic<const SoakCloud*> cloud{nullptr};
  std::map<std::string, KindLedger> kinds;
  std::mutex mutex;
  std::unordered_map<std::string, std::string> markers;  // marker -> kind
};

Ledger& TheLedger() {
  static Ledger* ledger = [] {
    auto* l = new Ledger;
    for (const char* kind : kKinds) l->kinds[kind];
    return l;
  }();
  return *ledger;
}

std::string Marker(const CallContext& ctx, const char* kind) {
  return std::string("soak-") + kind + "-" + std::to_string(ctx.thread) + "-" +
         std::to_string(ctx.iteration);
}

// The marker inside a record's bytes: "soak-" and what follows of letters,
// digits and dashes.
std::string FindMarker(const std::string& record) {
  const size_t at = record.find("soak-");
  if (at == std::string::npos) return "";
  size_t end = at;
  while (end < record.size() &&
         (std::isalnum(static_cast<unsigned char>(record[end])) != 0 || record[end] == '-')) {
    ++end;
  }
  return record.substr(at, end - at);
}

// Crash and custom records are the first kinds the uploader takes: at most
// one of each per kSingleSpacingMs, so the other kinds get their turn too.
constexpr int64_t kSingleSpacingMs = 40;

bool Spaced(std::atomic<int64_t>& next_ms) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t next = next_ms.load();
  return now >= next && next_ms.compare_exchange_strong(next, now + kSingleSpacingMs);
}

bool OverBudget(const char* kind, uint64_t budget) {
  Ledger& ledger = TheLedger();
  const SoakCloud* cloud = ledger.cloud.load();
  if (!ledger.gate_open || cloud == nullptr) return false;
  if (budget == kSingleBudget) {
    static std::atomic<int64_t> next_crash{0};
    static std::atomic<int64_t> next_custom{0};
    if (!Spaced(std::string(kind) == "crash" ? next_crash : next_custom)) return true;
  }
  const KindLedger& k = ledger.kinds[kind];
  const uint64_t taken = cloud->RecordsTaken(kind) - k.taken_at_gate;
  return k.appended.load() > taken + budget;
}

int Counted(int code, const char* kind, const std::string& marker) {
  Ledger& ledger = TheLedger();
  if (code != VESK_OK || !ledger.gate_open) return code;
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    ledger.markers.emplace(marker, kind);
  }
  ++ledger.kinds[kind].appended;
  return code;
}

int AppendCrash(CallContext& ctx) {
  if (OverBudget("crash", kSingleBudget)) return kSkipped;
  const std::string bytes = Marker(ctx, "crash");
  const VeskCrashItem item{static_cast<unsigned int>(bytes.size()), bytes.data()};
  return Counted(vesk_append_crash_item(&item), "crash", bytes);
}

int AppendAccessTime(CallContext& ctx) {
  if (OverBudget("accessTime", kAppendedBudget)) return kSkipped;
  const std::string bytes = Marker(ctx, "access");
  const VeskAccessTimeItem item{static_cast<unsigned int>(bytes.size()), bytes.data()};
  return Counted(vesk_append_accesstime_item(&item), "accessTime", bytes);
}

int AppendCustom(CallContext& ctx) {
  if (OverBudget("custom", kSingleBudget)) return kSkipped;
  const std::string marker = Marker(ctx, "custom");
  std::string id = marker;
  id.resize(36, '_');  // ids are exactly 36 characters; '_' ends the marker
  const std::string bytes = " custom record";
  const VeskCustomItem item{nullptr, id.c_str(), static_cast<unsigned int>(bytes.size()),
                            bytes.data()};
  return Counted(vesk_append_custom_item(&item), "custom", marker);
}

int AppendUserHistory(CallContext& ctx) {
  if (OverBudget("corpus", kAppendedBudget)) return kSkipped;
  const std::string b1 = Marker(ctx, "his");
  const std::string b2 = " history block";
  const std::string key = "soak-active-" + std::to_string(ctx.thread);
  VeskUserHisItem item{};
  item.appKey = "";
  item.activeKey = key.c_str();
  item.len1 = static_cast<unsigned int>(b1.size());
  item.len2 = static_cast<unsigned int>(b2.size());
  item.len3 = 0;
  item.data1 = b1.data();
  item.data2 = b2.data();
  item.data3 = nullptr;
  return Counted(vesk_append_user_his_item(&item), "corpus", b1);
}

// An item the library must refuse whatever its state.
int AppendInvalid(CallContext& ctx) {
  const VeskCrashItem empty{0, "x"};
  const VeskCustomItem short_id{nullptr, "short", 1, "x"};
  if (ctx.iteration % 2 == 0) return vesk_append_crash_item(&empty);
  return vesk_append_custom_item(&short_id);
}

// The kind of a record file of the store, or "" for any other file.
std::string FileKind(const std::string& name) {
  static const std::pair<const char*, const char*> kPrefixes[] = {
      {"VESK_CRASH_", "crash"},
      {"USER_CUSTOM_", "custom"},
      {"VESK_ACCESS_TIME_", "accessTime"},
      {"USER_HIS_", "corpus"}};
  for (const auto& p : kPrefixes) {
    const std::string prefix = p.first;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
    const std::string index = name.substr(prefix.size());
    if (std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return p.second;
    }
  }
  return "";
}

// Where a record was found: 'U' accepted upload, 'R' refused upload, 'D' disk.
struct Sighting {
  std::string kind;
  char where;
  std::string detail;  // "upload <number> port <port>" or the file's path
};

bool ProbeSeen(const SoakCloud& cloud, const std::string& upload_dir, const std::string& probe) {
  for (const SoakCloud::Upload& up : cloud.TakenUploads()) {
    for (const std::string& record : up.records) {
      if (record == probe) return true;
    }
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(upload_dir, ec)) {
    if (FileKind(entry.path().filename().string()) == "crash" &&
        vesk_test::ReadFile(entry.path().string()) == probe) {
      return true;
    }
  }
  return false;
}

bool PushTextLoaded() {
  VeskTxSettingInfo info{};
  if (vesk_get_tx_setting_info(&info) != VESK_OK) return false;
  const bool loaded = info.push != nullptr && info.push[0] != '\0';
  vesk_free_tx_setting_info_result(&info);
  return loaded;
}

}  // namespace

bool UsageBuilt() { return true; }

std::vector<CallKind> UsageCallKinds() {
  return {
      {"vesk_append_crash_item", kAppendCodes, AppendCrash},
      {"vesk_append_accesstime_item", kAppendCodes, AppendAccessTime},
      {"vesk_append_custom_item", kAppendCodes, AppendCustom},
      {"vesk_append_user_his_item", kAppendCodes, AppendUserHistory},
      {"vesk_append_* (invalid item)", {VESK_ERR_PARAM_INVALID}, AppendInvalid},
  };
}

std::string UsageConfig(const SoakCloud& cloud, const std::string& upload_dir, bool refused) {
  TheLedger().cloud = &cloud;
  return ",uploadpath=" + upload_dir + "," + cloud.UsageSyncConfig(refused);
}

std::string WaitUsageSettings(const SoakCloud& cloud, const std::string& upload_dir) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kGateLimitMs);
  // The settings document is taken before its upload section: the push text
  // shows first, the switches a moment later; a stored probe proves them.
  while (!PushTextLoaded()) {
    if (Clock::now() > end) return "the upload settings were not loaded within the limit";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string probe = "soak-probe-0";
  const VeskCrashItem item{static_cast<unsigned int>(probe.size()), probe.data()};
  const int code = vesk_append_crash_item(&item);
  if (code != VESK_OK) return "the probe record was refused: " + std::to_string(code);
  while (!ProbeSeen(cloud, upload_dir, probe)) {
    if (Clock::now() > end) return "the probe record was neither stored nor uploaded";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Ledger& ledger = TheLedger();
  for (auto& entry : ledger.kinds) entry.second.taken_at_gate = cloud.RecordsTaken(entry.first);
  ledger.gate_open = true;
  return "";
}

std::string CheckUsageRecords(const SoakCloud& cloud, const std::string& upload_dir) {
  Ledger& ledger = TheLedger();
  std::unordered_map<std::string, std::vector<Sighting>> seen;
  std::string problems;
  auto problem = [&problems](const std::string& text) {
    if (problems.size() < 4000) problems += text + "\n";
  };
  auto note = [&](const std::string& kind, const std::string& record, char where,
                  const std::string& origin) {
    const std::string marker = FindMarker(record);
    if (marker.empty()) {
      problem("a " + kind + " record without a marker in " + origin);
      return;
    }
    seen[marker].push_back({kind, where, origin});
  };

  std::map<std::string, std::map<char, uint64_t>> figures;  // kind -> where -> records
  for (const SoakCloud::Upload& up : cloud.TakenUploads()) {
    const char where = up.verdict == SoakCloud::Verdict::kAccepted ? 'U' : 'R';
    const std::string origin =
        "upload " + std::to_string(up.number) + " port " + std::to_string(up.remote_port);
    for (const std::string& record : up.records) note(up.kind, record, where, origin);
  }
  uint64_t files = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(upload_dir, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string kind = FileKind(entry.path().filename().string());
    if (kind.empty()) continue;
    ++files;
    std::vector<std::string> records;
    const std::string bytes = vesk_test::ReadFile(entry.path().string());
    if (!vesk_test::FakeUsageService::SplitRecords(kind, bytes, records)) {
      problem("the record file " + entry.path().string() + " does not decode");
      continue;
    }
    for (const std::string& record : records) note(kind, record, 'D', entry.path().string());
  }

  std::lock_guard<std::mutex> lock(ledger.mutex);
  uint64_t lost = 0, twice = 0, strays = 0;
  std::string twice_examples;
  for (const auto& entry : ledger.markers) {
    auto it = seen.find(entry.first);
    if (it == seen.end()) {
      ++figures[entry.second]['L'];
      if (++lost <= 10) problem("lost: " + entry.first);
      continue;
    }
    for (const Sighting& s : it->second) {
      ++figures[entry.second][s.where];
      if (s.kind != entry.second) problem(entry.first + " found as a " + s.kind + " record");
    }
    if (it->second.size() > 1) {
      std::string places;
      for (const Sighting& s : it->second)
        places += std::string(" ") + s.where + "(" + s.detail + ")";
      if (++twice <= 3) twice_examples += "  " + entry.first + ":" + places + "\n";
    }
  }
  for (const auto& entry : seen) {
    if (entry.first == "soak-probe-0") {
      continue;
    }
    if (ledger.markers.count(entry.first) == 0 && ++strays <= 10) {
      problem("a record whose append did not return VESK_OK: " + entry.first);
    }
  }
  if (cloud.BadUploads() != 0) {
    problem(std::to_string(cloud.BadUploads()) + " uploads did not decode");
  }

  std::printf(
      "[soak] usage records (U uploaded = accepted by the cloud, R refused by it and deleted, D "
      "still on disk, L lost):\n");
  for (const char* kind : kKinds) {
    std::map<char, uint64_t>& f = figures[kind];
    std::printf("  %-10s appended %llu: U %llu, R %llu, D %llu, L %llu\n", kind,
                static_cast<unsigned long long>(ledger.kinds[kind].appended.load()),
                static_cast<unsigned long long>(f['U']), static_cast<unsigned long long>(f['R']),
                static_cast<unsigned long long>(f['D']), static_cast<unsigned long long>(f['L']));
  }
  std::printf("[soak] upload requests by kind (taken / refused / not taken):");
  for (const auto& entry : cloud.UploadsByVerdict()) {
    auto count = [&entry](SoakCloud::Verdict v) {
      auto it = entry.second.find(v);
      return static_cast<unsigned long long>(it == entry.second.end() ? 0 : it->second);
    };
    std::printf(" %s=%llu/%llu/%llu", entry.first.c_str(), count(SoakCloud::Verdict::kAccepted),
                count(SoakCloud::Verdict::kRefused), count(SoakCloud::Verdict::kNotTaken));
  }
  std::printf(
      "\n[soak] %llu record files left on disk; %llu records lost, %llu taken more than once "
      "(sent again after a request the library had given up on); daily activity not checked "
      "(uploaded only for ended days)\n%s",
      static_cast<unsigned long long>(files), static_cast<unsigned long long>(lost),
      static_cast<unsigned long long>(twice), twice_examples.c_str());
  if (!ledger.gate_open) problem("the ledger was never opened (the settings were not loaded)");
  return problems;
}

}  // namespace vesk_soak
