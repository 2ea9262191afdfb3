// KnownAppKeys: the application keys other than the default one whose
// records may be on disk, so that the uploader searches their directories.
// A key is noted when its activity or history is first seen and kept,
// crash-safely, in the upload directory's VESK_APP_KEYS (enciphered, one
// key per CR LF line, at most kMaxKeys); a later process loads them.
//
// Thread-safety: every member may be called from any thread; the list and
// its file have one mutex, taken last (inside the store's file mutex).
#ifndef VESK_USAGE_KNOWN_APP_KEYS_H_
#define VESK_USAGE_KNOWN_APP_KEYS_H_

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"

class KnownAppKeys {
 public:
  static constexpr char kFileName[] = "VESK_APP_KEYS";
  static constexpr int kMaxKeys = 64;
  static constexpr size_t kMaxKeyLength = 256;

  // An empty upload directory keeps no file.
  KnownAppKeys(std::string upload_dir, std::string default_app_key);
  KnownAppKeys(const KnownAppKeys&) = delete;
  KnownAppKeys& operator=(const KnownAppKeys&) = delete;

  // Notes a key (the default one included, which is never written); a key
  // seen for the first time other than the default one rewrites the file.
  void Note(std::string_view key);
  // Adds the keys of the file an earlier process kept.
  void Load();
  // The keys seen, first-seen order, with those loaded.
  std::vector<std::string> List();
  // The directory of a key's records: the upload directory for the default
  // key (and an empty one), else upload directory + "/" + the upper-case
  // MD5 hex of the key, made owner-only when missing.
  std::string DirOf(std::string_view key) const;
  // Whether records may be read or written in a key's directory: the upload
  // directory always; another key's only when it is a directory itself. A
  // symbolic link there (planted: the library makes a directory) is never
  // followed: it is logged once and left alone, its target untouched.
  bool IsUsableDir(const std::string& dir);

 private:
  static bool IsStorable(const std::string& key);
  void Save() VESK_REQUIRES(mutex_);

  const std::string upload_dir_;
  const std::string default_app_key_;

  OxThreadMutex mutex_;
  std::vector<std::string> keys_ VESK_GUARDED_BY(mutex_);
  // The directories found not to be directories of their own, logged.
  std::set<std::string> refused_dirs_ VESK_GUARDED_BY(mutex_);
};

#endif  // VESK_USAGE_KNOWN_APP_KEYS_H_
