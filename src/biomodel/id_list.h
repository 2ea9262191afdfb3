// IdList: reads the service's list texts into the ids of the group and user
// lists (the C face copies them out).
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
};

#endif  // VESK_BIOMODEL_ID_LIST_H_
