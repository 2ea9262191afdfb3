// The usage part of the soak (see soak_usage.h), first stage: the mixed
// workers append records of every kind while the library cycles, and every
// append returns a code of its table. The soak's cloud does not yet play the
// upload settings and upload service, so the settings never switch a kind
// on and no record reaches the disk or the cloud; the ledger check (every
// record uploaded once or still on disk) comes with that.
#include <atomic>
#include <cstdio>
#include <string>

#include "soak_usage.h"
#include "vesk.h"

namespace vesk_soak {

namespace {

const std::vector<int> kAppendCodes = {VESK_OK, VESK_ERR_CONFIG_DATAPATH_MISSING};

std::atomic<uint64_t> g_appended{0};

std::string Payload(const CallContext& ctx, const char* kind) {
  return std::string("soak-") + kind + "-" + std::to_string(ctx.thread) + "-" +
         std::to_string(ctx.iteration);
}

int Counted(int code) {
  if (code == VESK_OK) ++g_appended;
  return code;
}

int AppendCrash(CallContext& ctx) {
  const std::string bytes = Payload(ctx, "crash");
  const VeskCrashItem item{static_cast<unsigned int>(bytes.size()), bytes.data()};
  return Counted(vesk_append_crash_item(&item));
}

int AppendAccessTime(CallContext& ctx) {
  const std::string bytes = Payload(ctx, "access");
  const VeskAccessTimeItem item{static_cast<unsigned int>(bytes.size()), bytes.data()};
  return Counted(vesk_append_accesstime_item(&item));
}

int AppendCustom(CallContext& ctx) {
  std::string id = Payload(ctx, "custom");
  id.resize(36, 'c');  // ids are exactly 36 characters
  const std::string bytes = "custom record " + id;
  const VeskCustomItem item{nullptr, id.c_str(), static_cast<unsigned int>(bytes.size()),
                            bytes.data()};
  return Counted(vesk_append_custom_item(&item));
}

int AppendUserHistory(CallContext& ctx) {
  const std::string b1 = Payload(ctx, "his1");
  const std::string b2 = Payload(ctx, "his2");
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
  return Counted(vesk_append_user_his_item(&item));
}

// An item the library must refuse whatever its state.
int AppendInvalid(CallContext& ctx) {
  const VeskCrashItem empty{0, "x"};
  const VeskCustomItem short_id{nullptr, "short", 1, "x"};
  if (ctx.iteration % 2 == 0) return vesk_append_crash_item(&empty);
  return vesk_append_custom_item(&short_id);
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

std::string UsageConfig(const SoakCloud&, const std::string& upload_dir) {
  return ",uploadpath=" + upload_dir;
}

std::string CheckUsageRecords(const SoakCloud&, const std::string&) {
  std::printf(
      "[soak] usage records: %llu appends answered VESK_OK (stored or not wanted); the upload "
      "ledger is not checked yet (the soak's cloud does not serve upload settings)\n",
      static_cast<unsigned long long>(g_appended.load()));
  return "";
}

}  // namespace vesk_soak
