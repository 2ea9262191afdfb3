#include "usage/activity_counter.h"

#include <climits>
#include <utility>
#include <vector>

#include "codec/state_file.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "usage/record_format.h"
#include "usage/usage_clock.h"
#include "usage/usage_files.h"

namespace {
constexpr char kFnWriteActive[] = "UploadDataStorage::WriteActiveFile";
}  // namespace

ActivityCounter::ActivityCounter(std::string default_app_key, UsageClock* clock, RecordFiles* files,
                                 KnownAppKeys* keys, SavePolicy* policy)
    : default_app_key_(std::move(default_app_key)),
      clock_(clock),
      files_(files),
      keys_(keys),
      policy_(policy) {}

ActivityCounter::~ActivityCounter() {
  ScopedLock lock(&map_mutex_);
  default_record_.store(nullptr);
  records_.clear();
}

ActivityCounter::Record& ActivityCounter::RecordOf(std::string_view key) {
  const bool default_key = key == default_app_key_;
  Record* record = default_key ? default_record_.load(std::memory_order_acquire) : nullptr;
  if (record != nullptr) return *record;
  bool created = false;
  {
    ScopedLock lock(&map_mutex_);
    auto it = records_.find(key);
    if (it == records_.end()) {
      auto made = std::make_unique<Record>(keys_->DirOf(key));
      it = records_.emplace(std::string(key), std::move(made)).first;
      created = true;
    }
    record = it->second.get();
    if (default_key) default_record_.store(record, std::memory_order_release);
  }
  if (created) keys_->Note(key);
  return *record;
}

bool ActivityCounter::IsToday(Record& record, const std::string& today) {
  ScopedLock lock(&record.mutex);
  return record.date == today;
}

VeskErrorCode ActivityCounter::Count(std::string_view app_key, std::string_view active_key,
                                     bool flush) {
  return Update(app_key, &active_key, flush, false);
}

void ActivityCounter::Save(std::string_view app_key, bool end) {
  Update(app_key, nullptr, true, end);
}

VeskErrorCode ActivityCounter::Update(std::string_view app_key, const std::string_view* active_key,
                                      bool flush, bool end) {
  Record& record = RecordOf(app_key.empty() ? std::string_view(default_app_key_) : app_key);
  const std::string today = clock_->Today();
  for (;;) {
    if (IsToday(record, today)) {
      ScopedLock lock(&record.mutex);
      // Another thread may have moved the day meanwhile: looked at again.
      if (record.date == today) return CountLocked(record, today, active_key, flush, end);
      continue;
    }
    // A day change reads and rewrites the activity files: no deferred save
    // of this key may run meanwhile.
    ScopedLock save_lock(&record.save_mutex);
    ScopedLock lock(&record.mutex);
    RollDay(record, today);
    return CountLocked(record, today, active_key, flush, end);
  }
}

void ActivityCounter::RollDay(Record& record, const std::string& today) {
  if (record.date == today) return;
  // Paths are made only when a file is touched (not at every count).
  const std::string current = record.dir + "/" + RecordFormat::kActiveCurrent;
  if (record.unsaved != 0 || record.save_pending) {
    WriteDays(record.dir, ActivityText::DayMap{{record.date, record.counts}});
  }
  record.save_pending = false;
  // The counts belong to the day that ended, saved or not: a new day
  // starts from none.
  record.counts.clear();
  record.unsaved = 0;
  record.key_limit_logged = false;
  record.date = today;
  if (!keys_->IsUsableDir(record.dir) || !UsageFiles::Exists(current)) return;
  bool outdated = false;
  std::string bytes;
  ActivityText::DayMap days;
  if (!UsageFiles::ReadState(current, bytes) ||
      !ActivityText::Parse(bytes, true, today, days, &outdated)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] current active history file invalid", vesk::kModSys,
         kFnWriteActive);
    return;
  }
  if (!outdated) {
    // Today's counts saved by an earlier process: counting goes on from
    // them.
    record.counts = days.begin()->second;
    record.unsaved += 1;
    return;
  }
  MoveToPrevious(record.dir, today, std::move(days));
}

void ActivityCounter::MoveToPrevious(const std::string& dir, const std::string& today,
                                     ActivityText::DayMap days) {
  // Read and replaced under the file mutex: an upload of the file deletes
  // only the days it sent, never a day merged in between.
  files_->RewriteDays(
      dir + "/" + RecordFormat::kActivePrevious,
      [&](bool present, const std::string* bytes) -> std::optional<std::string> {
        ActivityText::DayMap kept;
        if (bytes != nullptr && ActivityText::Parse(*bytes, false, today, kept, nullptr)) {
          ActivityText::Merge(days, kept);
        } else if (present) {
          VLOG(VESK_LOG_WARNING, "[%s][%s] previous active history file invalid", vesk::kModSys,
               kFnWriteActive);
        }
        if (days.empty()) return std::nullopt;
        size_t dropped = 0;
        while (days.size() > static_cast<size_t>(kMaxPreviousDays)) {
          days.erase(days.begin());
          ++dropped;
        }
        // Every file written can be read back: its reader's limit holds.
        const size_t trimmed = ActivityText::FitToReadLimit(days);
        if (trimmed != 0) {
          VLOG(VESK_LOG_WARNING, "[%s][%s] previous days above %u bytes: %zu days or keys dropped",
               vesk::kModSys, kFnWriteActive, static_cast<unsigned>(StateFile::kMaxFileSize),
               trimmed);
        }
        files_->NoteDropped(UsageKind::kActivity, dropped + trimmed);
        return ActivityText::Text(days);
      });
}

VeskErrorCode ActivityCounter::CountKey(Record& record, std::string_view active_key) {
  if (const char* fault = ActivityText::KeyFault(active_key)) {
    ErrorDetail::Note(std::string("item->activeKey ") + fault);
    return VESK_ERR_PARAM_INVALID;
  }
  auto it = record.counts.find(active_key);
  if (it == record.counts.end() && record.counts.size() >= static_cast<size_t>(kMaxKeysPerDay)) {
    // The day's file stays within what its reader takes.
    if (!record.key_limit_logged) {
      record.key_limit_logged = true;
      VLOG(VESK_LOG_WARNING, "[%s][%s] %d activity keys today: new keys not counted", vesk::kModSys,
           kFnWriteActive, kMaxKeysPerDay);
    }
    return VESK_ERR_USAGE_TOO_MANY_KEYS;
  }
  if (it == record.counts.end()) it = record.counts.emplace(std::string(active_key), 0).first;
  // A count read from the file may already be at the top.
  if (it->second < INT32_MAX) ++it->second;
  record.unsaved += 1;
  return VESK_OK;
}

VeskErrorCode ActivityCounter::CountLocked(Record& record, const std::string& today,
                                           const std::string_view* active_key, bool flush,
                                           bool end) {
  const VeskErrorCode result = active_key != nullptr ? CountKey(record, *active_key) : VESK_OK;
  const bool due = (flush && (record.unsaved != 0 || record.save_pending)) ||
                   record.unsaved >= static_cast<uint32_t>(kSaveEvery);
  if (!due) return result;
  if (!flush && policy_ != nullptr && policy_->DeferSave()) {
    record.save_pending = true;  // SavePending writes it
  } else {
    WriteDays(record.dir, ActivityText::DayMap{{today, record.counts}});
    record.save_pending = false;
    if (end) record.counts.clear();
  }
  record.unsaved = 0;
  return result;
}

void ActivityCounter::WriteDays(const std::string& dir, const ActivityText::DayMap& days) {
  // The current-day file is never uploaded, and its writers are serialised
  // by the key's record: no count waits for the file mutex. Nothing is
  // written through a link at the key's directory.
  const std::string text = ActivityText::FittedText(days);
  if (!text.empty() && keys_->IsUsableDir(dir)) {
    StateFile::Write(dir + "/" + RecordFormat::kActiveCurrent, text);
  }
}

void ActivityCounter::SavePending() {
  std::vector<std::pair<std::string, Record*>> records;
  {
    ScopedLock lock(&map_mutex_);
    for (const auto& entry : records_) records.emplace_back(entry.first, entry.second.get());
  }
  for (const auto& entry : records) {
    Record& record = *entry.second;
    ScopedLock save_lock(&record.save_mutex);
    ActivityText::DayMap snapshot;
    {
      ScopedLock lock(&record.mutex);
      if (!record.save_pending) continue;
      snapshot[record.date] = record.counts;
      record.save_pending = false;
    }
    // The key's directory is made again when it went missing.
    WriteDays(keys_->DirOf(entry.first), snapshot);
  }
}

void ActivityCounter::Forget() {
  std::vector<std::string> keys = keys_->List();
  keys.push_back(default_app_key_);
  for (const std::string& key : keys) {
    Record& record = RecordOf(key);
    ScopedLock save_lock(&record.save_mutex);
    ScopedLock lock(&record.mutex);
    record.counts.clear();
    record.unsaved = 0;
    record.save_pending = false;
    for (const char* name : {RecordFormat::kActiveCurrent, RecordFormat::kActivePrevious}) {
      const std::string path = record.dir + "/" + name;
      if (UsageFiles::Exists(path)) files_->Remove(path);
    }
  }
}

void ActivityCounter::SaveAll() {
  std::vector<std::string> keys;
  {
    ScopedLock lock(&map_mutex_);
    for (const auto& entry : records_) keys.push_back(entry.first);
  }
  // Nothing is counted, only saved.
  for (const std::string& key : keys) Save(key, false);
}
