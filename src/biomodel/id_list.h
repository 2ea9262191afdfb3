// IdList: helpers behind the VeskGroupList / VeskUserList records: reading the
// service's list texts and allocating / releasing the arrays handed to the
// application. Arrays and texts come from malloc (so allocation failures are
// reported, never thrown) and go back with free.
//
// Thread-safety: stateless; callable from any thread.
#ifndef VESK_BIOMODEL_ID_LIST_H_
#define VESK_BIOMODEL_ID_LIST_H_

#include <string>
#include <vector>

class IdList {
 public:
  IdList() = delete;

  // The ids of a list text: split on ";" and, when that gives a single
  // token, that token split on "," instead. Runs of separators act as one;
  // no empty ids, and no id made of separators only.
  static std::vector<std::string> SplitListText(const std::string& text);

  // Sets *items to a new array of ids.size() copies of the ids, in order, or
  // to null when ids is empty. False when an allocation fails; *items is then
  // null and nothing stays allocated.
  static bool Allocate(const std::vector<std::string>& ids, char*** items);

  // Releases every non-null text of the count entries, then the array, and
  // sets *items to null. A null *items or a count of 0 releases nothing.
  static void Release(unsigned int count, char*** items);
};

#endif  // VESK_BIOMODEL_ID_LIST_H_
