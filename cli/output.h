// Output: where a veskctl command puts its result. In text mode commands
// add lines; with --json they fill one JSON value, printed once at the end.
#ifndef VESK_CLI_OUTPUT_H_
#define VESK_CLI_OUTPUT_H_

#include <string>

struct cJSON;

class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void SetJson(bool json) { json_ = json; }
  bool json() const { return json_; }

  // Text mode: one line (a newline is added when missing).
  void Line(const std::string& text);
  // JSON mode: the value printed at the end; Output owns it from here.
  void SetValue(cJSON* value);
  // A new JSON object set as the value, for the common case.
  cJSON* Object();
  cJSON* Array();

  // Writes the JSON value, if any, to standard output.
  void Flush();

 private:
  bool json_ = false;
  cJSON* value_ = nullptr;
};

#endif  // VESK_CLI_OUTPUT_H_
