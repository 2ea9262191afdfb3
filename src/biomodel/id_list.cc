#include "biomodel/id_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/string_util.h"

std::vector<std::string> IdList::SplitListText(const std::string& text) {
  std::vector<std::string> tokens = StringUtil::Split(text, ";");
  // A token of commas only is an empty entry, not an id.
  tokens.erase(std::remove_if(tokens.begin(), tokens.end(),
                              [](const std::string& t) {
                                return t.find_first_not_of(',') == std::string::npos;
                              }),
               tokens.end());
  // A single ';'-token is split again on ','. Splitting the token rather than
  // the whole text keeps stray ';' out of the ids ('a,b;' gives 'a' and 'b',
  // a text of separators only gives nothing).
  if (tokens.size() == 1) tokens = StringUtil::Split(tokens[0], ",");
  return tokens;
}

bool IdList::Allocate(const std::vector<std::string>& ids, char*** items) {
  *items = nullptr;
  if (ids.empty()) return true;
  char** array = static_cast<char**>(std::calloc(ids.size(), sizeof(char*)));
  if (array == nullptr) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    char* copy = static_cast<char*>(std::malloc(ids[i].size() + 1));
    if (copy == nullptr) {
      for (size_t j = 0; j < i; ++j) std::free(array[j]);
      std::free(array);
      return false;
    }
    std::memcpy(copy, ids[i].c_str(), ids[i].size() + 1);
    array[i] = copy;
  }
  *items = array;
  return true;
}

void IdList::Release(unsigned int count, char*** items) {
  if (*items == nullptr || count == 0) return;
  char** array = *items;
  for (unsigned int i = 0; i < count; ++i) {
    if (array[i] != nullptr) {
      std::free(array[i]);
      array[i] = nullptr;
    }
  }
  std::free(array);
  *items = nullptr;
}
