/*
 * Each NextToken call skips delimiters from position_, copies the run that follows into token_ and
 * stops on the delimiter after it. Repeated delimiters therefore give no empty tokens: "a##b"
 * yields "a", then "b".
 */
#include "codec/string_tokenizer.h"

StringTokenizer::StringTokenizer(const std::string& source, const std::string& delimiters)
    : source_(source), delimiters_(delimiters) {}

bool StringTokenizer::NextToken() {
  const size_t start = source_.find_first_not_of(delimiters_, position_);
  if (start == std::string::npos) {
    position_ = source_.size();
    return false;
  }
  const size_t end = source_.find_first_of(delimiters_, start);
  if (end != std::string::npos) {
    token_.assign(source_, start, end - start);
    position_ = end;
  } else {
    token_.assign(source_, start, std::string::npos);
    position_ = source_.size();
  }
  return true;
}

std::string StringTokenizer::GetToken() const { return token_; }
