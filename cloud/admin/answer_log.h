// The emulator's log: one line per answer, written whole to a stream (stdout
// in the program), safe to call from the server's worker threads.
#ifndef VESK_CLOUD_ADMIN_ANSWER_LOG_H_
#define VESK_CLOUD_ADMIN_ANSWER_LOG_H_

#include <ostream>
#include <string>

#include "mutex.h"

namespace vcloud {

class AnswerLog {
 public:
  // A null stream discards every line.
  explicit AnswerLog(std::ostream* out) : out_(out) {}

  // Writes "<local time> <line>" and flushes.
  void Write(const std::string& line);

 private:
  Mutex mutex_;
  std::ostream* const out_;  // written with mutex_ held
};

}  // namespace vcloud

#endif  // VESK_CLOUD_ADMIN_ANSWER_LOG_H_
