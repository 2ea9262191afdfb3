// Prints what the emulator holds, as text or JSON: groups with their users, users with their
// models, the records received per kind (decoded), the transaction ids
// issued and the answers given.
#ifndef VESK_CLOUD_STORE_DUMPER_H_
#define VESK_CLOUD_STORE_DUMPER_H_

#include <cstddef>
#include <ostream>

#include "store/cloud_store.h"

namespace vcloud {

class Dumper {
 public:
  // Shows at most records_per_kind records of each kind (the newest), and
  // how many more there are; the admin page is bounded so.
  explicit Dumper(CloudStore& store, size_t records_per_kind = static_cast<size_t>(-1))
      : store_(store), records_per_kind_(records_per_kind) {}
  void Print(std::ostream& out);
  // The same as one JSON document: {"applications", "groups", "users",
  // "records" (per kind: count and the records shown, decoded),
  // "transaction_ids", "answers"}.
  void PrintJson(std::ostream& out);

 private:
  CloudStore& store_;
  const size_t records_per_kind_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_STORE_DUMPER_H_
