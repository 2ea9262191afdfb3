#include "admin/answer_log.h"

#include <ctime>

namespace vcloud {

void AnswerLog::Write(const std::string& line) {
  if (out_ == nullptr) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  MutexLock lock(mutex_);
  *out_ << stamp << ' ' << line << std::endl;
}

}  // namespace vcloud
