// Prints what the emulator holds: groups with their users, users with their
// models, the records received per kind (decoded), the transaction ids
// issued and the answers given.
#ifndef VESK_CLOUD_DUMPER_H_
#define VESK_CLOUD_DUMPER_H_

#include <ostream>

#include "cloud_store.h"

namespace vcloud {

class Dumper {
 public:
  explicit Dumper(CloudStore& store) : store_(store) {}
  void Print(std::ostream& out);

 private:
  CloudStore& store_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_DUMPER_H_
