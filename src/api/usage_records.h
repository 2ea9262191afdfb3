// The usage records of the C face turned into the usage code's values
// (views of the caller's bytes, valid while the export runs), checked once
// here: a pointer must be there for every length that is not 0, and the
// texts a record needs must not be null. What the usage code checks (sizes,
// the custom id's length, the activity key) it checks itself. A record that
// cannot be read has the field that is missing noted in the call's error
// detail ("item->data2 is NULL for item->len2 5").
//
// Thread-safety: stateless; callable from any thread. May throw
// std::bad_alloc (while noting), which the export's guard turns into a code.
#ifndef VESK_API_USAGE_RECORDS_H_
#define VESK_API_USAGE_RECORDS_H_

#include "usage/usage_record.h"
#include "vesk.h"

namespace cface {

// Each fills out and returns true, or returns false for a record that
// cannot be read (out is then unspecified).
bool ToRecord(const VeskCrashItem& item, CrashRecord& out);
bool ToRecord(const VeskAccessTimeItem& item, AccessTimeRecord& out);
bool ToRecord(const VeskCustomItem& item, CustomRecord& out);
bool ToRecord(const VeskUserHisItem& item, HistoryRecord& out);

}  // namespace cface

#endif  // VESK_API_USAGE_RECORDS_H_
