// The last requests with their answers, for the admin interface: a ring of
// a fixed number of entries, each with bounded texts. Thread-safe.
#ifndef VESK_CLOUD_ADMIN_REQUEST_LOG_H_
#define VESK_CLOUD_ADMIN_REQUEST_LOG_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "mutex.h"

namespace vcloud {

struct LoggedRequest {
  int64_t time = 0;  // seconds since 1970
  std::string method;
  std::string path;
  std::string app_key;
  int status = 0;
  std::string outcome;  // "ok" or "refused N"
  std::string note;
};

class RequestLog {
 public:
  static constexpr size_t kEntries = 100;
  static constexpr size_t kTextLimit = 300;

  void Add(LoggedRequest entry);
  void Clear();
  // [{"time", "method", "path", "app", "status", "outcome", "note"}...], newest first.
  std::string Json() const;

 private:
  mutable Mutex mutex_;
  std::deque<LoggedRequest> entries_ VCLOUD_GUARDED_BY(mutex_);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_ADMIN_REQUEST_LOG_H_
