/*
 * Text lines go to standard output at once, while a JSON value is held in value_ until Flush, so a
 * command that throws before then prints no JSON.
 */
#include "output.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <iostream>

Output::~Output() { cJSON_Delete(value_); }

void Output::Line(const std::string& text) {
  std::cout << text;
  if (text.empty() || text.back() != '\n') std::cout << '\n';
}

void Output::SetValue(cJSON* value) {
  // Replacing the value frees the old tree, so pointers from an earlier Object or Array call
  // become invalid.
  cJSON_Delete(value_);
  value_ = value;
}

cJSON* Output::Object() {
  SetValue(cJSON_CreateObject());
  return value_;
}

cJSON* Output::Array() {
  SetValue(cJSON_CreateArray());
  return value_;
}

void Output::Flush() {
  if (value_ != nullptr) {
    char* text = cJSON_Print(value_);
    if (text != nullptr) {
      std::cout << text << '\n';
      cJSON_free(text);
    }
  }
  std::cout.flush();
}
