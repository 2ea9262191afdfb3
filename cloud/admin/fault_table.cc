#include "admin/fault_table.h"

#include <cstdlib>

#include "handlers/json_text.h"

namespace vcloud {

namespace {

bool ReadInt(const std::string& text, long max, long* value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtol(text.c_str(), nullptr, 10);
  return *value <= max;
}

// "PATH=VALUE" with a path that starts with '/'.
bool SplitPair(const std::string& text, std::string* path, std::string* value) {
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0 || text[0] != '/') return false;
  *path = text.substr(0, eq);
  *value = text.substr(eq + 1);
  return true;
}

}  // namespace

bool FaultTable::ParseFault(const std::string& text, std::string* path, Fault* fault,
                            std::string* error) {
  std::string value;
  *error =
      "a fault is PATH=CODE[:RATE] (PATH from '/', CODE 1 to 99999, RATE above 0 up to 1): " + text;
  if (!SplitPair(text, path, &value)) return false;
  const size_t colon = value.find(':');
  long code = 0;
  if (!ReadInt(value.substr(0, colon), 99999, &code) || code == 0) return false;
  fault->code = static_cast<int>(code);
  fault->rate = 1.0;
  if (colon != std::string::npos) {
    const std::string rate = value.substr(colon + 1);
    char* end = nullptr;
    fault->rate = std::strtod(rate.c_str(), &end);
    if (rate.empty() || end != rate.c_str() + rate.size() || !(fault->rate > 0.0) ||
        fault->rate > 1.0) {
      return false;
    }
  }
  error->clear();
  return true;
}

bool FaultTable::ParseDelay(const std::string& text, std::string* path, int* ms,
                            std::string* error) {
  std::string value;
  long n = 0;
  if (!SplitPair(text, path, &value) || !ReadInt(value, kMaxDelayMs, &n)) {
    *error =
        "a delay is PATH=MS (PATH from '/', MS 0 to " + std::to_string(kMaxDelayMs) + "): " + text;
    return false;
  }
  *ms = static_cast<int>(n);
  return true;
}

bool FaultTable::Known(const std::string& path, std::string* error) const {
  std::string list;
  for (const std::string& known : known_) {
    if (known == path) return true;
    list += (list.empty() ? "" : ", ") + known;
  }
  *error =
      "no fault or delay can be set for " + path + ": it is not served (known paths: " + list + ")";
  return false;
}

void FaultTable::SetFault(const std::string& path, const Fault& fault) {
  MutexLock lock(mutex_);
  faults_[path] = fault;
}

void FaultTable::SetDelay(const std::string& path, int ms) {
  MutexLock lock(mutex_);
  if (ms == 0) {
    delays_.erase(path);
  } else {
    delays_[path] = ms;
  }
}

void FaultTable::Clear(const std::string& path) {
  MutexLock lock(mutex_);
  if (path.empty()) {
    faults_.clear();
    delays_.clear();
    return;
  }
  faults_.erase(path);
  delays_.erase(path);
}

bool FaultTable::Draw(const std::string& path, Fault* fault) {
  MutexLock lock(mutex_);
  auto it = faults_.find(path);
  if (it == faults_.end()) return false;
  if (it->second.rate < 1.0 &&
      std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= it->second.rate) {
    return false;
  }
  *fault = it->second;
  return true;
}

int FaultTable::DelayMs(const std::string& path) const {
  MutexLock lock(mutex_);
  auto it = delays_.find(path);
  return it == delays_.end() ? 0 : it->second;
}

std::string FaultTable::Json() const {
  MutexLock lock(mutex_);
  std::string out = "{\"faults\": [";
  bool first = true;
  for (const auto& f : faults_) {
    out += std::string(first ? "" : ", ") + "{\"path\": " + JsonText::Quote(f.first) +
           ", \"code\": " + std::to_string(f.second.code) + ", \"kind\": \"" +
           (f.second.http() ? "http" : "refusal") +
           "\", \"rate\": " + JsonText::Number(f.second.rate) + "}";
    first = false;
  }
  out += "], \"delays\": [";
  first = true;
  for (const auto& d : delays_) {
    out += std::string(first ? "" : ", ") + "{\"path\": " + JsonText::Quote(d.first) +
           ", \"ms\": " + std::to_string(d.second) + "}";
    first = false;
  }
  return out + "]}";
}

}  // namespace vcloud
