#include "biomodel/id_list.h"

#include <algorithm>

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
