// Reads a user-info file of the given bytes as the library does at start-up
// and checks what a successful read leaves behind.
#ifndef VESK_TESTS_FUZZ_USER_INFO_HARNESS_H_
#define VESK_TESTS_FUZZ_USER_INFO_HARNESS_H_

#include <string>

#include "device/device_id.h"
#include "device/user_info.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace vesk_fuzz {

inline void ReadUserInfoFile(const std::string& bytes) {
  const DeviceSources& sources = UseDevice(Device::kAdapterOnly);
  const std::string path = ScratchDir() + "/" + CUserInfo::kFileName;
  if (!WriteBytes(path, bytes)) return;
  CUserInfo info(sources);
  if (!info.ReadUserInfo(path)) return;
  // The record's id is the list's first entry, and the list holds the id the
  // device gives now (a stored GUID cannot be obtained again and stands).
  const std::vector<std::string> ids = info.GetUdidList();
  FUZZ_CHECK(!ids.empty() && ids.front() == info.GetUdid());
  FUZZ_CHECK(info.GetUdidType() == kUdidTypeUuid || info.HasUdid(kAdapterId));
  // What the library writes back it reads again.
  const std::string copy = ScratchDir() + "/copy";
  FUZZ_CHECK(info.WriteUserInfo(copy));
  CUserInfo reread(sources);
  FUZZ_CHECK(reread.ReadUserInfo(copy));
  FUZZ_CHECK(reread.GetUdidType() == info.GetUdidType());
}

}  // namespace vesk_fuzz

#endif  // VESK_TESTS_FUZZ_USER_INFO_HARNESS_H_
