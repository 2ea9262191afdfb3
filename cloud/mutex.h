// The emulator's mutex and scoped lock, annotated for clang's lock analysis
// (-Wthread-safety): a member marked VCLOUD_GUARDED_BY(mutex_) is read or
// written only with that mutex held, and the build checks it. Empty
// annotations for other compilers. Waits on a condition variable go through
// the scoped lock, so the analysis sees the mutex held around them.
#ifndef VESK_CLOUD_MUTEX_H_
#define VESK_CLOUD_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VCLOUD_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VCLOUD_THREAD_ANNOTATION(x)
#endif

#define VCLOUD_CAPABILITY(x) VCLOUD_THREAD_ANNOTATION(capability(x))
#define VCLOUD_SCOPED_CAPABILITY VCLOUD_THREAD_ANNOTATION(scoped_lockable)
#define VCLOUD_GUARDED_BY(x) VCLOUD_THREAD_ANNOTATION(guarded_by(x))
#define VCLOUD_ACQUIRE(...) VCLOUD_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VCLOUD_RELEASE(...) VCLOUD_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VCLOUD_REQUIRES(...) VCLOUD_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VCLOUD_EXCLUDES(...) VCLOUD_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace vcloud {

class VCLOUD_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() VCLOUD_ACQUIRE() { mutex_.lock(); }
  void Unlock() VCLOUD_RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds the mutex from construction to destruction.
class VCLOUD_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VCLOUD_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() VCLOUD_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Releases the mutex while waiting for a notification (or a spurious
  // wake-up) and holds it again on return; callers test their condition in
  // a loop around it.
  void Wait(std::condition_variable& wake) { wake.wait(lock_); }
  // The same, giving up after the time; false when it passed.
  bool WaitFor(std::condition_variable& wake, std::chrono::milliseconds time) {
    return wake.wait_for(lock_, time) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_MUTEX_H_
