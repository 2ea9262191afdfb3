/*
 * Keeps user ids in one process-wide vector that is searched from the front. Add and Remove search
 * and change it under a single lock, so two threads adding the same id cannot both succeed.
 */
#include "biomodel/local_user_list.h"

#include <algorithm>

#include "platform/scoped_lock.h"

LocalUserList& LocalUserList::GetInstance() {
  // Never destroyed, so exports running while the process exits still find it.
  static LocalUserList* instance = new LocalUserList();
  return *instance;
}

bool LocalUserList::Add(const std::string& user_id) {
  ScopedLock lock(&mutex_);
  if (std::find(entries_.begin(), entries_.end(), user_id) != entries_.end()) return false;
  entries_.push_back(user_id);
  return true;
}

bool LocalUserList::Remove(const std::string& user_id) {
  ScopedLock lock(&mutex_);
  auto it = std::find(entries_.begin(), entries_.end(), user_id);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::vector<std::string> LocalUserList::Entries() const {
  ScopedLock lock(&mutex_);
  // The copy is complete before the lock is released.
  return entries_;
}
