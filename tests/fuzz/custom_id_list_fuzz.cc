// The custom-id list "USER_CUSTOM_HIS" as the store reads it: byte 0 bit 0
// set: the rest is the file's bytes; clear: the plain text, enciphered
// here. Ids read are non-empty single lines, the ids already known stay,
// and a list written back reads as the same set.
#include <set>
#include <string>

#include "codec/state_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/usage_harness.h"
#include "support/temp_dir.h"
#include "usage/upload_data_storage.h"

VESK_FUZZ_TARGET(custom_id_list) {
  if (size == 0) return 0;
  const std::string rest = vesk_fuzz::Text(data + 1, size - 1);
  const std::string bytes = (data[0] & 1) != 0 ? rest : StateFile::Encipher(rest);
  const std::string dir = vesk_fuzz::FreshDir("custom_id_list");
  const std::string path = dir + "/" + UploadDataStorage::kCustomIdList;
  FUZZ_CHECK(vesk_fuzz::WriteBytes(path, bytes));

  vesk_fuzz::FixedClock clock;
  UploadDataStorage store(dir, "default-key", &clock);
  const std::string known = "known-id";
  std::set<std::string> ids{known};
  store.LoadCustomIdList(ids);
  FUZZ_CHECK(ids.count(known) == 1);
  std::set<std::string> loaded;
  store.LoadCustomIdList(loaded);
  for (const std::string& id : loaded) {
    FUZZ_CHECK(!id.empty() && id.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    FUZZ_CHECK(ids.count(id) == 1);
  }
  FUZZ_CHECK(ids.size() == loaded.size() + (loaded.count(known) == 0 ? 1 : 0));

  // Written back and read again: the same ids; an empty set removes the file.
  store.SaveCustomIdList(loaded);
  FUZZ_CHECK(vesk_test::FileExists(path) == !loaded.empty());
  std::set<std::string> again;
  store.LoadCustomIdList(again);
  FUZZ_CHECK(again == loaded);
  return 0;
}
