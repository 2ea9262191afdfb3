#include "handlers/cloud_message.h"

#include <algorithm>

namespace vcloud {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

bool CloudRequest::Header(const std::string& name, std::string* value) const {
  auto it = headers.find(name);
  if (it == headers.end()) return false;
  if (value != nullptr) *value = it->second;
  return true;
}

}  // namespace vcloud
