#include "api/usage_records.h"

#include <cstring>
#include <string_view>

namespace cface {
namespace {

// The length bytes at data; false when they are missing (a length of 0
// needs no bytes).
bool Bytes(unsigned int length, const void* data, std::string_view& out) noexcept {
  if (length == 0) {
    out = std::string_view();
    return true;
  }
  if (data == nullptr) return false;
  out = std::string_view(static_cast<const char*>(data), length);
  return true;
}

// A text that may be null (read as empty).
std::string_view Text(const char* text) noexcept {
  return text != nullptr ? std::string_view(text, std::strlen(text)) : std::string_view();
}

}  // namespace

bool ToRecord(const VeskCrashItem& item, CrashRecord& out) noexcept {
  return Bytes(item.len, item.data, out.data);
}

bool ToRecord(const VeskAccessTimeItem& item, AccessTimeRecord& out) noexcept {
  return Bytes(item.len, item.data, out.data);
}

bool ToRecord(const VeskCustomItem& item, CustomRecord& out) noexcept {
  if (item.id == nullptr) return false;
  out.id = Text(item.id);
  return Bytes(item.len, item.data, out.data);
}

bool ToRecord(const VeskUserHisItem& item, HistoryRecord& out) noexcept {
  // A null application key is no record; an empty one names the default.
  if (item.appKey == nullptr) return false;
  out.app_key = Text(item.appKey);
  // A null activity key is counted as no key (refused like an empty one).
  out.active_key = Text(item.activeKey);
  return Bytes(item.len1, item.data1, out.blocks[0]) &&
         Bytes(item.len2, item.data2, out.blocks[1]) && Bytes(item.len3, item.data3, out.blocks[2]);
}

}  // namespace cface
