#include "api/usage_records.h"

#include <cstring>
#include <string>
#include <string_view>

#include "log/error_detail.h"

namespace cface {
namespace {

// The length bytes at data; false (noted: which field is null for which
// length) when they are missing. A length of 0 needs no bytes.
bool Bytes(unsigned int length, const void* data, const char* data_name, const char* length_name,
           std::string_view& out) {
  if (length == 0) {
    out = std::string_view();
    return true;
  }
  if (data == nullptr) {
    ErrorDetail::Note(std::string("item->") + data_name + " is NULL for item->" + length_name +
                      " " + std::to_string(length));
    return false;
  }
  out = std::string_view(static_cast<const char*>(data), length);
  return true;
}

// A text that may be null (read as empty).
std::string_view Text(const char* text) noexcept {
  return text != nullptr ? std::string_view(text, std::strlen(text)) : std::string_view();
}

bool Missing(const char* field) {
  ErrorDetail::Note(std::string("item->") + field + " is NULL");
  return false;
}

}  // namespace

bool ToRecord(const VeskCrashItem& item, CrashRecord& out) {
  return Bytes(item.len, item.data, "data", "len", out.data);
}

bool ToRecord(const VeskAccessTimeItem& item, AccessTimeRecord& out) {
  return Bytes(item.len, item.data, "data", "len", out.data);
}

bool ToRecord(const VeskCustomItem& item, CustomRecord& out) {
  if (item.id == nullptr) return Missing("id");
  out.id = Text(item.id);
  return Bytes(item.len, item.data, "data", "len", out.data);
}

bool ToRecord(const VeskUserHisItem& item, HistoryRecord& out) {
  // A null application key is no record; an empty one names the default.
  if (item.appKey == nullptr) return Missing("appKey");
  out.app_key = Text(item.appKey);
  // A null activity key is counted as no key (refused like an empty one).
  out.active_key = Text(item.activeKey);
  return Bytes(item.len1, item.data1, "data1", "len1", out.blocks[0]) &&
         Bytes(item.len2, item.data2, "data2", "len2", out.blocks[1]) &&
         Bytes(item.len3, item.data3, "data3", "len3", out.blocks[2]);
}

}  // namespace cface
