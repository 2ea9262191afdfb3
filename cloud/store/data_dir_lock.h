// Holds an exclusive lock (flock) on "cloud.lock" in a data directory for
// as long as it lives, so two servers never share one database.
#ifndef VESK_CLOUD_STORE_DATA_DIR_LOCK_H_
#define VESK_CLOUD_STORE_DATA_DIR_LOCK_H_

#include <string>

namespace vcloud {

class DataDirLock {
 public:
  DataDirLock() = default;
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  // Takes the lock without waiting; false with the reason when another
  // process holds it or the file cannot be made.
  bool Acquire(const std::string& dir, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_STORE_DATA_DIR_LOCK_H_
