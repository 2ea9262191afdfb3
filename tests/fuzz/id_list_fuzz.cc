// The group and user list texts of the biometric service, and the arrays
// made of them for the application.
#include <cstring>
#include <string>

#include "api/c_face.h"
#include "biomodel/id_list.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

VESK_FUZZ_TARGET(id_list) {
  // List texts come out of XML element texts: they end at a zero byte.
  const std::string text(vesk_fuzz::Text(data, size).c_str());
  const std::vector<std::string> ids = IdList::SplitListText(text);
  for (const std::string& id : ids) {
    FUZZ_CHECK(!id.empty());
    FUZZ_CHECK(id.find_first_not_of(";,") != std::string::npos);
    FUZZ_CHECK(id.find(';') == std::string::npos);
  }
  char** items = nullptr;
  if (!cface::CopyList(ids, &items)) return 0;
  FUZZ_CHECK(ids.empty() == (items == nullptr));
  for (size_t i = 0; i < ids.size(); ++i) {
    FUZZ_CHECK(items[i] != nullptr && ids[i].size() == std::strlen(items[i]) &&
               std::memcmp(items[i], ids[i].data(), ids[i].size()) == 0);
  }
  cface::FreeList(static_cast<unsigned>(ids.size()), &items);
  FUZZ_CHECK(items == nullptr);
  return 0;
}
