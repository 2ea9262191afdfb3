// CustomIdList: the ids of the custom records already accepted, so that a
// custom record with a known id is not stored again. The set lives in
// memory and in the upload directory's USER_CUSTOM_HIS (enciphered, one id
// per CR LF line, the last line feed replaced by a zero byte); a list that
// cannot be read is kept aside as USER_CUSTOM_HIS.damaged, never
// overwritten.
//
// Thread-safety: every member may be called from any thread; one mutex
// guards the set and its file.
#ifndef VESK_USAGE_CUSTOM_ID_LIST_H_
#define VESK_USAGE_CUSTOM_ID_LIST_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/record_format.h"

class CustomIdList {
 public:
  static constexpr auto& kFileName = RecordFormat::kCustomIdList;
  static constexpr char kDamagedSuffix[] = ".damaged";
  // The ids kept: far above any real use. A custom record with a new id
  // beyond it is not written.
  static constexpr size_t kMaxIds = 100000;
  // The list's own read bound: kMaxIds ids, CR LF each.
  static constexpr uint32_t kMaxFileSize = 4 * 1024 * 1024;
  static_assert((RecordFormat::kCustomIdLength + 2) * kMaxIds + 8 <= kMaxFileSize,
                "a full list is read back");

  // An empty upload directory keeps no file.
  explicit CustomIdList(std::string upload_dir);
  CustomIdList(const CustomIdList&) = delete;
  CustomIdList& operator=(const CustomIdList&) = delete;

  // The file alone.
  // Adds the ids of the file to ids. kDamaged: the file is there but
  // cannot be read; it must be kept, never rewritten (SetAside).
  enum class Load { kMissing, kLoaded, kDamaged };
  Load LoadFile(std::set<std::string>& ids) const;
  // Renames a list that cannot be read to its name + kDamagedSuffix.
  void SetAsideFile();
  // Rewrites the file (at most kMaxIds ids); an empty set deletes it.
  void SaveFile(const std::set<std::string>& ids);

  // The set.
  // Starts afresh from the file (a damaged one is set aside, with a
  // WARNING line) and the ids of the custom records still on disk.
  void Reload(const std::set<std::string>& stored_ids);
  // Inserts the id: kKnown when it was already there, kFull (nothing
  // inserted) when kMaxIds ids are kept.
  enum class Result { kInserted, kKnown, kFull };
  Result Insert(const std::string& id);
  void Remove(const std::string& id);
  // Writes the set to the file.
  void Save();

 private:
  void Write(const std::set<std::string>& ids) VESK_REQUIRES(mutex_);

  const std::string path_;  // empty: no file

  OxThreadMutex mutex_;
  std::set<std::string> ids_ VESK_GUARDED_BY(mutex_);
  bool full_logged_ VESK_GUARDED_BY(mutex_) = false;
};

#endif  // VESK_USAGE_CUSTOM_ID_LIST_H_
