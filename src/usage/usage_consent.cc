#include "usage/usage_consent.h"

#include "codec/state_file.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"

namespace {

constexpr char kFn[] = "UsageConsent";
constexpr char kGivenText[] = "given";
constexpr char kRevokedText[] = "revoked";

}  // namespace

void UsageConsent::Load(const std::string& state_dir) {
  ScopedLock lock(&mutex_);
  state_dir_ = state_dir;
  if (state_dir_.empty()) return;
  if (unwritten_) {
    WriteLocked(Get());
    return;
  }
  const std::string path = state_dir_ + "/" + kFileName;
  std::string text;
  const StateFile::ReadResult read = StateFile::Read(path, text);
  Choice choice = Choice::kNotSaid;
  if (read == StateFile::ReadResult::kOk && text == kGivenText) {
    choice = Choice::kGiven;
  } else if (read == StateFile::ReadResult::kOk && text == kRevokedText) {
    choice = Choice::kRevoked;
  } else if (read != StateFile::ReadResult::kUnreadable) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s is not a consent file: consent not said", vesk::kModSys,
         kFn, path.c_str());
  }
  choice_.store(static_cast<int>(choice));
}

bool UsageConsent::Set(Choice choice) {
  ScopedLock lock(&mutex_);
  choice_.store(static_cast<int>(choice));
  if (state_dir_.empty()) {
    unwritten_ = true;  // written at the next start
    return true;
  }
  return WriteLocked(choice);
}

bool UsageConsent::WriteLocked(Choice choice) {
  const std::string path = state_dir_ + "/" + kFileName;
  int error = 0;
  if (!StateFile::Write(path, choice == Choice::kRevoked ? kRevokedText : kGivenText, &error)) {
    unwritten_ = true;
    ErrorDetail::Note("cannot write " + path + ": " + OsAdapter::OS_ErrorText(error));
    VLOG(VESK_LOG_WARNING, "[%s][%s] cannot write %s (%d)", vesk::kModSys, kFn, path.c_str(),
         error);
    return false;
  }
  unwritten_ = false;
  return true;
}
