// The "x-task-config:" text of a biometric request: comma-separated
// key=value pairs; keys are matched without regard to letter case.
#ifndef VESK_CLOUD_HANDLERS_TASK_CONFIG_H_
#define VESK_CLOUD_HANDLERS_TASK_CONFIG_H_

#include <map>
#include <string>

namespace vcloud {

class TaskConfig {
 public:
  // False with the reason when a non-blank piece is not key=value.
  bool Parse(const std::string& text, std::string* error);
  bool Get(const std::string& key, std::string* value) const;

 private:
  std::map<std::string, std::string> items_;  // lower-case key -> value
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_TASK_CONFIG_H_
