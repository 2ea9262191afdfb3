#include "admin/request_log.h"

#include <utility>

#include "handlers/json_text.h"

namespace vcloud {

namespace {

std::string Cut(const std::string& text) {
  return text.size() > RequestLog::kTextLimit ? text.substr(0, RequestLog::kTextLimit) + "..."
                                              : text;
}

}  // namespace

void RequestLog::Add(LoggedRequest entry) {
  entry.path = Cut(entry.path);
  entry.app_key = Cut(entry.app_key);
  entry.note = Cut(entry.note);
  MutexLock lock(mutex_);
  entries_.push_front(std::move(entry));
  if (entries_.size() > kEntries) entries_.pop_back();
}

void RequestLog::Clear() {
  MutexLock lock(mutex_);
  entries_.clear();
}

std::string RequestLog::Json() const {
  MutexLock lock(mutex_);
  std::string out = "[";
  for (const LoggedRequest& e : entries_) {
    if (out.size() > 1) out += ", ";
    out += "{\"time\": " + std::to_string(e.time) + ", \"method\": " + JsonText::Quote(e.method) +
           ", \"path\": " + JsonText::Quote(e.path) + ", \"app\": " + JsonText::Quote(e.app_key) +
           ", \"status\": " + std::to_string(e.status) +
           ", \"outcome\": " + JsonText::Quote(e.outcome) +
           ", \"note\": " + JsonText::Quote(e.note) + "}";
  }
  return out + "]";
}

}  // namespace vcloud
