// LocalUserList: the process-wide, in-memory list of user ids that the user
// exports work on when they are called without a group id. Never stored;
// vesk_init and vesk_release neither read nor clear it.
//
// Thread-safety: every operation holds the list's own mutex for its whole
// duration; callable from any thread.
#ifndef VESK_BIOMODEL_LOCAL_USER_LIST_H_
#define VESK_BIOMODEL_LOCAL_USER_LIST_H_

#include <string>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"

class LocalUserList {
 public:
  static LocalUserList& GetInstance();

  LocalUserList(const LocalUserList&) = delete;
  LocalUserList& operator=(const LocalUserList&) = delete;

  // Appends the id; false (and no change) when an equal entry exists.
  bool Add(const std::string& user_id) VESK_EXCLUDES(mutex_);
  // Removes the first equal entry; false when there is none.
  bool Remove(const std::string& user_id) VESK_EXCLUDES(mutex_);
  // A copy of the entries, in list order.
  std::vector<std::string> Entries() const VESK_EXCLUDES(mutex_);

 private:
  LocalUserList() = default;
  ~LocalUserList() = default;

  mutable OxThreadMutex mutex_;
  std::vector<std::string> entries_ VESK_GUARDED_BY(mutex_);
};

#endif  // VESK_BIOMODEL_LOCAL_USER_LIST_H_
