/*
 * Keeps one process-wide set of source functions. Get copies it under the mutex, so callers run
 * the functions without the lock. A copy taken earlier keeps its sources when the set is replaced.
 */
#include "device/device_seams.h"

#include "platform/os_adapter.h"
#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"
#include "platform/thread_annotations.h"

namespace {

DeviceSources OsSources() {
  DeviceSources sources;
  sources.first_adapter_address = [](uint8_t mac[6]) {
    return OsAdapter::OS_FirstAdapterAddress(mac);
  };
  sources.new_guid = [](uint8_t guid[16]) { return OsAdapter::OS_NewGuid(guid); };
  sources.library_dir = [] {
    std::string dir;
    OsAdapter::OS_GetModuleDir(dir);
    return dir;
  };
  return sources;
}

// Function-local static: the sources may be asked for during static
// initialisation of other objects. Never destroyed.
struct SourcesHolder {
  OxThreadMutex mutex;
  DeviceSources current VESK_GUARDED_BY(mutex) = OsSources();
};

SourcesHolder& Holder() {
  static SourcesHolder* holder = new SourcesHolder();
  return *holder;
}

}  // namespace

namespace DeviceSeams {

DeviceSources Get() {
  SourcesHolder& holder = Holder();
  ScopedLock lock(&holder.mutex);
  return holder.current;
}

void SetForTest(const DeviceSources& sources) {
  // Starts from the operating system's set, not from the one in force, so replacements do not add
  // up: setting new_guid in one call and library_dir in the next leaves new_guid at the system's
  // source.
  DeviceSources merged = OsSources();
  if (sources.first_adapter_address) merged.first_adapter_address = sources.first_adapter_address;
  if (sources.new_guid) merged.new_guid = sources.new_guid;
  if (sources.library_dir) merged.library_dir = sources.library_dir;
  SourcesHolder& holder = Holder();
  ScopedLock lock(&holder.mutex);
  holder.current = merged;
}

void ResetForTest() {
  SourcesHolder& holder = Holder();
  ScopedLock lock(&holder.mutex);
  holder.current = OsSources();
}

}  // namespace DeviceSeams
