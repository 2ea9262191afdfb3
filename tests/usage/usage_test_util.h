// Helpers of the usage tests: a controllable clock, record items built from
// texts, and readers of the files the store writes.
#ifndef VESK_TESTS_USAGE_USAGE_TEST_UTIL_H_
#define VESK_TESTS_USAGE_USAGE_TEST_UTIL_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "device/user_info.h"
#include "platform/ox_event.h"
#include "support/proxy_environment.h"
#include "support/temp_dir.h"
#include "usage/usage_clock.h"
#include "usage/usage_config.h"
#include "usage/usage_record.h"
#include "vesk.h"

namespace vesk_usage_test {

// The identity source the system object hands the usage data, over a
// record of the test's own: its keys (the configured key in any letter
// case), its header values as they are now, and its file, written in
// state_dir when the transaction id is kept.
class RecordIdentity final : public UsageIdentity {
 public:
  RecordIdentity(CUserInfo& user, std::string state_dir)
      : user_(user), state_dir_(std::move(state_dir)) {}
  RequestIdentity Take(const std::string& app_key) const override {
    const CUserInfo::Snapshot now = user_.TakeSnapshot();
    RequestIdentity identity;
    identity.app_key = app_key;
    if (StringUtil::EqualsIgnoreCase(app_key, now.app_key))
      identity.developer_key = now.developer_key;
    identity.header.tid = now.tx_txd;
    identity.header.eid = now.tx_eid;
    identity.header.udid = now.udid;
    identity.header.user_id = now.current_user_id;
    identity.header.udid_type = now.udid_type;
    return identity;
  }
  bool Complete() const override { return user_.HasTxIdentity(); }
  void KeepTransactionId(const std::string& txid, const std::string& eid) override {
    if (!eid.empty()) user_.SetTxEid(eid);
    user_.SetTxTxd(txid);
    if (!state_dir_.empty()) user_.WriteUserInfo(state_dir_ + "/" + CUserInfo::kFileName);
  }

 private:
  CUserInfo& user_;
  const std::string state_dir_;
};

// A clock whose date and time the test sets, and whose waits are recorded
// and cut down to at most real_wait_ms.
class FakeClock : public UsageClock {
 public:
  explicit FakeClock(uint32_t real_wait_ms = 2) : real_wait_ms_(real_wait_ms) {}

  int64_t NowSeconds() override { return now_.load(); }
  int64_t NowMs() override { return now_.load() * 1000; }
  std::string Today() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return today_;
  }
  bool Wait(OxEvent& event, uint32_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waits_.push_back(ms);
      by_event_[&event].push_back(ms);
    }
    return event.Wait(std::min(ms, real_wait_ms_));
  }

  void SetToday(const std::string& date) {
    std::lock_guard<std::mutex> lock(mutex_);
    today_ = date;
  }
  void SetNow(int64_t seconds) { now_.store(seconds); }
  std::vector<uint32_t> Waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }
  // The waits of each event, in order.
  std::map<const void*, std::vector<uint32_t>> WaitsByEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return by_event_;
  }

 private:
  const uint32_t real_wait_ms_;
  std::atomic<int64_t> now_{1700000000};
  std::mutex mutex_;
  std::string today_ = "2024-03-05";
  std::vector<uint32_t> waits_;
  std::map<const void*, std::vector<uint32_t>> by_event_;
};

// Bytes a record item points to: a string literal or a string that outlives
// the item (a temporary string would leave the item dangling).
struct Bytes {
  template <size_t N>
  Bytes(const char (&text)[N]) : data(text), size(N - 1) {}  // NOLINT: implicit by design
  Bytes(const std::string& text) : data(text.data()), size(text.size()) {}  // NOLINT
  Bytes(std::string&&) = delete;
  const char* data;
  size_t size;
};

// The records as the usage code takes them.
inline CrashRecord Crash(Bytes b) { return CrashRecord{std::string_view(b.data, b.size)}; }
inline AccessTimeRecord AccessTime(Bytes b) {
  return AccessTimeRecord{std::string_view(b.data, b.size)};
}
inline CustomRecord Custom(Bytes id, Bytes b) {
  return CustomRecord{std::string_view(id.data, id.size), std::string_view(b.data, b.size)};
}
// A null activity key is no key (refused as the face reads it).
inline HistoryRecord UserHis(const char* app_key, const char* active_key, Bytes b1, Bytes b2,
                             Bytes b3) {
  HistoryRecord record;
  record.app_key = app_key;
  record.active_key = active_key != nullptr ? std::string_view(active_key) : std::string_view();
  record.blocks[0] = std::string_view(b1.data, b1.size);
  record.blocks[1] = std::string_view(b2.data, b2.size);
  record.blocks[2] = std::string_view(b3.data, b3.size);
  return record;
}

// The same records as a caller of the C face hands them over.
inline VeskCrashItem CrashItem(Bytes b) {
  return VeskCrashItem{static_cast<unsigned int>(b.size), b.data};
}
inline VeskAccessTimeItem AccessTimeItem(Bytes b) {
  return VeskAccessTimeItem{static_cast<unsigned int>(b.size), b.data};
}
inline VeskCustomItem CustomItem(const std::string& id, Bytes b) {
  return VeskCustomItem{nullptr, id.c_str(), static_cast<unsigned int>(b.size), b.data};
}
inline VeskUserHisItem UserHisItem(const char* app_key, const char* active_key, Bytes b1, Bytes b2,
                                   Bytes b3) {
  VeskUserHisItem item{};
  item.appKey = app_key;
  item.activeKey = active_key;
  item.len1 = static_cast<unsigned int>(b1.size);
  item.len2 = static_cast<unsigned int>(b2.size);
  item.len3 = static_cast<unsigned int>(b3.size);
  item.data1 = b1.data;
  item.data2 = b2.data;
  item.data3 = b3.data;
  return item;
}

// A 36-character id ending in the number.
inline std::string CustomId(int n) {
  std::string tail = std::to_string(n);
  return std::string(36 - tail.size(), 'c') + tail;
}

// The plain text of an enciphered state file ("" when unreadable).
inline std::string DecipheredFile(const std::string& path) {
  std::string text;
  StateFile::Load(path.c_str(), text, false);
  return text;
}

}  // namespace vesk_usage_test

#endif  // VESK_TESTS_USAGE_USAGE_TEST_UTIL_H_
