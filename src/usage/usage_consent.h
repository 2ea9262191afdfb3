// UsageConsent: the application's word on whether the user consents to the
// usage data. Until the application has said, collection follows the
// cloud's upload settings alone; revoked, nothing is collected or sent;
// given, collection follows the settings again. The word is kept in
// "VESK_USAGE_CONSENT" in the state directory, written crash-safely like
// every state file (enciphered, owner-only), so it holds across restarts.
// The file's text is "given" or "revoked"; a file that cannot be read or
// holds anything else counts as not said (and is logged).
//
// Thread-safety: every member may be called from any thread. The choice is
// one atomic value (read on every append); writes of the file and the
// directory they go to are serialised by mutex_.
#ifndef VESK_USAGE_USAGE_CONSENT_H_
#define VESK_USAGE_USAGE_CONSENT_H_

#include <atomic>
#include <string>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/record_format.h"

class UsageConsent {
 public:
  enum class Choice { kNotSaid = -1, kRevoked = 0, kGiven = 1 };
  static constexpr const char* kFileName = RecordFormat::kConsentFile;

  UsageConsent() = default;
  UsageConsent(const UsageConsent&) = delete;
  UsageConsent& operator=(const UsageConsent&) = delete;

  Choice Get() const { return static_cast<Choice>(choice_.load()); }
  bool Revoked() const { return Get() == Choice::kRevoked; }

  // Takes the state directory of a start (empty at a stop: none until the
  // next start). A word said in this process before and not written yet is
  // written there (the application's latest word wins); otherwise the
  // stored word, if any, is read.
  void Load(const std::string& state_dir);
  // Keeps the choice and writes it to the state directory when one is
  // known (else at the next Load). False, the choice still in force for
  // this process, when the file could not be written (noted in the
  // detail).
  bool Set(Choice choice);

 private:
  bool WriteLocked(Choice choice) VESK_REQUIRES(mutex_);

  std::atomic<int> choice_{static_cast<int>(Choice::kNotSaid)};
  OxThreadMutex mutex_;
  std::string state_dir_ VESK_GUARDED_BY(mutex_);
  // Said in this process and not written yet.
  bool unwritten_ VESK_GUARDED_BY(mutex_) = false;
};

#endif  // VESK_USAGE_USAGE_CONSENT_H_
