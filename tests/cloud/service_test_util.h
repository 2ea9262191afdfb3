// Requests signed the way the library signs them, and zlib bodies, for the
// in-process tests of the emulator.
#ifndef VESK_TESTS_CLOUD_SERVICE_TEST_UTIL_H_
#define VESK_TESTS_CLOUD_SERVICE_TEST_UTIL_H_

#include <zlib.h>

#include <string>

#include "handlers/cloud_message.h"
#include "handlers/digest.h"
#include "handlers/header_checker.h"

namespace vcloud_test {

constexpr char kApp[] = "test-app";
constexpr char kDeveloperKey[] = "test-developer-key";
constexpr char kStamp[] = "2026-01-02 03:04:05";

// A POST with the common headers of the library for kApp.
inline vcloud::CloudRequest Signed(const std::string& path, const std::string& task_config = "",
                                   const std::string& developer_key = kDeveloperKey) {
  vcloud::CloudRequest r;
  r.method = "POST";
  r.path = path;
  if (!task_config.empty()) r.headers.emplace("x-task-config", task_config);
  r.headers.emplace("x-app-key", kApp);
  r.headers.emplace("x-udid", "0:device-1");
  r.headers.emplace("x-sdk-version", "5.2.0.26586");
  r.headers.emplace("x-call-type", "0");
  r.headers.emplace("x-request-date", kStamp);
  r.headers.emplace("x-session-key", vcloud::HeaderChecker::SessionKey(kStamp, developer_key));
  return r;
}

// A POST with the transaction headers.
inline vcloud::CloudRequest SignedTransaction(const std::string& path, const std::string& body) {
  vcloud::CloudRequest r;
  r.method = "POST";
  r.path = path;
  r.headers.emplace("appKey", kApp);
  r.headers.emplace("nonceStr", kStamp);
  r.headers.emplace("sessionKey", vcloud::HeaderChecker::SessionKey(kStamp, kDeveloperKey));
  r.body = body;
  return r;
}

inline std::string Compress(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

// An upload as the library sends it: compressed body, its check, zlib mark.
inline vcloud::CloudRequest Upload(const std::string& kind_path, const std::string& raw) {
  vcloud::CloudRequest r = Signed("/upload/" + kind_path);
  r.body = Compress(raw);
  r.headers.emplace("x-compressed", "zlib");
  r.headers.emplace("x-check", vcloud::Digest::Md5Hex(r.body, true));
  return r;
}

// A user-history record: three little-endian lengths, then the blocks.
inline std::string HistoryRecord(const std::string& a, const std::string& b, const std::string& c) {
  std::string head;
  for (const std::string* block : {&a, &b, &c}) {
    const uint32_t n = static_cast<uint32_t>(block->size());
    for (int i = 0; i < 4; ++i) head += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  return head + a + b + c;
}

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_SERVICE_TEST_UTIL_H_
